// The walk of a wide root: its children listed once per instance and every child's name
// read each time, the names of one length told apart, each product reached extracted
// once, and nothing left behind. The out-parameters that the walk reuses (the children's
// handles, the name) hold exactly the answer of each call.
#include <gmock/gmock.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CATListValCATBaseUnknown_var.h"
#include "LibraryTest.h"
#include "RecordMatchers.h"
#include "VLXCommonDocumentCinematic.h"
#include "VLXCommonDocumentStructure.h"
#include "VLXKinematicsModel.h"

namespace vlx::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A root with children of one length and prefixes of each other, one outside ASCII and
// one long; each child the root of a document of its own, whose one replay moves it.
class WideWalkTest : public LibraryTest {
 protected:
  WideWalkTest() {
    for (const std::string& name : kNames) {
      const std::string part = name.substr(0, name.size() - 2);
      host::Document* document = session_.NewProductDocument(part, ("/data/" + part + ".CATPart").c_str());
      host::Product* reference = RootOf(document);
      children_.push_back(root_->AddInstance(name, reference));
      const double time = static_cast<double>(children_.size());
      document->AddReplay("Replay.1")->AddProductMove(reference)->AddSample(time, host::Product::kIdentity);
      kin::Product* model = system_.AddProduct(CVlxString(part.c_str()));
      tracks_.push_back(model->AddReplay(u"Replay.1")->AddTrack(model->AddCounterpart(model->Name())));
      if (name != kUnfollowed) rootModel_->AddInstance(CVlxString(name.c_str()), model);
    }
    rootModel_->AddInstance(u"Missing.1", system_.AddProduct(u"Missing"));
  }

  static inline const std::vector<std::string> kNames = {"Part1.1",
                                                         "Part2.1",
                                                         "Part10.1",
                                                         "Part11.1",
                                                         "Part12.1",
                                                         "Pi\xC3\xA8"
                                                         "ce.1",
                                                         "Bracket_Left_Assembly_With_A_Long_Name.1",
                                                         "Unfollowed.1"};
  static inline const std::string kUnfollowed = "Unfollowed.1";

  host::Document* wideDoc_ = session_.NewProductDocument("Wide", "/data/Wide.CATProduct");
  host::Product* root_ = RootOf(wideDoc_);
  std::vector<host::Product*> children_;
  kin::System system_;
  kin::Product* rootModel_ = system_.AddProduct(u"Wide");
  std::vector<kin::Track*> tracks_;
};

TEST_F(WideWalkTest, EachFollowedChildIsExtractedOnceWithTheSameHostCalls) {
  const long referencesBefore = host::LiveReferences();
  const long listsBefore = CATListValCATBaseUnknown_var::LiveCount();
  host::ResetCalls();
  EXPECT_THAT(Describe(VLXTraverseAndExtractCinematicData(H(root_), &system_)), ElementsAre());
  for (std::size_t c = 0; c < kNames.size(); ++c) {
    SCOPED_TRACE(kNames[c]);
    const kin::Track& track = *tracks_[c];
    if (kNames[c] == kUnfollowed) {
      EXPECT_EQ(track.Size(), 0u);
      continue;
    }
    ASSERT_EQ(track.Size(), 1u);
    EXPECT_EQ(track.Time(0), static_cast<double>(c + 1)) << "its own document's sample";
  }
  // One listing per instance of the maker's root, every child's name read in each.
  const long instances = static_cast<long>(rootModel_->Instances().size());
  const long children = static_cast<long>(kNames.size());
  EXPECT_EQ(host::CallCount("CATIProduct::GetChildren"), instances);
  EXPECT_EQ(host::CallCount("CATIProduct::GetPrdInstanceName"), instances * children);
  EXPECT_EQ(host::CallCount("CATIReplayFactory::GetReplays"), 1 + (children - 1)) << "the root and each match";
  EXPECT_TRUE(system_.EveryListReleasedOnce());
  EXPECT_EQ(host::LiveReferences(), referencesBefore);
  EXPECT_EQ(CATListValCATBaseUnknown_var::LiveCount(), listsBefore);
}

TEST_F(WideWalkTest, ARefusedNameMatchesNothingAndTheNextNameIsReadWhole) {
  // Part1.1's instance reads the children in order: its own name answers first, then
  // Part2.1's is refused; had the refusal left Part1.1's name standing, it would match
  // again and extract a second time.
  host::PlanFault("CATIProduct::GetPrdInstanceName", {host::Fault::Fail, 1, children_[1]->Self()});
  host::ResetCalls();
  EXPECT_THAT(Describe(VLXTraverseAndExtractCinematicData(H(root_), &system_)), ElementsAre());
  host::ClearFaults();
  EXPECT_EQ(host::CallCount("CATIReplayFactory::GetReplays"), static_cast<long>(kNames.size()));
  for (std::size_t c = 0; c + 1 < kNames.size(); ++c) EXPECT_EQ(tracks_[c]->Size(), 1u) << kNames[c];
  EXPECT_TRUE(system_.EveryListReleasedOnce());
}

TEST_F(WideWalkTest, NamesThatAreNotTheSameCodeUnitsMatchNothing) {
  // The maker's name of a lone surrogate, which no host text converts to; a name that
  // differs from a child's only outside ASCII; and every name answered empty by the
  // conversion, while the host's text stays as it was.
  kin::System system;
  kin::Product* root = system.AddProduct(u"Wide");
  kin::Product* model = system.AddProduct(u"Pi\u00E8ce");
  kin::Track* track = model->AddReplay(u"Replay.1")->AddTrack(model->AddCounterpart(model->Name()));
  root->AddInstance(CVlxString(std::u16string(u"Pi\xD800" u"ce.1")), model);
  root->AddInstance(u"Pi\u00E9ce.1", model);
  EXPECT_THAT(Describe(VLXTraverseAndExtractCinematicData(H(root_), &system)), ElementsAre());
  EXPECT_EQ(track->Size(), 0u);
  host::PlanFault("CATIAStringToVORLIXString2", {host::Fault::Null});
  root->AddInstance(u"Pi\u00E8ce.1", model);
  EXPECT_THAT(Describe(VLXTraverseAndExtractCinematicData(H(root_), &system)), ElementsAre());
  host::ClearFaults();
  EXPECT_EQ(track->Size(), 0u) << "an empty answer is no name but the empty one";
  system.ForgetLists();
  EXPECT_THAT(Describe(VLXTraverseAndExtractCinematicData(H(root_), &system)), ElementsAre());
  EXPECT_EQ(track->Size(), 1u) << "the same name, once the conversion answers";
}

TEST_F(WideWalkTest, TheNameOutputHoldsExactlyEachAnswerInTurn) {
  CVlxString name(u"stale");
  const std::size_t longest = 6;
  ASSERT_TRUE(VLXProductGetInstanceName(H(children_[longest]), name).IsNull());
  EXPECT_EQ(name.Wide(), u"Bracket_Left_Assembly_With_A_Long_Name.1");
  ASSERT_TRUE(VLXProductGetInstanceName(H(children_[0]), name).IsNull());
  EXPECT_EQ(name.Wide(), u"Part1.1");
  host::PlanFault("CATIProduct::GetPrdInstanceName", {host::Fault::Fail, 1, children_[2]->Self()});
  ASSERT_TRUE(VLXProductGetInstanceName(H(children_[2]), name).IsNull()) << "a refused name is an empty answer";
  host::ClearFaults();
  EXPECT_EQ(name.Wide(), u"");
  ASSERT_TRUE(VLXProductGetInstanceName(H(children_[5]), name).IsNull());
  EXPECT_EQ(name.Wide(), u"Pi\u00E8ce.1");
  // A name the host cannot convert fails with the output empty, as before.
  children_[3]->SetInstanceName(CATUnicodeString(std::string("Part\xFF.1")));
  EXPECT_THAT(Describe(VLXProductGetInstanceName(H(children_[3]), name)),
              Contains(HasSubstr("invalid UTF-8 at byte 4")));
  EXPECT_EQ(name.Wide(), u"");
}

TEST_F(WideWalkTest, TheChildrenOutputHoldsExactlyTheChildrenAndTheirReferencesOnly) {
  std::vector<CATBaseUnknown_var> found{H(children_[0]), H(children_[1])};  // stale entries
  const long referencesBefore = host::LiveReferences();
  const long deletedBefore = CATListValCATBaseUnknown_var::DeletedCount();
  ASSERT_TRUE(VLXGetChildrenProduct(H(root_), found).IsNull());
  ASSERT_EQ(found.size(), children_.size());
  for (std::size_t c = 0; c < children_.size(); ++c) EXPECT_EQ(found[c], children_[c]->Self());
  EXPECT_EQ(CATListValCATBaseUnknown_var::DeletedCount(), deletedBefore + 1) << "the host's list deleted";
  EXPECT_EQ(host::LiveReferences(), referencesBefore - 2 + static_cast<long>(children_.size()))
      << "one reference per child held, the stale ones given back";
  found.clear();
  EXPECT_EQ(host::LiveReferences(), referencesBefore - 2);
}

class ChildListTest : public LibraryTest {};

TEST_F(ChildListTest, MoveToAppendsTheHandlesInOrderWithoutAReferenceOfItsOwn) {
  host::Document* document = session_.NewProductDocument("Cell", "/data/Cell.CATProduct");
  host::Product* a = RootOf(document)->AddInstance("A.1", document->NewProduct("A"));
  host::Product* b = RootOf(document)->AddInstance("B.1", document->NewProduct("B"));
  {
    auto list = std::make_unique<CATListValCATBaseUnknown_var>();
    list->Reserve(-1);
    list->Reserve(2);
    EXPECT_EQ(list->Size(), 0) << "room, no handles";
    list->Append(H(a));
    CATBaseUnknown_var moved = H(b);
    list->Append(std::move(moved));
    EXPECT_TRUE(moved.IsNull());  // NOLINT(bugprone-use-after-move): the handle went into the list
    std::vector<CATBaseUnknown_var> out{H(document)};
    const long references = host::LiveReferences();
    list->MoveTo(out);
    EXPECT_EQ(host::LiveReferences(), references);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], document->Self());
    EXPECT_EQ(out[1], a->Self());
    EXPECT_EQ(out[2], b->Self());
    EXPECT_EQ(list->Size(), 0);
    // Into an empty output, and once more from the list emptied.
    list->Append(H(b));
    std::vector<CATBaseUnknown_var> empty;
    empty.reserve(8);
    list->MoveTo(empty);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0], b->Self());
    EXPECT_EQ(list->Size(), 0);
    list->MoveTo(out);
    EXPECT_EQ(out.size(), 3u);
    EXPECT_EQ(host::LiveReferences(), references + 1) << "the one handle now in empty";
    list.reset();
    EXPECT_EQ(host::LiveReferences(), references + 1) << "the emptied list gave nothing back";
  }
}

}  // namespace
}  // namespace vlx::test
