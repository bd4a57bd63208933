// Where a check stands in a source file. Tests compare a record's line with the line
// found here, so that code may move without the tests being edited.
#pragma once

#include <string>
#include <string_view>

namespace vlx::test {

// The line number (from 1) of the one line of the file at path that contains text.
// Reports a test failure and gives -1 when no line, or more than one, contains it.
int LineOf(const std::string& path, std::string_view text);

}  // namespace vlx::test
