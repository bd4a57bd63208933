// The import: checks of the input and of the folder to write, the temporary folder beside
// it, the read, the write and the rename that makes the folder appear whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "Assembly.h"

namespace vlx::import {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const fs::path& path) { return '"' + path.string() + '"'; }

// The temporary folder of one import, beside the folder to write; removed with what it
// holds unless it was renamed.
class TemporaryFolder {
 public:
  TemporaryFolder() = default;
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  bool Create(const fs::path& target, std::string& reason) {
    static std::atomic<unsigned long> serial{0};
    std::string stem(1, '.');
    stem += target.filename().string().substr(0, 120);
    stem += ".import-" + std::to_string(::getpid()) + '-';
    for (int attempt = 0; attempt < 100; ++attempt) {
      fs::path path = target.parent_path() / (stem + std::to_string(++serial));
      if (::mkdir(path.c_str(), 0777) == 0) {
        path_ = std::move(path);
        return true;
      }
      if (errno != EEXIST) {
        reason = "cannot create a folder in " + Quoted(target.parent_path()) + ": " + std::strerror(errno);
        return false;
      }
    }
    reason = "cannot create a folder of a new name in " + Quoted(target.parent_path());
    return false;
  }
  // Renames the folder to target: a target that does not exist, or an empty folder,
  // which the rename replaces at once.
  bool RenameTo(const fs::path& target, std::string& reason) {
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      reason = "cannot rename the written folder to " + Quoted(target) + ": " + std::strerror(errno);
      return false;
    }
    path_.clear();
    // The new name survives a power loss once the folder holding it is synced.
    const int fd = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    return true;
  }
  const fs::path& Path() const noexcept { return path_; }

 private:
  fs::path path_;
};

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
  const fs::path target = TargetFolder(outDir, result.reason);
  if (target.empty() || !CheckInput(step, result.reason)) return result;

  Assembly assembly;
  if (!ReadStep(step, options, assembly, result.reason)) {
    result.reason = Quoted(step) + ": " + result.reason;
    return result;
  }
  TemporaryFolder folder;
  if (!folder.Create(target, result.reason)) return result;
  std::vector<std::string> files;
  if (!WriteDocuments(assembly, folder.Path(), options, files, result.counts, result.reason)) {
    // The files' names in the reason are those they would have had.
    for (std::size_t at; (at = result.reason.find(folder.Path().string())) != std::string::npos;)
      result.reason.replace(at, folder.Path().string().size(), target.string());
    return result;
  }
  if (!folder.RenameTo(target, result.reason)) return result;
  result.counts.skippedShapes = assembly.skippedShapes;
  result.warnings = std::move(assembly.warnings);
  result.roots = assembly.roots.size();
  for (const std::string& file : files) result.files.push_back(target / file);
  result.ok = true;
  return result;
}

}  // namespace vlx::import
