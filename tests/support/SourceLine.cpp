/*
 * Finds lines in source files by their text, so that tests need no fixed line numbers. Both
 * searches read the whole file first and insist on a single starting line, since a second match
 * would make the answer ambiguous. FindFunction hands its failure back as text, while LineOf
 * reports it to the running test.
 */
#include "SourceLine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace vlx::test {
namespace {

// The numbers (from 1) of the lines at or after line `start` that contain text.
std::vector<int> LinesWith(const std::vector<std::string>& lines, std::string_view text, int start) {
  std::vector<int> found;
  for (int i = start; i <= static_cast<int>(lines.size()); ++i)
    if (lines[static_cast<std::size_t>(i - 1)].find(text) != std::string::npos) found.push_back(i);
  return found;
}

bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
  std::ifstream in(path);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
  return true;
}

}  // namespace

FunctionLines FindFunction(const std::string& path, std::string_view function, std::string* error) {
  FunctionLines found;
  if (!ReadLines(path, found.text)) {
    *error = "cannot read " + path;
    return found;
  }
  // An overload is named by its definition up to its first parameter: "Name(const X& isp".
  const std::string start =
      "VORLIX_ERROR " + std::string(function) + (function.find('(') == std::string_view::npos ? "(" : "");
  int starts = 0;
  for (int i = 1; i <= static_cast<int>(found.text.size()); ++i) {
    // rfind from position 0 matches only at the start of the line, so indented calls and mentions
    // in comments do not count.
    if (found.At(i).rfind(start, 0) != 0) continue;
    ++starts;
    found.first = i;
  }
  // Counting on after the first match is what exposes overloads; first holds the last match until
  // then.
  if (starts != 1) {
    *error = "\"" + start + "\" begins " + std::to_string(starts) + " lines of " + path;
    found.first = -1;
    return found;
  }
  for (int i = found.first + 1; i <= static_cast<int>(found.text.size()); ++i) {
    // Only a brace alone in the first column ends the function; indented ones close inner blocks.
    if (found.At(i) == "}") {
      found.last = i;
      return found;
    }
  }
  *error = "the definition of " + std::string(function) + " has no end in " + path;
  // Reset so that Holds is false for every line.
  found.first = -1;
  return found;
}

int LineOf(const std::string& path, std::string_view text, std::string_view from) {
  std::vector<std::string> lines;
  if (!ReadLines(path, lines)) {
    ADD_FAILURE() << "cannot read " << path;
    return -1;
  }

  int start = 1;
  if (!from.empty()) {
    const std::vector<int> starts = LinesWith(lines, from, 1);
    if (starts.size() != 1) {
      ADD_FAILURE() << "\"" << from << "\" stands on " << starts.size() << " lines of " << path;
      return -1;
    }
    start = starts.front();
  }
  const std::vector<int> found = LinesWith(lines, text, start);
  // After a starting line, several matches are fine and the nearest one is taken.
  if (found.empty() || (from.empty() && found.size() > 1)) {
    ADD_FAILURE() << "\"" << text << "\" stands on " << found.size() << " lines of " << path;
    return -1;
  }
  return found.front();
}

}  // namespace vlx::test
