// The host's side of the fault seam (VLXSeam.h): operations that act on a host object
// name it by its serial number. Used by the host and by runtime operations that take
// host objects.
//
// Threading: host thread only.
#pragma once

#include "CATBaseUnknown.h"
#include "VLXSeam.h"

namespace vlx::host {

// The serial number of the host object behind any of its interfaces; 0 for null or for
// what is no host object.
seam::Serial SerialOf(const CATBaseUnknown* object) noexcept;

// Enters op for a call on target (may be null).
[[nodiscard]] inline seam::Outcome Enter(seam::Operation& op, const CATBaseUnknown* target) {
  return op.Enter([target] { return SerialOf(target); });
}

}  // namespace vlx::host
