// What the seam's own sources share.
#pragma once

namespace vlx::seam::detail {

// Recomputes every operation's flags (armed: plans or a trace; keeping: recording or a
// trace) after a trace starts or ends.
void ArmAll() noexcept;

}  // namespace vlx::seam::detail
