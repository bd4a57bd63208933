#include <string>
#include <vector>

#include "CATIAlias.h"
#include "HostSeam.h"
#include "VLXCommonFeature.h"
#include "VLXCommonFileAndString.h"
#include "VLXErrorKernel.h"

namespace {

constexpr const char* kSource = "Runtime/VLXCommonFeature/src/VLXFeatureAlias.cpp";

vlx::seam::Operation gGetAlias{"VLXFeatureGetAlias", "the alias (the name shown) of a feature"};

}  // namespace

VORLIX_ERROR VLXFeatureGetAlias(const CATBaseUnknown_var& ispFeature, CVlxString& oAlias) {
  oAlias = CVlxString();
  // Entered before the null check, so the seam also sees calls with an empty feature. Any outcome
  // but Proceed, Null included, gives the fault record.
  if (vlx::host::Enter(gGetAlias, ispFeature.get()) != vlx::seam::Outcome::Proceed)
    return VLXErrorKernelAdd1("VLXRuntimeFaultInjected", kSource, __LINE__, CVlxError::VlxSeverityError,
                              "VLXFeatureGetAlias");
  gGetAlias.Record([&] { return std::vector<std::string>{std::to_string(vlx::host::SerialOf(ispFeature.get()))}; });
  if (ispFeature.IsNull())
    return VLXErrorKernelAdd1("VLXNULLPointer", kSource, __LINE__, CVlxError::VlxSeverityError, "ispFeature");
  CATIAlias_var spAlias(ispFeature);
  if (spAlias.IsNull())
    return VLXErrorKernelAdd2("VLXQueryInterfaceFailed", kSource, __LINE__, CVlxError::VlxSeverityError, "ispFeature",
                              "CATIAlias");
  // The conversion has a seam of its own, whose Null outcome gives success with an empty alias.
  VORLIX_ERROR result = CATIAStringToVORLIXString2(spAlias->GetAlias(), oAlias);
  if (!result.IsNull()) oAlias = CVlxString();
  return result;
}
