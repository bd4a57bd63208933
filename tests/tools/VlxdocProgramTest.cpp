// vlxdoc end to end: the built program run on the bundled example and on broken files,
// its output, its exit codes, and the files it must leave alone.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ToolTest.h"
#include "SourceLine.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the built vlxdoc as a separate process and judges it only by exit code, standard output,
// standard error and the files left on disk. Read-only checks use the bundled example in place,
// while broken, odd or newly made documents live in the fixture's folder. The expected tree is
// rebuilt from the JSON files by a second, independent walk, so an error in the program's own
// loading cannot hide in the expectation. Exit codes follow one scheme throughout: 0 for success,
// 1 for a command that ran and failed, 2 for misuse. Where a later step needs a successful run, an
// ASSERT on the exit code comes first and shows standard error.
class VlxdocProgramTest : public FolderTest {
 protected:
  VlxdocProgramTest() : FolderTest("vlxdoc_program_test") {}
  // Binary mode keeps the bytes exactly as given, which the later comparison with Content relies
  // on. The stream is a temporary, so it is flushed and closed at the end of its statement, before
  // the path is returned and the program opens the file. A file of the same name is replaced.
  fs::path Write(const std::string& name, const std::string& text) const {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

// ---- the tree against what the files hold --------------------------------------------

json::object ReadJson(const fs::path& path) { return json::parse(Content(path)).as_object(); }

// The tree that the files describe, read straight from their JSON (not through the host),
// in the shape of `vlxdoc tree --json`; file names relative to the root file's folder.
json::array ExpectedChildren(const json::object& product, const fs::path& folder, const fs::path& rootFolder) {
  // An absent "children" member gives an empty array, not a missing one, so a leaf still has a
  // "children" entry to compare.
  json::array children;
  const json::value* list = product.if_contains("children");
  if (!list) return children;
  for (const json::value& entry : list->as_array()) {
    const json::object& child = entry.as_object();
    json::object node;
    node["instance"] = child.at("instance");
    if (const json::value* component = child.if_contains("component")) {
      node["partNumber"] = component->as_object().at("partNumber");
      node["kind"] = "component";
      // A component is described inside the current file, so file names below it still resolve
      // against the same folder.
      node["children"] = ExpectedChildren(component->as_object(), folder, rootFolder);
    } else {
      // A child's file name is relative to the file that names it. Normalizing removes any "." and
      // ".." steps first, because the relative name two lines below is worked out from the path
      // text alone, without looking at the disk.
      const fs::path file = (folder / json::value_to<std::string>(child.at("file"))).lexically_normal();
      // The part number comes from the parent's entry, not from the referenced file, so it is
      // known even when that file is missing.
      node["partNumber"] = child.at("partNumber");
      node["file"] = file.lexically_relative(rootFolder).string();
      // Existence on disk alone separates a reference from a child that is not loaded; a file that
      // exists but cannot be parsed makes ReadJson throw.
      if (fs::exists(file)) {
        node["kind"] = "reference";
        // The folder moves on to that of the referenced file, while rootFolder stays fixed so that
        // names at any depth are relative to the same place. The parsed document is a temporary
        // that lives until the whole call returns, so the reference into it stays valid during the
        // recursion.
        node["children"] = ExpectedChildren(ReadJson(file).at("root").as_object(), file.parent_path(), rootFolder);
      } else {
        node["kind"] = "notLoaded";
        node["children"] = json::array();
      }
    }
    children.push_back(std::move(node));
  }
  return children;
}

TEST_F(VlxdocProgramTest, TreeOfTheExampleIsWhatItsFilesHold) {
  const fs::path root = kExample / "RobotCell.json";
  // Must stay a named variable: top refers into it.
  const json::object file = ReadJson(root);
  const json::object& top = file.at("root").as_object();
  json::object expected;
  expected["partNumber"] = top.at("partNumber");
  expected["kind"] = "root";
  expected["file"] = "RobotCell.json";
  // The example folder is passed twice, once to resolve the root's file names and once as the base
  // for the names shown.
  expected["children"] = ExpectedChildren(top, kExample, kExample);

  const ProgramRun run = Vlxdoc({"tree", "--json", root.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // JSON objects compare equal whatever the order of their members, but arrays compare by
  // position. The order of children is therefore checked, the order of keys is not.
  EXPECT_EQ(json::parse(run.out), json::value(expected)) << run.out;
  // The example holds what the tree must show: components, references in files of their
  // own, and a reference whose file is missing.
  EXPECT_THAT(run.out, AllOf(HasSubstr("\"component\""), HasSubstr("\"reference\""), HasSubstr("\"notLoaded\"")));
}

TEST_F(VlxdocProgramTest, TreeIsDrawnWithBoxCharactersAndCutAtTheDepthAsked) {
  const std::string root = (kExample / "RobotCell.json").string();
  const ProgramRun full = Vlxdoc({"tree", root});
  ASSERT_EQ(full.exitCode, 0) << full.err;
  // The whole drawing is compared, so spacing counts too. Below a child with later siblings the
  // indent carries a bar, below a last child it is blank: Forearm.1 hangs under Shoulder.1, which
  // Controller.1 follows, while Wrist.1 sits under a blank step because Forearm.1 is an only
  // child. FencePost.json is listed once for each of its sixteen instances.
  EXPECT_EQ(full.out,
            "RobotCell  [root, RobotCell.json]\n"
            "├── Base.1  RobotBase  [reference, Base.json]\n"
            "├── Robot.1  Robot  [reference, Robot.json]\n"
            "│   ├── Shoulder.1  Shoulder  [component]\n"
            "│   │   └── Forearm.1  Forearm  [component]\n"
            "│   │       └── Wrist.1  Wrist  [reference, Wrist.json]\n"
            "│   └── Controller.1  Controller  [reference, Controller.json]\n"
            "├── Conveyor.1  Conveyor  [reference, Conveyor.json]\n"
            "│   ├── Belt.1  Belt  [component]\n"
            "│   └── Motor.1  BeltMotor  [reference, Motor.json]\n"
            "├── Fence.1  SafetyFence  [not loaded, Fence.json]\n"
            "├── Post.1  FencePost  [reference, FencePost.json]\n"
            "├── Post.2  FencePost  [reference, FencePost.json]\n"
            "├── Post.3  FencePost  [reference, FencePost.json]\n"
            "├── Post.4  FencePost  [reference, FencePost.json]\n"
            "├── Post.5  FencePost  [reference, FencePost.json]\n"
            "├── Post.6  FencePost  [reference, FencePost.json]\n"
            "├── Post.7  FencePost  [reference, FencePost.json]\n"
            "├── Post.8  FencePost  [reference, FencePost.json]\n"
            "├── Post.9  FencePost  [reference, FencePost.json]\n"
            "├── Post.10  FencePost  [reference, FencePost.json]\n"
            "├── Post.11  FencePost  [reference, FencePost.json]\n"
            "├── Post.12  FencePost  [reference, FencePost.json]\n"
            "├── Post.13  FencePost  [reference, FencePost.json]\n"
            "├── Post.14  FencePost  [reference, FencePost.json]\n"
            "├── Post.15  FencePost  [reference, FencePost.json]\n"
            "└── Post.16  FencePost  [reference, FencePost.json]\n");

  const ProgramRun cut = Vlxdoc({"tree", "--depth", "1", root});
  ASSERT_EQ(cut.exitCode, 0) << cut.err;
  // Depth counts levels below the root. The note counts direct children only: Robot.1 hides
  // Shoulder.1 and Controller.1, which makes 2, and Forearm.1 and Wrist.1 are not added.
  EXPECT_THAT(cut.out, HasSubstr("├── Robot.1  Robot  [reference, Robot.json]  (2 children not shown)\n"));
  EXPECT_THAT(cut.out, Not(HasSubstr("Shoulder")));
  const ProgramRun rootOnly = Vlxdoc({"tree", "--depth", "0", root});
  // Depth 0 leaves just the root line. Its 20 are Base.1, Robot.1, Conveyor.1, Fence.1 and the
  // sixteen posts.
  EXPECT_EQ(rootOnly.out, "RobotCell  [root, RobotCell.json]  (20 children not shown)\n");
}

TEST_F(VlxdocProgramTest, InfoAndContainersOfTheExample) {
  // One run over a product and a part. The checks below search the joint output, so they do not
  // depend on the order of the two reports.
  const ProgramRun info = Vlxdoc({"info", (kExample / "RobotCell.json").string(), (kExample / "Base.json").string()});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_THAT(info.out, HasSubstr("  class       CATProduct\n"));
  EXPECT_THAT(info.out, HasSubstr("  root        product RobotCell\n"));
  EXPECT_THAT(info.out, HasSubstr("  containers  VLXSorvikCAA (VLXSorvikCont, 0 members)\n"));
  EXPECT_THAT(info.out, HasSubstr("  class       CATPart\n"));
  EXPECT_THAT(info.out, HasSubstr("  part        yes\n"));
  EXPECT_THAT(info.out, HasSubstr("  storage     " + (kExample / "Base.json").string() + "\n"));

  const ProgramRun containers = Vlxdoc({"containers", (kExample / "RobotCell.json").string()});
  ASSERT_EQ(containers.exitCode, 0) << containers.err;
  EXPECT_THAT(containers.out, HasSubstr("VLXSorvikCAA  VLXSorvikCont  CATFeatCont  0\n"));
}

TEST_F(VlxdocProgramTest, NamesFromAFileCannotSteerTheTerminalAndUnwrittenOutputIsAFailure) {
  const fs::path path = Write("odd.json", R"({"format": "vlx-document", "version": 1, "class": "CATProduct",
      "root": {"partNumber": "Cell\u001b[2J", "children": [
        {"instance": "Arm.1\nForged.1", "component": {"partNumber": "Arm"}}]}})");
  const ProgramRun run = Vlxdoc({"tree", path.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Cell\\x1b[2J  [root, odd.json]\n"
                     "└── Arm.1\\x0aForged.1  Arm  [component]\n");
  // JSON keeps the names as they are, escaped by JSON's own rules.
  const ProgramRun json = Vlxdoc({"tree", "--json", path.string()});
  // The local variable json does not get in the way of json::parse: a name before :: is looked up
  // among namespaces and types only, so it still finds the Boost.JSON alias.
  EXPECT_EQ(json::parse(json.out).at("children").at(0).at("instance"), "Arm.1\nForged.1");

  // On Linux, writes to /dev/full fail as if the disk were full. The same document printed well
  // above, so the failure can only come from the output. Text this short may wait in a buffer
  // until the final flush, so the program has to check that flush as well.
  const ProgramRun full = RunProgram(VLXDOC_PROGRAM, {"tree", path.string()}, "/dev/full");
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_THAT(full.err, HasSubstr("cannot write the output"));
}

// ---- check ------------------------------------------------------------------------------

TEST_F(VlxdocProgramTest, CheckRefusesEachBrokenFileWithItsReasonAndLeavesItUnchanged) {
  // The name serves as file name and as trace label; the reason is a part of the expected report,
  // not the whole of it.
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  // The cases are kept to one defect where possible, so that the reason is unambiguous. In
  // deep.json the 100 opening brackets are matched by 100 closing ones, which leaves the nesting
  // depth as the first thing to refuse; unknown-member.json has its required marker, version and
  // class.
  const Case cases[] = {
      {"empty.json", "", "no JSON text: incomplete JSON at byte 0"},
      {"not-json.json", "{ \"format\": ", "no JSON text"},
      {"no-marker.json", R"({"version": 1, "class": "CATProduct"})", "no \"format\" member"},
      {"version.json", R"({"format": "vlx-document", "version": 2, "class": "CATProduct"})", "version 2 is unknown"},
      {"unknown-member.json", R"({"format": "vlx-document", "version": 1, "class": "CATProduct", "colour": 1})",
       "unknown member \"colour\""},
      {"no-class.json", R"({"format": "vlx-document", "version": 1})", "missing member \"class\""},
      {"deep.json", std::string(100, '[') + std::string(100, ']'), "nesting deeper than the limit"},
      {"bad-child.json",
       R"({"format": "vlx-document", "version": 1, "class": "CATProduct",
           "root": {"partNumber": "A", "children": [{"instance": "B.1"}]}})",
       "root.children[0]: a child names either a \"file\" or a \"component\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = Write(c.name, c.text);
    // The time is compared as well as the content, since rewriting the same bytes would leave the
    // content equal.
    const auto before = fs::last_write_time(path);
    const ProgramRun run = Vlxdoc({"check", path.string()});
    EXPECT_EQ(run.exitCode, 1);
    // The verdict and its reason are expected on standard output: for check they are the result
    // asked for.
    EXPECT_THAT(run.out, HasSubstr(path.string() + ": invalid\n"));
    EXPECT_THAT(run.out, HasSubstr("VLXInvalidFileInput"));
    EXPECT_THAT(run.out, HasSubstr("reader: "));
    EXPECT_THAT(run.out, HasSubstr(c.reason));
    EXPECT_EQ(Content(path), c.text);
    EXPECT_EQ(fs::last_write_time(path), before);
  }
}

TEST_F(VlxdocProgramTest, CheckSucceedsOnlyWhenEveryFileIsValid) {
  const std::string root = (kExample / "RobotCell.json").string();
  const ProgramRun valid = Vlxdoc({"check", root, (kExample / "Robot.json").string()});
  EXPECT_EQ(valid.exitCode, 0) << valid.out;
  // A reference whose file is missing earns a note but does not make the document invalid, so the
  // exit code stays 0.
  EXPECT_THAT(valid.out, HasSubstr(root + ": valid\n  note: Fence.1 (SafetyFence) is not loaded: Fence.json\n"));
  EXPECT_THAT(valid.out, HasSubstr("2 of 2 files valid\n"));

  const fs::path missing = folder_ / "missing.json";
  // The valid file comes first and is still counted, 1 of 2, while the single failure decides the
  // exit code.
  const ProgramRun mixed = Vlxdoc({"check", root, missing.string()});
  EXPECT_EQ(mixed.exitCode, 1);
  EXPECT_THAT(mixed.out, HasSubstr(missing.string() + ": invalid\n  VLXDocumentOpen failed: Cannot open"));
  EXPECT_THAT(mixed.out, HasSubstr("key VLXFileOpenFailed"));
  EXPECT_THAT(mixed.out, HasSubstr("1 of 2 files valid\n"));
  EXPECT_FALSE(fs::exists(missing));  // the probe creates nothing
}

// ---- failures and usage -----------------------------------------------------------------

TEST_F(VlxdocProgramTest, AFailingCallPrintsItsRecordAndExitsWithOne) {
  // A cgr document has no product to resolve: VLXGetProduct refuses it.
  const fs::path cgr = Write("shape.json", R"({"format": "vlx-document", "version": 1, "class": "cgr"})");
  const ProgramRun run = Vlxdoc({"tree", cgr.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  const std::string unit = "VLXCommon/VLXCommonDocument.m/src/VLXCommonDocumentStructure.cpp";
  // The line number is looked up in the source by the text of the check and of its function, so
  // moving the code does not break this test, but rewording either text does.
  const int line = LineOf(std::string(VLX_SOURCE_DIR) + "/" + unit,
                          "VLX_FAIL_IF(!spProduct, vlx::key::NULLPointer, u\"spProduct\")", "VORLIX_ERROR VLXGetProduct(");
  EXPECT_EQ(run.err, "vlxdoc: error: VLXGetProduct failed: Null pointer: spProduct is empty\n"
                     "  key VLXNULLPointer, parameters [\"spProduct\"], severity 1, at " +
                         unit + ":" + std::to_string(line) + "\n");
}

TEST_F(VlxdocProgramTest, UsageErrorsExitWithTwoAndHelpWithZero) {
  // In order: no command, an unknown command, no file, a negative depth, an unknown option, and a
  // new document without a path. No x.json is created here; a file that cannot be opened gives 1
  // in the check test, so 2 shows that the arguments themselves were refused.
  const std::vector<std::vector<std::string>> misuses = {
      {},
      {"frobnicate"},
      {"tree"},
      {"tree", "--depth", "-1", "x.json"},
      {"tree", "--colour", "x.json"},
      {"new", "Product"},
  };
  for (const auto& args : misuses) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProgramRun run = Vlxdoc(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_THAT(run.err, HasSubstr("--help"));
  }
  for (const char* command : {"info", "tree", "containers", "check", "new"}) {
    const ProgramRun help = Vlxdoc({command, "--help"});
    EXPECT_EQ(help.exitCode, 0) << command;
    // Help that was asked for goes to standard output, whereas the misuses above are answered on
    // standard error.
    EXPECT_THAT(help.out, HasSubstr("Usage:")) << command;
  }
  const ProgramRun version = Vlxdoc({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_THAT(version.out, HasSubstr("vlxdoc "));
}

TEST_F(VlxdocProgramTest, NewWritesADocumentThatChecksAndNeverOverwritesUnasked) {
  const fs::path path = folder_ / "cell.json";
  const ProgramRun made = Vlxdoc({"new", "Product", path.string()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(Vlxdoc({"check", path.string()}).exitCode, 0);
  const ProgramRun info = Vlxdoc({"info", path.string()});
  EXPECT_THAT(info.out, HasSubstr("  class       CATProduct\n"));

  const std::string kept = Content(path);
  // Asks for a Part where a Product was saved, so an overwrite would show in the content. The
  // refusal counts as misuse, code 2, and names the option that permits it.
  const ProgramRun again = Vlxdoc({"new", "Part", path.string()});
  EXPECT_EQ(again.exitCode, 2);
  EXPECT_THAT(again.err, HasSubstr("--force"));
  EXPECT_EQ(Content(path), kept);
  EXPECT_EQ(Vlxdoc({"new", "--force", "Part", path.string()}).exitCode, 0);
  // The class has changed from CATProduct to CATPart, which proves that --force replaced the file
  // rather than merely exiting with 0.
  EXPECT_THAT(Vlxdoc({"info", path.string()}).out, HasSubstr("  class       CATPart\n"));

  const ProgramRun unknown = Vlxdoc({"new", "Drawing", (folder_ / "drawing.json").string()});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_THAT(unknown.err, HasSubstr("\"Drawing\""));
  EXPECT_FALSE(fs::exists(folder_ / "drawing.json"));
  // A folder that does not exist: the host's save fails and nothing is left behind.
  const ProgramRun nowhere = Vlxdoc({"new", "Product", (folder_ / "no" / "such.json").string()});
  // The command line is valid here and the save itself fails, hence 1 and not 2.
  EXPECT_EQ(nowhere.exitCode, 1);
  EXPECT_THAT(nowhere.err, HasSubstr("could not be written"));
  // Looks at the parent folder, so it also catches a folder created on the way to the failed save.
  EXPECT_FALSE(fs::exists(folder_ / "no"));
}

}  // namespace
}  // namespace vlx::test
