#include <memory>
#include <string>

#include "CATISpecObject.h"
#include "HostSeam.h"
#include "VLXCommonFeature.h"
#include "VLXErrorKernel.h"

namespace {

constexpr const char* kSource = "Runtime/VLXCommonFeature/src/VLXFeatureServices.cpp";

vlx::seam::Operation gGetPointingObjects{"VLXFeatureGetPointingObjects", "the features that point to a feature"};
vlx::seam::Operation gGetFather{"VLXSpecificationTreeGetFather", "the father of a feature in the specification tree"};
vlx::seam::Operation gRemoveComponent{"VLXFeatureRemoveComponent", "removes a component from its father feature"};
vlx::seam::Operation gDelete{"VLXFeatureDelete", "deletes a feature"};

constexpr CVlxError::enumVlxErrorSeverity kError = CVlxError::VlxSeverityError;

// The helpers take the line from the caller, because __LINE__ written here would give the same
// line for every failure.
VORLIX_ERROR Fault(int line, const char* operation) {
  return VLXErrorKernelAdd1("VLXRuntimeFaultInjected", kSource, line, kError, operation);
}
VORLIX_ERROR Empty(int line, const char* variable) {
  return VLXErrorKernelAdd1("VLXNULLPointer", kSource, line, kError, variable);
}
VORLIX_ERROR NoSpecObject(int line, const char* variable) {
  return VLXErrorKernelAdd2("VLXQueryInterfaceFailed", kSource, line, kError, variable, "CATISpecObject");
}
std::string Text(bool flag) { return flag ? "true" : "false"; }

// The objects pointing to the feature, as the host lists them; null when it gives none.
std::unique_ptr<CATListValCATBaseUnknown_var> PointingList(const CATISpecObject_var& feature, const CLSID& filter) {
  // The unique_ptr takes over the list, so it is freed on every return path of the callers.
  return std::unique_ptr<CATListValCATBaseUnknown_var>(feature->ListPointingObjects(filter));
}

}  // namespace

VORLIX_ERROR VLXFeatureGetPointingObjects(const CATBaseUnknown_var& ispFeature, const CLSID& iFilter,
                                          std::vector<CATBaseUnknown_var>& ovPointingObjects) {
  ovPointingObjects.clear();
  switch (vlx::host::Enter(gGetPointingObjects, ispFeature.get())) {
    case vlx::seam::Outcome::Fail: return Fault(__LINE__, "VLXFeatureGetPointingObjects");
    // Success with an empty vector, which a caller cannot tell from a feature that nothing points
    // to.
    case vlx::seam::Outcome::Null: return {};
    case vlx::seam::Outcome::Proceed: break;
  }
  gGetPointingObjects.Record([&] { return std::vector<std::string>{iFilter.name}; });
  if (ispFeature.IsNull()) return Empty(__LINE__, "ispFeature");
  const CATISpecObject_var spFeature(ispFeature);
  if (spFeature.IsNull()) return NoSpecObject(__LINE__, "ispFeature");
  const auto pList = PointingList(spFeature, iFilter);
  // A null list is a failure, whereas a list of size 0 is a success with no objects.
  if (!pList) return Empty(__LINE__, "pListPointingObjects");
  ovPointingObjects.reserve(static_cast<std::size_t>(pList->Size()));
  // Host lists count from 1, so a list of size 3 is read at 1, 2 and 3.
  for (int i = 1; i <= pList->Size(); ++i) ovPointingObjects.push_back((*pList)[i]);
  return {};
}

VORLIX_ERROR VLXSpecificationTreeGetFather(const CATBaseUnknown_var& ispFeature, CATBaseUnknown_var& ospFather,
                                           const bool& ibFatherRequired, const bool& ibUpToTheRoot) {
  ospFather = NULL_var;
  switch (vlx::host::Enter(gGetFather, ispFeature.get())) {
    case vlx::seam::Outcome::Fail: return Fault(__LINE__, "VLXSpecificationTreeGetFather");
    // Gives success and an empty father even when ibFatherRequired is set.
    case vlx::seam::Outcome::Null: return {};
    case vlx::seam::Outcome::Proceed: break;
  }
  gGetFather.Record([&] { return std::vector<std::string>{Text(ibFatherRequired), Text(ibUpToTheRoot)}; });
  if (ispFeature.IsNull()) return Empty(__LINE__, "ispFeature");
  const CATISpecObject_var spFeature(ispFeature);
  if (spFeature.IsNull()) return NoSpecObject(__LINE__, "ispFeature");
  // The host's pointer carries the reference that the handle takes over.
  CATBaseUnknown_var spFather = CATBaseUnknown_var::Adopt(spFeature->GetFather());
  if (spFather.IsNull()) {
    if (ibFatherRequired) return VLXErrorKernelAdd1("VLXFeatureHasNoFather", kSource, __LINE__, kError, "ispFeature");
    return {};
  }
  // The host refuses cycles of fathers, so the climb ends at a feature without one.
  while (ibUpToTheRoot) {
    // With C under B under A, the first step from C gave B; the climb moves to A and stops there,
    // as A has no father. Without ibUpToTheRoot the result stays B.
    const CATISpecObject_var spUp(spFather);
    if (spUp.IsNull()) break;  // a father that is no feature is the top
    CATBaseUnknown_var spNext = CATBaseUnknown_var::Adopt(spUp->GetFather());
    // Tested before spFather is replaced, so the last real ancestor is kept instead of the empty
    // handle.
    if (spNext.IsNull()) break;
    spFather = std::move(spNext);
  }
  ospFather = spFather;
  return {};
}

VORLIX_ERROR VLXFeatureRemoveComponent(const CATBaseUnknown_var& ispFather, const CATBaseUnknown_var& ispComponent) {
  switch (vlx::host::Enter(gRemoveComponent, ispComponent.get())) {
    case vlx::seam::Outcome::Fail: return Fault(__LINE__, "VLXFeatureRemoveComponent");
    case vlx::seam::Outcome::Null: return {};
    case vlx::seam::Outcome::Proceed: break;
  }
  if (ispFather.IsNull()) return Empty(__LINE__, "ispFather");
  if (ispComponent.IsNull()) return Empty(__LINE__, "ispComponent");
  // Only the father has to be a CATISpecObject; the component is passed on as a plain pointer.
  const CATISpecObject_var spFather(ispFather);
  if (spFather.IsNull()) return NoSpecObject(__LINE__, "ispFather");
  // Every failure code of the host ends in this one record, so the code itself is lost to the
  // caller.
  if (FAILED(spFather->RemoveComponent(ispComponent.get())))
    return VLXErrorKernelAdd2("VLXFeatureNotAComponent", kSource, __LINE__, kError, "ispComponent", "ispFather");
  return {};
}

VORLIX_ERROR VLXFeatureDelete(const CATBaseUnknown_var& ispFeature, const bool& ibEvenIfPointed) {
  switch (vlx::host::Enter(gDelete, ispFeature.get())) {
    case vlx::seam::Outcome::Fail: return Fault(__LINE__, "VLXFeatureDelete");
    // Reports success although the feature is still there.
    case vlx::seam::Outcome::Null: return {};
    case vlx::seam::Outcome::Proceed: break;
  }
  gDelete.Record([&] { return std::vector<std::string>{Text(ibEvenIfPointed)}; });
  if (ispFeature.IsNull()) return Empty(__LINE__, "ispFeature");
  const CATISpecObject_var spFeature(ispFeature);
  if (spFeature.IsNull()) return NoSpecObject(__LINE__, "ispFeature");
  if (!ibEvenIfPointed) {
    const auto pList = PointingList(spFeature, IID_CATBaseUnknown);
    // Without a list it is unknown whether objects still point here, so the feature is kept and
    // the call fails.
    if (!pList) return Empty(__LINE__, "pListPointingObjects");
    if (pList->Size() != 0)
      return VLXErrorKernelAdd1("VLXFeatureStillPointed", kSource, __LINE__, kError, "ispFeature");
  }
  // Reached with pointing objects still present only when ibEvenIfPointed is set; the check above
  // must come before this call, which removes the links.
  if (FAILED(spFeature->Delete()))
    return VLXErrorKernelAdd1("VLXFeatureDeleteFailed", kSource, __LINE__, kError, "ispFeature");
  return {};
}
