// vlxdoc import-step end to end: the public AS1 sample turned into document files whose
// tree is the sample's, and inputs refused with nothing written.
#include <gmock/gmock.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ToolTest.h"
#include "VLXImport.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const fs::path kAs1 = fs::path(VLX_SAMPLE_DATA) / "step" / "as1-ac-214.stp";

class VlxdocImportTest : public FolderTest {
 protected:
  VlxdocImportTest() : FolderTest("vlxdoc_import_test") {}
  void SetUp() override {
    // A sanitized vlxdoc's leak checker is told of Open CASCADE's own one-time allocations.
    const char* given = std::getenv("LSAN_OPTIONS");
    const std::string suppressions = "print_suppressions=0:suppressions=" VLX_SOURCE_DIR "/tests/import/lsan.supp";
    ::setenv("LSAN_OPTIONS", (given ? std::string(given) + ":" + suppressions : suppressions).c_str(), 1);
    if (!vlx::import::Available())
      GTEST_SKIP() << "this build has no STEP import: " << vlx::import::UnavailableReason();
  }
};

// The assembly the sample's own description gives: 13 usages in 4 assemblies.
constexpr const char* kAs1Tree = R"(AS1-AC-214  [root, AS1-AC-214.json]
├── PLATE_1  PLATE  [reference, PLATE.json]
├── L-BRACKET ASSEMBLY_1  L-BRACKET ASSEMBLY  [reference, L-BRACKET_ASSEMBLY.json]
│   ├── L-BRACKET_1  L-BRACKET  [reference, L-BRACKET.json]
│   ├── NUT-BOLT ASSEMBLY_1  NUT-BOLT ASSEMBLY  [reference, NUT-BOLT_ASSEMBLY.json]
│   │   ├── BOLT_1  BOLT  [reference, BOLT.json]
│   │   └── NUT_1  NUT  [reference, NUT.json]
│   ├── NUT-BOLT ASSEMBLY_2  NUT-BOLT ASSEMBLY  [reference, NUT-BOLT_ASSEMBLY.json]
│   │   ├── BOLT_1  BOLT  [reference, BOLT.json]
│   │   └── NUT_1  NUT  [reference, NUT.json]
│   └── NUT-BOLT ASSEMBLY_3  NUT-BOLT ASSEMBLY  [reference, NUT-BOLT_ASSEMBLY.json]
│       ├── BOLT_1  BOLT  [reference, BOLT.json]
│       └── NUT_1  NUT  [reference, NUT.json]
├── L-BRACKET ASSEMBLY_2  L-BRACKET ASSEMBLY  [reference, L-BRACKET_ASSEMBLY.json]
│   ├── L-BRACKET_1  L-BRACKET  [reference, L-BRACKET.json]
│   ├── NUT-BOLT ASSEMBLY_1  NUT-BOLT ASSEMBLY  [reference, NUT-BOLT_ASSEMBLY.json]
│   │   ├── BOLT_1  BOLT  [reference, BOLT.json]
│   │   └── NUT_1  NUT  [reference, NUT.json]
│   ├── NUT-BOLT ASSEMBLY_2  NUT-BOLT ASSEMBLY  [reference, NUT-BOLT_ASSEMBLY.json]
│   │   ├── BOLT_1  BOLT  [reference, BOLT.json]
│   │   └── NUT_1  NUT  [reference, NUT.json]
│   └── NUT-BOLT ASSEMBLY_3  NUT-BOLT ASSEMBLY  [reference, NUT-BOLT_ASSEMBLY.json]
│       ├── BOLT_1  BOLT  [reference, BOLT.json]
│       └── NUT_1  NUT  [reference, NUT.json]
└── ROD-ASSEMBLY_1  ROD-ASSEMBLY  [reference, ROD-ASSEMBLY.json]
    ├── ROD_1  ROD  [reference, ROD.json]
    ├── NUT_2  NUT  [reference, NUT.json]
    └── NUT_3  NUT  [reference, NUT.json]
)";

TEST_F(VlxdocImportTest, TheAs1SampleBecomesDocumentsWithItsTree) {
  if (!fs::exists(kAs1)) GTEST_SKIP() << "the public sample files are absent here: " << kAs1;
  const fs::path out = folder_ / "as1";
  const ProgramRun import = Vlxdoc({"import-step", kAs1.string(), out.string()});
  ASSERT_EQ(import.exitCode, 0) << import.err;
  EXPECT_THAT(import.out, HasSubstr("4 assemblies, 5 parts, 13 instances, 0 components; 9 files"));
  // Not a terminal: no progress bar.
  EXPECT_EQ(import.err, "");
  const ProgramRun tree = Vlxdoc({"tree", "--expand-all", (out / "AS1-AC-214.json").string()});
  ASSERT_EQ(tree.exitCode, 0) << tree.err;
  EXPECT_EQ(tree.out, kAs1Tree);
  // Without --expand-all, a shared sub-assembly is expanded at its first instance only.
  const ProgramRun shared = Vlxdoc({"tree", (out / "AS1-AC-214.json").string()});
  EXPECT_THAT(shared.out,
              HasSubstr("│   ├── NUT-BOLT ASSEMBLY_2  NUT-BOLT ASSEMBLY  [reference, NUT-BOLT_ASSEMBLY.json]  "
                        "(as above)\n"));
  EXPECT_THAT(shared.out,
              HasSubstr("├── L-BRACKET ASSEMBLY_2  L-BRACKET ASSEMBLY  [reference, L-BRACKET_ASSEMBLY.json]  "
                        "(as above)\n└── ROD-ASSEMBLY_1"));

  // With components the sub-assemblies live in the root's file; only parts have files.
  const fs::path withComponents = folder_ / "as1-components";
  ASSERT_EQ(Vlxdoc({"import-step", "--components", kAs1.string(), withComponents.string()}).exitCode, 0);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(withComponents)) ++files;
  EXPECT_EQ(files, 6U);
  const ProgramRun componentTree = Vlxdoc({"tree", (withComponents / "AS1-AC-214.json").string()});
  ASSERT_EQ(componentTree.exitCode, 0) << componentTree.err;
  EXPECT_THAT(componentTree.out, HasSubstr("├── L-BRACKET ASSEMBLY_1  L-BRACKET ASSEMBLY  [component]\n"));
  EXPECT_THAT(componentTree.out, HasSubstr("│   │   ├── BOLT_1  BOLT  [reference, BOLT.json]\n"));
}

TEST_F(VlxdocImportTest, RefusedInputsFailWithTheirReasonAndWriteNothing) {
  const fs::path notStep = folder_ / "notes.stp";
  std::ofstream(notStep) << "not a STEP file\n";
  const fs::path full = folder_ / "full";
  fs::create_directories(full);
  std::ofstream(full / "keep.txt") << "kept\n";
  struct Case {
    std::string input;
    fs::path out;
    const char* reason;
  };
  const Case cases[] = {
      {notStep.string(), folder_ / "out1", "is no STEP file"},
      {(folder_ / "missing.stp").string(), folder_ / "out2", "missing.stp"},
      {notStep.string(), full, "exists and is no empty folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const ProgramRun run = Vlxdoc({"import-step", c.input, c.out.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr(c.reason));
    EXPECT_EQ(run.out, "");
  }
  // Nothing beside the inputs: no output folder, no temporary folder left behind.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder_)) left.push_back(entry.path().filename().string());
  EXPECT_THAT(left, ::testing::UnorderedElementsAre("notes.stp", "full"));
  std::size_t inFull = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(full)) ++inFull;
  EXPECT_EQ(inFull, 1U);
}

}  // namespace
}  // namespace vlx::test
