#include "SourceLine.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vlx::test {

int LineOf(const std::string& path, std::string_view text) {
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return -1;
  }
  int found = -1;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.find(text) == std::string::npos) continue;
    if (found != -1) {
      ADD_FAILURE() << "\"" << text << "\" stands on lines " << found << " and " << number << " of " << path;
      return -1;
    }
    found = number;
  }
  if (found == -1) ADD_FAILURE() << "\"" << text << "\" is not in " << path;
  return found;
}

}  // namespace vlx::test
