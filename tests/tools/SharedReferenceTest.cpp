// Products shared by several instances: the tree walk expands each once and marks the
// instances after the first "as above", check reads each file once, and --expand-all
// shows the whole expansion within a bound of nodes. The files are a chain in which each
// names the next one twice, so that a walk that expands every instance does 2^n work.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "VLXToolkitFailure.h"
#include "LeakCheckedTest.h"
#include "ToolTest.h"
#include "VLXToolkitTree.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using vlxdoc::TreeNode;

constexpr int kChain = 30;

// ---- in the test program, on documents built in memory ------------------------------------

class SharedTreeWalkTest : public LeakCheckedTest {
 protected:
  // P0 ... P29, the root of P(i) holding two instances of P(i+1).
  SharedTreeWalkTest() {
    host::Product* next = nullptr;
    for (int i = kChain - 1; i >= 0; --i) {
      const std::string name = fmt::format("P{}", i);
      host::Document* document =
          host::CurrentSession().NewProductDocument(name, CATUnicodeString(fmt::format("/cells/{}.json", name)));
      auto* root = dynamic_cast<host::Product*>(document->Roots().front().get());
      if (next) {
        root->AddInstance("A.1", next);
        root->AddInstance("A.2", next);
      }
      next = root;
      first_ = document;
    }
  }
  CATBaseUnknown_var First() const { return CATBaseUnknown_var(first_->Self()); }
  host::Document* first_ = nullptr;
};

TEST_F(SharedTreeWalkTest, EachSharedProductIsExpandedOnceAndItsLaterInstancesAreMarked) {
  // A walk that expands every instance fails here at once rather than running for hours.
  host::PlanFault("CATIProduct::GetChildren", {host::Fault::RaiseHostError, 1000});
  const TreeNode root = vlxdoc::ReadTree(First(), -1);
  EXPECT_LE(host::CallCount("CATIProduct::GetChildren"), 2 * kChain);
  const TreeNode* node = &root;
  for (int level = 1; level < kChain; ++level) {
    SCOPED_TRACE(level);
    ASSERT_EQ(node->children.size(), 2u);
    const TreeNode& again = node->children[1];
    EXPECT_EQ(again.instance, "A.2");
    EXPECT_EQ(again.partNumber, fmt::format("P{}", level));
    // The last product has no children to show again: its second instance is drawn as it is.
    EXPECT_EQ(again.asAbove, level + 1 < kChain);
    EXPECT_TRUE(again.children.empty());
    node = &node->children[0];
    EXPECT_FALSE(node->asAbove);
  }
  EXPECT_TRUE(node->children.empty());
}

TEST_F(SharedTreeWalkTest, TheFullExpansionStopsAtTheBoundOfNodes) {
  try {
    vlxdoc::ReadTree(First(), {.expandAll = true, .maxNodes = 1000});
    ADD_FAILURE() << "the walk went past its bound";
  } catch (const vlxdoc::Failure& failure) {
    EXPECT_EQ(failure.ExitCode(), vlxdoc::kExitFailure);
    EXPECT_THAT(failure.what(), HasSubstr("more than 1000 products"));
  }
  // Nine levels below the root, every instance expanded: 2^10 - 1 nodes, the bound.
  const TreeNode nine = vlxdoc::ReadTree(First(), {.maxDepth = 9, .expandAll = true, .maxNodes = 1023});
  const TreeNode* node = &nine;
  for (int level = 0; level < 9; ++level) {
    ASSERT_EQ(node->children.size(), 2u);
    node = &node->children[1];
    EXPECT_FALSE(node->asAbove);
  }
  EXPECT_TRUE(node->children.empty());
  EXPECT_EQ(node->childrenNotShown, 2u);
}

// ---- end to end, on files ----------------------------------------------------------------

class SharedReferenceProgramTest : public FolderTest {
 protected:
  SharedReferenceProgramTest() : FolderTest("vlxdoc_shared_reference_test") {
    // f0.json ... f29.json; the last names a file that is missing.
    for (int i = 0; i < kChain; ++i) {
      const std::string children =
          i + 1 < kChain ? fmt::format(R"({{"instance": "A.1", "file": "f{0}.json", "partNumber": "P{0}"}},
                                          {{"instance": "A.2", "file": "f{0}.json", "partNumber": "P{0}"}})",
                                       i + 1)
                         : R"({"instance": "Gone.1", "file": "gone.json", "partNumber": "Gone"})";
      Write(fmt::format("f{}.json", i), fmt::format(R"({{"format": "vlx-document", "version": 1, "class": "CATProduct",
                            "root": {{"partNumber": "P{}", "children": [{}]}}}})",
                                                    i, children));
    }
  }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  std::string File(const std::string& name) const { return (folder_ / name).string(); }
};

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The nodes of a tree --json output, and those marked as above (each checked to hold no
// children).
void CountJson(const json::value& node, std::size_t& nodes, std::size_t& asAbove) {
  ++nodes;
  const json::object& object = node.as_object();
  if (const json::value* marked = object.if_contains("asAbove")) {
    EXPECT_EQ(*marked, json::value(true));
    EXPECT_TRUE(object.at("children").as_array().empty());
    ++asAbove;
  }
  for (const json::value& child : object.at("children").as_array()) CountJson(child, nodes, asAbove);
}

TEST_F(SharedReferenceProgramTest, TreeAndCheckStayAsLargeAsTheFilesAndExpandAllIsBounded) {
  // From f0, 2 instances a level below the root, the second of each "as above", and
  // Gone.1 in f29: 1 + 2 * 29 + 1 nodes. From f20 expanded whole: 2^10 - 1 products and
  // 2^9 instances of Gone.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::size_t nodes;    // lines of text, or nodes of JSON
    std::size_t asAbove;  // of those, the ones marked as above
    const char* err;      // in the complaint, when it fails
  };
  const Case cases[] = {
      {{"tree", "f0.json"}, 0, 60, 29, ""},
      {{"tree", "--json", "f0.json"}, 0, 60, 29, ""},
      {{"tree", "--expand-all", "f0.json"}, 1, 0, 0, "the tree has more than 100000 products"},
      {{"tree", "--json", "--expand-all", "f0.json"}, 1, 0, 0, "--max-nodes N"},
      {{"tree", "--expand-all", "f20.json"}, 0, 1535, 0, ""},
      {{"tree", "--json", "--expand-all", "f20.json"}, 0, 1535, 0, ""},
      {{"tree", "--expand-all", "--max-nodes", "1535", "f20.json"}, 0, 1535, 0, ""},
      {{"tree", "--expand-all", "--max-nodes", "1534", "f20.json"}, 1, 0, 0, "more than 1534 products"},
      {{"tree", "--max-nodes", "59", "f0.json"}, 1, 0, 0, "more than 59 products"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.back() = File(args.back());
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProgramRun run = Vlxdoc(args);
    ASSERT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.exitCode != 0) {
      EXPECT_EQ(run.out, "");  // nothing that looks like a whole tree
      EXPECT_THAT(run.err, StartsWith("vlxdoc: error: "));
      EXPECT_THAT(run.err, HasSubstr(c.err));
      continue;
    }
    EXPECT_EQ(run.err, "");
    if (std::find(args.begin(), args.end(), "--json") != args.end()) {
      std::size_t nodes = 0, asAbove = 0;
      json::parse_options deep;
      deep.max_depth = 4 * kChain;
      CountJson(json::parse(run.out, {}, deep), nodes, asAbove);
      EXPECT_EQ(nodes, c.nodes);
      EXPECT_EQ(asAbove, c.asAbove);
    } else {
      EXPECT_EQ(Count(run.out, "\n"), c.nodes);
      EXPECT_EQ(Count(run.out, "  (as above)\n"), c.asAbove);
    }
  }

  // check reads the whole chain and reports the missing file once, not once per path to it.
  const ProgramRun check = Vlxdoc({"check", File("f0.json")});
  EXPECT_EQ(check.exitCode, 0) << check.err;
  EXPECT_EQ(check.out, File("f0.json") + ": valid\n  note: Gone.1 (Gone) is not loaded: gone.json\n");
}

TEST_F(SharedReferenceProgramTest, ASharedSubAssemblyIsShownOnceThenAsAbove) {
  // Cell names Arm twice and the part Bolt beside it; Arm holds a component and Bolt.
  Write("Cell.json", R"({"format": "vlx-document", "version": 1, "class": "CATProduct", "root": {"partNumber": "Cell",
      "children": [{"instance": "Arm.1", "file": "Arm.json", "partNumber": "Arm"},
                   {"instance": "Arm.2", "file": "Arm.json", "partNumber": "Arm"},
                   {"instance": "Bolt.2", "file": "Bolt.json", "partNumber": "Bolt"}]}})");
  Write("Arm.json", R"({"format": "vlx-document", "version": 1, "class": "CATProduct", "root": {"partNumber": "Arm",
      "children": [{"instance": "Hand.1", "component": {"partNumber": "Hand"}},
                   {"instance": "Bolt.1", "file": "Bolt.json", "partNumber": "Bolt"}]}})");
  Write("Bolt.json", R"({"format": "vlx-document", "version": 1, "class": "CATPart", "root": {"partNumber": "Bolt"},
      "part": {}})");
  const std::string cell = File("Cell.json");

  const ProgramRun tree = Vlxdoc({"tree", cell});
  ASSERT_EQ(tree.exitCode, 0) << tree.err;
  // A part used twice has nothing to show again: it is drawn as it is.
  EXPECT_EQ(tree.out,
            "Cell  [root, Cell.json]\n"
            "├── Arm.1  Arm  [reference, Arm.json]\n"
            "│   ├── Hand.1  Hand  [component]\n"
            "│   └── Bolt.1  Bolt  [reference, Bolt.json]\n"
            "├── Arm.2  Arm  [reference, Arm.json]  (as above)\n"
            "└── Bolt.2  Bolt  [reference, Bolt.json]\n");
  const ProgramRun all = Vlxdoc({"tree", "--expand-all", cell});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(all.out,
            "Cell  [root, Cell.json]\n"
            "├── Arm.1  Arm  [reference, Arm.json]\n"
            "│   ├── Hand.1  Hand  [component]\n"
            "│   └── Bolt.1  Bolt  [reference, Bolt.json]\n"
            "├── Arm.2  Arm  [reference, Arm.json]\n"
            "│   ├── Hand.1  Hand  [component]\n"
            "│   └── Bolt.1  Bolt  [reference, Bolt.json]\n"
            "└── Bolt.2  Bolt  [reference, Bolt.json]\n");
  // Cut at the depth asked, neither instance was expanded: both say what is not shown.
  const ProgramRun cut = Vlxdoc({"tree", "--depth", "1", cell});
  ASSERT_EQ(cut.exitCode, 0) << cut.err;
  EXPECT_EQ(cut.out,
            "Cell  [root, Cell.json]\n"
            "├── Arm.1  Arm  [reference, Arm.json]  (2 children not shown)\n"
            "├── Arm.2  Arm  [reference, Arm.json]  (2 children not shown)\n"
            "└── Bolt.2  Bolt  [reference, Bolt.json]\n");

  // JSON: the members of every node as before, and "asAbove" on the node expanded before.
  const ProgramRun asJson = Vlxdoc({"tree", "--json", cell});
  ASSERT_EQ(asJson.exitCode, 0) << asJson.err;
  const json::value parsed = json::parse(asJson.out);
  EXPECT_EQ(parsed.at("children").at(1),
            json::parse(R"({"instance": "Arm.2", "partNumber": "Arm", "kind": "reference", "file": "Arm.json",
                            "children": [], "asAbove": true})"));
  EXPECT_EQ(parsed.at("children").at(0).at("children").as_array().size(), 2u);
  EXPECT_EQ(parsed.at("children").at(0).as_object().count("asAbove"), 0u);
  EXPECT_EQ(parsed.at("children").at(2).as_object().count("asAbove"), 0u);
  const ProgramRun allJson = Vlxdoc({"tree", "--json", "--expand-all", cell});
  EXPECT_EQ(json::parse(allJson.out).at("children").at(1).at("children"), parsed.at("children").at(0).at("children"));
}

// The replay walk of the library lists a product's children once per child of another
// product not walked yet: a wide assembly of distinct products is refused before that
// walk, one of a shared part and a shared chain are walked at once.
TEST_F(SharedReferenceProgramTest, AWalkOfReplaysThatWouldTakeTooLongIsRefusedBeforeItStarts) {
  std::string children;
  for (int i = 0; i < 12000; ++i)
    children += fmt::format(R"({}{{"instance": "C{}.1", "component": {{"partNumber": "C{}"}}}})", i ? ", " : "", i, i);
  Write("wide.json", fmt::format(R"({{"format": "vlx-document", "version": 1, "class": "CATProduct",
      "root": {{"partNumber": "Wide", "children": [{}]}}}})",
                                 children));
  const std::string picture = File("wide.svg");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"kinematics", File("wide.json")},
                                               std::vector<std::string>{"plot", File("wide.json"), "--out", picture}}) {
    SCOPED_TRACE(args[0]);
    const ProgramRun run = Vlxdoc(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("the walk of its replays would take about 1.44e+08 steps, more than the limit"));
  }
  EXPECT_FALSE(fs::exists(picture));
  // As many instances of one part are listed once: walked, not refused.
  std::string shared;
  for (int i = 0; i < 12000; ++i)
    shared += fmt::format(R"({}{{"instance": "P.{}", "file": "Part.json"}})", i ? ", " : "", i + 1);
  Write("Part.json", R"({"format": "vlx-document", "version": 1, "class": "CATPart", "root": {"partNumber": "Part"}})");
  Write("many.json", fmt::format(R"({{"format": "vlx-document", "version": 1, "class": "CATProduct",
      "root": {{"partNumber": "Many", "children": [{}]}}}})",
                                 shared));
  const ProgramRun many = Vlxdoc({"kinematics", File("many.json")});
  EXPECT_EQ(many.exitCode, 0) << many.err;
  EXPECT_THAT(many.err, HasSubstr("its replays move no product"));
  // The chain of shared files is walked whole: it only holds no replay.
  const ProgramRun chain = Vlxdoc({"kinematics", File("f0.json")});
  EXPECT_EQ(chain.exitCode, 0) << chain.err;
  EXPECT_THAT(chain.err, HasSubstr("its replays move no product"));
}

}  // namespace
}  // namespace vlx::test
