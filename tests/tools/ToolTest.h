// What the end-to-end tests of vlxdoc share: the built program, the bundled example, a
// file's bytes, and a fixture with a fresh folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TemporaryFolder.h"

namespace vlx::test {

inline const std::filesystem::path kExample = std::filesystem::path(VLX_SOURCE_DIR) / "examples" / "robot-cell";

inline ProgramRun Vlxdoc(const std::vector<std::string>& args) { return RunProgram(VLXDOC_PROGRAM, args); }

inline std::string Content(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A test with an empty folder of its own (named after the test), removed with everything
// in it when the test ends.
class FolderTest : public WithFolder<::testing::Test> {
 protected:
  explicit FolderTest(const std::string& name) : WithFolder(name) {}
  // The example copied into the test's folder, for the commands that change it.
  std::filesystem::path CopyOfExample() const {
    const std::filesystem::path copy = folder_ / "cell";
    std::filesystem::create_directories(copy);
    for (const auto& entry : std::filesystem::directory_iterator(kExample))
      if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), copy / entry.path().filename());
    return copy;
  }
};

}  // namespace vlx::test
