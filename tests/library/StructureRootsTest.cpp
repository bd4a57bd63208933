// Document roots, the part of a part document, and the type tests.
#include <gmock/gmock.h>

#include <functional>

#include "CATIProduct.h"
#include "LibraryTest.h"
#include "RecordMatchers.h"
#include "StructureTestSupport.h"
#include "VLXCommonDocumentStructure.h"

namespace vlx::test {
namespace {

using structure::ExpectCheckFailure;
using structure::ExpectOnlyRecord;
using structure::FreshRow;
using structure::kStructureUnit;
using ::testing::ElementsAre;

// Drives the calls that find a document's root or part and the calls that answer whether an object
// or its document is of a kind, using a product document and a part document built afresh for each
// test. Failure cases are tables of rows: a row's input plans a host fault where one is needed,
// the call runs, and its error record, its output and often the host's call counts are compared.
// Outputs usually start from a value the call must change or must leave alone, so an unwritten
// output cannot pass for a right one. Within a row the order matters: FreshRow, then the input,
// then the call.
class StructureRootsTest : public LibraryTest {
 protected:
  // The part document gets a root product as well as a part, so a test can tell which of the two
  // VLXGetDocumentRoot chose.
  StructureRootsTest() { partDoc_->AddRootProduct("Bracket"); }

  // A row's input: the document's handle, once operation is planned to give null.
  static std::function<CATBaseUnknown_var()> NullFrom(const char* operation, host::Document* document) {
    // The fault is planned when a row calls this function, not when the table is built. Planned
    // earlier, the faults of all rows would be set before the first row ran. The captures are
    // copies because the function outlives this call.
    return [=] {
      host::PlanFault(operation, {host::Fault::Null});
      return H(document);
    };
  }
  // Nothing in the fixture adds a root to the product document, so this relies on
  // NewProductDocument supplying one; at() throws if the list is empty.
  CATBaseUnknown_var RootProduct() const { return productDoc_->Roots().at(0); }
  // A running total over the whole process, so tests take it before a call and compare the
  // difference.
  static long ListsDeleted() { return CATListValCATBaseUnknown_var::DeletedCount(); }

  // Members are initialised in the order declared: part_ is made from partDoc_ and must stay below
  // it, and both documents need session_, which the base class has already built.
  host::Document* productDoc_ = session_.NewProductDocument("RobotCell", "/data/RobotCell.CATProduct");
  host::Document* partDoc_ = session_.NewDocument("CATPart", "/data/Bracket.CATPart");
  host::Part* part_ = partDoc_->MakePartContainer();
};

// ---- VLXGetDocRoot2 ---------------------------------------------------------------------------

TEST_F(StructureRootsTest, GetDocRoot2GivesTheFirstRootAndDeletesTheList) {
  productDoc_->AddRootProduct("Second");  // later roots are never looked at
  // No class test, the class itself, and a class it is a kind of.
  for (const char16_t* type : {u"", u"CATProduct", u"CATDocument"}) {
    SCOPED_TRACE(CVlxString(type).ToString().Str());
    const long deleted = ListsDeleted();
    CATBaseUnknown_var root;
    EXPECT_TRUE(VLXGetDocRoot2(H(productDoc_), root, type).IsNull());
    EXPECT_EQ(root, productDoc_->Roots().at(0));
    // Exactly one deletion per call: 0 would mean the list was left to leak, 2 that more than the
    // one list was deleted. The live count below adds that none is left over from earlier passes
    // either.
    EXPECT_EQ(ListsDeleted() - deleted, 1);
    EXPECT_EQ(CATListValCATBaseUnknown_var::LiveCount(), 0);
  }
}

TEST_F(StructureRootsTest, GetDocRoot2Failures) {
  host::Document* empty = session_.NewDocument("CATProduct", "/data/Empty.CATProduct");
  // The first root is null but a good one follows, so this document shows that the call reports
  // the hole instead of moving on to "Second".
  host::Document* holed = session_.NewDocument("CATProduct", "/data/Holed.CATProduct");
  holed->Roots().push_back(NULL_var);
  holed->AddRootProduct("Second");
  struct Row {
    const char* what;
    std::function<CATBaseUnknown_var()> input;  // plans the row's fault, if any
    const char16_t* type;
    std::vector<std::string> expected;
    long rootsAsked;    // calls for the list of roots
    long listsDeleted;  // lists obtained, each of which must be deleted
  };
  // The rows fail at ever later steps, which the two numbers follow: 0, 0 when the call stops
  // before asking for roots, 1, 0 when it asks and gets no list, and 1, 1 when a list arrives but
  // its content is unusable. The last two rows matter most for ownership, since the list must be
  // deleted on the error path too.
  const Row rows[] = {
      {"empty input", [] { return NULL_var; }, u"CATProduct", {"VLXNULLPointer", "ispBaseUnknownOnDocument"}, 0, 0},
      {"no implementation object",
       NullFrom("CATBaseUnknown::GetImpl", productDoc_),
       u"",
       {"VLXNULLPointer", "pBaseUnknownOnImpl"},
       0,
       0},
      {"no implementation object, a type asked",
       NullFrom("CATBaseUnknown::GetImpl", productDoc_),
       u"CATProduct",
       {"VLXNULLPointer", "pBaseUnknownOnImpl"},
       0,
       0},
      {"not of the type asked", [&] { return H(productDoc_); }, u"CATPart", {"VLXDocumentNotOfType", "CATPart"}, 0, 0},
      {"no CATIDocRoots",
       [&] { return CATBaseUnknown_var(productDoc_->NewFeature("Pad.1")->Self()); },
       u"",
       {"VLXQueryInterfaceFailed", "ispBaseUnknownOnDocument", "CATIDocRoots"},
       0,
       0},
      {"no list of roots",
       NullFrom("CATIDocRoots::GiveDocRoots", productDoc_),
       u"",
       {"VLXNULLPointer", "pListRoots"},
       1,
       0},
      {"empty list", [&] { return H(empty); }, u"", {"VLXEmptyList"}, 1, 1},
      {"empty first root", [&] { return H(holed); }, u"", {"VLXNULLPointer", "ospBaseUnknown"}, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The call counts checked below are absolute, not differences, so each row has to start
    // without the calls and faults of the row before.
    FreshRow();
    const long deleted = ListsDeleted();
    // Starting from a value that is not null makes the IsNull check below prove that the call
    // reset its output on failure.
    CATBaseUnknown_var root = Sentinel();
    // This may plan the fault, so it has to come after FreshRow and before the call under test.
    const CATBaseUnknown_var input = row.input();
    const VORLIX_ERROR result = VLXGetDocRoot2(input, root, row.type);
    ExpectCheckFailure(result, row.expected, "VLXGetDocRoot2");
    EXPECT_TRUE(root.IsNull());
    EXPECT_EQ(host::CallCount("CATIDocRoots::GiveDocRoots"), row.rootsAsked);
    EXPECT_EQ(ListsDeleted() - deleted, row.listsDeleted);
    EXPECT_EQ(CATListValCATBaseUnknown_var::LiveCount(), 0);
  }
}

// ---- VLXGetPart -------------------------------------------------------------------------------

TEST_F(StructureRootsTest, GetPartGivesThePartOfThePartContainer) {
  // Recording must be on before the call. In the matcher below the outer list is the calls and the
  // inner one the arguments of a call, so it demands a single call with a single argument.
  host::RecordArguments("CATInit::GetRootContainer");
  CATBaseUnknown_var part;
  EXPECT_TRUE(VLXGetPart(H(partDoc_), part).IsNull());
  EXPECT_EQ(part, part_->Self());
  EXPECT_THAT(host::RecordedArguments("CATInit::GetRootContainer"), ElementsAre(ElementsAre("CATIPrtContainer")));
}

// The root container asked for as "CATIPrtContainer" is that interface already: no further
// cast is made, so a fault planned on one changes nothing.
TEST_F(StructureRootsTest, GetPartMakesNoFurtherContainerQuery) {
  host::PlanFault("QueryInterface(CATIPrtContainer)", {host::Fault::RaiseHostError});
  CATBaseUnknown_var part;
  EXPECT_TRUE(VLXGetPart(H(partDoc_), part).IsNull());
  EXPECT_EQ(part, part_->Self());
  // A count of 0 proves the planned fault was never reached, where success alone could also mean
  // that an error was swallowed.
  EXPECT_EQ(host::CallCount("QueryInterface(CATIPrtContainer)"), 0);
}

TEST_F(StructureRootsTest, GetPartReleasesTheContainerExactlyOnceOnEveryPath) {
  struct Path {
    const char* what;
    const char* operation;  // null: no fault
    host::FaultPlan plan;
  };
  const Path paths[] = {
      {"part found", nullptr, {}},
      {"no part", "CATIPrtContainer::GetPart", {host::Fault::Null}},
      {"the part's query raises", "CATIPrtContainer::GetPart", {host::Fault::RaiseHostError}},
      {"the part's query raises no host error", "CATIPrtContainer::GetPart", {host::Fault::RaiseOther}},
  };
  CATBaseUnknown* container = partDoc_->RootContainer().Self();
  // One baseline serves all paths. A count above it afterwards means the container was not
  // released, a count below it that it was released too often; a leak on one path would also show
  // on the paths after it.
  const ULONG refs = host::RefCount(container);
  for (const Path& path : paths) {
    SCOPED_TRACE(path.what);
    FreshRow();
    if (path.operation) host::PlanFault(path.operation, path.plan);
    CATBaseUnknown_var part;
    const bool succeeded = VLXGetPart(H(partDoc_), part).IsNull();
    // Success is expected only on the path without a fault. The two raising paths must therefore
    // come back as an error record, with no exception leaving the call.
    EXPECT_EQ(succeeded, path.operation == nullptr);
    // One request means one reference to give back, which is what makes the unchanged count below
    // conclusive.
    EXPECT_EQ(host::CallCount("CATInit::GetRootContainer"), 1);
    EXPECT_EQ(host::RefCount(container), refs);
  }
}

TEST_F(StructureRootsTest, GetPartFailures) {
  host::Document* unready = session_.NewDocument("CATPart", "/data/Unready.CATPart");  // no part container
  struct Row {
    const char* what;
    std::function<CATBaseUnknown_var()> input;  // plans the row's fault, if any
    std::vector<std::string> expected;
    bool outputKept;  // else the part's empty answer was written
  };
  // Four different causes end in the same "spInitOnDoc" record, from a missing CATInit to a
  // missing root container, so the record alone does not tell them apart. In the last row the
  // container itself is asked and its empty answer lands in the output, which is why only that row
  // loses the caller's value.
  const Row rows[] = {
      {"empty input", [] { return NULL_var; }, {"VLXNULLPointer", "ispBaseUnknownOnDocument"}, true},
      {"no CATInit",
       [&] { return CATBaseUnknown_var(partDoc_->NewFeature("Pad.1")->Self()); },
       {"VLXNULLPointer", "spInitOnDoc"},
       true},
      {"a product document", [&] { return H(productDoc_); }, {"VLXNULLPointer", "spInitOnDoc"}, true},
      {"a part document without part container", [&] { return H(unready); }, {"VLXNULLPointer", "spInitOnDoc"}, true},
      {"no root container", NullFrom("CATInit::GetRootContainer", partDoc_), {"VLXNULLPointer", "spInitOnDoc"}, true},
      {"the container gives no part",
       NullFrom("CATIPrtContainer::GetPart", partDoc_),
       {"VLXNULLPointer", "ospBaseUnknownOnPrtPart"},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshRow();
    // The sentinel tells an untouched output from an emptied one, and the rows expect both
    // outcomes.
    CATBaseUnknown_var part = Sentinel();
    const CATBaseUnknown_var input = row.input();
    const VORLIX_ERROR result = VLXGetPart(input, part);
    ExpectCheckFailure(result, row.expected, "VLXGetPart");
    if (row.outputKept)
      EXPECT_EQ(part, Sentinel()) << "the caller's value is kept";
    else
      EXPECT_TRUE(part.IsNull());
  }
}

// ---- VLXGetDocumentRoot -----------------------------------------------------------------------

TEST_F(StructureRootsTest, GetDocumentRootChoosesByTheDocumentsKind) {
  CATBaseUnknown_var root = Sentinel();
  EXPECT_TRUE(VLXGetDocumentRoot(H(partDoc_), root).IsNull());
  EXPECT_EQ(root, part_->Self()) << "the part, not the part document's root product";

  // The variable still holds the part from the call above, so the comparison also shows that an
  // old value is replaced.
  EXPECT_TRUE(VLXGetDocumentRoot(H(productDoc_), root).IsNull());
  EXPECT_EQ(root, RootProduct());

  // Any other class: success, and the output exactly as the caller passed it.
  for (const char* className : {"cgr", "CATSpecClip", "CATDrawing"}) {
    SCOPED_TRACE(className);
    host::Document* other = session_.NewDocument(className, "/data/Other");
    // Both a root product and a part container are present, so the call would have something to
    // return either way; leaving the output alone can only come from the document's class.
    other->AddRootProduct("Other");
    other->MakePartContainer();
    root = Sentinel();
    EXPECT_TRUE(VLXGetDocumentRoot(H(other), root).IsNull());
    EXPECT_EQ(root, Sentinel());
  }
}

TEST_F(StructureRootsTest, GetDocumentRootTreatsADocumentOfBothKindsAsAProductDocument) {
  // A part document (root product and part container) that is a kind of "CATProduct" too.
  host::AddKind(partDoc_->Self(), "CATProduct");
  CATBaseUnknown_var root;
  EXPECT_TRUE(VLXGetDocumentRoot(H(partDoc_), root).IsNull());
  // The expected value is the "Bracket" root added by the fixture's constructor, not the part. The
  // two counts below confirm the route: the roots were asked for once and the part container was
  // never touched.
  EXPECT_EQ(root, partDoc_->Roots().at(0));
  EXPECT_EQ(host::CallCount("CATIDocRoots::GiveDocRoots"), 1);
  EXPECT_EQ(host::CallCount("CATInit::GetRootContainer"), 0);
}

TEST_F(StructureRootsTest, GetDocumentRootFailures) {
  host::Document* empty = session_.NewDocument("CATProduct", "/data/Empty.CATProduct");
  struct Row {
    const char* what;
    std::function<CATBaseUnknown_var()> input;  // plans the row's fault, if any
    std::vector<std::string> expected;
    const char* checker;  // the function whose check made the record
    bool outputKept;      // else the callee emptied it
  };
  // The first two rows fail in VLXGetDocumentRoot's own checks, before a callee is chosen, so the
  // output is untouched. The last two both fail in VLXGetPart but differ in the output: without a
  // root container it stops before writing, while a container that gives no part has its null
  // written.
  const Row rows[] = {
      {"empty input",
       [] { return NULL_var; },
       {"VLXNULLPointer", "ispBaseUnknownOnDocument"},
       "VLXGetDocumentRoot",
       true},
      {"no implementation object",
       NullFrom("CATBaseUnknown::GetImpl", productDoc_),
       {"VLXNULLPointer", "pBaseUnknownOnImpl"},
       "VLXGetDocumentRoot",
       true},
      // The callees' records, passed on: VLXGetDocRoot2 resets the output, VLXGetPart does not.
      {"product document without roots", [&] { return H(empty); }, {"VLXEmptyList"}, "VLXGetDocRoot2", false},
      {"part document whose container gives no part",
       NullFrom("CATIPrtContainer::GetPart", partDoc_),
       {"VLXNULLPointer", "ospBaseUnknownOnPrtPart"},
       "VLXGetPart",
       false},
      {"part document without root container",
       NullFrom("CATInit::GetRootContainer", partDoc_),
       {"VLXNULLPointer", "spInitOnDoc"},
       "VLXGetPart",
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshRow();
    CATBaseUnknown_var root = Sentinel();
    const CATBaseUnknown_var input = row.input();
    const VORLIX_ERROR result = VLXGetDocumentRoot(input, root);
    // The checker varies by row because a callee's record must come through under the callee's
    // name, not be replaced by one from VLXGetDocumentRoot.
    ExpectCheckFailure(result, row.expected, row.checker);
    if (row.outputKept)
      EXPECT_EQ(root, Sentinel()) << "the caller's value is kept";
    else
      EXPECT_TRUE(root.IsNull());
  }
}

// ---- type tests -------------------------------------------------------------------------------

TEST_F(StructureRootsTest, DocumentIsOfTypeTestsTheOwningDocumentsKind) {
  // These are objects inside the documents, not documents, so a right answer requires going from
  // the object to the document that owns it.
  const CATBaseUnknown_var productFeature(productDoc_->NewFeature("Constraint.1")->Self());
  const CATBaseUnknown_var partFeature(partDoc_->NewFeature("Pad.1")->Self());
  struct Row {
    CATBaseUnknown_var object;
    const char16_t* type;
    bool expected;
  };
  const Row rows[] = {
      {productFeature, u"CATProduct", true}, {productFeature, u"CATPart", false},   {productFeature, u"", false},
      {partFeature, u"CATPart", true},       {RootProduct(), u"CATDocument", true},  // a kind, not the class name
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(CVlxString(row.type).ToString().Str());
    // Starts as the opposite of the expected answer: a row expecting true begins with false, so a
    // call that succeeds without writing its answer fails the check.
    bool isOfType = !row.expected;
    EXPECT_TRUE(VLXDocumentIsOfType(row.object, row.type, isOfType).IsNull());
    EXPECT_EQ(isOfType, row.expected);
  }
}

TEST_F(StructureRootsTest, IsAProductAsksTheObjectItself) {
  bool isAProduct = false;
  EXPECT_TRUE(VLXIsAProduct(RootProduct(), isAProduct).IsNull());
  EXPECT_TRUE(isAProduct);
  // The product document has a root product, yet the answer is false: the call does not go on from
  // a document to its root. The part is wrapped explicitly because a braced list in a range loop
  // needs elements of one type.
  for (const CATBaseUnknown_var& noProduct : {CATBaseUnknown_var(part_->Self()), H(productDoc_)}) {
    isAProduct = true;
    EXPECT_TRUE(VLXIsAProduct(noProduct, isAProduct).IsNull());
    EXPECT_FALSE(isAProduct);
  }
}

TEST_F(StructureRootsTest, DocumentIsAProductAsksTheDocumentObjectNotItsClass) {
  const CATBaseUnknown_var feature(productDoc_->NewFeature("Constraint.1")->Self());
  bool isAProduct = true;
  EXPECT_TRUE(VLXDocumentIsAProduct(feature, isAProduct).IsNull());
  EXPECT_FALSE(isAProduct) << "a product document that answers no CATIProduct";

  // From here on the document object answers CATIProduct through its root product. The feature and
  // the document's class stay the same, so only this can turn the answer from false to true.
  host::Delegate(productDoc_->Self(), IID_CATIProduct, productDoc_->Roots().at(0).get());
  EXPECT_TRUE(VLXDocumentIsAProduct(feature, isAProduct).IsNull());
  EXPECT_TRUE(isAProduct);
}

// The three type tests reset their answer to false and keep it there on failure.
TEST_F(StructureRootsTest, TypeTestFailures) {
  host::Document* closed = session_.NewDocument("CATProduct", "/data/Closed.CATProduct");
  const CATBaseUnknown_var closedFeature(closed->NewFeature("Constraint.1")->Self());
  // Only the document loses the interface; the feature keeps its own. The document can still be
  // found from the feature, and the failure comes one step later, when the document itself is
  // asked, hence "pDocument" in the expected record.
  host::Withhold(closed->Self(), IID_CATILinkableObject);
  using TypeTest = std::function<VORLIX_ERROR(const CATBaseUnknown_var&, bool&)>;
  // This test takes a type name as well, so the lambda fixes one and gives all three tests the
  // same signature for the table.
  const TypeTest isOfType = [](const CATBaseUnknown_var& in, bool& answer) {
    return VLXDocumentIsOfType(in, u"CATProduct", answer);
  };
  const TypeTest documentIsAProduct = &VLXDocumentIsAProduct;
  const TypeTest isAProduct = &VLXIsAProduct;
  struct Row {
    const char* what;
    // Refers to one of the three function objects above, which live until the end of the test, as
    // the rows do.
    const TypeTest& function;
    const char* checker;  // the function whose check made the record
    // A ready handle is enough here, unlike the tables above: no row plans a fault, so nothing has
    // to be delayed until the row runs.
    CATBaseUnknown_var input;
    std::vector<std::string> expected;
  };
  // The two document tests share their causes but name a missing interface differently,
  // "ispBaseUnknownOnDocument" against "spLinkableObjectOnFeature", so the expected texts cannot
  // be merged. VLXIsAProduct has one row only, because an object without CATIProduct is an
  // ordinary answer of false and not an error.
  const Row rows[] = {
      {"VLXDocumentIsOfType, empty input",
       isOfType,
       "VLXDocumentIsOfType",
       NULL_var,
       {"VLXNULLPointer", "ispBaseUnknownOnDocument"}},
      {"VLXDocumentIsOfType, no CATILinkableObject",
       isOfType,
       "VLXDocumentIsOfType",
       plain_.Handle(),
       {"VLXQueryInterfaceFailed", "ispBaseUnknownOnDocument", "CATILinkableObject"}},
      {"VLXDocumentIsOfType, no document",
       isOfType,
       "VLXDocumentIsOfType",
       unlinked_.Handle(),
       {"VLXCAARetrieveDocument"}},
      {"VLXDocumentIsAProduct, empty input",
       documentIsAProduct,
       "VLXDocumentIsAProduct",
       NULL_var,
       {"VLXNULLPointer", "ispBaseUnknownOnFeature"}},
      {"VLXDocumentIsAProduct, no CATILinkableObject",
       documentIsAProduct,
       "VLXDocumentIsAProduct",
       plain_.Handle(),
       {"VLXQueryInterfaceFailed", "spLinkableObjectOnFeature", "CATILinkableObject"}},
      {"VLXDocumentIsAProduct, no document",
       documentIsAProduct,
       "VLXDocumentIsAProduct",
       unlinked_.Handle(),
       {"VLXCAARetrieveDocument"}},
      {"VLXDocumentIsAProduct, the document answers no CATILinkableObject",
       documentIsAProduct,
       "VLXDocumentIsAProduct",
       closedFeature,
       {"VLXQueryInterfaceFailed", "pDocument", "CATILinkableObject"}},
      {"VLXIsAProduct, empty input",
       isAProduct,
       "VLXIsAProduct",
       NULL_var,
       {"VLXNULLPointer", "ispBaseUnknownOnFeature"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshRow();
    // Starts as true so that the final check proves the reset to false.
    bool answer = true;
    const VORLIX_ERROR result = row.function(row.input, answer);
    ExpectCheckFailure(result, row.expected, row.checker);
    EXPECT_FALSE(answer);
  }
}

TEST_F(StructureRootsTest, DocumentIsOfTypePassesOnTheTypeNamesConversionFailure) {
  // A single high surrogate with no low surrogate after it is not valid UTF-16, so the type name
  // cannot be converted. The object is a good one, which leaves the name as the sole cause of
  // failure.
  const CVlxString unpaired(std::u16string(1, u'\xD800'));
  bool isOfType = true;
  const VORLIX_ERROR result = VLXDocumentIsOfType(RootProduct(), unpaired, isOfType);
  // Must be an ASSERT: the lines below read the record, which would be null if the call had
  // succeeded.
  ASSERT_FALSE(result.IsNull());
  EXPECT_EQ(Describe(result).at(0), "VLXStringConversionFailed");
  EXPECT_NE(result->File(), kStructureUnit) << "the conversion's own record";
  ExpectOnlyRecord(result);
  EXPECT_FALSE(isOfType);
}

}  // namespace
}  // namespace vlx::test
