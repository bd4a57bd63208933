/*
 * Replaces a file's content in one step: the bytes go to a temporary beside the target, which is
 * renamed over it only after write, sync and close have succeeded. Sharing the folder keeps the
 * rename within one file system. Once the temporary exists, the first failure clears ok; later
 * steps are then skipped, except that the descriptor is still closed and the temporary removed.
 */
#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

namespace vlxdoc {
namespace {

std::string Reason(const std::string& what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

// The umask can be read only by setting it, so it is put back at once. A mask of 022 gives 0644.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

bool WriteAtomically(const std::string& path, std::string_view bytes, std::string& diagnostic) {
  namespace fs = std::filesystem;
  diagnostic.clear();
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string pattern = fmt::format("{}/.{}.XXXXXX", folder.string(), target.filename().string());
  // mkstemp overwrites the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    diagnostic = Reason(fmt::format("cannot make a temporary file in {}", folder.string()));
    return false;
  }
  const std::string temporary(name.data());
  bool ok = true;
  struct stat existing {};
  // mkstemp creates files as 0600, hence the explicit mode; 07777 drops the file type bits.
  const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : NewFileMode();
  if (::fchmod(fd, mode) != 0) {
    diagnostic = Reason("cannot set the mode of " + temporary);
    ok = false;
  }
  // write may take fewer bytes than asked, so done advances by what was written.
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      diagnostic = Reason("cannot write " + temporary);
      ok = false;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (ok && ::fsync(fd) != 0) {
    diagnostic = Reason("cannot sync " + temporary);
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    diagnostic = Reason("cannot close " + temporary);
    ok = false;
  }
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    diagnostic = Reason("cannot replace " + path);
    ok = false;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename is durable once the folder is synced; a failure here leaves the new
  // content in place, which is what the caller asked for.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace vlxdoc
