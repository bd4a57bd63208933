// Reading error records in tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CVlxError.h"

namespace vlx::test {

// Key and parameters of a record as narrow text: {key, p1, p2...}; {} when empty.
std::vector<std::string> Describe(const VORLIX_ERROR& record);

// True when this very record (not an equal one) stands in the error kernel's journal.
bool StandsInKernel(const VORLIX_ERROR& record);

}  // namespace vlx::test
