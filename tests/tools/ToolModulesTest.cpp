// The tool's modules called in-process on documents built in memory: the tree walk as
// the library sees it, and a library failure inside it reported with the record.
#include <gmock/gmock.h>

#include <sstream>

#include "VLXToolkitFailure.h"
#include "LeakCheckedTest.h"
#include "Tool.h"
#include "VLXToolkitEnvironment.h"
#include "VLXToolkitTree.h"

namespace vlx::test {
namespace {

using ::testing::HasSubstr;
using vlxdoc::TreeNode;

// Builds the small product tree that the walk tests read. Every level is made in memory through
// the host's session, so the paths given here need not exist on disk. The three instances differ
// in depth and in whether a product stands behind them, which is what the expected kinds and
// counts below rest on.
class ToolModulesTest : public LeakCheckedTest {
 protected:
  // Cell: Arm.1 (a component holding Hand.1, a component too), Fence.1 (not loaded).
  ToolModulesTest() {
    cell_ = host::CurrentSession().NewProductDocument("Cell", "/work/cells/Cell.json");
    host::Product* root = dynamic_cast<host::Product*>(cell_->Roots().front().get());
    host::Product* arm = cell_->NewProduct("Arm");
    root->AddInstance("Arm.1", arm);
    arm->AddInstance("Hand.1", cell_->NewProduct("Hand"));
    // The null product makes this reference one that is not loaded. Its part number and file can
    // then come only from what is set here, and the walk must still report both.
    root->AddInstance("Fence.1", nullptr, "Fence")->SetReferenceFile("fence/Fence.json");
  }
  CATBaseUnknown_var Cell() const { return CATBaseUnknown_var(cell_->Self()); }
  host::Document* cell_;
};

TEST_F(ToolModulesTest, TreeWalkTellsComponentsAndReferencesNotLoadedApart) {
  // A depth of -1 sets no limit, so the walk gets down to Hand.1, two levels below the root.
  const TreeNode root = vlxdoc::ReadTree(Cell(), -1);
  EXPECT_EQ(root.partNumber, "Cell");
  EXPECT_EQ(root.file, "Cell.json");
  ASSERT_EQ(root.children.size(), 2u);
  const TreeNode& arm = root.children[0];
  EXPECT_EQ(arm.instance, "Arm.1");
  EXPECT_EQ(arm.kind, TreeNode::Kind::Component);
  ASSERT_EQ(arm.children.size(), 1u);
  EXPECT_EQ(arm.children[0].instance, "Hand.1");
  const TreeNode& fence = root.children[1];
  EXPECT_EQ(fence.kind, TreeNode::Kind::NotLoaded);
  EXPECT_EQ(fence.file, "fence/Fence.json");
  EXPECT_EQ(fence.partNumber, "Fence");

  // With a depth of 1 the root's children are read but not theirs. Arm.1 therefore comes back
  // without Hand.1 and counts it as 1 child not shown.
  const TreeNode cut = vlxdoc::ReadTree(Cell(), 1);
  EXPECT_TRUE(cut.children[0].children.empty());
  EXPECT_EQ(cut.children[0].childrenNotShown, 1u);
}

TEST_F(ToolModulesTest, AHostErrorInsideTheWalkBecomesTheCallsRecord) {
  // The 2 picks the second call, so the walk already has one list of children when the host
  // raises.
  host::PlanFault("CATIProduct::GetChildren", {host::Fault::RaiseHostError, 2});
  try {
    vlxdoc::ReadTree(Cell(), -1);
    // Without this line a walk that swallowed the error would pass, since no expectation in the
    // handler would run.
    ADD_FAILURE() << "the walk went on past the failed call";
  } catch (const vlxdoc::Failure& failure) {
    EXPECT_EQ(failure.ExitCode(), vlxdoc::kExitFailure);
    EXPECT_THAT(failure.what(), HasSubstr("VLXGetChildrenProduct failed: "));
    EXPECT_THAT(failure.what(), HasSubstr("key VLXCAAError"));
    // The text stops at the colon, so edits that move the failing line in the library don't break
    // the test.
    EXPECT_THAT(failure.what(), HasSubstr("VLXCommonDocumentStructure.cpp:"));
  }
}

TEST_F(ToolModulesTest, RunLeavesTheSessionEmptyAfterAFailure) {
  std::ostringstream out, err;
  const char* argv[] = {"vlxdoc", "tree", "/nonexistent/Cell.json"};
  EXPECT_EQ(vlxdoc::Run(3, argv, out, err), vlxdoc::kExitFailure);
  EXPECT_EQ(out.str(), "");
  EXPECT_THAT(err.str(), HasSubstr("vlxdoc: error: VLXDocumentOpen failed: Cannot open /nonexistent/Cell.json"));
  // The constructor made Cell in this same session, so the empty list covers that document as well
  // as anything Run opened. Don't use cell_ after Run.
  EXPECT_TRUE(host::CurrentSession().Documents().empty());
  EXPECT_TRUE(runtime::KernelRecords().empty());
}

TEST(ToolNamesTest, ANameNarrowedIntoAStringHasTheBytesOfItsOwnConversion) {
  // ASCII, the multi-byte forms, a pair and an unpaired surrogate, each into a string that
  // held a longer text before.
  const std::u16string cases[] = {u"",
                                  u"Arm.1",
                                  u"/work/cells/a long folder name/Bolt.json",
                                  u"Br\u00e4u \u03a9",
                                  u"\U0001D11E",
                                  std::u16string{u'a', char16_t{0xD800}, u'b'},
                                  std::u16string(1, char16_t{0xDC00})};
  std::string narrow;
  for (const std::u16string& wide : cases) {
    const CVlxString text(wide);
    // Refilled for each case with 64 bytes, more than any case needs, so bytes left over from the
    // old text would show, even for the empty name.
    narrow.assign(64, '#');
    vlxdoc::Narrow(text, narrow);
    // Only the agreement of the two overloads is checked. Which bytes an unpaired surrogate
    // becomes is left open.
    EXPECT_EQ(narrow, vlxdoc::Narrow(text)) << narrow;
  }
}

TEST(ToolNamesTest, AFileBeneathTheFolderIsShownRelativeToItEachTime) {
  vlxdoc::RelativeFiles files("/work/cells");
  EXPECT_EQ(files.Of("/work/cells/parts/Bolt.json"), "parts/Bolt.json");
  EXPECT_EQ(files.Of("/work/other/Bolt.json"), "/work/other/Bolt.json");
  // Compares addresses, not text: asking twice for one path must give a reference to the same
  // string.
  EXPECT_EQ(&files.Of("/work/cells/parts/Bolt.json"), &files.Of("/work/cells/parts/Bolt.json"));
  EXPECT_EQ(vlxdoc::RelativeFiles("").Of("/work/cells/Bolt.json"), "/work/cells/Bolt.json");
}

}  // namespace
}  // namespace vlx::test
