// What Open CASCADE's STEP reader sets up on its first use in a process, done ahead.
#pragma once

namespace vlx::import {

// Sets up Open CASCADE's STEP reader in this process once: its controllers and their
// static parameters, the XCAF application, the STEP protocol's tables and those of the
// transfer (units, styles), by reading, transferring and meshing a small assembly held
// in memory. About 2 to 3 ms of CPU time the first time (half the read of a small file),
// which every reader's child process forked from a process that has not done it pays
// again; nothing after. Thread-safe; a failure of Open CASCADE here is ignored, the
// reader then setting up on its own as before. Messages of Open CASCADE are held back
// while it runs.
void PrepareStepReader() noexcept;

}  // namespace vlx::import
