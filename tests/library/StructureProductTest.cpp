// Products: resolution under the three flags, father and children, and the identity
// queries (component, reference, reference product, instance name, part number).
#include <gmock/gmock.h>

#include <functional>
#include <memory>

#include "CATIProduct.h"
#include "LibraryTest.h"
#include "RecordMatchers.h"
#include "StructureTestSupport.h"
#include "VLXCommonDocumentStructure.h"

namespace vlx::test {
namespace {

using structure::ExpectCheckFailure;
using structure::FreshRow;
using structure::kStructureUnit;
using ::testing::ElementsAre;

// Bytes that are no UTF-8: a name the conversion into the library's strings refuses.
const std::string kNoUtf8 = "Bad\xff";

// Builds one small assembly and a set of odd documents around it, from which the tests pick inputs
// for the product functions. VLXGetProduct is the widest of them: it accepts a product or a
// feature and finds the product through the owning document, and VLXGetListSubProduct builds on
// it. The others want a product handle and refuse a feature. Outputs start from a spoilt or
// opposite value in most tests, so that an answer that was not written shows.
class StructureProductTest : public LibraryTest {
 protected:
  // RobotCell: a component Arm.1 defined in its own file, an instance of the part
  // document's root, and an instance whose reference is not loaded.
  host::Document* cellDoc_ = session_.NewProductDocument("RobotCell", "/data/RobotCell.CATProduct");
  host::Document* partDoc_ = session_.NewPartDocument("Bracket", "/data/Bracket.CATPart");
  host::Product* root_ = RootOf(cellDoc_);
  host::Product* partRoot_ = RootOf(partDoc_);
  // Made in cellDoc_, so the reference of arm_ and that of its father share one file. This is what
  // makes arm_ a component, while bracket_ has its reference in partDoc_.
  host::Product* armRef_ = cellDoc_->NewProduct("Arm");
  host::Product* arm_ = root_->AddInstance("Arm.1", armRef_);
  host::Product* bracket_ = root_->AddInstance("Bracket.1", partRoot_);
  host::Product* motor_ = root_->AddInstance("Motor.1", nullptr, "Motor");
  // The features are no products themselves, so VLXGetProduct can answer for them only through the
  // document that owns them.
  host::Feature* cellFeature_ = cellDoc_->NewFeature("Constraint.1");
  host::Feature* partFeature_ = partDoc_->NewFeature("Pad.1");
  host::Document* cgrDoc_ = session_.NewDocument("cgr", "/data/Scan.cgr");
  host::Feature* cgrFeature_ = cgrDoc_->NewFeature("Scan.1");
  host::Document* clipDoc_ = session_.NewDocument("CATSpecClip", "/data/Clip");
  host::Feature* clipFeature_ = clipDoc_->NewFeature("Copy.1");
  // A product inside the clipboard document. VLXGetProduct accepts it, while it refuses
  // clipFeature_ from the same document.
  host::Product* clipProduct_ = clipDoc_->NewProduct("Copied");
};

// ---- VLXGetProduct ----------------------------------------------------------------------------

TEST_F(StructureProductTest, GetProductResolvesUnderItsFlags) {
  struct Row {
    const char* what;
    CATBaseUnknown_var input;
    bool part, resolve, cgr;
    CATBaseUnknown_var expected;  // empty: success with no product
  };
  // The rows fix the order of the decisions. A product is taken as it is, before its document is
  // looked at, which is why the clipboard's product passes. A feature goes through its document:
  // partFeature_ leads to partDoc_ and then to partRoot_. An accepted cgr document ends the call
  // with an empty product, even with the resolve flag set. Only then is the reference taken.
  const Row rows[] = {
      {"a product is itself", H(bracket_), false, false, false, H(bracket_)},
      {"a product of a clipboard is itself, no kind test", H(clipProduct_), false, false, false, H(clipProduct_)},
      {"a feature of a product document", H(cellFeature_), false, false, false, H(root_)},
      {"a feature of a part document, parts accepted", H(partFeature_), true, false, false, H(partRoot_)},
      {"a feature of a cgr document, cgr accepted", H(cgrFeature_), false, false, true, NULL_var},
      {"cgr accepted before the reference is resolved", H(cgrFeature_), true, true, true, NULL_var},
      {"an instance resolved to its reference", H(bracket_), false, true, false, H(partRoot_)},
      {"a reference resolved to itself", H(root_), false, true, false, H(root_)},
      {"a feature resolved through the root", H(partFeature_), true, true, false, H(partRoot_)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CATBaseUnknown_var product = Sentinel();
    EXPECT_THAT(Describe(VLXGetProduct(row.input, product, row.part, row.resolve, row.cgr)), ElementsAre());
    EXPECT_EQ(product, row.expected);
  }
}

TEST_F(StructureProductTest, GetProductFailures) {
  struct Row {
    const char* what;
    CATBaseUnknown_var input;
    bool part, resolve, cgr;
    std::vector<std::string> expected;
  };
  // Where a flag cannot help, the flags are set, so the failure is due to the input alone. The
  // last two rows switch off just the flag that their document needs and leave the others on,
  // which shows that no other flag stands in for it.
  const Row rows[] = {
      {"empty input", NULL_var, true, true, true, {"VLXNULLPointer", "ispBaseUnknownContext"}},
      {"no product, not linkable",
       plain_.Handle(),
       true,
       true,
       true,
       {"VLXQueryInterfaceFailed", "ispBaseUnknownContext", "CATILinkableObject"}},
      {"no owning document", unlinked_.Handle(), true, true, true, {"VLXCAARetrieveDocument"}},
      {"a clipboard, every flag set", H(clipFeature_), true, true, true, {"VLXCAADocumentIsAClipBoardContainer"}},
      {"a clipboard, no flag set", H(clipFeature_), false, false, false, {"VLXCAADocumentIsAClipBoardContainer"}},
      {"a part document, parts not accepted", H(partFeature_), false, true, true, {"VLXNULLPointer", "spProduct"}},
      {"a cgr document, cgr not accepted", H(cgrFeature_), true, true, false, {"VLXNULLPointer", "spProduct"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshRow();
    CATBaseUnknown_var product = Sentinel();
    // The record has to come from VLXGetProduct itself in each row, also for the missing document,
    // a key that VLXGetDocument uses too.
    ExpectCheckFailure(VLXGetProduct(row.input, product, row.part, row.resolve, row.cgr), row.expected,
                       "VLXGetProduct");
    EXPECT_TRUE(product.IsNull());
  }
}

// A reference that is not loaded is an expected failure: silent, of severity 0, naming
// the part number of the instance.
TEST_F(StructureProductTest, GetProductOnAnUnloadedReferenceFailsSilently) {
  CATBaseUnknown_var product = Sentinel();
  const VORLIX_ERROR result = VLXGetProduct(H(motor_), product, false, true, false);
  // The qualified name is needed: the using declaration above hides this function behind the
  // shorter one of the structure namespace, which is called here without a unit or a severity.
  vlx::test::ExpectCheckFailure(result, {"VLXCAAInputDocumentNotLoaded", "Motor"}, "VLXGetProduct", kStructureUnit,
                                CVlxError::VlxSeverityWarning);
  ASSERT_FALSE(result.IsNull());
  EXPECT_TRUE(result->IsSilent());
  EXPECT_TRUE(product.IsNull());
  // Without the flag the instance itself is the answer.
  EXPECT_THAT(Describe(VLXGetProduct(H(motor_), product, false, false, false)), ElementsAre());
  EXPECT_EQ(product, H(motor_));
}

TEST_F(StructureProductTest, GetProductPassesItsCalleesFailuresOn) {
  // A product document without roots: the root's failure is passed on as it is.
  host::Document* empty = session_.NewDocument("CATProduct", "/data/Empty.CATProduct");
  CATBaseUnknown_var product = Sentinel();
  // The feature's document is found, but it has no root to give. The expected function is
  // VLXGetDocRoot2, so a record added or replaced by VLXGetProduct would fail the check.
  vlx::test::ExpectCheckFailure(VLXGetProduct(H(empty->NewFeature("Orphan.1")), product, false, false, false),
                                {"VLXEmptyList"}, "VLXGetDocRoot2", kStructureUnit);
  EXPECT_TRUE(product.IsNull());
  // A part number that cannot be converted.
  FreshRow();
  motor_->SetPartNumber(CATUnicodeString(kNoUtf8));
  // The unloaded reference would give the not-loaded record, but that record names the part
  // number. As the number cannot be converted, the conversion's failure is returned in its place.
  const VORLIX_ERROR result = VLXGetProduct(H(motor_), product, false, true, false);
  EXPECT_EQ(Describe(result).at(0), "VLXStringConversionFailed");
  EXPECT_TRUE(product.IsNull());
}

// ---- VLXGetListSubProduct ---------------------------------------------------------------------

TEST_F(StructureProductTest, GetListSubProductHandsTheHostsListToTheCaller) {
  host::RecordArguments("CATIProduct::GetChildren");
  CATListValCATBaseUnknown_var* list = nullptr;
  // The input is a feature, so the children are those of root_, found through the feature's
  // document, and not of the feature.
  EXPECT_THAT(Describe(VLXGetListSubProduct(H(cellFeature_), list)), ElementsAre());
  ASSERT_NE(list, nullptr);
  // Takes the list over only after the null check above. The function leaves the deletion to its
  // caller, and the early checks below could otherwise return with the list still alive.
  const std::unique_ptr<CATListValCATBaseUnknown_var> owned(list);  // ours to delete
  ASSERT_EQ(list->Size(), 3);
  // The host's list counts from 1, so the last of the three children is at 3.
  EXPECT_EQ((*list)[1], H(arm_));
  EXPECT_EQ((*list)[2], H(bracket_));
  EXPECT_EQ((*list)[3], H(motor_));
  // One live list is the caller's own, so the function made no copy that it left behind.
  EXPECT_EQ(CATListValCATBaseUnknown_var::LiveCount(), 1);
  EXPECT_THAT(host::RecordedArguments("CATIProduct::GetChildren"), ElementsAre(ElementsAre("CATIProduct")));
}

TEST_F(StructureProductTest, GetListSubProductPassesANullListOn) {
  host::PlanFault("CATIProduct::GetChildren", {host::Fault::Null});
  // An address that must not be read or deleted. The function may only overwrite the pointer it is
  // given, so callers need not set it first.
  auto* list = reinterpret_cast<CATListValCATBaseUnknown_var*>(0x1);  // overwritten
  // A null list is passed on as a success, so a caller has to test the pointer before using it,
  // even when the result reports no failure.
  EXPECT_THAT(Describe(VLXGetListSubProduct(H(root_), list)), ElementsAre());
  EXPECT_EQ(list, nullptr);
}

TEST_F(StructureProductTest, GetListSubProductFailures) {
  struct Row {
    const char* what;
    std::function<CATBaseUnknown_var()> input;  // plans the row's fault, if any
    std::vector<std::string> expected;
    const char* function;  // whose check makes the record
  };
  // The second row shows that the function asks VLXGetProduct without accepting parts: a feature
  // of a part document fails there, although the part document has a root.
  const Row rows[] = {
      {"empty input", [] { return NULL_var; }, {"VLXNULLPointer", "ispBaseUnknownContext"}, "VLXGetProduct"},
      {"nothing resolved (no flag set)",
       [&] { return H(partFeature_); },
       {"VLXNULLPointer", "spProduct"},
       "VLXGetProduct"},
      {"the resolved product answers no CATIProduct",
       [&] {
         // The 2 picks the second query for CATIProduct. The first is made inside VLXGetProduct
         // and has to succeed, the second is the function's own on the product it got back. A
         // further query before that one would shift the count.
         host::PlanFault("QueryInterface(CATIProduct)", {host::Fault::Null, 2});
         return H(root_);
       },
       {"VLXQueryInterfaceFailed", "spBaseUnknownOnProductActive", "CATIProduct"},
       "VLXGetListSubProduct"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshRow();
    auto* list = reinterpret_cast<CATListValCATBaseUnknown_var*>(0x1);
    const CATBaseUnknown_var input = row.input();
    vlx::test::ExpectCheckFailure(VLXGetListSubProduct(input, list), row.expected, row.function, kStructureUnit);
    EXPECT_EQ(list, nullptr);
    // No list may be left over, since a caller that receives null has nothing to delete.
    EXPECT_EQ(CATListValCATBaseUnknown_var::LiveCount(), 0);
  }
}

// ---- VLXGetFatherProduct, VLXGetChildrenProduct -------------------------------------------------

TEST_F(StructureProductTest, GetFatherProductGivesTheFatherOrNothingForARoot) {
  CATBaseUnknown_var father = Sentinel();
  EXPECT_THAT(Describe(VLXGetFatherProduct(H(bracket_), father)), ElementsAre());
  EXPECT_EQ(father, H(root_));
  // Spoilt again, because the root's answer is an empty handle: a success that wrote nothing would
  // otherwise look the same only if the variable were already empty.
  father = Sentinel();
  EXPECT_THAT(Describe(VLXGetFatherProduct(H(root_), father)), ElementsAre());
  EXPECT_TRUE(father.IsNull());
}

TEST_F(StructureProductTest, GetChildrenProductCopiesTheListInOrderAndDeletesIt) {
  struct Row {
    const char* what;
    host::Product* product;
    const char* fault;  // planned to give null, if any
    std::vector<CATBaseUnknown_var> expected;
    long listsDeleted;
  };
  // A leaf still gets a list from the host, an empty one, and it must be deleted like a full one.
  // When the host gives null there is nothing to delete, yet the result is the same empty vector
  // and a success.
  const Row rows[] = {
      {"an assembly", root_, nullptr, {H(arm_), H(bracket_), H(motor_)}, 1},
      {"a leaf", bracket_, nullptr, {}, 1},
      {"no list", root_, "CATIProduct::GetChildren", {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshRow();
    if (row.fault) host::PlanFault(row.fault, {host::Fault::Null});
    // The counter runs on through the rows, so each row compares the difference and not the total.
    const long deleted = CATListValCATBaseUnknown_var::DeletedCount();
    // Two old entries, so that appending the children instead of replacing the content would show:
    // the assembly would give five entries instead of three.
    std::vector<CATBaseUnknown_var> children{Sentinel(), Sentinel()};
    EXPECT_THAT(Describe(VLXGetChildrenProduct(H(row.product), children)), ElementsAre());
    EXPECT_EQ(children, row.expected);
    EXPECT_EQ(CATListValCATBaseUnknown_var::DeletedCount() - deleted, row.listsDeleted);
    EXPECT_EQ(CATListValCATBaseUnknown_var::LiveCount(), 0);
  }
}

TEST_F(StructureProductTest, FatherAndChildrenFailures) {
  struct Row {
    const char* function;
    CATBaseUnknown_var input;
    std::vector<std::string> expected;
  };
  // The two functions name their argument differently, and both texts are held. cellFeature_ fails
  // in both because neither goes through the owning document as VLXGetListSubProduct does.
  const Row rows[] = {
      {"VLXGetFatherProduct", NULL_var, {"VLXNULLPointer", "ispBaseUnknownOnProduct"}},
      {"VLXGetFatherProduct", H(cellFeature_), {"VLXQueryInterfaceFailed", "ispBaseUnknownOnProduct", "CATIProduct"}},
      {"VLXGetChildrenProduct", NULL_var, {"VLXNULLPointer", "ispLinkableObjectOnProduct"}},
      {"VLXGetChildrenProduct",
       H(cellFeature_),
       {"VLXQueryInterfaceFailed", "ispLinkableObjectOnProduct", "CATIProduct"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.function);
    FreshRow();
    // The outputs have different types, so the call is chosen by name. The conversion to
    // std::string makes this a comparison of text and not of two addresses.
    if (std::string(row.function) == "VLXGetFatherProduct") {
      CATBaseUnknown_var father = Sentinel();
      ExpectCheckFailure(VLXGetFatherProduct(row.input, father), row.expected, row.function);
      EXPECT_TRUE(father.IsNull());
    } else {
      std::vector<CATBaseUnknown_var> children{Sentinel()};
      ExpectCheckFailure(VLXGetChildrenProduct(row.input, children), row.expected, row.function);
      EXPECT_TRUE(children.empty());
    }
  }
}

// ---- VLXProductIsComponent --------------------------------------------------------------------

TEST_F(StructureProductTest, ProductIsComponentComparesTheFilesOfTheReferences) {
  struct Row {
    const char* what;
    host::Product* product;
    bool expected;
  };
  // For arm_ both the reference and the father's reference lie in /data/RobotCell.CATProduct, so
  // the files match. For bracket_ it is /data/Bracket.CATPart against /data/RobotCell.CATProduct.
  // The root has no father to compare with and answers false without a failure.
  const Row rows[] = {
      {"a component defined in its father's file", arm_, true},
      {"an instance of another file's root", bracket_, false},
      {"a root (no father)", root_, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Starts from the opposite of the expected answer, so a success that did not write the output
    // fails the row.
    bool component = !row.expected;
    EXPECT_THAT(Describe(VLXProductIsComponent(H(row.product), component)), ElementsAre());
    EXPECT_EQ(component, row.expected);
  }
}

TEST_F(StructureProductTest, ProductIsComponentFailures) {
  // An instance under an instance whose own reference is not loaded.
  host::Product* shaft = motor_->AddInstance("Shaft.1", armRef_);
  struct Row {
    const char* what;
    std::function<CATBaseUnknown_var()> input;  // plans the row's fault, if any
    std::vector<std::string> expected;
    const char* function;  // null: VLXProductIsComponent's own check
  };
  // Both references are needed for the comparison, and each has its own text. motor_ fails on its
  // own null reference; shaft has the loaded armRef_, so it gets past that check and fails on
  // motor_, its father.
  const Row rows[] = {
      {"empty input", [] { return NULL_var; }, {"VLXNULLPointer", "ispBaseUnknownOnProduct"}, nullptr},
      {"no product",
       [&] { return H(cellFeature_); },
       {"VLXQueryInterfaceFailed", "ispBaseUnknownOnProduct", "CATIProduct"},
       nullptr},
      {"the reference is not loaded", [&] { return H(motor_); }, {"VLXNULLPointer", "spProductReference"}, nullptr},
      {"the father's reference is not loaded",
       [&] { return H(shaft); },
       {"VLXNULLPointer", "spProductReferenceOnFather"},
       nullptr},
      {"the reference is not linkable",
       [&] {
         // The 1 picks the first query for this interface, which goes to the product's own
         // reference, as the record's spProductReference shows.
         host::PlanFault("QueryInterface(CATILinkableObject)", {host::Fault::Null, 1});
         return H(arm_);
       },
       {"VLXQueryInterfaceFailed", "spProductReference", "CATILinkableObject"},
       nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshRow();
    bool component = true;
    const CATBaseUnknown_var input = row.input();
    ExpectCheckFailure(VLXProductIsComponent(input, component), row.expected, "VLXProductIsComponent");
    EXPECT_FALSE(component);
  }
  // The storage path's failure, for the reference and then for the father's reference.
  for (int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    FreshRow();
    host::PlanFault("VLXGetDocumentStorageFilePath", {host::Fault::Fail, nth});
    bool component = true;
    // arm_ passes the checks before the paths are read, so both reads are reached. With nth 1 the
    // reference's path fails, with nth 2 the first read succeeds and the father's fails; the
    // failure is handed on unchanged either way.
    const VORLIX_ERROR result = VLXProductIsComponent(H(arm_), component);
    EXPECT_THAT(Describe(result), ElementsAre("VLXRuntimeFaultInjected", "VLXGetDocumentStorageFilePath"));
    EXPECT_FALSE(component);
  }
}

// ---- VLXProductIsReference, VLXProductGetReferenceProduct ---------------------------------------

TEST_F(StructureProductTest, ProductIsReferenceReadsTheHostsTest) {
  bool reference = false;
  EXPECT_THAT(Describe(VLXProductIsReference(H(root_), reference)), ElementsAre());
  EXPECT_TRUE(reference);
  EXPECT_THAT(Describe(VLXProductIsReference(H(bracket_), reference)), ElementsAre());
  EXPECT_FALSE(reference);
  // A failure code of the test is the answer "no", not a failure.
  host::PlanFault("CATIProduct::IsReference", {host::Fault::Fail});
  // Set back to true, so that the false below must come from this call and not from the one for
  // bracket_.
  reference = true;
  EXPECT_THAT(Describe(VLXProductIsReference(H(root_), reference)), ElementsAre());
  EXPECT_FALSE(reference);
}

TEST_F(StructureProductTest, ProductGetReferenceProductGivesTheReferenceOrNothing) {
  CATBaseUnknown_var reference = Sentinel();
  EXPECT_THAT(Describe(VLXProductGetReferenceProduct(H(bracket_), reference)), ElementsAre());
  EXPECT_EQ(reference, H(partRoot_));
  reference = Sentinel();
  // The missing reference is an empty answer here, while VLXGetProduct with its resolve flag
  // reports the same instance as a failure.
  EXPECT_THAT(Describe(VLXProductGetReferenceProduct(H(motor_), reference)), ElementsAre());
  EXPECT_TRUE(reference.IsNull());
}

// ---- VLXProductGetInstanceName, VLXProductPartNumber ----------------------------------------------

TEST_F(StructureProductTest, InstanceNameAndPartNumber) {
  CVlxString name = u"spoilt";
  EXPECT_THAT(Describe(VLXProductGetInstanceName(H(bracket_), name)), ElementsAre());
  EXPECT_EQ(name, u"Bracket.1");
  CVlxString partNumber = u"spoilt";
  EXPECT_THAT(Describe(VLXProductPartNumber(H(bracket_), partNumber)), ElementsAre());
  EXPECT_EQ(partNumber, u"Bracket");
  // An unloaded instance keeps the part number written beside it.
  EXPECT_THAT(Describe(VLXProductPartNumber(H(motor_), partNumber)), ElementsAre());
  EXPECT_EQ(partNumber, u"Motor");
  // A refused instance name is an empty answer.
  host::PlanFault("CATIProduct::GetPrdInstanceName", {host::Fault::Fail});
  name = u"spoilt";
  EXPECT_THAT(Describe(VLXProductGetInstanceName(H(bracket_), name)), ElementsAre());
  // A name that the host refuses is a success with an empty string. A name that the host gives but
  // that cannot be converted is a failure, as the next test shows.
  EXPECT_EQ(name, CVlxString());
}

TEST_F(StructureProductTest, IdentityFailures) {
  // Stored on the object and not planned as a fault, so the bad names stay in force for the whole
  // loop. The null and feature inputs do not touch them.
  bracket_->SetInstanceName(CATUnicodeString(kNoUtf8));
  bracket_->SetPartNumber(CATUnicodeString(kNoUtf8));
  struct Row {
    const char* function;
    // Hides the different output types behind one signature; each lambda spoils its output, calls
    // the function and checks the reset, so that the loop compares only records.
    std::function<VORLIX_ERROR(const CATBaseUnknown_var&)> call;  // checks the output's reset value
  };
  const Row rows[] = {
      {"VLXProductIsReference",
       [](const CATBaseUnknown_var& in) {
         bool out = true;
         VORLIX_ERROR result = VLXProductIsReference(in, out);
         EXPECT_FALSE(out);
         return result;
       }},
      {"VLXProductGetReferenceProduct",
       [&](const CATBaseUnknown_var& in) {
         CATBaseUnknown_var out = Sentinel();
         VORLIX_ERROR result = VLXProductGetReferenceProduct(in, out);
         EXPECT_TRUE(out.IsNull());
         return result;
       }},
      {"VLXProductGetInstanceName",
       [](const CATBaseUnknown_var& in) {
         CVlxString out = u"spoilt";
         VORLIX_ERROR result = VLXProductGetInstanceName(in, out);
         EXPECT_EQ(out, CVlxString());
         return result;
       }},
      {"VLXProductPartNumber",
       [](const CATBaseUnknown_var& in) {
         CVlxString out = u"spoilt";
         VORLIX_ERROR result = VLXProductPartNumber(in, out);
         EXPECT_EQ(out, CVlxString());
         return result;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.function);
    // A std::string, so that the comparisons below look at the text and not at the addresses of
    // the literals.
    const std::string function = row.function;
    FreshRow();
    ExpectCheckFailure(row.call(NULL_var), {"VLXNULLPointer", "ispBaseUnknownOnProduct"}, function);
    FreshRow();
    // The reference test names its input otherwise when the interface is missing.
    const char* asked = function == "VLXProductIsReference" ? "ispLinkableObjectOnProduct" : "ispBaseUnknownOnProduct";
    ExpectCheckFailure(row.call(H(cellFeature_)), {"VLXQueryInterfaceFailed", asked, "CATIProduct"}, function);
    // Only these two functions convert a string from the host, so only they can fail on the bad
    // names set above.
    if (function == "VLXProductGetInstanceName" || function == "VLXProductPartNumber") {
      // A name that cannot be converted: the conversion's record.
      FreshRow();
      // Only the key is compared, since the conversion's further parameters are no concern of the
      // product functions.
      EXPECT_EQ(Describe(row.call(H(bracket_))).at(0), "VLXStringConversionFailed");
    }
  }
}

}  // namespace
}  // namespace vlx::test
