/*
 * Turns a caught host error into an error record under a fixed key and severity; a null error
 * still gives a record, with fixed texts in place of identifier and message.
 */
#include "CAAErrorToVLXKernelError.h"

#include "VLXErrorKernel.h"
#include "VLXKeys.h"

VORLIX_ERROR CAAErrorToVLXKernelError(CATError* error, const CVlxString& file, const int& line) {
  const std::string source = file.ToString().Str();
  if (!error)
    return VLXErrorKernelAdd2(vlx::key::CAAError.text, source.c_str(), line, vlx::key::CAAError.severity, "unknown",
                              "no error object");
  return VLXErrorKernelAdd2(vlx::key::CAAError.text, source.c_str(), line, vlx::key::CAAError.severity,
                            CVlxString(error->GetId()), CVlxString(error->GetNLSMessage().Bytes()));
}
