// The owning document of an object and that document's state and names.
#include <gmock/gmock.h>

#include <functional>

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

// Runs the functions that lead from an object to its document, and from there to the document's
// dirty state and names, against a host whose faults and call counts the tests control. A test
// makes an input, often the handle from Pad(), calls the function and checks the result, the
// output variable and, after a failure, the record left behind. In the loops over failures
// FreshRow() comes before the call, so that one row's record is not counted in the next.
class StructureDocumentTest : public LibraryTest {
 protected:
  CATBaseUnknown_var Pad() const { return CATBaseUnknown_var(pad_->Self()); }

  // Must stand before pad_: members are initialised in the order of their declaration, and pad_ is
  // made from doc_. The letter outside ASCII in the path lets the name tests see that the
  // conversion to a UTF-16 string keeps it.
  host::Document* doc_ = host::CurrentSession().NewDocument("CATPart", "/data/Bräcket.CATPart");
  host::Feature* pad_ = doc_->NewFeature("Pad.1");
};

TEST_F(StructureDocumentTest, GetDocumentGivesAHandleThatOutlivesTheFeature) {
  const long liveBefore = host::LiveObjects();
  CATBaseUnknown_var spDocument;
  {
    // A feature held by this test alone, so that it can go while its document stays.
    host::Ref<host::Feature> loose = host::Make<host::Feature>(doc_, "Loose.1");
    // Read only once the feature exists, so that whatever the feature adds to the document's count
    // is already in the baseline and the one reference more, checked below, is the output handle's
    // alone.
    const ULONG documentRefs = host::RefCount(doc_->Self());
    EXPECT_TRUE(VLXGetDocument(loose.Handle(), spDocument, true).IsNull());
    EXPECT_EQ(spDocument, doc_->Self());
    EXPECT_EQ(host::RefCount(doc_->Self()), documentRefs + 1) << "the handle holds a reference of its own";
  }
  // Equal although spDocument is still held: the handle refers to a document that was counted
  // before, so only the feature came and went.
  EXPECT_EQ(host::LiveObjects(), liveBefore) << "the feature is gone";

  // Ends the session's hold on the document. From here doc_ is good only as long as spDocument
  // lives, which is why the name is read through the handle.
  host::CurrentSession().Remove(doc_);
  ASSERT_EQ(host::RefCount(spDocument.get()), 1u) << "the handle alone keeps the document";
  CVlxString name;
  EXPECT_TRUE(VLXGetDocumentStorageName(spDocument, name).IsNull());
  EXPECT_EQ(name, u"/data/Bräcket.CATPart");
}

TEST_F(StructureDocumentTest, GetDocumentFailuresEmptyTheOutput) {
  struct Row {
    const char* what;
    // A function and not a ready handle, because a planned fault has to be set after FreshRow()
    // and just before the call that is to meet it.
    std::function<CATBaseUnknown_var()> input;  // plans the row's fault, if any
    bool required;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"empty input, document required", [] { return NULL_var; }, true, {"VLXNULLPointer", "ispBaseUnknownOnFeature"}},
      {"empty input, document not required",
       [] { return NULL_var; },
       false,
       {"VLXNULLPointer", "ispBaseUnknownOnFeature"}},
      {"no CATILinkableObject",
       [&] { return plain_.Handle(); },
       false,
       {"VLXQueryInterfaceFailed", "ispBaseUnknownOnFeature", "CATILinkableObject"}},
      {"no document, document required", [&] { return unlinked_.Handle(); }, true, {"VLXCAARetrieveDocument"}},
      {"the handle on the document comes out empty",
       [&] {
         // The fault names the document as its object because Pad(), on the next line, goes
         // through the same constructor. A fault that struck there would empty the input, and the
         // record would be the null pointer one for ispBaseUnknownOnFeature instead of the failed
         // handle on pDocument.
         host::PlanFault("CATBaseUnknown_var(CATBaseUnknown*)", {host::Fault::Null, 0, doc_->Self()});
         return Pad();
       },
       true,
       {"VLXQueryInterfaceFailed", "pDocument", "CATBaseUnknown_var"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshRow();
    CATBaseUnknown_var spDocument = Pad();  // a stale value that the reset must clear
    const CATBaseUnknown_var input = row.input();
    const VORLIX_ERROR result = VLXGetDocument(input, spDocument, row.required);
    ExpectCheckFailure(result, row.expected, "VLXGetDocument");
    EXPECT_TRUE(spDocument.IsNull());
  }
}

TEST_F(StructureDocumentTest, GetDocumentOfAnObjectWithoutDocumentIsAnEmptyAnswerWhenNotRequired) {
  CATBaseUnknown_var spDocument = Pad();
  // The same object with the flag true gives VLXCAARetrieveDocument in the table above. With false
  // the result is a success, so a caller has to test the handle as well as the result.
  EXPECT_TRUE(VLXGetDocument(unlinked_.Handle(), spDocument, false).IsNull());
  EXPECT_TRUE(spDocument.IsNull());
}

TEST_F(StructureDocumentTest, IsInDocAnswersWhetherTheObjectHasADocument) {
  bool inDoc = false;
  EXPECT_TRUE(VLXIsInDoc(Pad(), inDoc).IsNull());
  EXPECT_TRUE(inDoc);
  EXPECT_TRUE(VLXIsInDoc(unlinked_.Handle(), inDoc).IsNull());
  EXPECT_FALSE(inDoc);
}

TEST_F(StructureDocumentTest, IsInDocPassesOnTheVeryRecordOfGetDocument) {
  const std::function<CATBaseUnknown_var()> inputs[] = {
      [] { return NULL_var; },
      [&] { return plain_.Handle(); },
      [&] {
        host::PlanFault("CATBaseUnknown_var(CATBaseUnknown*)", {host::Fault::Null, 0, doc_->Self()});
        return Pad();
      },
  };
  for (const auto& makeInput : inputs) {
    FreshRow();
    const CATBaseUnknown_var input = makeInput();
    CATBaseUnknown_var spDocument;
    const VORLIX_ERROR direct = VLXGetDocument(input, spDocument, false);
    // Removes the record of the direct call, which would otherwise stand beside the second one and
    // fail ExpectOnlyRecord. The planned fault must survive this, since the second call has to
    // fail in the same way; direct keeps its own record for the comparison.
    runtime::KernelClear();
    bool inDoc = true;
    const VORLIX_ERROR passed = VLXIsInDoc(input, inDoc);
    EXPECT_FALSE(inDoc);
    ASSERT_FALSE(direct.IsNull());
    ASSERT_FALSE(passed.IsNull());
    // Same key, parameters, file and line as VLXGetDocument's own, and no record added.
    EXPECT_EQ(Describe(passed), Describe(direct));
    EXPECT_EQ(passed->File(), direct->File());
    EXPECT_EQ(passed->Line(), direct->Line());
    ExpectOnlyRecord(passed);
  }
}

// The four state functions reach the document through the same three checks with the
// same texts; each leaves its output as its contract says after a failure.
TEST_F(StructureDocumentTest, StateFunctionsShareTheirFailures) {
  struct Function {
    const char* name;
    // Gives functions with different outputs one signature. Each lambda starts its output from a
    // telling value and checks it itself, so the loop below needs to know only the result.
    std::function<VORLIX_ERROR(const CATBaseUnknown_var&)> callAndCheckOutput;
  };
  const Function functions[] = {
      {"VLXGetDocumentDirty",
       [](const CATBaseUnknown_var& in) {
         // Starts from true because a reset to false would then show. The two name functions
         // differ: they empty their output before they fail.
         bool dirty = true;
         VORLIX_ERROR result = VLXGetDocumentDirty(in, dirty);
         EXPECT_TRUE(dirty) << "the caller's value is kept";
         return result;
       }},
      {"VLXSetDocumentDirty",
       [](const CATBaseUnknown_var& in) {
         VORLIX_ERROR result = VLXSetDocumentDirty(in, true);
         EXPECT_EQ(host::CallCount("CATDocument::SetDirty"), 0);
         return result;
       }},
      {"VLXGetDocumentDisplayName",
       [](const CATBaseUnknown_var& in) {
         CVlxString name = u"stale";
         VORLIX_ERROR result = VLXGetDocumentDisplayName(in, name);
         EXPECT_EQ(name.GetLength(), 0);
         return result;
       }},
      {"VLXGetDocumentStorageName",
       [](const CATBaseUnknown_var& in) {
         CVlxString name = u"stale";
         VORLIX_ERROR result = VLXGetDocumentStorageName(in, name);
         EXPECT_EQ(name.GetLength(), 0);
         return result;
       }},
  };
  struct Row {
    const char* what;
    CATBaseUnknown_var input;
    std::vector<std::string> expected;
  };
  // The first two rows name the same argument differently, and the test holds both texts as they
  // are. An object without a document is a failure here, while VLXGetDocument can be told to
  // accept it.
  const Row rows[] = {
      {"empty input", NULL_var, {"VLXNULLPointer", "ispBaseUnknownOnDocument"}},
      {"no CATILinkableObject",
       plain_.Handle(),
       {"VLXQueryInterfaceFailed", "ispBaseUnknownOnFeature", "CATILinkableObject"}},
      {"no document", unlinked_.Handle(), {"VLXNULLPointer", "pDocument"}},
  };
  for (const Function& function : functions) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(function.name) + ": " + row.what);
      FreshRow();
      const VORLIX_ERROR result = function.callAndCheckOutput(row.input);
      ExpectCheckFailure(result, row.expected, function.name);
    }
  }
}

TEST_F(StructureDocumentTest, SetDocumentDirtyWritesOnlyAChangedState) {
  host::RecordArguments("CATDocument::SetDirty");
  bool dirty = true;
  // Already clean: the state is asked, nothing is written.
  EXPECT_TRUE(VLXSetDocumentDirty(Pad(), false).IsNull());
  // Counted before VLXGetDocumentDirty is called, so that the one question put to the host is the
  // setter's own.
  EXPECT_EQ(host::CallCount("CATDocument::IsDirty"), 1);
  EXPECT_EQ(host::CallCount("CATDocument::SetDirty"), 0);
  EXPECT_TRUE(VLXGetDocumentDirty(Pad(), dirty).IsNull());
  EXPECT_FALSE(dirty);

  // Clean to dirty: written once, with 1.
  EXPECT_TRUE(VLXSetDocumentDirty(Pad(), true).IsNull());
  EXPECT_EQ(host::CallCount("CATDocument::SetDirty"), 1);
  EXPECT_TRUE(VLXGetDocumentDirty(Pad(), dirty).IsNull());
  EXPECT_TRUE(dirty);

  // Already dirty: nothing more is written.
  EXPECT_TRUE(VLXSetDocumentDirty(Pad(), true).IsNull());
  EXPECT_EQ(host::CallCount("CATDocument::SetDirty"), 1);

  // Back to clean, with 0.
  EXPECT_TRUE(VLXSetDocumentDirty(Pad(), false).IsNull());
  EXPECT_EQ(host::CallCount("CATDocument::SetDirty"), 2);
  // Four calls of the setter, two writes: false on clean and true on dirty wrote nothing, so only
  // the two changes are listed, in their order.
  EXPECT_THAT(host::RecordedArguments("CATDocument::SetDirty"), ElementsAre(ElementsAre("1"), ElementsAre("0")));
  EXPECT_TRUE(VLXGetDocumentDirty(Pad(), dirty).IsNull());
  EXPECT_FALSE(dirty);
}

TEST_F(StructureDocumentTest, DisplayNameAndStorageNameAreTheSameStorageName) {
  // Both a feature and the document itself are accepted as the starting object, and they lead to
  // the same name.
  for (const CATBaseUnknown_var& object : {Pad(), CATBaseUnknown_var(doc_->Self())}) {
    CVlxString displayName;
    CVlxString storageName;
    EXPECT_TRUE(VLXGetDocumentDisplayName(object, displayName).IsNull());
    EXPECT_TRUE(VLXGetDocumentStorageName(object, storageName).IsNull());
    EXPECT_EQ(displayName, u"/data/Bräcket.CATPart");
    EXPECT_EQ(storageName, displayName);
  }
}

TEST_F(StructureDocumentTest, NameConversionFailureIsPassedOnUnchanged) {
  doc_->SetStorageName(CATUnicodeString(std::string("/data/\xff.CATPart")));  // no valid UTF-8
  using NameFunction = VORLIX_ERROR (*)(const CATBaseUnknown_var&, CVlxString&);
  for (NameFunction function : {&VLXGetDocumentDisplayName, &VLXGetDocumentStorageName}) {
    FreshRow();
    CVlxString name = u"stale";
    const VORLIX_ERROR result = function(Pad(), name);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(Describe(result).at(0), "VLXStringConversionFailed");
    // A record made in another unit shows that the name functions hand the conversion's failure on
    // and do not wrap it in one of their own.
    EXPECT_NE(result->File(), kStructureUnit) << "the conversion's own record";
    ExpectOnlyRecord(result);
    EXPECT_EQ(name.GetLength(), 0) << "the conversion left the reset output as it was";
  }
}

}  // namespace
}  // namespace vlx::test
