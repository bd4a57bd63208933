#include "CAAErrorToVLXKernelError.h"

#include "VLXErrorKernel.h"

VORLIX_ERROR CAAErrorToVLXKernelError(CATError* error, const CVlxString& file, const int& line) {
  const std::string source = file.ToString().Str();
  if (!error)
    return VLXErrorKernelAdd2("VLXCAAError", source.c_str(), line, CVlxError::VlxSeverityError, "unknown",
                              "no error object");
  return VLXErrorKernelAdd2("VLXCAAError", source.c_str(), line, CVlxError::VlxSeverityError,
                            CVlxString(error->GetId()), CVlxString(error->GetNLSMessage().Bytes()));
}
