/*
 * Opens the plotting module on the first drawing and forwards calls to the two functions found in
 * it. The module is looked for relative to the running program's own file, and its entry points
 * are kept in gModule for later calls. Each way the opening can fail ends in a Failure that says
 * drawing is unavailable.
 */
#include "PlotLoader.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "VLXToolkitFailure.h"

namespace vlxdoc {
namespace {

namespace fs = std::filesystem;

struct Module {
  VlxdocWritePictureFunction* write = nullptr;
  VlxdocReleasePlotCachesFunction* release = nullptr;
};

Module gModule;  // the module once opened; it stays open to the end of the process

const Module& Opened() {
  if (gModule.write) return gModule;
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) throw Failure("drawing is unavailable: this program's own file is not known: " + error.message());
  // Beside the program in the build, under the library folder where it is installed.
  const fs::path candidates[] = {self.parent_path() / VLXDOC_PLOT_MODULE,
                                 self.parent_path() / VLXDOC_PLOT_MODULE_INSTALLED / VLXDOC_PLOT_MODULE};
  const fs::path* found = nullptr;
  for (const fs::path& candidate : candidates)
    if (fs::is_regular_file(candidate, error)) {
      found = &candidate;
      break;
    }
  if (!found) throw Failure("drawing is unavailable: its module " + candidates[0].string() + " is missing");
  // RTLD_NOW makes a missing symbol fail here with a message instead of in the middle of a
  // drawing; RTLD_LOCAL keeps the module's symbols out of other libraries' lookups.
  void* handle = ::dlopen(found->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw Failure("drawing is unavailable: " + std::string(::dlerror()));
  Module module;
  module.write = reinterpret_cast<VlxdocWritePictureFunction*>(::dlsym(handle, "VlxdocWritePicture"));
  module.release = reinterpret_cast<VlxdocReleasePlotCachesFunction*>(::dlsym(handle, "VlxdocReleasePlotCaches"));
  if (!module.write || !module.release)
    throw Failure("drawing is unavailable: " + found->string() + " is no plotting module of this vlxdoc");
  // Stored only when both functions were found, so a set write implies a set release, and a failed
  // opening is tried again at the next call.
  gModule = module;
  return gModule;
}

}  // namespace

bool WritePlotPicture(const std::string& path, const std::vector<plot::Trajectory>& trajectories,
                      const plot::Options& options, std::string& diagnostic) {
  return Opened().write(path, trajectories, options, diagnostic);
}

void ReleasePlotCaches() {
  if (gModule.release) gModule.release();
}

}  // namespace vlxdoc
