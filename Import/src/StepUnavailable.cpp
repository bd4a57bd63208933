// The STEP reader of a build without Open CASCADE: it says so.
#include "Assembly.h"

namespace vlx::import {

std::string ReaderUnavailable() {
  return "STEP import is unavailable: this build has no Open CASCADE (Debian packages libocct-data-exchange-dev "
         "and libocct-ocaf-dev)";
}

bool ReadStep(const std::filesystem::path&, const Options&, Assembly&, std::string& reason) {
  reason = ReaderUnavailable();
  return false;
}

}  // namespace vlx::import
