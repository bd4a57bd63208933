// The checks of an import's options and of the folder it is to write, in a library of
// their own (VLXImportChecks) without Open CASCADE or the host: the import, its program,
// its client, vlxdoc's command line and the Python module all check with these.
#include <cmath>
#include <string>
#include <system_error>
#include <utility>

#include "VLXImport.h"

namespace vlx::import {

namespace fs = std::filesystem;

bool CheckOptions(const Options& options, std::string& reason) {
  for (const auto& [value, name] :
       {std::pair{options.linearDeflection, "linear"}, {options.angularDeflection, "angular"}})
    if (!(std::isfinite(value) && value > 0)) {
      reason = std::string("the ") + name + " deflection must be a positive finite number";
      return false;
    }
  if (options.timeLimit.count() <= 0) {
    reason = "the time limit must be above zero";
    return false;
  }
  return true;
}

fs::path OutputFolder(const fs::path& outDir, std::string& reason) {
  const std::string quoted = '"' + outDir.string() + '"';
  std::error_code error;
  fs::path target = fs::absolute(outDir, error).lexically_normal();
  if (error) {
    reason = quoted + ": " + error.message();
    return {};
  }
  if (!target.has_filename()) target = target.parent_path();
  if (target.empty() || target == target.root_path() || target.filename() == "..") {
    reason = quoted + ": names no folder that can be created";
    return {};
  }
  const fs::file_status status = fs::symlink_status(target, error);
  if (fs::exists(status)) {
    if (!fs::is_directory(status) || !fs::is_empty(target, error) || error) {
      reason = quoted + ": exists and is no empty folder, so nothing is written there";
      return {};
    }
  }
  return target;
}

}  // namespace vlx::import
