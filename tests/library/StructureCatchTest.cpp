// Raises inside the structure unit's functions end in the frame's record: a host error
// converted with the unit's path, anything else "VLXCatchUnknownError" with the name of
// the function whose frame caught it.
#include <gmock/gmock.h>

#include <functional>

#include "LeakCheckedTest.h"
#include "RecordMatchers.h"
#include "StructureTestSupport.h"
#include "VLXCommonDocumentStructure.h"

namespace vlx::test {
namespace {

using structure::ExpectCaught;
using structure::FreshRow;

// Sets up one object for each kind of input that the table needs: a feature, a root product, a
// product document and a part document. The members depend on those above them: the handles are
// made from the two documents, and the editor comes last because it takes both. Moving a document
// below its users would hand them a pointer not yet set.
class StructureCatchTest : public LeakCheckedTest {
 protected:
  host::Document* productDoc_ = host::CurrentSession().NewProductDocument("RobotCell", "/data/RobotCell.CATProduct");
  host::Document* partDoc_ = host::CurrentSession().NewPartDocument("Bracket", "/data/Bracket.CATPart");
  // This and the handles below hold references of their own for the length of a test, and being
  // const they can serve only as inputs, so no row can change what a later row starts from.
  const CATBaseUnknown_var feature_{productDoc_->NewFeature("Constraint.1")->Self()};
  const CATBaseUnknown_var product_{productDoc_->Roots().at(0)};
  const CATBaseUnknown_var productDocHandle_{productDoc_->Self()};
  const CATBaseUnknown_var partDocHandle_{partDoc_->Self()};
  // The product document in the editor, its part's document's part active.
  host::Editor* editor_ = host::CurrentSession().SetCurrentEditor(productDoc_, {partDoc_->MakePartContainer()->Self()});
};

// Each row makes one operation raise that its function is known to reach. An operation that is not
// reached would raise nothing and so prove nothing, which is why the input of a row has to fit its
// function: the part functions get the part document, the product functions the root product.
TEST_F(StructureCatchTest, EveryFunctionTurnsARaiseIntoItsFramesRecord) {
  struct Function {
    // Only labels the row in a failure report; the record is compared with catcher. The two differ
    // where a called function catches the raise first, as for VLXIsInDoc and for the second row of
    // VLXGetDocumentRoot.
    const char* name;
    const char* operation;  // an operation that the function calls, made to raise
    const char* catcher;    // the function whose frame catches the raise
    std::function<VORLIX_ERROR()> call;
  };
  // These three take the outputs of all the rows. Their values are never examined, since only the
  // returned record counts, so it does not matter what an earlier row left in them.
  bool flag = false;
  CVlxString text;
  CATBaseUnknown_var handle;
  const Function functions[] = {
      {"VLXGetDocument", "CATILinkableObject::GetDocument", "VLXGetDocument",
       [&] { return VLXGetDocument(feature_, handle, true); }},
      // VLXIsInDoc calls no host operation of its own: the raise is caught by the frame
      // of VLXGetDocument, whose record is passed on.
      {"VLXIsInDoc", "CATILinkableObject::GetDocument", "VLXGetDocument", [&] { return VLXIsInDoc(feature_, flag); }},
      {"VLXGetDocumentDirty", "CATDocument::IsDirty", "VLXGetDocumentDirty",
       [&] { return VLXGetDocumentDirty(feature_, flag); }},
      {"VLXSetDocumentDirty", "CATDocument::IsDirty", "VLXSetDocumentDirty",
       [&] { return VLXSetDocumentDirty(feature_, true); }},
      {"VLXGetDocumentDisplayName", "CATDocument::StorageName", "VLXGetDocumentDisplayName",
       [&] { return VLXGetDocumentDisplayName(feature_, text); }},
      {"VLXGetDocumentStorageName", "CATDocument::StorageName", "VLXGetDocumentStorageName",
       [&] { return VLXGetDocumentStorageName(feature_, text); }},
      {"VLXGetDocRoot2", "CATIDocRoots::GiveDocRoots", "VLXGetDocRoot2",
       [&] { return VLXGetDocRoot2(productDocHandle_, handle, CVlxString()); }},
      {"VLXGetPart", "CATIPrtContainer::GetPart", "VLXGetPart", [&] { return VLXGetPart(partDocHandle_, handle); }},
      {"VLXGetDocumentRoot", "CATBaseUnknown::GetImpl", "VLXGetDocumentRoot",
       [&] { return VLXGetDocumentRoot(partDocHandle_, handle); }},
      {"VLXGetDocumentRoot through VLXGetPart", "CATIPrtContainer::GetPart", "VLXGetPart",
       [&] { return VLXGetDocumentRoot(partDocHandle_, handle); }},
      {"VLXDocumentIsOfType", "CATILinkableObject::GetDocument", "VLXDocumentIsOfType",
       [&] { return VLXDocumentIsOfType(feature_, u"CATProduct", flag); }},
      {"VLXDocumentIsAProduct", "CATILinkableObject::GetDocument", "VLXDocumentIsAProduct",
       [&] { return VLXDocumentIsAProduct(feature_, flag); }},
      {"VLXIsAProduct", "QueryInterface(CATIProduct)", "VLXIsAProduct", [&] { return VLXIsAProduct(product_, flag); }},
      {"VLXGetTopLevelDocFromCurrentEditor", "CATFrmEditor::GetDocument", "VLXGetTopLevelDocFromCurrentEditor",
       [&] { return VLXGetTopLevelDocFromCurrentEditor(handle); }},
      {"VLXGetActiveDocFromCurrentEditor", "CATPathElement::FindElement", "VLXGetActiveDocFromCurrentEditor",
       [&] { return VLXGetActiveDocFromCurrentEditor(handle, true); }},
      {"VLXGetActiveProductFromCurrentEditor", "CATFrmEditor::GetActivePath", "VLXGetActiveProductFromCurrentEditor",
       [&] { return VLXGetActiveProductFromCurrentEditor(handle, true); }},
      {"VLXGetProduct", "CATILinkableObject::GetDocument", "VLXGetProduct",
       [&] { return VLXGetProduct(feature_, handle, true, true, true); }},
      {"VLXGetListSubProduct", "CATIProduct::GetChildren", "VLXGetListSubProduct",
       [&] {
         // Declared inside the call, so the pointer is null again each time the row is run.
         CATListValCATBaseUnknown_var* list = nullptr;
         return VLXGetListSubProduct(product_, list);
       }},
      {"VLXGetFatherProduct", "CATIProduct::GetFatherProduct", "VLXGetFatherProduct",
       [&] { return VLXGetFatherProduct(product_, handle); }},
      {"VLXGetChildrenProduct", "CATIProduct::GetChildren", "VLXGetChildrenProduct",
       [&] {
         // A new vector for each run, so nothing from an earlier run is carried into the next.
         std::vector<CATBaseUnknown_var> children;
         return VLXGetChildrenProduct(product_, children);
       }},
      {"VLXProductIsComponent", "CATIProduct::GetReferenceProduct", "VLXProductIsComponent",
       [&] { return VLXProductIsComponent(product_, flag); }},
      {"VLXProductIsReference", "CATIProduct::IsReference", "VLXProductIsReference",
       [&] { return VLXProductIsReference(product_, flag); }},
      {"VLXProductGetReferenceProduct", "CATIProduct::GetReferenceProduct", "VLXProductGetReferenceProduct",
       [&] { return VLXProductGetReferenceProduct(product_, handle); }},
      {"VLXProductGetInstanceName", "CATIProduct::GetPrdInstanceName", "VLXProductGetInstanceName",
       [&] { return VLXProductGetInstanceName(product_, text); }},
      {"VLXProductPartNumber", "CATIProduct::GetPartNumber", "VLXProductPartNumber",
       [&] { return VLXProductPartNumber(product_, text); }},
  };
  for (const Function& function : functions) {
    SCOPED_TRACE(function.name);
    // Passes the catcher and not the row's name: the frame nearest to the raise makes the record,
    // and the functions further out hand it on unchanged. The unit is the same for all rows
    // because both the called functions and their catchers belong to the structure unit.
    ExpectEveryRaiseCaught(function.operation, function.call, function.catcher, structure::kStructureUnit);
  }
}

}  // namespace
}  // namespace vlx::test
