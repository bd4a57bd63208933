// vlxdoc's way to the plotting module (VLXToolkitPlot.h), a shared module of its own beside the
// program (or under the installed library folder's vlxdoc/), opened when a command first
// draws, so that cairo and fontconfig load with it only.
#pragma once

#include <string>
#include <vector>

#include "VLXToolkitPlot.h"

extern "C" {
// The module's entry points (PlotModule.cpp): plot::WritePicture and plot::ReleaseCaches.
using VlxdocWritePictureFunction = bool(const std::string& path,
                                        const std::vector<vlxdoc::plot::Trajectory>& trajectories,
                                        const vlxdoc::plot::Options& options, std::string& diagnostic);
using VlxdocReleasePlotCachesFunction = void();
}

namespace vlxdoc {

// plot::WritePicture through the module, opened at the first call; throws Failure when
// the module cannot be opened.
bool WritePlotPicture(const std::string& path, const std::vector<plot::Trajectory>& trajectories,
                      const plot::Options& options, std::string& diagnostic);

// plot::ReleaseCaches through the module, when it was opened; nothing otherwise.
void ReleasePlotCaches();

}  // namespace vlxdoc
