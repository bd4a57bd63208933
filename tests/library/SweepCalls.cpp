#include "SweepCalls.h"

#include "HostControl.h"
#include "VLXCommonDocumentAccess.h"
#include "VLXCommonDocumentStructure.h"

namespace vlx::test {

const std::vector<Call> kCalls = {
    {"VLXDocumentIsReadOnly",
     [](const CATBaseUnknown_var& in) {
       bool readOnly = false;
       return VLXDocumentIsReadOnly(in, readOnly);
     }},
    {"VLXGetDocument, required",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var document;
       return VLXGetDocument(in, document, true);
     }},
    {"VLXGetDocument, not required",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var document;
       return VLXGetDocument(in, document, false);
     }},
    {"VLXIsInDoc",
     [](const CATBaseUnknown_var& in) {
       bool inDoc = false;
       return VLXIsInDoc(in, inDoc);
     }},
    {"VLXGetDocumentDirty",
     [](const CATBaseUnknown_var& in) {
       bool dirty = false;
       return VLXGetDocumentDirty(in, dirty);
     }},
    {"VLXSetDocumentDirty, modified", [](const CATBaseUnknown_var& in) { return VLXSetDocumentDirty(in, true); }},
    {"VLXSetDocumentDirty, unmodified", [](const CATBaseUnknown_var& in) { return VLXSetDocumentDirty(in, false); }},
    {"VLXGetDocumentDisplayName",
     [](const CATBaseUnknown_var& in) {
       CVlxString name;
       return VLXGetDocumentDisplayName(in, name);
     }},
    {"VLXGetDocumentStorageName",
     [](const CATBaseUnknown_var& in) {
       CVlxString name;
       return VLXGetDocumentStorageName(in, name);
     }},
    {"VLXGetDocRoot2, any class",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var root;
       return VLXGetDocRoot2(in, root, CVlxString());
     }},
    {"VLXGetDocRoot2, a product",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var root;
       return VLXGetDocRoot2(in, root, u"CATProduct");
     }},
    {"VLXGetPart",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var part;
       return VLXGetPart(in, part);
     }},
    {"VLXGetDocumentRoot",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var root;
       return VLXGetDocumentRoot(in, root);
     }},
    {"VLXDocumentIsOfType",
     [](const CATBaseUnknown_var& in) {
       bool ofType = false;
       return VLXDocumentIsOfType(in, u"CATPart", ofType);
     }},
    {"VLXDocumentIsAProduct",
     [](const CATBaseUnknown_var& in) {
       bool product = false;
       return VLXDocumentIsAProduct(in, product);
     }},
    {"VLXIsAProduct",
     [](const CATBaseUnknown_var& in) {
       bool product = false;
       return VLXIsAProduct(in, product);
     }},
};

Inputs NewInputs() {
  host::Session& session = host::CurrentSession();
  host::Document* product = session.NewProductDocument("RobotCell", "/data/RobotCell.CATProduct");
  host::Document* part = session.NewDocument("CATPart", "/data/Bracket.CATPart");
  part->AddRootProduct("Bracket");
  host::Part* partObject = part->MakePartContainer();
  return {
      {"product document", product->Self()},
      {"root product", product->Roots().at(0)},
      {"feature", product->NewFeature("Constraint.1")->Self()},
      {"part document", part->Self()},
      {"part container", part->RootContainer().Self()},
      {"part", partObject->Self()},
      {"unlinked object", host::NewUnlinkedObject().Handle()},
      {"plain object", host::NewPlainObject().Handle()},
      {"empty handle", NULL_var},
  };
}

}  // namespace vlx::test
