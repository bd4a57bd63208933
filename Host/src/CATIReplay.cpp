/*
 * Gives checked access to a list of replays by position, counted from 1, and raises a
 * CATInternalError for any position outside it.
 */
#include "CATIReplay.h"

#include <string>

#include "HostErrors.h"
#include "HostOperations.h"

CATIReplay* CATListPtrCATIReplay::operator[](int i) const {
  if (i < 1 || i > Size()) {
    const vlx::host::Ref<vlx::host::HostError> error = vlx::host::Make<vlx::host::HostError>(
        "CATInternalError", "ErrorIndexOutOfRange",
        "position " + std::to_string(i) + " of a list of " + std::to_string(Size()) + " replays");
    CATRaise(error->Self());
  }
  // Position 1 is items_[0].
  return items_[static_cast<std::size_t>(i - 1)];
}
