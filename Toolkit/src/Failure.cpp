/*
 * Turns the library's error records into readable text and, through Require, into exceptions.
 */
#include "VLXToolkitFailure.h"

#include <fmt/format.h>

#include "VLXErrorKernel.h"

namespace vlxdoc {

// The message comes first, then an indented line with key, quoted parameters, severity as a
// number, and source position.
std::string Describe(const CVlxError& record) {
  std::string parameters;
  for (const CVlxString& parameter : record.Parameters()) {
    if (!parameters.empty()) parameters += ", ";
    parameters += fmt::format("\"{}\"", parameter.ToString().Str());
  }
  return fmt::format("{}\n  key {}, parameters [{}], severity {}{}, at {}:{}", vlx::runtime::Message(record),
                     record.Key().ToString().Str(), parameters, static_cast<int>(record.Severity()),
                     record.IsSilent() ? " (silent)" : "", record.File(), record.Line());
}

// Null means success. The exception also carries the call's name and the error itself.
void Require(const VORLIX_ERROR& result, std::string_view call) {
  if (result.IsNull()) return;
  throw CallFailure(fmt::format("{} failed: {}", call, Describe(*result)), std::string(call), result);
}

}  // namespace vlxdoc
