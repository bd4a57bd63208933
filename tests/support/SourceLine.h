// Where a check stands in a source file. Tests compare a record's line with the line
// found here, so that code may move without the tests being edited.
#pragma once

#include <string>
#include <string_view>

namespace vlx::test {

// The line number (from 1) of the line of the file at path that contains text. With
// `from` empty, exactly one line may contain text. Otherwise the search starts at the
// one line that contains `from` (a function's definition, say) and gives the first line
// from there on that contains text. Reports a test failure and gives -1 when the text,
// or the start, is not found or not unique.
int LineOf(const std::string& path, std::string_view text, std::string_view from = {});

}  // namespace vlx::test
