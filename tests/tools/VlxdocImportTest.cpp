// vlxdoc import-step end to end: the public AS1 sample turned into document files whose
// tree is the sample's, and inputs refused with nothing written.
#include <gmock/gmock.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
    // This is put after any options already in the environment, separated by a colon, so that
    // those stay in force for the vlxdoc process.
    const std::string suppressions = "print_suppressions=0:suppressions=" VLX_SOURCE_DIR "/tests/import/lsan.supp";
    ::setenv("LSAN_OPTIONS", (given ? std::string(given) + ":" + suppressions : suppressions).c_str(), 1);
    // Only the missing importer skips every test here. The sample file is checked in the tests
    // that read it, so the others still run without it.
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

// Checks the import twice, once with a file for each sub-assembly and once with components,
// reading the results back through vlxdoc tree rather than looking into the JSON.
TEST_F(VlxdocImportTest, TheAs1SampleBecomesDocumentsWithItsTree) {
  if (!fs::exists(kAs1)) GTEST_SKIP() << "the public sample files are absent here: " << kAs1;
  const fs::path out = folder_ / "as1";
  const ProgramRun import = Vlxdoc({"import-step", kAs1.string(), out.string()});
  ASSERT_EQ(import.exitCode, 0) << import.err;
  // Usages are counted once per definition, not once per place in the expanded tree: 4 under the
  // root, 4 in L-BRACKET ASSEMBLY, 2 in NUT-BOLT ASSEMBLY and 3 in ROD-ASSEMBLY make 13. The 9
  // files are the 4 assemblies, root included, plus the 5 parts.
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
  // The next root child follows the marked line directly, which shows that nothing was printed
  // beneath the repeated assembly.
  EXPECT_THAT(shared.out,
              HasSubstr("├── L-BRACKET ASSEMBLY_2  L-BRACKET ASSEMBLY  [reference, L-BRACKET_ASSEMBLY.json]  "
                        "(as above)\n└── ROD-ASSEMBLY_1"));

  // With components the sub-assemblies live in the root's file; only parts have files.
  const fs::path withComponents = folder_ / "as1-components";
  ASSERT_EQ(Vlxdoc({"import-step", "--components", kAs1.string(), withComponents.string()}).exitCode, 0);
  std::size_t files = 0;
  // The comparison adds 1 for a .json file and 0 for anything else, so shape files beside the
  // documents don't count. The 6 expected are the root and the five parts.
  for (const auto& entry : fs::directory_iterator(withComponents)) files += entry.path().extension() == ".json";
  EXPECT_EQ(files, 6U);
  const ProgramRun componentTree = Vlxdoc({"tree", (withComponents / "AS1-AC-214.json").string()});
  ASSERT_EQ(componentTree.exitCode, 0) << componentTree.err;
  EXPECT_THAT(componentTree.out, HasSubstr("├── L-BRACKET ASSEMBLY_1  L-BRACKET ASSEMBLY  [component]\n"));
  // A part two components deep must still be a reference to its own file.
  EXPECT_THAT(componentTree.out, HasSubstr("│   │   ├── BOLT_1  BOLT  [reference, BOLT.json]\n"));
}

TEST_F(VlxdocImportTest, RefusedInputsFailWithTheirReasonAndWriteNothing) {
  const fs::path notStep = folder_ / "notes.stp";
  // The unnamed stream is destroyed at the end of the statement, so the text is flushed and the
  // file closed before vlxdoc reads it.
  std::ofstream(notStep) << "not a STEP file\n";
  const fs::path full = folder_ / "full";
  fs::create_directories(full);
  // One file is enough to make the folder non-empty, which is what the third case needs.
  std::ofstream(full / "keep.txt") << "kept\n";
  struct Case {
    std::string input;
    fs::path out;
    const char* reason;
  };
  // The third case has two things wrong, a bad input and an occupied folder, and its message must
  // name the folder.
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
  // The match is exact in both directions: an out1 or out2 folder would fail it, and so would a
  // lost input.
  EXPECT_THAT(left, ::testing::UnorderedElementsAre("notes.stp", "full"));
  std::size_t inFull = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(full)) ++inFull;
  EXPECT_EQ(inFull, 1U);
}

// Reads in binary so that the bytes written back differ only where a test edits them. A file that
// can't be opened gives an empty string, which the callers catch when they search for the text to
// damage.
std::string Content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Nothing but the input in the folder: no output folder, no temporary folder.
::testing::AssertionResult OnlyTheInputIn(const fs::path& folder) {
  // Stops at the first other entry and names it in the failure message.
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename() != "input.stp") return ::testing::AssertionFailure() << entry.path() << " is left";
  return ::testing::AssertionSuccess();
}

TEST_F(VlxdocImportTest, AFileThatCrashesTheReaderFailsWithItsSignalAndTheToolLivesOn) {
  // The assembly of the fuzz corpus with a vertex on an entity that is not there.
  std::string text = Content(VLX_SOURCE_DIR "/fuzz/corpus/step_import_fuzzer/assembly.stp");
  const std::string vertex = "#71 = VERTEX_POINT('',#72);";
  // Must come before the replacement: with the text absent, find would return npos and replace
  // would throw instead of giving a plain test failure.
  ASSERT_NE(text.find(vertex), std::string::npos);
  text.replace(text.find(vertex), vertex.size(), "#71 = VERTEX_POINT('',#999999);");
  const fs::path input = folder_ / "input.stp";
  std::ofstream(input, std::ios::binary) << text;
  // The empty string stands for a run without the option and is not passed on, since it would
  // reach vlxdoc as an extra empty argument. Both runs must fail alike, so --allow-partial does
  // not turn a crash into a partial import.
  for (const char* partial : {"", "--allow-partial"}) {
    SCOPED_TRACE(partial);
    std::vector<std::string> arguments{"import-step", input.string(), (folder_ / "out").string()};
    if (*partial) arguments.emplace_back(partial);
    const ProgramRun run = Vlxdoc(arguments);
    // An ordinary exit code of 1 together with the signal's name in the message shows that vlxdoc
    // itself outlived the crash and reported it.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("input.stp\": the STEP reader failed on this file: killed by SIGSEGV\n"));
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(OnlyTheInputIn(folder_));
  }
}

// Misspelling one entity name makes #701 unknown, and the entities that refer to it then fail in
// turn. The same input is run twice: refused by default, then imported in part with a warning for
// each loss.
TEST_F(VlxdocImportTest, ADamagedAssemblyIsRefusedOrImportedInPartWithEachLoss) {
  if (!fs::exists(kAs1)) GTEST_SKIP() << "the public sample files are absent here: " << kAs1;
  std::string text = Content(kAs1);
  const std::string definition = "#701=PRODUCT_DEFINITION(";
  ASSERT_NE(text.find(definition), std::string::npos);
  text.replace(text.find(definition), definition.size(), "#701=PRODUKT_DEFINITION(");
  const fs::path input = folder_ / "input.stp";
  std::ofstream(input, std::ios::binary) << text;
  const fs::path out = folder_ / "out";

  const ProgramRun refused = Vlxdoc({"import-step", input.string(), out.string()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_THAT(refused.err, HasSubstr(": its assembly structure did not load whole: #701: unknown entity "
                                     "PRODUKT_DEFINITION; #703: PRODUCT_DEFINITION_SHAPE did not load"));
  // The 8 entities of the structure, all named; the damaged assignment of a person to the
  // products is no part of it.
  EXPECT_THAT(refused.err, ::testing::EndsWith("#1776: NEXT_ASSEMBLY_USAGE_OCCURRENCE did not load (Parameter n0.5 "
                                               "(product_definition_relationship.related_product_definition) : "
                                               "Entity has illegal type)\n"));
  EXPECT_THAT(refused.err, ::testing::Not(HasSubstr("#57")));
  EXPECT_EQ(refused.out, "");
  // Also needed by the next run, which writes to the same output path and would be refused if a
  // filled folder were there.
  EXPECT_TRUE(OnlyTheInputIn(folder_));

  const ProgramRun partial = Vlxdoc({"import-step", "--allow-partial", input.string(), out.string()});
  ASSERT_EQ(partial.exitCode, 0) << partial.err;
  // What remains is the root with PLATE and ROD-ASSEMBLY, and the latter's ROD and two NUT usages:
  // 2 assemblies, 3 parts and 5 usages, hence 5 files. The 8 lost usages are the two of L-BRACKET
  // ASSEMBLY, its four children, and the BOLT and NUT of NUT-BOLT ASSEMBLY, which nothing else
  // uses.
  EXPECT_THAT(partial.out, HasSubstr("2 assemblies, 3 parts, 5 instances, 0 components; 5 files"));
  const std::string warning = "vlxdoc: warning: " + input.string() + ": ";
  EXPECT_THAT(partial.err, HasSubstr(warning + "#701: unknown entity PRODUKT_DEFINITION\n"));
  EXPECT_THAT(partial.err, HasSubstr(warning + "8 of 13 assembly usages were not imported\n"));
  EXPECT_THAT(partial.err,
              HasSubstr(warning + "#1776: the assembly usage \"L-BRACKET ASSEMBLY_2\" was not imported\n"));
  // Each loss on a line of its own: 9 entities that did not load (the assignment too), the
  // count, 8 usages.
  std::size_t lines = 0;
  // Counts the warnings by their common prefix, with each search starting one character past the
  // last match so that the loop moves on.
  for (std::size_t at = partial.err.find(warning); at != std::string::npos; at = partial.err.find(warning, at + 1))
    ++lines;
  EXPECT_EQ(lines, 9U + 1U + 8U) << partial.err;
  const ProgramRun tree = Vlxdoc({"tree", (out / "AS1-AC-214.json").string()});
  ASSERT_EQ(tree.exitCode, 0) << tree.err;
  EXPECT_THAT(tree.out, HasSubstr("ROD-ASSEMBLY_1"));
  // The substring covers both the lost assembly and the bracket part inside it, so neither may
  // appear anywhere in the tree.
  EXPECT_THAT(tree.out, ::testing::Not(HasSubstr("L-BRACKET")));
}

}  // namespace
}  // namespace vlx::test
