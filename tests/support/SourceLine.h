// Where a check stands in a source file. Tests compare a record's line with the line
// found here, so that code may move without the tests being edited.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vlx::test {

// The line number (from 1) of the line of the file at path that contains text. With
// `from` empty, exactly one line may contain text. Otherwise the search starts at the
// one line that contains `from` (a function's definition, say) and gives the first line
// from there on that contains text. Reports a test failure and gives -1 when the text,
// or the start, is not found or not unique.
int LineOf(const std::string& path, std::string_view text, std::string_view from = {});

// The lines of one exported function's definition in a source file: from the one line
// that begins "VORLIX_ERROR <function>(" to the first line after it that is a closing
// brace alone (the end of the function). An overload is named by its definition's text up
// to its first parameter ("VLXName(const CATBaseUnknown_var& ispX").
struct FunctionLines {
  int first = -1;
  int last = -1;                  // -1 when not found
  std::vector<std::string> text;  // every line of the file, text[0] being line 1
  bool Holds(int line) const { return first > 0 && first <= line && line <= last; }
  const std::string& At(int line) const { return text.at(static_cast<std::size_t>(line - 1)); }
};

// Reads the file at path and finds function's definition; first and last stay -1, and
// error says why, when the file cannot be read or the definition is not there once.
FunctionLines FindFunction(const std::string& path, std::string_view function, std::string* error);

}  // namespace vlx::test
