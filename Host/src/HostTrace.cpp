// The trace from the environment: VLX_TRACE=FILE starts it when the host loads, before
// any call reaches the host, and the host gives the exit line its live totals.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "HostControl.h"
#include "VLXTrace.h"

namespace vlx::host {
namespace {

void Totals(long& objects, long& references) {
  objects = LiveObjects();
  references = LiveReferences();
}

bool StartFromEnvironment() {
  seam::trace::InstallLiveTotals(Totals);
  const char* path = std::getenv("VLX_TRACE");
  if (!path || !*path) return false;
  std::string error;
  if (!seam::trace::Start(path, std::getenv("VLX_FAULTS"), error)) {
    std::fprintf(stderr, "VLX_TRACE: %s\n", error.c_str());
    std::_Exit(2);
  }
  return true;
}

[[maybe_unused]] const bool kTraceStarted = StartFromEnvironment();

}  // namespace
}  // namespace vlx::host
