// The import: checks of the input and of the folder to write, the temporary folder beside
// it, the read, the write and the rename that makes the folder appear whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>
#include <utility>

#include "Assembly.h"
#include "HostFiles.h"

namespace vlx::import {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const fs::path& path) { return '"' + path.string() + '"'; }

// The folder to write, absolute; empty with the reason when it cannot be one.
fs::path TargetFolder(const fs::path& outDir, std::string& reason) {
  std::error_code error;
  fs::path target = fs::absolute(outDir, error).lexically_normal();
  if (error) {
    reason = Quoted(outDir) + ": " + error.message();
    return {};
  }
  if (!target.has_filename()) target = target.parent_path();
  if (target.empty() || target == target.root_path() || target.filename() == "..") {
    reason = Quoted(outDir) + ": names no folder that can be created";
    return {};
  }
  const fs::file_status status = fs::symlink_status(target, error);
  if (fs::exists(status)) {
    if (!fs::is_directory(status) || !fs::is_empty(target, error) || error) {
      reason = Quoted(outDir) + ": exists and is no empty folder, so nothing is written there";
      return {};
    }
  }
  return target;
}

// Checks that the file can be the input: a regular file that can be opened.
bool CheckInput(const fs::path& step, std::string& reason) {
  const int fd = ::open(step.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    reason = Quoted(step) + ": cannot be opened: " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  const bool examined = ::fstat(fd, &status) == 0;
  ::close(fd);
  if (!examined || !S_ISREG(status.st_mode)) {
    reason = Quoted(step) + (examined && S_ISDIR(status.st_mode) ? ": is a folder, not a STEP file" : ": is no regular file");
    return false;
  }
  return true;
}

}  // namespace

bool Available() noexcept { return ReaderUnavailable().empty(); }

std::string UnavailableReason() { return ReaderUnavailable(); }

Result ImportStep(const std::filesystem::path& step, const std::filesystem::path& outDir, const Options& options) {
  Result result;
  const std::string unavailable = ReaderUnavailable();
  if (!unavailable.empty()) {
    result.reason = unavailable;
    return result;
  }
  for (const auto& [value, name] :
       {std::pair{options.linearDeflection, "linear"}, {options.angularDeflection, "angular"}})
    if (!(std::isfinite(value) && value > 0)) {
      result.reason = std::string("the ") + name + " deflection must be a positive finite number";
      return result;
    }
  const fs::path target = TargetFolder(outDir, result.reason);
  if (target.empty() || !CheckInput(step, result.reason)) return result;

  Assembly assembly;
  if (!ReadStep(step, options, assembly, result.reason)) {
    result.reason = Quoted(step) + ": " + result.reason;
    return result;
  }
  vlx::host::files::TemporaryFolder folder;
  if (!folder.Create(target.string(), result.reason)) return result;
  std::vector<std::string> files;
  if (!WriteDocuments(assembly, folder.Path(), options, files, result.counts, result.reason)) {
    // The files' names in the reason are those they would have had.
    for (std::size_t at; (at = result.reason.find(folder.Path())) != std::string::npos;)
      result.reason.replace(at, folder.Path().size(), target.string());
    return result;
  }
  if (!folder.Commit(result.reason)) return result;
  result.counts.skippedShapes = assembly.skippedShapes;
  result.warnings = std::move(assembly.warnings);
  result.roots = assembly.roots.size();
  for (const std::string& file : files) result.files.push_back(target / file);
  result.ok = true;
  return result;
}

}  // namespace vlx::import
