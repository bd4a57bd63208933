// The document lifecycle on documents in memory: new, open (of a document already open)
// with the plug-in's container initialisation, save, save all, remove, the list of open
// documents and the interactive open.
#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "LibraryTest.h"
#include "RecordMatchers.h"
#include "UnitRecords.h"
#include "VLXCommonDocumentAccess.h"

namespace vlx::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The unit path that a record must carry when one of the functions tested here added it itself.
constexpr const char* kAccessUnit = unit::kAccess;
// 0xD800 is a high surrogate and the string ends right after it, so no low surrogate completes the
// pair.
const std::u16string kUnpaired(1, u'\xD800');  // no valid UTF-16: its conversion fails

// Fixes the unit, so a test states only the key with its arguments and the function that must have
// made the check. A record that comes from another unit has to be checked with ExpectCheckFailure
// directly, as InitContainerFailures does for the container look-up.
void ExpectAccessCheck(const VORLIX_ERROR& record, const std::vector<std::string>& expected,
                       const std::string& function) {
  ExpectCheckFailure(record, expected, function, kAccessUnit);
}

// Checks that a failed conversion's own record was passed on: its file must not be the access
// unit, and it must stand alone, with no second record added on the way out. ASSERT_FALSE leaves
// this helper only, which keeps the lines below from dereferencing a null record; the calling test
// goes on with its own checks.
void ExpectConversionRecord(const VORLIX_ERROR& record) {
  ASSERT_FALSE(record.IsNull());
  EXPECT_EQ(Describe(record).at(0), "VLXStringConversionFailed");
  EXPECT_NE(record->File(), kAccessUnit);
  ExpectOnlyRecord(record);
}

// The members are initialised from top to bottom, so cell_ must stay ahead of plugIn_ and
// feature_, which are made from it. The session then holds the cell before the bracket, the order
// that the list tests expect. The members are plain pointers and keep nothing alive: once a
// document is removed or the session cleared, they must not be dereferenced unless a handle still
// holds the object.
class DocumentLifecycleTest : public LibraryTest {
 protected:
  CATBaseUnknown_var Cell() const { return CATBaseUnknown_var(cell_->Self()); }
  // Taken before a call and compared after it, this count shows a reference that the call failed
  // to give back, or gave back once too often.
  ULONG SessionRefs() const { return host::RefCount(host::CurrentSession().Self()); }

  host::Document* cell_ = host::CurrentSession().NewProductDocument("RobotCell", "/data/RobotCell.CATProduct");
  host::Container* plugIn_ = cell_->NewContainer("VLXSorvikCAA", "VLXSorvikCont");
  host::Feature* feature_ = cell_->NewFeature("Constraint.1");
  host::Document* bracket_ = host::CurrentSession().NewPartDocument("Bracket", "/data/Bracket.CATPart");
};

// ---- the plug-in's container ---------------------------------------------------------------

TEST_F(DocumentLifecycleTest, InitContainerInitialisesThePlugInsContainerWhateverTheNameGiven) {
  host::RecordArguments("CATGetApplicativeContainer");
  host::RecordArguments("CATInit::Init");
  // The count on the container is cumulative: three names times two objects make six calls, so it
  // must run from 1 to 6. A call that initialised nothing, or did so twice, breaks the sequence at
  // once.
  int expectedInits = 0;
  for (const char16_t* name : {u"VLXSorvikCAA", u"OtherCAA", u""}) {
    // The feature stands for any object inside the document: the owning document is found from it,
    // and the same container is initialised as through the document's own handle.
    for (CATBaseUnknown_var object : {Cell(), CATBaseUnknown_var(feature_->Self())}) {
      EXPECT_TRUE(VLXDocumentInitContainer(object, name).IsNull());
      EXPECT_EQ(plugIn_->InitCount(), ++expectedInits);
    }
  }
  // All the look-ups ask for the same fixed identifier, also those whose caller gave "OtherCAA" or
  // an empty name, so the name argument does not steer the search.
  for (const auto& arguments : host::RecordedArguments("CATGetApplicativeContainer"))
    EXPECT_THAT(arguments, ElementsAre("CATIContainer", "VLXSorvikCAA"));
  for (const auto& arguments : host::RecordedArguments("CATInit::Init")) EXPECT_THAT(arguments, ElementsAre("0"));
}

// The bracket has no such container. The look-up fails inside, but the function turns that into
// success and takes the look-up's record back; otherwise a caller would get a null result while a
// record stayed behind in the kernel.
TEST_F(DocumentLifecycleTest, InitContainerOfADocumentWithoutTheContainerIsSuccess) {
  CATBaseUnknown_var bracket(bracket_->Self());
  EXPECT_TRUE(VLXDocumentInitContainer(bracket, u"VLXSorvikCAA").IsNull());
  EXPECT_THAT(runtime::KernelRecords(), IsEmpty()) << "the look-up's record was withdrawn";
  EXPECT_EQ(bracket_->Containers().Size(), 0u) << "no container is created";
  EXPECT_EQ(host::CallCount("CATInit::Init"), 0);
}

TEST_F(DocumentLifecycleTest, InitContainerFailures) {
  {
    SCOPED_TRACE("empty input: the look-up is not called");
    CATBaseUnknown_var empty;
    ExpectAccessCheck(VLXDocumentInitContainer(empty, u"VLXSorvikCAA"), {"VLXNULLPointer", "ispBaseUnknownOnDocument"},
                      "VLXDocumentInitContainer");
    // The count of zero proves the order: the input is checked before the object is asked for its
    // document.
    EXPECT_EQ(host::CallCount("QueryInterface(CATILinkableObject)"), 0);
  }
  {
    SCOPED_TRACE("no owning document: the look-up's own record, not withdrawn");
    FreshRow();
    CATBaseUnknown_var unlinked = unlinked_.Handle();
    // The record names the look-up's function and unit, so it was passed on unchanged. A missing
    // document is thus an error, whereas a missing container in an existing document is success.
    ExpectCheckFailure(VLXDocumentInitContainer(unlinked, u"VLXSorvikCAA"), {"VLXNULLPointer", "pDocument"},
                       "VLXDocumentGetContainer", unit::kContainer);
  }
  {
    SCOPED_TRACE("a container without CATInit");
    FreshRow();
    // The container is found here but does not offer the interface. That is reported, unlike the
    // absence of the container itself.
    host::Withhold(plugIn_->Self(), IID_CATInit);
    CATBaseUnknown_var cell = Cell();
    ExpectAccessCheck(VLXDocumentInitContainer(cell, u"VLXSorvikCAA"),
                      {"VLXQueryInterfaceFailed", "ospBaseUnknownOnDocument", "CATInit"}, "VLXDocumentInitContainer");
  }
}

// ---- new -----------------------------------------------------------------------------------

TEST_F(DocumentLifecycleTest, NewMakesADocumentOfTheKindInTheSession) {
  host::RecordArguments("CATDocumentServices::New");
  const std::pair<const char16_t*, const char*> kinds[] = {{u"Product", "CATProduct"}, {u"Part", "CATPart"}};
  for (const auto& [kind, className] : kinds) {
    // The output starts on the cell, so a function that left it untouched would fail the
    // comparison with the newest document below.
    CATBaseUnknown_var document = Cell();
    EXPECT_TRUE(VLXDocumentNew(kind, document).IsNull());
    ASSERT_FALSE(document.IsNull());
    // The session appends a new document to its list, so the one just made is the last.
    EXPECT_EQ(document, host::CurrentSession().Documents().back()->Self());
    EXPECT_TRUE(document->IsAKindOf(className));
    // A third reference would mean that the function kept the one it got from the host besides the
    // one it gave to the output.
    EXPECT_EQ(host::RefCount(document.get()), 2u) << "the session's and the output's";
  }
  EXPECT_THAT(host::RecordedArguments("CATDocumentServices::New"),
              ElementsAre(ElementsAre("Product"), ElementsAre("Part")));
}

// A refused kind is told to the caller only through the empty output: no record is returned. A
// caller must therefore test the handle as well as the result.
TEST_F(DocumentLifecycleTest, NewOfAKindTheHostRefusesIsAnEmptyAnswer) {
  const std::size_t documents = host::CurrentSession().Documents().size();
  CATBaseUnknown_var document = Cell();
  EXPECT_TRUE(VLXDocumentNew(u"Drawing", document).IsNull());
  EXPECT_TRUE(document.IsNull());
  EXPECT_EQ(host::CurrentSession().Documents().size(), documents);
}

TEST_F(DocumentLifecycleTest, NewFailures) {
  {
    SCOPED_TRACE("the kind's conversion fails");
    CATBaseUnknown_var document = Cell();
    ExpectConversionRecord(VLXDocumentNew(CVlxString(kUnpaired), document));
    EXPECT_TRUE(document.IsNull());
    // The kind is converted before the host is asked, and the output is emptied even though the
    // function stops that early.
    EXPECT_EQ(host::CallCount("CATDocumentServices::New"), 0);
  }
  // The two rows fail at successive steps: first the host returns no document, then it returns one
  // but the handle made from the pointer stays empty. The different keys tell the two apart.
  const struct {
    const char* operation;
    std::vector<std::string> expected;
  } rows[] = {
      {"CATDocumentServices::New", {"VLXNULLPointer", "pDocument"}},
      {"CATBaseUnknown_var(CATBaseUnknown*)", {"VLXQueryInterfaceFailed", "pDocument", "CATBaseUnknown"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.operation) + " gives null");
    FreshRow();
    // This must come before the fault is planned, since Cell() makes a handle from a raw pointer,
    // the very operation that the second row makes fail.
    CATBaseUnknown_var document = Cell();
    host::PlanFault(row.operation, {host::Fault::Null});
    const VORLIX_ERROR result = VLXDocumentNew(u"Part", document);
    // Cleared before the checks, so that the planned fault cannot reach what they do themselves.
    host::ClearFaults();
    ExpectAccessCheck(result, row.expected, "VLXDocumentNew");
    EXPECT_TRUE(document.IsNull());
  }
}

// ---- open, of a document the session holds ---------------------------------------------------

TEST_F(DocumentLifecycleTest, OpenOfAnOpenDocumentsPathGivesThatDocument) {
  host::RecordArguments("CATDocumentServices::OpenDocument");
  // The order of the flags matters because the count is cumulative: false leaves it at 0, then
  // true brings it to 1. The other way round, the call without initialisation would still find 1.
  for (bool initContainer : {false, true}) {
    // Starts on the other document, so that the comparison with the cell proves the output was
    // replaced.
    CATBaseUnknown_var document = CATBaseUnknown_var(bracket_->Self());
    EXPECT_TRUE(VLXDocumentOpen(u"/data/RobotCell.CATProduct", document, initContainer).IsNull());
    EXPECT_EQ(document, cell_->Self());
    EXPECT_EQ(plugIn_->InitCount(), initContainer ? 1 : 0);
  }
  // Both calls hand the host identical arguments: the initialisation flag stays inside the library
  // and does not change how the document is opened.
  EXPECT_THAT(
      host::RecordedArguments("CATDocumentServices::OpenDocument"),
      ElementsAre(ElementsAre("/data/RobotCell.CATProduct", "0"), ElementsAre("/data/RobotCell.CATProduct", "0")));
  EXPECT_EQ(host::CallCount("VLXFileOpen"), 0) << "no probe after a successful open";
}

TEST_F(DocumentLifecycleTest, OpenInitialisesTheOpenedDocumentsContainerOnly) {
  // The part's container would be initialised too if other documents were visited.
  host::Container* partPlugIn = bracket_->NewContainer("VLXSorvikCAA", "VLXSorvikCont");
  CATBaseUnknown_var document;
  EXPECT_TRUE(VLXDocumentOpen(u"/data/RobotCell.CATProduct", document, true).IsNull());
  EXPECT_EQ(plugIn_->InitCount(), 1);
  EXPECT_EQ(partPlugIn->InitCount(), 0);
}

// Opening with initialisation follows the same rule as VLXDocumentInitContainer: a document
// without the container, like the bracket, is opened and no error is reported.
TEST_F(DocumentLifecycleTest, OpenWithoutThePlugInsContainerIsSuccess) {
  CATBaseUnknown_var document;
  EXPECT_TRUE(VLXDocumentOpen(u"/data/Bracket.CATPart", document, true).IsNull());
  EXPECT_EQ(document, bracket_->Self());
  EXPECT_THAT(runtime::KernelRecords(), IsEmpty()) << "no record of the failed look-up is left standing";
}

TEST_F(DocumentLifecycleTest, OpenWhoseInitialisationFailsKeepsTheDocument) {
  host::Withhold(plugIn_->Self(), IID_CATInit);
  CATBaseUnknown_var document;
  const VORLIX_ERROR result = VLXDocumentOpen(u"/data/RobotCell.CATProduct", document, true);
  ExpectAccessCheck(result, {"VLXQueryInterfaceFailed", "ospBaseUnknownOnDocument", "CATInit"},
                    "VLXDocumentInitContainer");
  // The output is set before the initialisation runs and is not taken back when that fails. A
  // caller can therefore get an error together with an open document, and must not take the record
  // to mean that nothing was opened.
  EXPECT_EQ(document, cell_->Self());
}

TEST_F(DocumentLifecycleTest, OpenFailuresAfterTheHostsAnswer) {
  {
    SCOPED_TRACE("the path's conversion fails");
    CATBaseUnknown_var document = Cell();
    ExpectConversionRecord(VLXDocumentOpen(CVlxString(kUnpaired), document, true));
    EXPECT_TRUE(document.IsNull());
    EXPECT_EQ(host::CallCount("CATDocumentServices::OpenDocument"), 0);
  }
  // These are the same two steps as for a new document. Initialisation is asked for in both rows,
  // so the count of 0 below shows that it is not reached once either check has failed.
  const struct {
    const char* operation;
    std::vector<std::string> expected;
  } rows[] = {
      {"CATDocumentServices::OpenDocument", {"VLXNULLPointer", "pDocument"}},
      {"CATBaseUnknown_var(CATBaseUnknown*)", {"VLXQueryInterfaceFailed", "pDocument", "CATBaseUnknown"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.operation) + " gives null");
    FreshRow();
    // Made before the fault is planned, for the second row would otherwise empty this handle as
    // well.
    CATBaseUnknown_var document = Cell();
    host::PlanFault(row.operation, {host::Fault::Null});
    const VORLIX_ERROR result = VLXDocumentOpen(u"/data/RobotCell.CATProduct", document, true);
    host::ClearFaults();
    ExpectAccessCheck(result, row.expected, "VLXDocumentOpen");
    EXPECT_TRUE(document.IsNull());
    EXPECT_EQ(plugIn_->InitCount(), 0);
  }
}

// ---- save and remove -------------------------------------------------------------------------

TEST_F(DocumentLifecycleTest, SaveCallsSaveOrSaveAsUnderTheDocumentsOwnNameAndIgnoresTheAnswer) {
  host::RecordArguments("CATDocumentServices::Save");
  host::RecordArguments("CATDocumentServices::SaveAs");
  // The host refuses both here ("/data" is not written to); the answer is not examined.
  EXPECT_TRUE(VLXDocumentSave(CATBaseUnknown_var(feature_->Self()), false).IsNull());
  // Only a feature was passed in, so the path shows that the function went from the feature to its
  // document and took the name from there.
  EXPECT_THAT(host::RecordedArguments("CATDocumentServices::Save"),
              ElementsAre(ElementsAre("/data/RobotCell.CATProduct", "1")));
  EXPECT_EQ(host::CallCount("CATDocumentServices::SaveAs"), 0);

  EXPECT_TRUE(VLXDocumentSave(CATBaseUnknown_var(feature_->Self()), true).IsNull());
  EXPECT_THAT(host::RecordedArguments("CATDocumentServices::SaveAs"),
              ElementsAre(ElementsAre("/data/RobotCell.CATProduct", "", "1")));
  // The count still includes the first call above. Staying at 1, it shows that the second call
  // used SaveAs instead of Save and not in addition to it.
  EXPECT_EQ(host::CallCount("CATDocumentServices::Save"), 1);
}

TEST_F(DocumentLifecycleTest, RemoveTakesTheDocumentOutOfTheSession) {
  host::RecordArguments("CATDocumentServices::Remove");
  const long live = host::LiveObjects();
  {
    // This handle keeps the document alive past its removal, so that its reference count can still
    // be read. The count of 1 then shows that the session gave up its own reference.
    const CATBaseUnknown_var cell = Cell();
    EXPECT_TRUE(VLXDocumentRemove(CATBaseUnknown_var(feature_->Self())).IsNull());
    for (const auto& document : host::CurrentSession().Documents()) EXPECT_NE(document.get(), cell_);
    EXPECT_EQ(host::RefCount(cell.get()), 1u) << "this handle alone keeps it";
  }
  // The handle was released at the end of the block, which was the last reference, so fewer
  // objects live than before the call.
  EXPECT_LT(host::LiveObjects(), live) << "the document went with its last handle";
  EXPECT_THAT(host::RecordedArguments("CATDocumentServices::Remove"), ElementsAre(ElementsAre("1")));
}

// Three functions times three inputs make nine cases; saving appears twice, once for each value of
// its flag. A missing document is reported here by the called function itself, whereas
// VLXDocumentInitContainer passes on the record of its look-up.
TEST_F(DocumentLifecycleTest, SaveAndRemoveShareTheirFailures) {
  const struct {
    const char* what;
    CATBaseUnknown_var input;
    std::vector<std::string> expected;
  } rows[] = {
      {"empty input", NULL_var, {"VLXNULLPointer", "ispBaseUnknownOnDocument"}},
      {"no CATILinkableObject",
       plain_.Handle(),
       {"VLXQueryInterfaceFailed", "ispBaseUnknownOnDocument", "CATILinkableObject"}},
      {"no owning document", unlinked_.Handle(), {"VLXNULLPointer", "pDocument"}},
  };
  const std::pair<const char*, std::function<VORLIX_ERROR(const CATBaseUnknown_var&)>> functions[] = {
      {"VLXDocumentSave", [](const CATBaseUnknown_var& in) { return VLXDocumentSave(in, false); }},
      {"VLXDocumentSave", [](const CATBaseUnknown_var& in) { return VLXDocumentSave(in, true); }},
      {"VLXDocumentRemove", [](const CATBaseUnknown_var& in) { return VLXDocumentRemove(in); }},
  };
  for (const auto& [function, call] : functions) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(function) + ": " + row.what);
      FreshRow();
      ExpectAccessCheck(call(row.input), row.expected, function);
      // The sum of the three counts is zero only if none of the operations was called, so one
      // check serves every function.
      EXPECT_EQ(host::CallCount("CATDocumentServices::Save") + host::CallCount("CATDocumentServices::SaveAs") +
                    host::CallCount("CATDocumentServices::Remove"),
                0);
    }
  }
}

// ---- the session: save all, list, interactive open --------------------------------------------

TEST_F(DocumentLifecycleTest, SaveAllAsksTheInteractiveSessionOnceAndReleasesIt) {
  host::RecordArguments("CATIIniInteractiveSession::SaveAll");
  const ULONG refs = SessionRefs();
  EXPECT_TRUE(VLXDocumentSaveAll().IsNull());
  EXPECT_THAT(host::RecordedArguments("CATIIniInteractiveSession::SaveAll"), ElementsAre(ElementsAre("0")));
  // An unchanged count shows that the interface obtained for the call was given back.
  EXPECT_EQ(SessionRefs(), refs);
}

TEST_F(DocumentLifecycleTest, OpenInSessionOpensThePathAndReleasesTheInteractiveSession) {
  host::RecordArguments("CATIIniInteractiveSession::Open");
  const ULONG refs = SessionRefs();
  EXPECT_TRUE(VLXOpenInSession(u"/data/RobotCell.CATProduct").IsNull());
  EXPECT_THAT(host::RecordedArguments("CATIIniInteractiveSession::Open"),
              ElementsAre(ElementsAre("/data/RobotCell.CATProduct", "0")));
  EXPECT_EQ(SessionRefs(), refs);
  // The host's refusal of a file that is no document is not examined either.
  EXPECT_TRUE(VLXOpenInSession(u"/nonexistent/Missing.CATPart").IsNull());
}

TEST_F(DocumentLifecycleTest, OpenInSessionWithAnEmptyPathAsksNothing) {
  // The record is the one that a missing session gives, key and argument alike. Only the count of
  // zero below shows that the session was never asked for and that the empty path was the cause.
  ExpectAccessCheck(VLXOpenInSession(CVlxString()), {"VLXNULLPointer", "pSession"}, "VLXOpenInSession");
  EXPECT_EQ(host::CallCount("GetPtrSession"), 0);
}

// The two session functions reach the interactive session through the same checks; a
// query that succeeds without an interface fails in both (nothing to call).
TEST_F(DocumentLifecycleTest, SessionFunctionsFailuresReleaseTheInteractiveSession) {
  const struct {
    const char* what;
    const char* operation;
    host::Fault fault;
    std::vector<std::string> expected;
  } rows[] = {
      {"no session: failure", "GetPtrSession", host::Fault::Fail, {"VLXNULLPointer", "pSession"}},
      {"no session: null", "GetPtrSession", host::Fault::Null, {"VLXNULLPointer", "pSession"}},
      {"the query fails",
       "QueryInterface(CATIIniInteractiveSession)",
       host::Fault::Fail,
       {"VLXQueryInterfaceFailed", "pSession", "CATIIniInteractiveSession"}},
      {"the query gives no interface",
       "QueryInterface(CATIIniInteractiveSession)",
       host::Fault::Null,
       {"VLXQueryInterfaceFailed", "pSession", "CATIIniInteractiveSession"}},
  };
  const std::pair<const char*, std::function<VORLIX_ERROR()>> functions[] = {
      {"VLXDocumentSaveAll", [] { return VLXDocumentSaveAll(); }},
      {"VLXOpenInSession", [] { return VLXOpenInSession(u"/data/RobotCell.CATProduct"); }},
  };
  // Taken once before all eight cases, so a reference lost in one of them also shows in those that
  // follow.
  const ULONG refs = SessionRefs();
  for (const auto& [function, call] : functions) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(function) + ": " + row.what);
      FreshRow();
      host::PlanFault(row.operation, {row.fault});
      ExpectAccessCheck(call(), row.expected, function);
      // The query rows matter most here: the session has already been obtained when the query
      // fails, so the early exit has to release it.
      EXPECT_EQ(SessionRefs(), refs);
      EXPECT_EQ(
          host::CallCount("CATIIniInteractiveSession::SaveAll") + host::CallCount("CATIIniInteractiveSession::Open"),
          0);
    }
  }
}

TEST_F(DocumentLifecycleTest, OpenInSessionPassesOnAFailedConversionAndReleasesTheInteractiveSession) {
  const ULONG refs = SessionRefs();
  // The string holds one character, so it gets past the check for an empty path and fails only in
  // the conversion.
  ExpectConversionRecord(VLXOpenInSession(CVlxString(kUnpaired)));
  EXPECT_EQ(host::CallCount("CATIIniInteractiveSession::Open"), 0);
  EXPECT_EQ(SessionRefs(), refs);
}

TEST_F(DocumentLifecycleTest, ListGivesTheSessionsDocumentsInOrderEachWithItsOwnReference) {
  // Added after the two documents of the fixture, so the expected order is cell, bracket, third.
  // The reference counts are read before the call, and each must be exactly one higher after it.
  host::Document* third = host::CurrentSession().NewDocument("CATPart", "/data/Third.CATPart");
  const ULONG refs[] = {host::RefCount(cell_->Self()), host::RefCount(bracket_->Self()), host::RefCount(third->Self())};
  const host::Ref<host::Feature> stale = host::NewUnlinkedObject();
  // The object has three references at this point, its own and two in the vector. The final count
  // of 1 shows that the vector's old entries were dropped and not kept in front of the documents.
  std::vector<CATBaseUnknown_var> documents{stale.Handle(), stale.Handle()};
  EXPECT_TRUE(VLXDocumentListOpenedDocument(documents).IsNull());
  EXPECT_THAT(documents, ElementsAre(cell_->Self(), bracket_->Self(), third->Self()));
  EXPECT_EQ(host::RefCount(cell_->Self()), refs[0] + 1);
  EXPECT_EQ(host::RefCount(bracket_->Self()), refs[1] + 1);
  EXPECT_EQ(host::RefCount(third->Self()), refs[2] + 1);
  EXPECT_EQ(host::RefCount(stale.get()->Self()), 1u) << "what the vector held was released";
}

TEST_F(DocumentLifecycleTest, ListOfAnEmptySessionOrOfNoListIsEmpty) {
  // The vector starts with an entry, so an empty result proves that it was cleared. A null list
  // from the host counts as no documents and not as a failure.
  std::vector<CATBaseUnknown_var> documents{Cell()};
  host::PlanFault("CATSession::ListDocuments", {host::Fault::Null});
  EXPECT_TRUE(VLXDocumentListOpenedDocument(documents).IsNull());
  EXPECT_THAT(documents, IsEmpty());
  host::ClearFaults();

  host::CurrentSession().Clear();
  // After the session is cleared, cell_ no longer points to a document that may be used, so the
  // old entry comes from the unlinked object, which the fixture itself holds.
  documents.push_back(unlinked_.Handle());
  EXPECT_TRUE(VLXDocumentListOpenedDocument(documents).IsNull());
  EXPECT_THAT(documents, IsEmpty());
}

TEST_F(DocumentLifecycleTest, ListFailureAtOnePositionKeepsTheDocumentsBeforeIt) {
  // The 0 plans the fault for every call and the last value ties it to the bracket, so the first
  // position is read normally and the second gives null.
  host::PlanFault("CATListPtrCATDocument::operator[]", {host::Fault::Null, 0, bracket_->Self()});
  std::vector<CATBaseUnknown_var> documents;
  ExpectAccessCheck(VLXDocumentListOpenedDocument(documents), {"VLXNULLPointer", "(*pListDocument)[unIndex+1]"},
                    "VLXDocumentListOpenedDocument");
  // The vector is filled as the list is walked and is not emptied on failure: the caller gets an
  // error and the cell, but neither the bracket nor anything after it.
  EXPECT_THAT(documents, ElementsAre(cell_->Self()));
}

// ---- raises ----------------------------------------------------------------------------------

TEST_F(DocumentLifecycleTest, RaisesEndInTheFramesRecordAndReleaseWhatWasHeld) {
  struct Function {
    // The function whose frame must make the record, which is not always the one that the row
    // calls: a raise during the initialisation inside VLXDocumentOpen is recorded under
    // VLXDocumentInitContainer.
    const char* name;
    const char* operation;  // an operation that the function calls, made to raise
    std::function<VORLIX_ERROR()> call;
  };
  // The calls below capture these three by reference, so they must be declared before the table
  // and outlive it.
  CATBaseUnknown_var document;
  CATBaseUnknown_var cell = Cell();
  std::vector<CATBaseUnknown_var> documents;
  const Function functions[] = {
      {"VLXDocumentInitContainer", "CATInit::Init", [&] { return VLXDocumentInitContainer(cell, u"VLXSorvikCAA"); }},
      {"VLXDocumentNew", "CATDocumentServices::New", [&] { return VLXDocumentNew(u"Part", document); }},
      {"VLXDocumentOpen", "CATDocumentServices::OpenDocument",
       [&] { return VLXDocumentOpen(u"/data/RobotCell.CATProduct", document, true); }},
      // Raised inside the initialisation: caught by the initialising function's own frame.
      {"VLXDocumentInitContainer", "CATInit::Init",
       [&] { return VLXDocumentOpen(u"/data/RobotCell.CATProduct", document, true); }},
      {"VLXDocumentSave", "CATDocumentServices::Save", [&] { return VLXDocumentSave(cell, false); }},
      {"VLXDocumentSave", "CATDocumentServices::SaveAs", [&] { return VLXDocumentSave(cell, true); }},
      {"VLXDocumentRemove", "CATDocumentServices::Remove", [&] { return VLXDocumentRemove(cell); }},
      {"VLXDocumentSaveAll", "CATIIniInteractiveSession::SaveAll", [] { return VLXDocumentSaveAll(); }},
      {"VLXDocumentListOpenedDocument", "CATSession::ListDocuments",
       [&] { return VLXDocumentListOpenedDocument(documents); }},
      {"VLXOpenInSession", "CATIIniInteractiveSession::Open",
       [] { return VLXOpenInSession(u"/data/RobotCell.CATProduct"); }},
  };
  const ULONG refs = SessionRefs();
  for (const Function& function : functions) {
    ExpectEveryRaiseCaught(function.operation, function.call, function.name, kAccessUnit);
    EXPECT_EQ(SessionRefs(), refs) << function.name << ": the interactive session is released";
  }
}

TEST_F(DocumentLifecycleTest, ListRaiseAtOnePositionKeepsTheDocumentsBeforeIt) {
  host::CurrentSession().NewDocument("CATPart", "/data/Third.CATPart");
  // The 3 makes the third read raise. With the documents in the order cell, bracket, third and one
  // read for each position, that is the third document. Were a position read twice, the raise
  // would come at the bracket and only the cell would be left in the vector.
  host::PlanFault("CATListPtrCATDocument::operator[]", {host::Fault::RaiseHostError, 3});
  std::vector<CATBaseUnknown_var> documents;
  const VORLIX_ERROR result = VLXDocumentListOpenedDocument(documents);
  ExpectCaught(result, {"VLXCAAError", "InjectedFault", "fault injected into CATListPtrCATDocument::operator[]"},
               "VLXDocumentListOpenedDocument", kAccessUnit);
  EXPECT_THAT(documents, ElementsAre(cell_->Self(), bracket_->Self()));
}

}  // namespace
}  // namespace vlx::test
