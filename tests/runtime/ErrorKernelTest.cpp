// The error kernel: records, the bounded journal, withdrawal, the silent mark and the
// message catalogue.
#include <gmock/gmock.h>

#include <set>
#include <string>
#include <vector>

#include "LeakCheckedTest.h"
#include "RecordMatchers.h"
#include "VLXKeys.h"

namespace vlx::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The records standing in the kernel, as pointers, oldest first.
std::vector<const CVlxError*> Standing() {
  // Bare pointers add no reference, so looking at the journal does not disturb the RefCount
  // checks. Comparing them tests that the very same record stands there, not one that reads alike.
  // They are good only while the journal or a test's handle keeps the record.
  std::vector<const CVlxError*> out;
  for (const VORLIX_ERROR& record : runtime::KernelRecords()) out.push_back(record.get());
  return out;
}

// The returned handles keep the records alive after the journal lets go of them, so a test can
// still compare addresses and counts. The index serves as the line number, which tells the
// otherwise equal records apart.
std::vector<VORLIX_ERROR> NewRecords(int count) {
  std::vector<VORLIX_ERROR> records;
  for (int i = 0; i < count; ++i)
    records.push_back(VLXErrorKernelAdd0(u"VLXEmptyList", "unit.cpp", i, CVlxError::VlxSeverityError));
  return records;
}

class ErrorKernelTest : public LeakCheckedTest {};

TEST_F(ErrorKernelTest, RecordHoldsWhatItWasGiven) {
  // The three records differ in file, line and number of parameters, and one in severity, so a
  // value stored in the wrong place shows up in the rows below.
  const VORLIX_ERROR none = VLXErrorKernelAdd0(u"VLXEmptyList", "a.cpp", 11, CVlxError::VlxSeverityError);
  const VORLIX_ERROR one = VLXErrorKernelAdd1(u"VLXCAARetrieveContainerFailed", "b.cpp", 22,
                                              CVlxError::VlxSeverityWarning, u"VLXSorvikCAA");
  const VORLIX_ERROR two = VLXErrorKernelAdd2(u"VLXQueryInterfaceFailed", "c.cpp", 33, CVlxError::VlxSeverityError,
                                              u"this", u"CATILinkableObject");
  // The rows refer to the handles above instead of copying them, so those have to outlive the
  // table.
  const struct {
    const VORLIX_ERROR& record;
    std::vector<std::string> description;
    const char* file;
    int line;
    CVlxError::enumVlxErrorSeverity severity;
  } rows[] = {
      {none, {"VLXEmptyList"}, "a.cpp", 11, CVlxError::VlxSeverityError},
      {one, {"VLXCAARetrieveContainerFailed", "VLXSorvikCAA"}, "b.cpp", 22, CVlxError::VlxSeverityWarning},
      {two, {"VLXQueryInterfaceFailed", "this", "CATILinkableObject"}, "c.cpp", 33, CVlxError::VlxSeverityError},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    EXPECT_EQ(Describe(row.record), row.description);
    EXPECT_EQ(row.record->File(), row.file);
    EXPECT_EQ(row.record->Line(), row.line);
    EXPECT_EQ(row.record->Severity(), row.severity);
    EXPECT_FALSE(row.record->IsSilent());
  }
  // Exactly these three, so the test relies on a journal that was empty when it began.
  EXPECT_THAT(Standing(), ElementsAre(none.get(), one.get(), two.get()));
  EXPECT_LT(none->Sequence(), one->Sequence());
  EXPECT_LT(one->Sequence(), two->Sequence());
}

TEST_F(ErrorKernelTest, JournalIsBoundedAndPushesTheOldestOutFirst) {
  ASSERT_EQ(runtime::KernelCapacity(), 4096u) << "the default";
  // Restores the default from a destructor, so a test left early restores it too. The capacity
  // belongs to the kernel, not to the fixture, and later tests would otherwise run with room for
  // one record.
  struct RestoreCapacity {
    ~RestoreCapacity() { runtime::SetKernelCapacity(4096); }
  } restore;

  runtime::SetKernelCapacity(3);
  // Five records into room for three: r[0] and r[1] are pushed out, r[2] to r[4] stand.
  const std::vector<VORLIX_ERROR> r = NewRecords(5);
  EXPECT_THAT(Standing(), ElementsAre(r[2].get(), r[3].get(), r[4].get()));
  EXPECT_EQ(r[0]->RefCount(), 1u) << "pushed out: only the caller's handle holds it";
  // One reference is the vector's and one is the journal's.
  EXPECT_EQ(r[4]->RefCount(), 2u);

  runtime::SetKernelCapacity(2);
  EXPECT_THAT(Standing(), ElementsAre(r[3].get(), r[4].get())) << "shrinking pushes the oldest out";
  // Zero is raised to one, so r[3] goes and r[4] stays. The next record added then takes its
  // place.
  runtime::SetKernelCapacity(0);
  EXPECT_EQ(runtime::KernelCapacity(), 1u) << "at least one";
  EXPECT_THAT(Standing(), ElementsAre(r[4].get()));
  const VORLIX_ERROR newest = VLXErrorKernelAdd0(u"VLXEmptyList", "unit.cpp", 9, CVlxError::VlxSeverityError);
  EXPECT_THAT(Standing(), ElementsAre(newest.get()));
}

TEST_F(ErrorKernelTest, WithdrawalTakesTheRecordAndAllBeforeIt) {
  // Covers both ends: withdrawing r[0] leaves three records standing, withdrawing r[3] leaves
  // none.
  for (std::size_t withdrawn = 0; withdrawn < 4; ++withdrawn) {
    SCOPED_TRACE(withdrawn);
    // Each round starts with nothing but its own four records; the first one, for example, leaves
    // three behind.
    runtime::KernelClear();
    const std::vector<VORLIX_ERROR> r = NewRecords(4);
    VLXErrorKernelRemoveErrorAndAllPreceding(r[withdrawn]);
    std::vector<const CVlxError*> later;
    for (std::size_t i = withdrawn + 1; i < r.size(); ++i) later.push_back(r[i].get());
    EXPECT_EQ(Standing(), later);
    EXPECT_EQ(r[withdrawn]->RefCount(), 1u) << "the caller's handle still holds it";

    // The record no longer stands, so there is no position to count back from. The later records
    // must survive this call as well as the one with an empty handle.
    VLXErrorKernelRemoveErrorAndAllPreceding(r[withdrawn]);
    VLXErrorKernelRemoveErrorAndAllPreceding(VORLIX_ERROR());
    EXPECT_EQ(Standing(), later) << "withdrawing again, or nothing, changes nothing";
  }
}

TEST_F(ErrorKernelTest, SilentMarkStaysOnTheStandingRecord) {
  const std::vector<VORLIX_ERROR> r = NewRecords(2);
  // The mark is set on the record itself, which the caller's handle and the journal share, so it
  // can be read through either.
  VLXErrorKernelSient(r[0], true);
  EXPECT_TRUE(r[0]->IsSilent());
  EXPECT_FALSE(r[1]->IsSilent());
  EXPECT_THAT(Standing(), ElementsAre(r[0].get(), r[1].get())) << "still standing";
  EXPECT_TRUE(runtime::KernelRecords().front()->IsSilent());
  VLXErrorKernelSient(VORLIX_ERROR(), true);  // no record: nothing to mark
}

TEST_F(ErrorKernelTest, MessageReadsEveryKeyOfTheVocabularyWithItsParameters) {
  const struct {
    const char16_t* key;
    std::vector<CVlxString> parameters;
  } rows[] = {
      {u"VLXNULLPointer", {u"pDocument"}},
      {u"VLXQueryInterfaceFailed", {u"this", u"CATILinkableObject"}},
      {u"VLXCatchUnknownError", {u"VLXDocumentIsReadOnly"}},
      {u"VLXInvalidFileInput", {u"/data/Broken.CATPart"}},
      {u"VLXCAACreateContainerFailed", {u"VLXSorvikCAA"}},
      {u"VLXCAARetrieveContainerFailed", {u"VLXSorvikCAA"}},
      {u"VLXCAARetrieveDocument", {}},
      {u"VLXCAAInputDocumentNotLoaded", {u"Arm"}},
      {u"VLXCAARetrieveProduct", {}},
      {u"VLXDocumentNotOfType", {u"CATPart"}},
      {u"VLXEmptyList", {}},
      {u"VLXCAADocumentIsAClipBoardContainer", {}},
  };
  // Equal texts collapse in the set, so its size matches the twelve rows only if no two messages
  // agree. The two container keys take the same parameter, which leaves the wording alone to
  // separate them.
  std::set<std::string> texts;
  for (const auto& row : rows) {
    const std::string key = CVlxString(row.key).ToString().Str();
    SCOPED_TRACE(key);
    const VORLIX_ERROR record =
        row.parameters.empty()       ? VLXErrorKernelAdd0(row.key, "unit.cpp", 1, CVlxError::VlxSeverityError)
        : row.parameters.size() == 1 ? VLXErrorKernelAdd1(row.key, "unit.cpp", 1, CVlxError::VlxSeverityError,
                                                          row.parameters[0])
                                     : VLXErrorKernelAdd2(row.key, "unit.cpp", 1, CVlxError::VlxSeverityError,
                                                          row.parameters[0], row.parameters[1]);
    const std::string text = runtime::Message(*record);
    EXPECT_THAT(text, Not(HasSubstr(key))) << "the catalogue's own text, not the fallback";
    EXPECT_THAT(text, Not(HasSubstr("{"))) << "every placeholder filled";
    for (const CVlxString& p : row.parameters) EXPECT_THAT(text, HasSubstr(p.ToString().Str()));
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), std::size(rows)) << "each key reads differently";
}

// Each key's message shows every parameter the key takes, and asks for no more.
TEST_F(ErrorKernelTest, EveryKeyOfTheCatalogueReadsWithExactlyItsParameters) {
  for (const key::Entry& entry : key::kCatalogue) {
    const std::string text(entry.text);
    SCOPED_TRACE(text);
    // The choice below treats everything above one as two, so an entry with three parameters would
    // be tested with too few.
    ASSERT_LE(entry.parameters, 2u);
    const CVlxString key(text.c_str());
    const VORLIX_ERROR record =
        entry.parameters == 0   ? VLXErrorKernelAdd0(key, "unit.cpp", 1, entry.severity)
        : entry.parameters == 1 ? VLXErrorKernelAdd1(key, "unit.cpp", 1, entry.severity, u"<first>")
                                : VLXErrorKernelAdd2(key, "unit.cpp", 1, entry.severity, u"<first>", u"<second>");
    const std::string message = runtime::Message(*record);
    EXPECT_THAT(message, Not(HasSubstr(text))) << "the catalogue's own text, not the fallback";
    EXPECT_THAT(message, Not(HasSubstr("{")));
    // The brackets keep the markers from matching an ordinary word of a message.
    const char* const shown[] = {"<first>", "<second>"};
    const char* const placeholders[] = {"{0}", "{1}"};
    for (unsigned i = 0; i < entry.parameters; ++i) EXPECT_THAT(message, HasSubstr(shown[i]));
    // Looks at the raw text, because the finished message cannot tell: a placeholder without a
    // parameter is filled with nothing. An entry with one parameter, for example, must not contain
    // {1}.
    for (unsigned i = entry.parameters; i < 2; ++i)
      EXPECT_THAT(std::string(entry.message), Not(HasSubstr(placeholders[i])));
  }
}

TEST_F(ErrorKernelTest, MessageFallsBackToKeyAndParametersAndKeepsThemVerbatim) {
  // A key outside the catalogue has no text to fill, so key and parameters are joined by spaces
  // and the {0} inside the second one stays as it is.
  const VORLIX_ERROR unknown = VLXErrorKernelAdd2(u"VLXSomethingNew", "unit.cpp", 1, CVlxError::VlxSeverityError,
                                                  u"first", u"second {0}");
  EXPECT_EQ(runtime::Message(*unknown), "VLXSomethingNew first second {0}");

  // Filling has to be a single pass. If the inserted text were scanned again, its own {0} and {1}
  // would be replaced too.
  const VORLIX_ERROR braces =
      VLXErrorKernelAdd1(u"VLXNULLPointer", "unit.cpp", 1, CVlxError::VlxSeverityError, u"v{1}[{0}]");
  EXPECT_THAT(runtime::Message(*braces), HasSubstr("v{1}[{0}]")) << "a parameter is no format";

  // This key takes two parameters and gets none, so the message has to be built without reading
  // past the end of the record's list.
  const VORLIX_ERROR tooFew = VLXErrorKernelAdd0(u"VLXQueryInterfaceFailed", "unit.cpp", 1,
                                                 CVlxError::VlxSeverityError);
  EXPECT_THAT(runtime::Message(*tooFew), Not(IsEmpty())) << "missing parameters read as empty";
}

}  // namespace
}  // namespace vlx::test
