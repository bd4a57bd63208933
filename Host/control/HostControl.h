// The host stand-in's control surface, for tests and tools.
//
// It builds the session's documents and their objects in memory, makes an object
// withhold an interface, plans faults per operation name, and reads call counts,
// recorded arguments and the number of live host objects and references. The library
// cannot include it: it lives in its own include folder, reached through the
// CATHostControl target only.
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
//     host::RecordArguments("CATDocument::SetDirty");   // keep what SetDirty is given
//     ... call the code under test with CATBaseUnknown_var(pad->Self()) ...
//     long asked = host::CallCount("CATDocument::IsDirty");
//     host::ClearFaults();
//     host::CurrentSession().Clear();           // releases every document
//     assert(host::LiveObjects() == 0);
//
// Operation names are "Class::Method" as the host declares them (for example
// "CATILinkableObject::GetDocument", "CATInit::GetRootContainer"), plus
// "QueryInterface(<interface>)" for each interface cast and plain query (Null makes a
// plain query succeed without an interface, and a cast come out empty), "CATBaseUnknown::GetImpl",
// "CATBaseUnknown::IsAKindOf" and "CATBaseUnknown_var(CATBaseUnknown*)" for the
// handle built from a raw pointer (Null makes that handle empty). The runtime's
// operations use the same seam under their own function names. OperationNames() lists
// them all; a name that is none of them is refused with std::invalid_argument. Only
// what a caller asks of the host passes the seam: the host's own work inside an
// operation is neither counted nor faulted.
//
// Misuse (withholding what an object does not answer, a kind its type cannot give, an
// object that is no host object) throws std::invalid_argument.
//
// Threading: host thread only; nothing here locks.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "HostDocument.h"
#include "HostEditor.h"
#include "HostErrors.h"
#include "HostSeam.h"
#include "HostSession.h"

namespace vlx::host {

// ---- objects -----------------------------------------------------------------------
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
// a reference of other until object goes, so other must not hold object in turn.
// IID_CATBaseUnknown (the identity) is never delegated, and the class and kind tests
// stay object's own. Example: a document that answers CATIProduct through its root product:
//     host::Delegate(doc->Self(), IID_CATIProduct, doc->AddRootProduct("Cell")->Self());
void Delegate(CATBaseUnknown* object, const IID& iid, CATBaseUnknown* other);
// Makes object a kind of className as well, from now on (IsAKindOf answers non-zero).
void AddKind(CATBaseUnknown* object, std::string className);
// The reference count of a host object.
ULONG RefCount(CATBaseUnknown* object);

// ---- faults and counts -------------------------------------------------------------
struct FaultPlan {
  Fault fault = Fault::Fail;
  int nthCall = 0;                             // 0: every call; n: only the nth matching call from now
  const CATBaseUnknown* onlyObject = nullptr;  // null: any object; else only calls on that object
};
// Plans a fault; a plan for one object lives beside the plans for others and for any
// object, and never fires on another object, even one made later at the same address.
void PlanFault(std::string_view operation, FaultPlan plan);
void ClearFaults() noexcept;
// Calls of the operation since the last ResetCalls.
long CallCount(std::string_view operation);
// Switches argument recording of the operation on (or off); nothing is kept otherwise.
void RecordArguments(std::string_view operation, bool on = true);
// The recorded arguments of its latest calls (at most 64 are kept), oldest first.
std::vector<std::vector<std::string>> RecordedArguments(std::string_view operation);
// Zeroes every call count, switches recording off and forgets recorded arguments.
void ResetCalls() noexcept;
// Every operation name of the host and of the runtime libraries loaded, sorted: what a
// sweep that fails each operation in turn goes through.
std::vector<std::string> OperationNames();

// Host objects and references alive now (every concrete host object counts).
long LiveObjects() noexcept;
long LiveReferences() noexcept;

}  // namespace vlx::host
