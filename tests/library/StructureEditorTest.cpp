// The current editor: the active and top-level documents and products, their summary
// records, and the part flag.
#include <gmock/gmock.h>

#include <functional>

#include "CATIProduct.h"
#include "LibraryTest.h"
#include "RecordMatchers.h"
#include "StructureTestSupport.h"
#include "VLXCommonDocumentAccess.h"
#include "VLXCommonDocumentStructure.h"

namespace vlx::test {
namespace {

using structure::ExpectCheckFailure;
using structure::FreshRow;
using structure::kStructureUnit;
using ::testing::ElementsAre;

// Checks the four functions that start from the current editor. The top-level pair goes by the
// editor's document, the active pair by the path given to Show(), and the instance bracket_ makes
// the two differ, because its reference lives in another document. Most failures leave two
// records: that of the check that failed, then a summary, which is what the caller receives.
// ExpectSummary() checks the summary and gives back the earlier record, so that a test can tell
// which step failed.
class StructureEditorTest : public LibraryTest {
 protected:
  // The editor of the cell, with the path given active.
  void Show(const std::vector<CATBaseUnknown*>& path) { session_.SetCurrentEditor(cellDoc_, path); }
  // A summary made by function after one earlier record, which the result gave up:
  // the kernel alone holds that one. Gives the earlier record.
  static VORLIX_ERROR ExpectSummary(const VORLIX_ERROR& result, const std::vector<std::string>& expected,
                                    const char* function) {
    ExpectCheckRecord(result, expected, function, kStructureUnit);
    const std::vector<VORLIX_ERROR> standing = vlx::runtime::KernelRecords();
    EXPECT_EQ(standing.size(), 2u) << "the earlier record, then the summary";
    // ASSERT_EQ cannot be used in a function that returns a value, so the count is checked and
    // then tested again. Without two records the indexing below would run past the end; the caller
    // gets an empty record instead.
    if (standing.size() != 2u) return {};
    EXPECT_EQ(standing[1].get(), result.get());
    // One reference is the kernel's and one is the copy in standing. If the summary had kept hold
    // of the record it replaced, the count would be 3.
    EXPECT_EQ(standing[0]->RefCount(), 2u) << "the kernel's and this check's copy";
    return standing[0];
  }

  // The order of these members matters: the roots are taken from the documents, and the instances
  // are added to root_ with partRoot_ as a reference, so each must already exist.
  host::Document* cellDoc_ = session_.NewProductDocument("RobotCell", "/data/RobotCell.CATProduct");
  host::Document* partDoc_ = session_.NewPartDocument("Bracket", "/data/Bracket.CATPart");
  host::Product* root_ = RootOf(cellDoc_);
  host::Product* partRoot_ = RootOf(partDoc_);
  host::Part* part_ = partDoc_->MakePartContainer();
  // An instance in the cell whose reference is the root of partDoc_. From here the active document
  // is the bracket's, while the top-level document stays the cell.
  host::Product* bracket_ = root_->AddInstance("Bracket.1", partRoot_);
  // The null reference stands for a document that is not loaded. The part number given beside it
  // is what the failure record can still name.
  host::Product* motor_ = root_->AddInstance("Motor.1", nullptr, "Motor");
};

// ---- the main paths -----------------------------------------------------------------------------

TEST_F(StructureEditorTest, TopLevelAndActiveAreReachedInTheirOwnWays) {
  // The cell in the editor, the bracket's instance active: the top level is the cell,
  // the active document the bracket's, the active product the instance itself.
  Show({bracket_->Self()});
  CATBaseUnknown_var out = Sentinel();
  // Describe gives an empty list for a success, so a failure here prints its key and parameters
  // instead of a bare false.
  EXPECT_THAT(Describe(VLXGetTopLevelDocFromCurrentEditor(out)), ElementsAre());
  EXPECT_EQ(out, H(cellDoc_));
  EXPECT_THAT(Describe(VLXGetTopLevelProductFromCurrentEditor(out)), ElementsAre());
  EXPECT_EQ(out, H(root_));
  for (bool acceptPart : {false, true}) {  // no part in the path: the flag changes nothing
    SCOPED_TRACE(acceptPart);
    EXPECT_THAT(Describe(VLXGetActiveDocFromCurrentEditor(out, acceptPart)), ElementsAre());
    // Reached through the reference: bracket_ refers to partRoot_, and partRoot_ belongs to
    // partDoc_. The active product below is not resolved in this way and stays the instance.
    EXPECT_EQ(out, H(partDoc_));
    EXPECT_THAT(Describe(VLXGetActiveProductFromCurrentEditor(out, acceptPart)), ElementsAre());
    EXPECT_EQ(out, H(bracket_));
  }
}

TEST_F(StructureEditorTest, APartInThePathWinsOnlyWhenAccepted) {
  // A part from another document, so that its document differs from the product's.
  host::Document* padDoc = session_.NewPartDocument("Pad", "/data/Pad.CATPart");
  host::Part* pad = padDoc->MakePartContainer();
  // One path with three possible answers: the pad is the part, root_ is the first product, and
  // bracket_ would lead to partDoc_. A wrong choice therefore shows as a different document.
  Show({root_->Self(), bracket_->Self(), pad->Self()});
  host::RecordArguments("CATPathElement::FindElement");
  CATBaseUnknown_var out;
  EXPECT_THAT(Describe(VLXGetActiveDocFromCurrentEditor(out, true)), ElementsAre());
  EXPECT_EQ(out, H(padDoc));
  EXPECT_THAT(Describe(VLXGetActiveProductFromCurrentEditor(out, true)), ElementsAre());
  EXPECT_EQ(out, CATBaseUnknown_var(pad->Self()));
  // One search for each of the two calls, both for a part: once it is found, no product is looked
  // for. The list is read before the calls that refuse parts, so that their searches do not mix
  // in.
  EXPECT_THAT(host::RecordedArguments("CATPathElement::FindElement"),
              ElementsAre(ElementsAre("CATIPrtPart"), ElementsAre("CATIPrtPart")));
  // Not accepted: the first product of the path, the root, whose reference is itself.
  EXPECT_THAT(Describe(VLXGetActiveDocFromCurrentEditor(out, false)), ElementsAre());
  EXPECT_EQ(out, H(cellDoc_));
  EXPECT_THAT(Describe(VLXGetActiveProductFromCurrentEditor(out, false)), ElementsAre());
  EXPECT_EQ(out, H(root_));
}

// A part without an owning document leaves the active document empty, unreported.
TEST_F(StructureEditorTest, APartWithoutADocumentGivesNoActiveDocument) {
  Show({part_->Self()});
  // For a part this null is a success with an empty output, so the caller has to test the handle.
  // For a product the same fault is a failure, as the table in ActiveDocFailuresEndInTheSummary
  // shows.
  host::PlanFault("CATILinkableObject::GetDocument", {host::Fault::Null});
  CATBaseUnknown_var out = Sentinel();
  EXPECT_THAT(Describe(VLXGetActiveDocFromCurrentEditor(out, true)), ElementsAre());
  EXPECT_TRUE(out.IsNull());
}

TEST_F(StructureEditorTest, TopLevelProductIsTheFirstRootWhateverItIs) {
  host::Document* drawing = session_.NewDocument("CATDrawing", "/data/Sheet.CATDrawing");
  host::Feature* sheet = drawing->NewFeature("Sheet.1");
  // The root is added by hand, since NewDocument gives a document without roots. The sheet is no
  // product, and the function still returns it: it takes the first root without asking for
  // CATIProduct.
  drawing->Roots().push_back(CATBaseUnknown_var(sheet->Self()));
  session_.SetCurrentEditor(drawing);
  CATBaseUnknown_var out;
  EXPECT_THAT(Describe(VLXGetTopLevelProductFromCurrentEditor(out)), ElementsAre());
  EXPECT_EQ(out, CATBaseUnknown_var(sheet->Self()));
}

// ---- failures and their summaries ---------------------------------------------------------------

TEST_F(StructureEditorTest, WithoutAnEditorEachEndsInItsRecord) {
  struct Row {
    const char* function;
    std::function<VORLIX_ERROR(CATBaseUnknown_var&)> call;
    // Its length also steers the loop: a single key means a summary with an earlier record behind
    // it, more than one entry means the check's own record with its parameters. A new row whose
    // summary carried parameters would be judged by the wrong branch.
    std::vector<std::string> expected;  // what the caller receives
  };
  const Row rows[] = {
      {"VLXGetActiveDocFromCurrentEditor",
       [](CATBaseUnknown_var& out) { return VLXGetActiveDocFromCurrentEditor(out, true); },
       {"VLXCAARetrieveDocument"}},
      {"VLXGetActiveProductFromCurrentEditor",
       [](CATBaseUnknown_var& out) { return VLXGetActiveProductFromCurrentEditor(out, true); },
       {"VLXCAARetrieveProduct"}},
      {"VLXGetTopLevelDocFromCurrentEditor",
       [](CATBaseUnknown_var& out) { return VLXGetTopLevelDocFromCurrentEditor(out); },
       {"VLXNULLPointer", "pFrmEditor"}},
      {"VLXGetTopLevelProductFromCurrentEditor",
       [](CATBaseUnknown_var& out) { return VLXGetTopLevelProductFromCurrentEditor(out); },
       {"VLXCAARetrieveProduct"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.function);
    FreshRow();
    CATBaseUnknown_var out = Sentinel();
    const VORLIX_ERROR result = row.call(out);
    EXPECT_TRUE(out.IsNull());
    if (row.expected.size() > 1) {  // no summary: the check's own record
      ExpectCheckFailure(result, row.expected, row.function);
      continue;
    }
    const VORLIX_ERROR earlier = ExpectSummary(result, row.expected, row.function);
    // The missing editor's record was made first, by the function itself or by its callee.
    EXPECT_THAT(Describe(earlier), ElementsAre("VLXNULLPointer", "pFrmEditor"));
  }
}

TEST_F(StructureEditorTest, ActiveDocFailuresEndInTheSummary) {
  struct Row {
    const char* what;
    std::function<void()> arrange;  // the editor and the row's fault
    bool acceptPart;
    std::vector<std::string> earlier;  // the record that the summary replaced
    const char* function;              // whose check made it
  };
  // The rows follow the function step by step: find an element in the path, ask it for its
  // interface, take the product's reference, ask that for CATILinkableObject, then for its
  // document. Each row lets the steps before its own succeed, so the earlier record names exactly
  // one step.
  const Row rows[] = {
      {"no product in the path",
       [&] { Show({part_->Self()}); },
       false,
       {"VLXNULLPointer", "pBaseUnknown"},
       "VLXGetActiveDocFromCurrentEditor"},
      {"the part found answers no CATIPrtPart",
       [&] {
         Show({part_->Self()});
         host::PlanFault("QueryInterface(CATIPrtPart)", {host::Fault::Null});
       },
       true,
       {"VLXQueryInterfaceFailed", "pBaseUnknown", "CATIPrtPart"},
       "VLXGetActiveDocFromCurrentEditor"},
      {"the product found answers no CATIProduct",
       [&] {
         Show({bracket_->Self()});
         host::PlanFault("QueryInterface(CATIProduct)", {host::Fault::Null});
       },
       false,
       {"VLXQueryInterfaceFailed", "pBaseUnknown", "CATIProduct"},
       "VLXGetActiveDocFromCurrentEditor"},
      {"the reference is not linkable",
       [&] {
         // The record names the reference and not the instance, so it is partRoot_, taken from
         // bracket_, that is asked for this interface.
         Show({bracket_->Self()});
         host::PlanFault("QueryInterface(CATILinkableObject)", {host::Fault::Null});
       },
       false,
       {"VLXQueryInterfaceFailed", "spProductActiveReference", "CATILinkableObject"},
       "VLXGetActiveDocFromCurrentEditor"},
      {"the reference has no document",
       [&] {
         Show({bracket_->Self()});
         host::PlanFault("CATILinkableObject::GetDocument", {host::Fault::Null});
       },
       false,
       {"VLXNULLPointer", "ospBaseUnknownOnDocument"},
       "VLXGetActiveDocFromCurrentEditor"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshRow();
    row.arrange();
    CATBaseUnknown_var out = Sentinel();
    const VORLIX_ERROR result = VLXGetActiveDocFromCurrentEditor(out, row.acceptPart);
    // The summary is the same for each row and says nothing about the cause. Only the earlier
    // record tells the rows apart.
    const VORLIX_ERROR earlier = ExpectSummary(result, {"VLXCAARetrieveDocument"}, "VLXGetActiveDocFromCurrentEditor");
    EXPECT_TRUE(out.IsNull());
    ExpectCheckRecord(earlier, row.earlier, row.function, kStructureUnit);
  }
}

// The unloaded reference's record of the editor is not silent, and the caller receives
// the summary of severity 1.
TEST_F(StructureEditorTest, AnUnloadedActiveReferenceIsRecordedBeforeTheSummary) {
  Show({motor_->Self()});
  CATBaseUnknown_var out = Sentinel();
  const VORLIX_ERROR result = VLXGetActiveDocFromCurrentEditor(out, false);
  const VORLIX_ERROR earlier = ExpectSummary(result, {"VLXCAARetrieveDocument"}, "VLXGetActiveDocFromCurrentEditor");
  EXPECT_TRUE(out.IsNull());
  ExpectCheckRecord(earlier, {"VLXCAAInputDocumentNotLoaded", "Motor"}, "VLXGetActiveDocFromCurrentEditor",
                    kStructureUnit, CVlxError::VlxSeverityWarning);
  // ExpectSummary gives back an empty record when the count was wrong, and the next line would go
  // through it.
  ASSERT_FALSE(earlier.IsNull());
  // VLXGetProduct makes a record with the same key for an unloaded reference, but a silent one.
  // The difference is deliberate in these tests, so the two must not be levelled out.
  EXPECT_FALSE(earlier->IsSilent());
  EXPECT_FALSE(result->IsSilent());
  // The part number that cannot be converted: the conversion's record comes first.
  FreshRow();
  host::PlanFault("CATIAStringToVORLIXString2", {host::Fault::Fail});
  // The editor is still the one with motor_ active, as FreshRow() leaves it in place. The part
  // number is converted in order to be written into the not-loaded record, so a failed conversion
  // takes that record's place and the summary follows as before.
  const VORLIX_ERROR converted = ExpectSummary(VLXGetActiveDocFromCurrentEditor(out, false), {"VLXCAARetrieveDocument"},
                                               "VLXGetActiveDocFromCurrentEditor");
  EXPECT_THAT(Describe(converted), ElementsAre("VLXRuntimeFaultInjected", "CATIAStringToVORLIXString2"));
}

TEST_F(StructureEditorTest, ActiveProductWithoutAProductInThePath) {
  Show({part_->Self()});
  CATBaseUnknown_var out = Sentinel();
  const VORLIX_ERROR earlier = ExpectSummary(VLXGetActiveProductFromCurrentEditor(out, false),
                                             {"VLXCAARetrieveProduct"}, "VLXGetActiveProductFromCurrentEditor");
  EXPECT_TRUE(out.IsNull());
  ExpectCheckRecord(earlier, {"VLXNULLPointer", "pBaseUnknown"}, "VLXGetActiveProductFromCurrentEditor",
                    kStructureUnit);
}

TEST_F(StructureEditorTest, TopLevelDocFailures) {
  struct Row {
    const char* what;
    std::function<void()> arrange;
    std::vector<std::string> expected;
  };
  // An editor with a null document is not the same as no editor: the first gives pDocument here,
  // the second pFrmEditor. Neither is summed up, since VLXGetTopLevelDocFromCurrentEditor returns
  // its check's own record.
  const Row rows[] = {
      {"an editor without a document", [&] { session_.SetCurrentEditor(nullptr); }, {"VLXNULLPointer", "pDocument"}},
      {"the document's handle is empty",
       [&] {
         Show({});
         host::PlanFault("CATBaseUnknown_var(CATBaseUnknown*)", {host::Fault::Null});
       },
       {"VLXQueryInterfaceFailed", "pDocument", "CATBaseUnknown"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshRow();
    row.arrange();
    CATBaseUnknown_var out = Sentinel();
    ExpectCheckFailure(VLXGetTopLevelDocFromCurrentEditor(out), row.expected, "VLXGetTopLevelDocFromCurrentEditor");
    EXPECT_TRUE(out.IsNull());
  }
}

TEST_F(StructureEditorTest, TopLevelProductSumsUpItsCalleesFailures) {
  struct Row {
    const char* what;
    std::function<void()> arrange;
    std::vector<std::string> earlier;
    // The callee whose check made the earlier record. It shows how far the call came: first the
    // document, then that document's root.
    const char* function;
  };
  const Row rows[] = {
      {"the editor has no document",
       [&] { session_.SetCurrentEditor(nullptr); },
       {"VLXNULLPointer", "pDocument"},
       "VLXGetTopLevelDocFromCurrentEditor"},
      {"the document has no roots",
       [&] { session_.SetCurrentEditor(session_.NewDocument("CATProduct", "/data/Empty.CATProduct")); },
       {"VLXEmptyList"},
       "VLXGetDocRoot2"},
      {"the first root is empty",
       [&] {
         host::Document* holed = session_.NewDocument("CATProduct", "/data/Holed.CATProduct");
         // The list has one entry, so it passes the test for an empty list, and the failure comes
         // from the entry itself.
         holed->Roots().push_back(NULL_var);
         session_.SetCurrentEditor(holed);
       },
       {"VLXNULLPointer", "ospBaseUnknown"},
       "VLXGetDocRoot2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshRow();
    row.arrange();
    CATBaseUnknown_var out = Sentinel();
    const VORLIX_ERROR earlier = ExpectSummary(VLXGetTopLevelProductFromCurrentEditor(out), {"VLXCAARetrieveProduct"},
                                               "VLXGetTopLevelProductFromCurrentEditor");
    EXPECT_TRUE(out.IsNull());
    ExpectCheckRecord(earlier, row.earlier, row.function, kStructureUnit);
  }
}

// A raise is the frame's record: no summary follows it.
TEST_F(StructureEditorTest, ARaiseIsNotSummedUp) {
  Show({bracket_->Self()});
  struct Row {
    const char* function;
    std::function<VORLIX_ERROR(CATBaseUnknown_var&)> call;
  };
  // The three functions that ask for the editor themselves. The top-level product is left out
  // because it meets the raise only through a callee, which the next test covers.
  const Row rows[] = {
      {"VLXGetActiveDocFromCurrentEditor",
       [](CATBaseUnknown_var& out) { return VLXGetActiveDocFromCurrentEditor(out, false); }},
      {"VLXGetActiveProductFromCurrentEditor",
       [](CATBaseUnknown_var& out) { return VLXGetActiveProductFromCurrentEditor(out, false); }},
      {"VLXGetTopLevelDocFromCurrentEditor",
       [](CATBaseUnknown_var& out) { return VLXGetTopLevelDocFromCurrentEditor(out); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.function);
    FreshRow();
    host::PlanFault("CATFrmEditor::GetCurrentEditor", {host::Fault::RaiseOther});
    CATBaseUnknown_var out = Sentinel();
    structure::ExpectCaught(row.call(out), {"VLXCatchUnknownError", row.function}, row.function);
    EXPECT_TRUE(out.IsNull());
  }
}

// The top-level product makes no host call of its own: a raise in a callee is caught by
// the callee's frame, whose record is then summed up like any other failure.
TEST_F(StructureEditorTest, ARaiseInsideTheRootsIsSummedUp) {
  Show({});
  host::PlanFault("CATIDocRoots::GiveDocRoots", {host::Fault::RaiseOther});
  CATBaseUnknown_var out = Sentinel();
  const VORLIX_ERROR earlier = ExpectSummary(VLXGetTopLevelProductFromCurrentEditor(out), {"VLXCAARetrieveProduct"},
                                             "VLXGetTopLevelProductFromCurrentEditor");
  EXPECT_TRUE(out.IsNull());
  // The parameter is the function whose frame caught the raise, here the callee and not the
  // function that was called.
  EXPECT_THAT(Describe(earlier), ElementsAre("VLXCatchUnknownError", "VLXGetDocRoot2"));
}

// The interactive open puts the opened document in front of the user, its root active.
TEST_F(StructureEditorTest, TheInteractiveOpenMakesTheDocumentTheEditors) {
  // Starts from the other document with a part active, so that both the document and the path have
  // to change for the checks below to hold.
  session_.SetCurrentEditor(partDoc_, {part_->Self()});
  EXPECT_THAT(Describe(VLXOpenInSession(u"/data/RobotCell.CATProduct")), ElementsAre());
  CATBaseUnknown_var out;
  EXPECT_THAT(Describe(VLXGetTopLevelDocFromCurrentEditor(out)), ElementsAre());
  EXPECT_EQ(out, H(cellDoc_));
  // Parts are accepted on purpose: had the old path survived the open, part_ would win over the
  // root.
  EXPECT_THAT(Describe(VLXGetActiveProductFromCurrentEditor(out, true)), ElementsAre());
  EXPECT_EQ(out, H(root_));
}

// A document taken out of the session takes its editor with it.
TEST_F(StructureEditorTest, RemovingTheEditorsDocumentClosesTheEditor) {
  Show({root_->Self()});
  session_.Remove(cellDoc_);
  EXPECT_EQ(session_.CurrentEditor(), nullptr);
  CATBaseUnknown_var out;
  // The record names pFrmEditor. An editor left open without its document would have given
  // pDocument instead.
  ExpectCheckFailure(VLXGetTopLevelDocFromCurrentEditor(out), {"VLXNULLPointer", "pFrmEditor"},
                     "VLXGetTopLevelDocFromCurrentEditor");
}

}  // namespace
}  // namespace vlx::test
