// vlxdoc's start and the import's own program: vlxdoc loads no Open CASCADE library, and
// import-step runs the program beside vlxdoc's own file (also when vlxdoc is reached through
// a link elsewhere), failing with a clear reason when that program is missing.
#include <gmock/gmock.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "ToolTest.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class ImportProgramTest : public FolderTest {
 protected:
  ImportProgramTest() : FolderTest("vlxdoc_import_program_test") {}
};

TEST_F(ImportProgramTest, VlxdocLoadsNoOpenCascadeLibrary) {
  // The dynamic loader lists what the program loads, and runs nothing of it.
  ::setenv("LD_TRACE_LOADED_OBJECTS", "1", 1);
  const ProgramRun listed = Vlxdoc({"--version"});
  ::unsetenv("LD_TRACE_LOADED_OBJECTS");
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_THAT(listed.out, HasSubstr("libCATHost"));
  EXPECT_THAT(listed.out, Not(HasSubstr("libTK")));
  const ProgramRun version = Vlxdoc({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_THAT(version.out, StartsWith("vlxdoc "));
}

TEST_F(ImportProgramTest, ImportStepRunsTheProgramBesideVlxdocsOwnFile) {
  // Through a link in another folder, the program beside the real file answers: here with
  // the reason that the input is missing (or that this build has no import).
  const fs::path link = folder_ / "vlxdoc";
  fs::create_symlink(VLXDOC_PROGRAM, link);
  const ProgramRun run =
      RunProgram(link.string(), {"import-step", (folder_ / "missing.stp").string(), (folder_ / "out").string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.err, StartsWith("vlxdoc: error: "));
  EXPECT_THAT(run.err, Not(HasSubstr("is missing")));
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fs::exists(folder_ / "out"));
}

TEST_F(ImportProgramTest, ImportStepWithoutItsProgramSaysSoAndWritesNothing) {
  // A copy of vlxdoc alone in a folder (it finds its libraries by its build's own paths).
  const fs::path copy = folder_ / "vlxdoc";
  fs::copy_file(VLXDOC_PROGRAM, copy);
  const fs::path out = folder_ / "out";
  const ProgramRun run = RunProgram(copy.string(), {"import-step", "any.stp", out.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "vlxdoc: error: import-step is unavailable: its program " +
                         (folder_ / "vlxdoc-import-step").string() + " is missing\n");
  EXPECT_FALSE(fs::exists(out));
  // The other commands need no such program.
  const ProgramRun tree = RunProgram(copy.string(), {"tree", (kExample / "RobotCell.json").string()});
  EXPECT_EQ(tree.exitCode, 0) << tree.err;
}

TEST_F(ImportProgramTest, TheImportsProgramAloneRefusesACommandLineThatVlxdocWouldNotGive) {
  const fs::path program = fs::path(VLXDOC_PROGRAM).parent_path() / "vlxdoc-import-step";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"a.stp", "out"}, {"--", "a.stp"}, {"--bogus", "--", "a.stp", "out"}, {"--", "a", "b", "c"}}) {
    const ProgramRun run = RunProgram(program.string(), args);
    EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(args);
    EXPECT_THAT(run.err, HasSubstr("run by vlxdoc import-step"));
  }
}

}  // namespace
}  // namespace vlx::test
