// The host stand-in's control surface, for tests and tools.
//
// It builds the session's documents and their objects in memory, makes an object
// withhold an interface, plans faults per operation name, and reads call counts,
// recorded arguments and the number of live host objects and references.
//
// Example: a read-only part document whose next modified-state query raises.
//
//     #include "HostControl.h"
//     namespace host = vlx::host;
//
//     host::Document* doc = host::CurrentSession().NewDocument("CATPart", "/data/Bracket.CATPart");
//     doc->SetReadOnly(true);
//     host::Feature* pad = doc->NewFeature("Pad.1");
//     host::PlanFault("CATDocument::IsDirty", {host::Fault::RaiseHostError, 1, doc->Self()});
//     ... call the code under test with CATBaseUnknown_var(pad->Self()) ...
//     long asked = host::CallCount("CATDocument::IsDirty");
//     host::ClearFaults();
//     host::CurrentSession().Clear();           // releases every document
//     assert(host::LiveObjects() == 0);
//
// Operation names are "Class::Method" as the host declares them (for example
// "CATILinkableObject::GetDocument", "CATInit::GetRootContainer"), plus
// "QueryInterface(<interface>)" for each interface cast, "CATBaseUnknown::GetImpl",
// "CATBaseUnknown::IsAKindOf" and "CATBaseUnknown_var(CATBaseUnknown*)" for the
// handle built from a raw pointer (Null makes that handle empty). The runtime's
// operations use the same choke point under their own function names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "HostObjects.h"
#include "HostOperation.h"

namespace vlx::host {

// ---- the session -------------------------------------------------------------------
class Session {
 public:
  // A new, empty document of the class, held by the session.
  Document* NewDocument(std::string className, CATUnicodeString storageName);
  // A product document whose root is a reference product named partNumber.
  Document* NewProductDocument(std::string partNumber, CATUnicodeString storageName);
  // A part document: a root product named partNumber and a part container with its part.
  Document* NewPartDocument(std::string partNumber, CATUnicodeString storageName);
  // Drops the session's reference of the document.
  void Remove(Document* document);
  // Drops every document.
  void Clear();
  const std::vector<Ref<Document>>& Documents() const noexcept { return documents_; }

 private:
  std::vector<Ref<Document>> documents_;
};

Session& CurrentSession();

// An object linked to no document (answers CATILinkableObject, gives no document).
Ref<Feature> NewUnlinkedObject(std::string alias = "Unlinked");
// An object that answers no interface but CATBaseUnknown.
Ref<PlainObject> NewPlainObject(std::string className = "CATPlainObject");
// A host error of class className (a kind of "CATError").
Ref<HostError> NewError(std::string id, std::string message, std::string className = "CATError");

// Makes object withhold the interface iid from now on.
void Withhold(CATBaseUnknown* object, const IID& iid);
// Makes object answer iid through other from now on (delegation): a query of object
// for iid gives other's interface iid, in one array access like any query. object holds
// a reference of other until object goes, so other must not hold object in turn. When
// other answers no iid, object withholds it. IID_CATBaseUnknown (the identity) is never
// delegated, and the class and kind tests stay object's own. Example: a document that
// answers CATIProduct through its root product:
//     host::Delegate(doc->Self(), IID_CATIProduct, doc->AddRootProduct("Cell")->Self());
void Delegate(CATBaseUnknown* object, const IID& iid, CATBaseUnknown* other);
// Makes object a kind of className as well, from now on (IsAKindOf answers non-zero).
void AddKind(CATBaseUnknown* object, std::string className);
// The reference count of an object.
ULONG RefCount(CATBaseUnknown* object);

// ---- faults and counts -------------------------------------------------------------
void PlanFault(std::string_view operation, FaultPlan plan);
void ClearFaults();
// Calls of the operation since the last ResetCalls.
long CallCount(std::string_view operation);
// The recorded arguments of its latest calls (at most 64 are kept), oldest first.
std::vector<std::vector<std::string>> RecordedArguments(std::string_view operation);
// Zeroes every call count and forgets recorded arguments.
void ResetCalls();
// Every operation name known so far (entered at least once, or planned), sorted: what
// a sweep that fails each operation in turn goes through.
std::vector<std::string> OperationNames();

// Host objects and references alive now (every concrete host object counts).
long LiveObjects();
long LiveReferences();

}  // namespace vlx::host
