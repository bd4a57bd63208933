// The plotting module that vlxdoc opens (PlotLoader.h) when a command draws: cairo and
// fontconfig are loaded with it, not at every start of vlxdoc.
#include "PlotLoader.h"

extern "C" {

__attribute__((visibility("default"))) bool VlxdocWritePicture(
    const std::string& path, const std::vector<vlxdoc::plot::Trajectory>& trajectories,
    const vlxdoc::plot::Options& options, std::string& diagnostic) {
  // What it throws passes through to vlxdoc, as from a call of its own.
  return vlxdoc::plot::WritePicture(path, trajectories, options, diagnostic);
}

__attribute__((visibility("default"))) void VlxdocReleasePlotCaches() { vlxdoc::plot::ReleaseCaches(); }
}
