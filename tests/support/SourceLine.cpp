#include "SourceLine.h"

#include <gtest/gtest.h>

#include <fstream>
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

}  // namespace

int LineOf(const std::string& path, std::string_view text, std::string_view from) {
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return -1;
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));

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
  if (found.empty() || (from.empty() && found.size() > 1)) {
    ADD_FAILURE() << "\"" << text << "\" stands on " << found.size() << " lines of " << path;
    return -1;
  }
  return found.front();
}

}  // namespace vlx::test
