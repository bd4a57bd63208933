// The control surface: objects made for tests, what an object answers, and the faults
// and counts of the seam.
#include "HostControl.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "HostOperations.h"

namespace vlx::host {

// Made without a document and put in no container, so it lives only as long as references such as
// the returned one are held.
Ref<Feature> NewUnlinkedObject(std::string alias) { return Make<Feature>(nullptr, std::move(alias)); }

Ref<PlainObject> NewPlainObject(std::string className) { return Make<PlainObject>(std::move(className)); }

Ref<HostError> NewError(std::string id, std::string message, std::string className) {
  return Make<HostError>(std::move(className), std::move(id), std::move(message));
}

namespace {

// Finds the core behind an interface pointer. Null and foreign objects end in the same exception,
// whose text starts with the caller's name, as in "Withhold: the object is no host object".
ObjectCore& HostObjectOf(CATBaseUnknown* object, const char* what) {
  ObjectCore* core = object ? CoreOf(object) : nullptr;
  if (!core) throw std::invalid_argument(std::string(what) + ": the object is no host object");
  return *core;
}

}  // namespace

void Withhold(CATBaseUnknown* object, const IID& iid) { HostObjectOf(object, "Withhold").Withhold(iid); }

// Both objects are resolved before the delegation is set up, so a bad one of either kind throws
// and leaves the first object unchanged.
void Delegate(CATBaseUnknown* object, const IID& iid, CATBaseUnknown* other) {
  HostObjectOf(object, "Delegate").Delegate(iid, HostObjectOf(other, "Delegate"));
}

void AddKind(CATBaseUnknown* object, std::string className) {
  HostObjectOf(object, "AddKind").AddKind(std::move(className));
}

ULONG RefCount(CATBaseUnknown* object) { return HostObjectOf(object, "RefCount").RefCount(); }

// Translates a plan that names an object into one that names its serial, which is what the seam is
// given.
void PlanFault(std::string_view operation, FaultPlan plan) {
  seam::Serial only = 0;
  if (plan.onlyObject) {
    only = SerialOf(plan.onlyObject);
    // Serial 0 is also what a plan without an object passes on. Letting it through would turn a
    // plan for one object into a plan that names none.
    if (only == 0) throw std::invalid_argument("a fault plan names an object that is no host object");
  }
  seam::PlanFault(operation, {plan.fault, plan.nthCall, only});
}

void ClearFaults() noexcept { seam::ClearFaults(); }

long CallCount(std::string_view operation) { return static_cast<long>(seam::CallCount(operation)); }

void RecordArguments(std::string_view operation, bool on) { seam::RecordArguments(operation, on); }

// One inner list per recorded call, holding the arguments as text; operations record a null string
// argument as an empty one.
std::vector<std::vector<std::string>> RecordedArguments(std::string_view operation) {
  return seam::RecordedArguments(operation);
}

void ResetCalls() noexcept { seam::ResetCalls(); }

std::vector<std::string> OperationNames() { return seam::OperationNames(); }

}  // namespace vlx::host
