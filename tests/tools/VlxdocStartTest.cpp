// vlxdoc's start, the import's own program and the plotting module: vlxdoc loads neither
// Open CASCADE nor cairo at its start; import-step runs the program beside vlxdoc's own file
// (also when vlxdoc is reached through a link elsewhere) and plot opens the module there,
// each failing with a clear reason when what it needs is missing.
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

class VlxdocStartTest : public FolderTest {
 protected:
  VlxdocStartTest() : FolderTest("vlxdoc_start_test") {}
};

TEST_F(VlxdocStartTest, VlxdocLoadsNeitherOpenCascadeNorCairo) {
  // The dynamic loader lists what the program loads, and runs nothing of it.
  ::setenv("LD_TRACE_LOADED_OBJECTS", "1", 1);
  const ProgramRun listed = Vlxdoc({"--version"});
  ::unsetenv("LD_TRACE_LOADED_OBJECTS");
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_THAT(listed.out, HasSubstr("libCATHost"));
  EXPECT_THAT(listed.out, Not(HasSubstr("libTK")));
  EXPECT_THAT(listed.out, Not(HasSubstr("libcairo")));
  EXPECT_THAT(listed.out, Not(HasSubstr("libfontconfig")));
  const ProgramRun version = Vlxdoc({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_THAT(version.out, StartsWith("vlxdoc "));
}

TEST_F(VlxdocStartTest, ImportStepRunsTheProgramBesideVlxdocsOwnFile) {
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

TEST_F(VlxdocStartTest, ImportStepWithoutItsProgramSaysSoAndWritesNothing) {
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

TEST_F(VlxdocStartTest, PlotWithoutItsModuleSaysSoAndDrawsNothing) {
  const fs::path copy = folder_ / "vlxdoc";
  fs::copy_file(VLXDOC_PROGRAM, copy);
  const fs::path picture = folder_ / "cell.svg";
  const ProgramRun run =
      RunProgram(copy.string(), {"plot", (kExample / "RobotCell.json").string(), "--out", picture.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "vlxdoc: error: drawing is unavailable: its module " + (folder_ / "vlxdoc-plot.so").string() +
                         " is missing\n");
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fs::exists(picture));
}

TEST_F(VlxdocStartTest, PlotThroughALinkOpensTheModuleBesideTheRealFile) {
  const fs::path link = folder_ / "vlxdoc";
  fs::create_symlink(VLXDOC_PROGRAM, link);
  const fs::path picture = folder_ / "cell.svg";
  const ProgramRun run =
      RunProgram(link.string(), {"plot", (kExample / "RobotCell.json").string(), "--out", picture.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(Content(picture), HasSubstr("<svg"));
}

TEST_F(VlxdocStartTest, TheImportsProgramAloneRefusesACommandLineThatVlxdocWouldNotGive) {
  const fs::path program = fs::path(VLXDOC_PROGRAM).parent_path() / "vlxdoc-import-step";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {},
           {"a.stp", "out"},
           {"--", "a.stp"},
           {"--bogus", "--", "a.stp", "out"},
           {"--", "a", "b", "c"},
           // Only the import's client runs it, and names itself.
           {"--", "a.stp", "out"},
           {"--parent", "0", "--", "a.stp", "out"},
           {"--parent", "--", "a.stp", "out"},
           {"--parent", "12", "--linear-deflection", "fine", "--", "a.stp", "out"}}) {
    const ProgramRun run = RunProgram(program.string(), args);
    EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(args);
    EXPECT_THAT(run.err, HasSubstr("run by vlxdoc import-step"));
  }
}

}  // namespace
}  // namespace vlx::test
