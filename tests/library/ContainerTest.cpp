// Applicative containers: look-up, creation, look-up or creation, the root container and
// the initialisation of a container.
#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "LibraryTest.h"
#include "RecordMatchers.h"
#include "UnitRecords.h"
#include "VLXCommonDocumentContainer.h"

namespace vlx::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kContainerUnit = unit::kContainer;
// U+D800 is the first half of a surrogate pair, and here no second half follows it. This lets a
// test reach the error path of the string conversion without planning a fault.
const std::u16string kUnpaired(1, u'\xD800');  // no valid UTF-16: its conversion fails

// Most failures here are errors, hence the default. The cases in which the host finds no container
// of the name, or refuses to create one, are expected as warnings and must say so.
void ExpectContainerCheck(const VORLIX_ERROR& record, const std::vector<std::string>& expected,
                          const std::string& function,
                          CVlxError::enumVlxErrorSeverity severity = CVlxError::VlxSeverityError) {
  ExpectCheckFailure(record, expected, function, kContainerUnit, severity);
}

// A failure that the string conversion reported itself, passed on unchanged.
void ExpectConversionRecord(const VORLIX_ERROR& record) {
  // A failed assertion returns from this helper only, and the calling test goes on. It is needed
  // because the lines below read the record.
  ASSERT_FALSE(record.IsNull());
  EXPECT_EQ(Describe(record).at(0), "VLXStringConversionFailed");
  // The source must differ from the container unit: this shows that the function passed on the
  // conversion's record and did not replace it with one of its own.
  EXPECT_NE(record->File(), kContainerUnit);
  ExpectOnlyRecord(record);
}

class ContainerTest : public LibraryTest {
 protected:
  // Each call builds a new handle and so adds a reference for as long as that handle lives. Tests
  // that compare reference counts have to allow for this.
  CATBaseUnknown_var Doc() const { return CATBaseUnknown_var(doc_->Self()); }
  CATBaseUnknown_var Feature() const { return CATBaseUnknown_var(feature_->Self()); }
  CATBaseUnknown_var Stale() const { return CATBaseUnknown_var(stale_->Self()); }

  // Members are initialised in the order of their declaration, and the next three use doc_, so
  // doc_ must stay ahead of them.
  host::Document* doc_ = host::CurrentSession().NewProductDocument("RobotCell", "/data/RobotCell.CATProduct");
  host::Container* plugIn_ = doc_->NewContainer("VLXSorvikCAA", "VLXSorvikCont");
  host::Feature* feature_ = doc_->NewFeature("Constraint.1");
  host::Feature* stale_ = doc_->NewFeature("Stale.1");  // what an output held before the call
  // This document has no applicative container, so a look-up in it fails for want of the name,
  // while every step before that succeeds.
  host::Document* bare_ = host::CurrentSession().NewPartDocument("Bracket", "/data/Bracket.CATPart");  // no containers
};

// A row of the failure tables of look-up and creation: the input, after planning the
// row's fault, and the record expected.
struct Row {
  const char* what;
  // The input is a function and not a value because some rows plan a fault on the way. Planned
  // while the table is being built, it would already be pending for the rows before.
  std::function<CATBaseUnknown_var()> input;
  std::vector<std::string> expected;
  CVlxError::enumVlxErrorSeverity severity = CVlxError::VlxSeverityError;
};

// ---- look-up ------------------------------------------------------------------------

TEST_F(ContainerTest, GetContainerGivesTheOwningDocumentsContainerWithAReferenceOfItsOwn) {
  // The container is asked for through the document and through a feature in it. Both must lead to
  // the same owning document and so to the same container.
  host::RecordArguments("CATGetApplicativeContainer");
  for (const CATBaseUnknown_var& object : {Doc(), Feature()}) {
    // The count is read anew in each round, after the output of the round before has been
    // released. A rise of exactly 1 is the output's own reference; a rise of 2 would mean that the
    // one obtained from the host was kept.
    const ULONG refs = host::RefCount(plugIn_->Self());
    CATBaseUnknown_var container = Stale();
    EXPECT_TRUE(VLXDocumentGetContainer(object, u"VLXSorvikCAA", container).IsNull());
    EXPECT_EQ(container, plugIn_->Self());
    EXPECT_EQ(host::RefCount(plugIn_->Self()), refs + 1) << "the host's reference is given back";
  }
  EXPECT_THAT(host::RecordedArguments("CATGetApplicativeContainer"),
              ElementsAre(ElementsAre("CATIContainer", "VLXSorvikCAA"), ElementsAre("CATIContainer", "VLXSorvikCAA")));
}

TEST_F(ContainerTest, GetContainerFailuresKeepTheCallersOutput) {
  // Two rows look alike but differ: a missing name is a warning that carries the name, while a
  // look-up that gives no pointer is a null pointer error. Look-up or creation relies on telling a
  // missing container from other failures.
  const Row rows[] = {
      {"empty input", [] { return NULL_var; }, {"VLXNULLPointer", "ispBaseUnknownOnDocument"}},
      {"no CATILinkableObject",
       [&] { return plain_.Handle(); },
       {"VLXQueryInterfaceFailed", "ispBaseUnknownOnDocument", "CATILinkableObject"}},
      {"no owning document", [&] { return unlinked_.Handle(); }, {"VLXNULLPointer", "pDocument"}},
      {"no container of that name",
       [&] { return CATBaseUnknown_var(bare_->Self()); },
       {"VLXCAARetrieveContainerFailed", "VLXSorvikCAA"},
       CVlxError::VlxSeverityWarning},
      {"the look-up gives no container",
       [&] {
         host::PlanFault("CATGetApplicativeContainer", {host::Fault::Null});
         return Feature();
       },
       {"VLXNULLPointer", "pAppliContainer"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The order matters: FreshRow() first, then the row's input, which may plan a fault, then the
    // call. The other way round, a planned fault could be lost before it is used.
    FreshRow();
    const CATBaseUnknown_var input = row.input();
    CATBaseUnknown_var container = Stale();
    const VORLIX_ERROR result = VLXDocumentGetContainer(input, u"VLXSorvikCAA", container);
    ExpectContainerCheck(result, row.expected, "VLXDocumentGetContainer", row.severity);
    // On these failures the caller keeps what was in the output. A handle that is not null is
    // therefore no sign of success; only the returned record is.
    EXPECT_EQ(container, stale_->Self()) << "the output is not reset";
  }
}

TEST_F(ContainerTest, GetContainerWhoseHandleComesOutEmptyFails) {
  // The fault is tied to the object of plugIn_, because Stale() and Feature() below build their
  // handles from raw pointers as well and must not be struck.
  host::PlanFault("CATBaseUnknown_var(CATBaseUnknown*)", {host::Fault::Null, 0, plugIn_->Self()});
  CATBaseUnknown_var container = Stale();
  const VORLIX_ERROR result = VLXDocumentGetContainer(Feature(), u"VLXSorvikCAA", container);
  ExpectContainerCheck(result, {"VLXQueryInterfaceFailed", "pAppliContainer", "CATIContainer"},
                       "VLXDocumentGetContainer");
  // Unlike the failures before it, this one comes after the output has been assigned, so the old
  // handle is already lost.
  EXPECT_TRUE(container.IsNull()) << "the assignment of the empty handle emptied it";
  // The one reference left is the document's.
  EXPECT_EQ(host::RefCount(plugIn_->Self()), 1u) << "the host's reference is given back";
}

TEST_F(ContainerTest, GetContainerWithAnEmptyInputAsksNothing) {
  CATBaseUnknown_var container;
  // Both arguments are bad. The record names the null input, so that check comes before the
  // conversion of the name.
  const VORLIX_ERROR result = VLXDocumentGetContainer(NULL_var, CVlxString(kUnpaired), container);
  ExpectContainerCheck(result, {"VLXNULLPointer", "ispBaseUnknownOnDocument"}, "VLXDocumentGetContainer");
  EXPECT_EQ(host::CallCount("CATGetApplicativeContainer"), 0);
}

TEST_F(ContainerTest, GetContainerPassesOnAFailedNameConversion) {
  CATBaseUnknown_var container = Stale();
  // The input is valid here, so the call gets as far as the name. The conversion fails before the
  // host is asked, hence no look-up and an untouched output.
  ExpectConversionRecord(VLXDocumentGetContainer(Feature(), CVlxString(kUnpaired), container));
  EXPECT_EQ(host::CallCount("CATGetApplicativeContainer"), 0);
  EXPECT_EQ(container, stale_->Self());
}

// ---- creation -----------------------------------------------------------------------

TEST_F(ContainerTest, CreateContainerMakesOneOfTheTypeAndRunsThePostCreationStepOnce) {
  host::RecordArguments("CATCreateApplicativeContainer");
  CATBaseUnknown_var container = Stale();
  // The output stands between the name and the type, and both of these are strings: swapping them
  // would compile and create a container with the two exchanged.
  EXPECT_TRUE(VLXDocumentCreateContainer(Feature(), u"VLXKinematicsCAA", container, u"VLXKinematicsCont").IsNull());
  host::Container* created = doc_->FindContainer("VLXKinematicsCAA");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(container, created->Self());
  EXPECT_EQ(created->Type(), "VLXKinematicsCont");
  // The caller passes no super type. The function supplies this one itself, as the recorded
  // arguments below show as well.
  EXPECT_EQ(created->SuperType(), "CATFeatCont");
  // A count of 3 would mean that the reference obtained from the creation had not been given back.
  EXPECT_EQ(host::RefCount(created->Self()), 2u) << "the document's and the output's, nothing more";
  EXPECT_THAT(host::RecordedArguments("CATCreateApplicativeContainer"),
              ElementsAre(ElementsAre("VLXKinematicsCont", "CATIContainer", "CATFeatCont", "VLXKinematicsCAA")));
  EXPECT_EQ(host::CallCount("CATOmbPerformAfterContainerCreation"), 1);
}

TEST_F(ContainerTest, CreateContainerHandsOverTheContainerBeforeThePostCreationStepRaises) {
  // The raise comes in the last step, when the container already exists in the document. The test
  // fixes what a caller then finds: a failure record, and still a filled output.
  host::PlanFault("CATOmbPerformAfterContainerCreation", {host::Fault::RaiseHostError});
  CATBaseUnknown_var container = Stale();
  const VORLIX_ERROR result = VLXDocumentCreateContainer(Doc(), u"VLXKinematicsCAA", container, u"VLXKinematicsCont");
  ExpectCaught(result, {"VLXCAAError", "InjectedFault", "fault injected into CATOmbPerformAfterContainerCreation"},
               "VLXDocumentCreateContainer", kContainerUnit);
  host::Container* created = doc_->FindContainer("VLXKinematicsCAA");
  ASSERT_NE(created, nullptr);
  // The output is assigned before the step that raises. If the two were exchanged, the caller
  // would get the record but no handle on a container that is in the document.
  EXPECT_EQ(container, created->Self()) << "the output already held the new container";
  EXPECT_EQ(host::CallCount("CATOmbPerformAfterContainerCreation"), 1);
  // The count is the same as after a successful creation, one for the document and one for the
  // output, so the release does not depend on reaching the end of the function.
  EXPECT_EQ(host::RefCount(created->Self()), 2u) << "the host's reference was given back despite the raise";
}

TEST_F(ContainerTest, CreateContainerFailures) {
  const Row rows[] = {
      {"empty input", [] { return NULL_var; }, {"VLXNULLPointer", "ispBaseUnknownOnDocument"}},
      {"no CATILinkableObject",
       [&] { return plain_.Handle(); },
       {"VLXQueryInterfaceFailed", "ispBaseUnknownOnDocument", "CATILinkableObject"}},
      {"no owning document", [&] { return unlinked_.Handle(); }, {"VLXNULLPointer", "pDocument"}},
      {"the host refuses: the name is taken",
       [&] {
         // Taking the name beforehand makes the host itself refuse, without a planned fault. The
         // refusal is a warning that carries the name, unlike the null pointer error of the row
         // below.
         doc_->NewContainer("VLXKinematicsCAA", "VLXKinematicsCont");
         return Feature();
       },
       {"VLXCAACreateContainerFailed", "VLXKinematicsCAA"},
       CVlxError::VlxSeverityWarning},
      {"the creation gives no container",
       [&] {
         host::PlanFault("CATCreateApplicativeContainer", {host::Fault::Null});
         return Feature();
       },
       {"VLXNULLPointer", "pAppliContainer"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshRow();
    const CATBaseUnknown_var input = row.input();
    CATBaseUnknown_var container = Stale();
    const VORLIX_ERROR result = VLXDocumentCreateContainer(input, u"VLXKinematicsCAA", container, u"VLXKinematicsCont");
    ExpectContainerCheck(result, row.expected, "VLXDocumentCreateContainer", row.severity);
    EXPECT_EQ(container, stale_->Self()) << "the output is not reset";
    // The post-creation step must not run when there is no container to run it for.
    EXPECT_EQ(host::CallCount("CATOmbPerformAfterContainerCreation"), 0);
  }
}

TEST_F(ContainerTest, CreateContainerWhoseHandleComesOutEmptyStillRunsThePostCreationStep) {
  // This handle and the stale one are made before the fault is planned, since building them
  // afterwards would use it up. The fault cannot be tied to an object here, as the container does
  // not exist yet.
  const CATBaseUnknown_var doc = Doc();
  CATBaseUnknown_var container = Stale();
  // The only handle built from a raw pointer in the call is the output's.
  host::PlanFault("CATBaseUnknown_var(CATBaseUnknown*)", {host::Fault::Null});
  const VORLIX_ERROR result = VLXDocumentCreateContainer(doc, u"VLXKinematicsCAA", container, u"VLXKinematicsCont");
  ExpectContainerCheck(result, {"VLXQueryInterfaceFailed", "pAppliContainer", "CATBaseUnknown"},
                       "VLXDocumentCreateContainer");
  EXPECT_TRUE(container.IsNull()) << "the assignment emptied it";
  // The step runs although the output's handle is empty, so the check of that handle comes after
  // it. A container that is in the document gets its post-creation step even when the call reports
  // a failure.
  EXPECT_EQ(host::CallCount("CATOmbPerformAfterContainerCreation"), 1);
  host::Container* created = doc_->FindContainer("VLXKinematicsCAA");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(host::RefCount(created->Self()), 1u) << "only the document's";
}

TEST_F(ContainerTest, CreateContainerPassesOnAFailedConversionOfNameOrType) {
  // The second row has a good name and a bad type. Both strings must be converted before the host
  // is asked, or a container could be created although the call fails.
  const std::pair<CVlxString, CVlxString> rows[] = {{CVlxString(kUnpaired), u"VLXKinematicsCont"},
                                                    {u"VLXKinematicsCAA", CVlxString(kUnpaired)}};
  for (const auto& [name, type] : rows) {
    FreshRow();
    CATBaseUnknown_var container = Stale();
    ExpectConversionRecord(VLXDocumentCreateContainer(Feature(), name, container, type));
    EXPECT_EQ(host::CallCount("CATCreateApplicativeContainer"), 0);
    EXPECT_EQ(container, stale_->Self());
  }
}

// ---- look-up or creation -------------------------------------------------------------

TEST_F(ContainerTest, GetOrCreateContainerFindsAnExistingContainerWithoutCreating) {
  CATBaseUnknown_var container = Stale();
  // The flag starts as true, so the expected false must have been written by the call.
  bool created = true;
  EXPECT_TRUE(
      VLXDocumentGetOrCreateContainer(Feature(), u"VLXSorvikCAA", container, u"VLXSorvikCont", created).IsNull());
  EXPECT_EQ(container, plugIn_->Self());
  EXPECT_FALSE(created);
  EXPECT_EQ(host::CallCount("CATCreateApplicativeContainer"), 0);
}

TEST_F(ContainerTest, GetOrCreateContainerCreatesAMissingOneAndWithdrawsTheLookUpsRecord) {
  host::RecordArguments("CATCreateApplicativeContainer");
  CATBaseUnknown_var container;
  bool created = false;
  EXPECT_TRUE(VLXDocumentGetOrCreateContainer(Feature(), u"VLXKinematicsCAA", container, u"VLXKinematicsCont", created)
                  .IsNull());
  // A true flag together with an empty record list shows the whole path: the look-up failed for
  // want of the name, its record was withdrawn, and the creation succeeded.
  EXPECT_TRUE(created);
  host::Container* made = doc_->FindContainer("VLXKinematicsCAA");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(container, made->Self());
  EXPECT_THAT(host::RecordedArguments("CATCreateApplicativeContainer"),
              ElementsAre(ElementsAre("VLXKinematicsCont", "CATIContainer", "CATFeatCont", "VLXKinematicsCAA")));
  EXPECT_THAT(runtime::KernelRecords(), IsEmpty()) << "the look-up's record no longer stands";
}

TEST_F(ContainerTest, GetOrCreateContainerStopsAtAnyOtherLookUpFailure) {
  const Row rows[] = {
      {"empty input", [] { return NULL_var; }, {"VLXNULLPointer", "ispBaseUnknownOnDocument"}},
      {"no owning document", [&] { return unlinked_.Handle(); }, {"VLXNULLPointer", "pDocument"}},
  };
  // Creating is the answer to a missing container only. With an empty input, or an object that has
  // no owning document, there is nowhere to create one, so the look-up's failure is final.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshRow();
    const CATBaseUnknown_var input = row.input();
    CATBaseUnknown_var container = Stale();
    bool created = true;
    const VORLIX_ERROR result =
        VLXDocumentGetOrCreateContainer(input, u"VLXKinematicsCAA", container, u"VLXKinematicsCont", created);
    // The look-up's very record, made by its own check.
    ExpectContainerCheck(result, row.expected, "VLXDocumentGetContainer");
    EXPECT_FALSE(created);
    // This differs from the look-up alone, which leaves the output as it was on the same failures.
    // Here the stale handle is gone even though nothing was found or created.
    EXPECT_TRUE(container.IsNull()) << "reset at entry";
    EXPECT_EQ(host::CallCount("CATCreateApplicativeContainer"), 0);
  }
}

TEST_F(ContainerTest, GetOrCreateContainerPassesOnARefusedCreation) {
  // The container is missing, so the look-up fails first and the planned refusal then strikes the
  // creation: two failures in one call, of which only the second may remain.
  host::PlanFault("CATCreateApplicativeContainer", {host::Fault::Fail});
  CATBaseUnknown_var container = Stale();
  bool created = false;
  const VORLIX_ERROR result =
      VLXDocumentGetOrCreateContainer(Feature(), u"VLXKinematicsCAA", container, u"VLXKinematicsCont", created);
  // The only record standing is the creation's: the look-up's was withdrawn.
  ExpectContainerCheck(result, {"VLXCAACreateContainerFailed", "VLXKinematicsCAA"}, "VLXDocumentCreateContainer",
                       CVlxError::VlxSeverityWarning);
  // The flag tells that creation was tried, not that it succeeded. A caller has to check the
  // record before relying on it.
  EXPECT_TRUE(created) << "the creation was attempted";
  // The creation itself leaves the output alone when it is refused. It is empty because the
  // look-up or creation reset it at entry.
  EXPECT_TRUE(container.IsNull());
}

// ---- root container and initialisation -------------------------------------------------

TEST_F(ContainerTest, GetRootContainerGivesTheDocumentsRootContainer) {
  host::RecordArguments("CATInit::GetRootContainer");
  CATBaseUnknown_var root = Stale();
  // The count is taken before the call and compared as a difference, so the check does not depend
  // on how many references the root container has to begin with.
  const ULONG refs = host::RefCount(doc_->RootContainer().Self());
  EXPECT_TRUE(VLXDocumentGetRootContainer(Doc(), root).IsNull());
  EXPECT_EQ(root, doc_->RootContainer().Self());
  EXPECT_EQ(host::RefCount(doc_->RootContainer().Self()), refs + 1) << "the host's reference is given back";
  EXPECT_THAT(host::RecordedArguments("CATInit::GetRootContainer"), ElementsAre(ElementsAre("CATIContainer")));
}

TEST_F(ContainerTest, GetRootContainerFailuresEmptyTheOutput) {
  // A feature is a good input for the look-up by name, which finds its owning document, but not
  // here: the input itself must offer CATInit.
  const Row rows[] = {
      {"empty input", [] { return NULL_var; }, {"VLXNULLPointer", "ispBaseUnknownOnDocument"}},
      // An object of the document that is not the document: no owning document is looked for.
      {"an object without CATInit",
       [&] { return Feature(); },
       {"VLXQueryInterfaceFailed", "ispBaseUnknownOnDocument", "CATInit"}},
      {"no root container",
       [&] {
         host::PlanFault("CATInit::GetRootContainer", {host::Fault::Null});
         return Doc();
       },
       {"VLXNULLPointer", "pContainer"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshRow();
    const CATBaseUnknown_var input = row.input();
    CATBaseUnknown_var root = Stale();
    ExpectContainerCheck(VLXDocumentGetRootContainer(input, root), row.expected, "VLXDocumentGetRootContainer");
    // The output started with a stale handle, so every failure in the table empties it, the empty
    // input included. The look-up by name behaves the other way and keeps it.
    EXPECT_TRUE(root.IsNull());
  }
}

TEST_F(ContainerTest, InitContainerInitialisesOnceWithZero) {
  host::RecordArguments("CATInit::Init");
  EXPECT_TRUE(VLXDocumentInitContainer(CATBaseUnknown_var(plugIn_->Self())).IsNull());
  // The count is kept by the container itself, so it shows that the initialisation reached the
  // right object, and not just that some call was made.
  EXPECT_EQ(plugIn_->InitCount(), 1);
  EXPECT_THAT(host::RecordedArguments("CATInit::Init"), ElementsAre(ElementsAre("0")));
}

TEST_F(ContainerTest, InitContainerFailures) {
  const Row rows[] = {
      {"empty input", [] { return NULL_var; }, {"VLXNULLPointer", "ispBaseUnknownOnContainer"}},
      {"no CATInit",
       [&] { return plain_.Handle(); },
       {"VLXQueryInterfaceFailed", "ispBaseUnknownOnContainer", "CATInit"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshRow();
    ExpectContainerCheck(VLXDocumentInitContainer(row.input()), row.expected, "VLXDocumentInitContainer");
    // Both failures are found before the initialisation, so no call of it may be counted.
    EXPECT_EQ(host::CallCount("CATInit::Init"), 0);
  }
}

// ---- raises ----------------------------------------------------------------------------

TEST_F(ContainerTest, RaisesEndInTheFramesRecord) {
  // The name is that of the function expected in the record, which need not be the function
  // called: the row for look-up or creation expects VLXDocumentCreateContainer, whose frame
  // catches the raise.
  struct Function {
    const char* name;
    const char* operation;  // an operation that the function calls, made to raise
    std::function<VORLIX_ERROR()> call;
  };
  // The rows share these outputs. The rows that create depend on the container being absent: if
  // one of that name existed, look-up or creation would find it and never reach the operation that
  // is made to raise.
  CATBaseUnknown_var container;
  bool created = false;
  const Function functions[] = {
      {"VLXDocumentGetContainer", "CATGetApplicativeContainer",
       [&] { return VLXDocumentGetContainer(Feature(), u"VLXSorvikCAA", container); }},
      {"VLXDocumentCreateContainer", "CATCreateApplicativeContainer",
       [&] { return VLXDocumentCreateContainer(Feature(), u"VLXKinematicsCAA", container, u"VLXKinematicsCont"); }},
      // The look-up or creation calls nothing of its own: its callees' frames catch.
      {"VLXDocumentCreateContainer", "CATCreateApplicativeContainer",
       [&] {
         return VLXDocumentGetOrCreateContainer(Feature(), u"VLXKinematicsCAA", container, u"VLXKinematicsCont",
                                                created);
       }},
      {"VLXDocumentGetRootContainer", "CATInit::GetRootContainer",
       [&] { return VLXDocumentGetRootContainer(Doc(), container); }},
      {"VLXDocumentInitContainer", "CATInit::Init",
       [&] { return VLXDocumentInitContainer(CATBaseUnknown_var(plugIn_->Self())); }},
  };
  for (const Function& function : functions)
    ExpectEveryRaiseCaught(function.operation, function.call, function.name, kContainerUnit);
}

// A raise while the output's handle is built must not keep the host's reference: the
// fixture's leak check finds the container still alive otherwise.
TEST_F(ContainerTest, TheHostsReferenceIsGivenBackWhenTheOutputsHandleRaises) {
  // The document's handle is built before any fault is planned. Built inside a call below, it
  // would take the raise itself, outside the function under test.
  const CATBaseUnknown_var doc = Doc();
  const std::function<VORLIX_ERROR(CATBaseUnknown_var&)> calls[] = {
      [&](CATBaseUnknown_var& out) { return VLXDocumentGetContainer(doc, u"VLXSorvikCAA", out); },
      [&](CATBaseUnknown_var& out) { return VLXDocumentCreateContainer(doc, u"VLXKinematicsCAA", out, u"Cont"); },
      [&](CATBaseUnknown_var& out) { return VLXDocumentGetRootContainer(doc, out); },
  };
  for (const auto& call : calls) {
    FreshRow();
    // The fault is planned anew for each function. The only handle that the call then builds from
    // a raw pointer is the output's, at the moment when the host's reference is still held.
    host::PlanFault("CATBaseUnknown_var(CATBaseUnknown*)", {host::Fault::RaiseHostError});
    // The output starts empty and is made without a raw pointer, so it does not meet the fault. It
    // must still be empty afterwards, since the raise comes before the assignment.
    CATBaseUnknown_var out;
    const VORLIX_ERROR result = call(out);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(Describe(result).at(0), "VLXCAAError");
    EXPECT_TRUE(out.IsNull());
  }
  host::ClearFaults();
  // With the outputs gone, a count of 1 is the document's own reference. A release that was
  // skipped by the raise would leave 2.
  EXPECT_EQ(host::RefCount(plugIn_->Self()), 1u);
  // The creation had taken place before the raise, so the container is found in the document
  // although the call reported a failure.
  EXPECT_EQ(host::RefCount(doc_->FindContainer("VLXKinematicsCAA")->Self()), 1u);
  EXPECT_EQ(host::RefCount(doc_->RootContainer().Self()), 1u);
}

}  // namespace
}  // namespace vlx::test
