// The writer of the imported documents: components multiply the instances of an
// assembly used many times, and a bound on them refuses an assembly before it is built.
#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Assembly.h"
#include "LeakCheckedTest.h"
#include "TemporaryFolder.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;

// levels assemblies, each holding the next twice; the last holds a part twice.
vlx::import::Assembly Doubling(std::size_t levels) {
  vlx::import::Assembly assembly;
  for (std::size_t i = 0; i < levels; ++i) {
    std::string name = "A";
    name += std::to_string(i);
    assembly.references.push_back({name, true, {{"", i + 1, {}}, {"", i + 1, {}}}});
  }
  assembly.references.push_back({"PART", false, {}});
  assembly.roots = {0};
  return assembly;
}

class WriteDocumentsTest : public WithFolder<LeakCheckedTest> {
 protected:
  WriteDocumentsTest() : WithFolder("vlx-write-documents") {}
  // Writes into a new folder; the files written.
  std::vector<std::string> Write(const vlx::import::Assembly& assembly, bool components, std::string& reason,
                                 bool& ok) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    vlx::import::Options options;
    options.components = components;
    std::vector<std::string> files;
    vlx::import::Counts counts;
    ok = vlx::import::WriteDocuments(assembly, folder_, options, files, counts, reason);
    instances_ = counts.instances;
    return files;
  }
  std::size_t instances_ = 0;
};

TEST_F(WriteDocumentsTest, ComponentsThatWouldMultiplyBeyondTheBoundAreRefusedBeforeAnyIsBuilt) {
  std::string reason;
  bool ok = false;
  // 2 + 4 + ... + 2^20 instances with components: just over two million.
  const vlx::import::Assembly deep = Doubling(20);
  EXPECT_TRUE(Write(deep, true, reason, ok).empty());
  EXPECT_FALSE(ok);
  EXPECT_EQ(reason, "the assembly cannot be built: with components it makes more than 1000000 instances");
  EXPECT_EQ(instances_, 0U);
  EXPECT_TRUE(fs::is_empty(folder_));
  // In files of their own, each assembly holds its two instances.
  EXPECT_EQ(Write(deep, false, reason, ok).size(), 21U);
  EXPECT_TRUE(ok) << reason;
  EXPECT_EQ(instances_, 40U);
  // Up to the bound, components are written: 2 + 4 + ... + 2^10.
  EXPECT_EQ(Write(Doubling(10), true, reason, ok).size(), 2U);
  EXPECT_TRUE(ok) << reason;
  EXPECT_EQ(instances_, 2046U);
}

TEST_F(WriteDocumentsTest, AnInstanceWithoutANameIsNamedAsTheHostWould) {
  // Five bolts: named, blank, unnamed, named as the host would name the next, unnamed.
  vlx::import::Assembly assembly;
  assembly.references.push_back(
      {"CELL", true, {{"BOLT_1", 1, {}}, {"  ", 1, {}}, {"", 1, {}}, {"BOLT.2", 1, {}}, {"", 1, {}}}});
  assembly.references.push_back({"BOLT", false, {}});
  assembly.roots = {0};
  std::string reason;
  bool ok = false;
  const std::vector<std::string> files = Write(assembly, false, reason, ok);
  ASSERT_TRUE(ok) << reason;
  ASSERT_EQ(files.front(), "CELL.json");
  std::ifstream in(folder_ / "CELL.json", std::ios::binary);
  std::ostringstream read;
  read << in.rdbuf();
  const std::string text = read.str();
  std::vector<std::string> names;
  const std::string key = "\"instance\": \"";
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const std::size_t begin = at + key.size();
    names.push_back(text.substr(begin, text.find('"', begin) - begin));
  }
  EXPECT_THAT(names, ::testing::ElementsAre("BOLT_1", "BOLT.1", "BOLT.3", "BOLT.2", "BOLT.4"));
}

}  // namespace
}  // namespace vlx::test
