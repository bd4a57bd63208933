/*
 * Checks that VLXDocumentIsReadOnly, asked through a feature, reports the state of the document
 * that owns it, and that a failure yields one record and the answer false. The fixture makes a
 * document with one feature. The success test switches the document's state and compares the
 * answers. The failure test runs once per table row: the row's input function prepares the object,
 * and may plan a fault, just before the call, and the record is then compared with the row's
 * description and source line.
 */
#include <gmock/gmock.h>

#include <ostream>
#include <string>
#include <vector>

#include "LeakCheckedTest.h"
#include "RecordMatchers.h"
#include "SourceLine.h"
#include "UnitRecords.h"
#include "VLXCommonDocumentAccess.h"

namespace vlx::test {
namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::SizeIs;

constexpr const char* kAccessUnit = unit::kAccess;

class DocumentIsReadOnlyTest : public LeakCheckedTest {
 protected:
  // Must be declared before feature_, whose initialiser uses it; members are initialised in order
  // of declaration.
  host::Document* doc_ = host::CurrentSession().NewDocument("CATPart", "/data/Bracket.CATPart");
  host::Feature* feature_ = doc_->NewFeature("Pad.1");
};

TEST_F(DocumentIsReadOnlyTest, AnswersTheOwningDocumentsState) {
  for (bool readOnly : {false, true}) {
    doc_->SetReadOnly(readOnly);
    // Starts as the opposite of the expected value, so a call that leaves it untouched fails the
    // test.
    bool answer = !readOnly;
    VORLIX_ERROR result = VLXDocumentIsReadOnly(CATBaseUnknown_var(feature_->Self()), answer);
    EXPECT_TRUE(result.IsNull());
    EXPECT_EQ(answer, readOnly);
  }
}

// A row of the failure table: how the failure comes about, the record it gives, and the
// text of the source line that the record points at.
struct FailureRow {
  // Also becomes the suffix of the test name, so it has to be unique and made of letters and
  // digits.
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture; what they need comes in
  // through feature.
  CATBaseUnknown_var (*input)(host::Feature& feature);  // may plan a fault first
  ::testing::Matcher<const std::vector<std::string>&> description;
  const char* lineText;
};

// Without this, GoogleTest would print the row as raw bytes.
void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.name; }

class DocumentIsReadOnlyFailureTest : public DocumentIsReadOnlyTest,
                                      public ::testing::WithParamInterface<FailureRow> {};

TEST_P(DocumentIsReadOnlyFailureTest, GivesTheRecordOfItsCheckAndFalse) {
  const FailureRow& row = GetParam();
  // With a read-only document, the false expected below can come only from the failure path, not
  // from the real state.
  doc_->SetReadOnly(true);
  const CATBaseUnknown_var input = row.input(*feature_);
  bool obIsReadOnly = true;

  const VORLIX_ERROR result = VLXDocumentIsReadOnly(input, obIsReadOnly);

  EXPECT_FALSE(obIsReadOnly);
  ASSERT_FALSE(result.IsNull());
  EXPECT_THAT(Describe(result), row.description);
  EXPECT_EQ(result->Severity(), CVlxError::VlxSeverityError);
  EXPECT_EQ(result->File(), kAccessUnit);
  // The line is looked up in the source text, so edits that move the check do not break the row,
  // but rewording the quoted text does.
  EXPECT_EQ(result->Line(), LineOf(std::string(VLX_SOURCE_DIR) + "/" + kAccessUnit, row.lineText,
                                   "VORLIX_ERROR VLXDocumentIsReadOnly("));
  EXPECT_THAT(runtime::KernelRecords(), SizeIs(1));
  EXPECT_TRUE(StandsInKernel(result));
}

// The fault strikes the read of the document's state, so these rows get past the checks of handle,
// interface and owning document.
CATBaseUnknown_var FeatureAfterFault(host::Feature& feature, host::Fault fault) {
  host::PlanFault("CATDocument::DocReadOnly", {fault});
  return CATBaseUnknown_var(feature.Self());
}

// The first three rows fail at a check, each on its own line. The last three raise inside the call
// and share one source line; only the host error keeps its own name, "InjectedFault", in the
// record, while the other two give the function's name.
INSTANTIATE_TEST_SUITE_P(
    EveryRow, DocumentIsReadOnlyFailureTest,
    ::testing::Values(
        FailureRow{"EmptyHandle", [](host::Feature&) { return CATBaseUnknown_var(); },
                   ElementsAre("VLXNULLPointer", "ispBaseUnknownOnDocument"), "\"ispBaseUnknownOnDocument\""},
        FailureRow{"NoLinkableObject",
                   [](host::Feature& feature) {
                     host::Withhold(feature.Self(), IID_CATILinkableObject);
                     return CATBaseUnknown_var(feature.Self());
                   },
                   ElementsAre("VLXQueryInterfaceFailed", "this", "CATILinkableObject"), "\"CATILinkableObject\""},
        FailureRow{"NoOwningDocument", [](host::Feature&) { return host::NewUnlinkedObject().Handle(); },
                   ElementsAre("VLXNULLPointer", "pDocument"), "\"pDocument\""},
        FailureRow{"CaughtObjectThatIsNoHostError",
                   [](host::Feature& feature) { return FeatureAfterFault(feature, host::Fault::RaiseOther); },
                   ElementsAre("VLXCatchUnknownError", "VLXDocumentIsReadOnly"), "\"VLXDocumentIsReadOnly\""},
        FailureRow{"CaughtRaiseWithoutObject",
                   [](host::Feature& feature) { return FeatureAfterFault(feature, host::Fault::RaiseNothing); },
                   ElementsAre("VLXCatchUnknownError", "VLXDocumentIsReadOnly"), "\"VLXDocumentIsReadOnly\""},
        FailureRow{"CaughtHostError",
                   [](host::Feature& feature) { return FeatureAfterFault(feature, host::Fault::RaiseHostError); },
                   ElementsAre("VLXCAAError", "InjectedFault", _), "\"VLXDocumentIsReadOnly\""}),
    [](const ::testing::TestParamInfo<FailureRow>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vlx::test
