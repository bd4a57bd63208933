// A plug-in command: the children of the top-level product in the current editor,
// each with its instance name and part number.
#pragma once

#include <string>
#include <vector>

#include "CVlxError.h"

struct ChildLine {
  std::string instanceName;
  std::string partNumber;
};

// oChildren: the children in the host's order. Empty after a failure, whose record is
// the result (the library's own, passed up unchanged).
VORLIX_ERROR ListTopLevelChildren(std::vector<ChildLine>& oChildren);

// One line per child: "<instance name>  <part number>".
std::string FormatChildren(const std::vector<ChildLine>& children);
