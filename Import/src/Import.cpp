// The import: checks of the input and of the folder to write (Checks.cpp), the temporary
// folder beside it, the read, the write and the rename that makes the folder appear whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "Assembly.h"
#include "HostFiles.h"

namespace vlx::import {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const fs::path& path) { return '"' + path.string() + '"'; }

// Checks that the file can be the input: a regular file that can be opened.
bool CheckInput(const fs::path& step, std::string& reason) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from hanging, and O_NOCTTY keeps a
  // terminal from becoming the controlling one; the file's type is checked only afterwards, on the
  // open descriptor.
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

Result ImportStepInto(const std::filesystem::path& step, const std::filesystem::path& folder,
                      const Options& options) {
  Result result;
  const std::string unavailable = ReaderUnavailable();
  if (!unavailable.empty()) {
    result.reason = unavailable;
    return result;
  }
  if (!CheckOptions(options, result.reason)) return result;
  std::error_code error;
  // symlink_status does not follow links, so a link to a folder is refused too. The folder must be
  // empty because failed() below deletes whatever it finds there, not only what this run wrote.
  if (!fs::is_directory(fs::symlink_status(folder, error)) || !fs::is_empty(folder, error) || error) {
    result.reason = Quoted(folder) + ": is no empty folder to write into";
    return result;
  }
  if (!CheckInput(step, result.reason)) return result;
  const auto cancelled = [&] { return options.cancelled && options.cancelled(); };
  // What was written goes again on any failure; the folder stays, empty.
  const auto failed = [&](std::string reason) {
    // reason is taken by value: callers pass result.reason, which the reset of result below would
    // clear before it is stored.
    std::error_code ignored;
    for (fs::directory_iterator it(folder, ignored), end; !ignored && it != end; it.increment(ignored))
      fs::remove_all(it->path(), ignored);
    result = {};
    result.reason = std::move(reason);
    return result;
  };

  Assembly assembly;
  if (cancelled()) return failed(kCancelled);
  // A cancelled read keeps the bare kCancelled, so it can still be told apart by comparison; other
  // reasons get the input's name in front.
  if (!ReadStep(step, options, assembly, result.reason))
    return failed(result.reason == kCancelled ? result.reason : Quoted(step) + ": " + result.reason);
  if (cancelled()) return failed(kCancelled);
  std::vector<std::string> files;
  // A cancel that comes during the write fails the import even when the write succeeded, and takes
  // precedence over the write's own reason.
  if (!WriteDocuments(assembly, folder, options, files, result.counts, result.reason) || cancelled())
    return failed(cancelled() ? kCancelled : result.reason);
  result.counts.skippedShapes = assembly.skippedShapes;
  result.warnings = std::move(assembly.warnings);
  result.roots = assembly.roots.size();
  for (const std::string& file : files) result.files.push_back(folder / file);
  result.ok = true;
  return result;
}

// Options, target and input are checked before the temporary folder is made, so a call refused by
// them leaves nothing on disk; ImportStepInto then repeats the option and input checks.
Result ImportStep(const std::filesystem::path& step, const std::filesystem::path& outDir, const Options& options) {
  Result result;
  const std::string unavailable = ReaderUnavailable();
  if (!unavailable.empty()) {
    result.reason = unavailable;
    return result;
  }
  if (!CheckOptions(options, result.reason)) return result;
  const fs::path target = OutputFolder(outDir, result.reason);
  if (target.empty() || !CheckInput(step, result.reason)) return result;

  vlx::host::files::TemporaryFolder folder;
  if (!folder.Create(target.string(), result.reason)) return result;
  const fs::path staging = folder.Path();
  result = ImportStepInto(step, staging, options);
  if (!result.ok) {
    // The files' names in the reason are those they would have had.
    for (std::size_t at; (at = result.reason.find(folder.Path())) != std::string::npos;)
      result.reason.replace(at, folder.Path().size(), target.string());
    return result;
  }
  // The paths in result still point into staging here, so a failed commit drops the whole result
  // and keeps only the reason, moved out before the reset.
  if (!folder.Commit(result.reason)) {
    const std::string reason = std::move(result.reason);
    result = {};
    result.reason = reason;
    return result;
  }
  // lexically_relative works on the paths' text alone, so staging need not exist any more: with
  // staging /out/tmp and target /out/part, /out/tmp/a becomes /out/part/a.
  for (fs::path& file : result.files) file = target / file.lexically_relative(staging);
  return result;
}

}  // namespace vlx::import
