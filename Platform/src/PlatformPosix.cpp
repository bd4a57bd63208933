// The POSIX form of the platform interface.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "VLXPlatform.h"

namespace vlx::platform {
namespace {

Status StatusOfStat(const struct stat& status) {
  Status result;
  // Link can only come up when the stat came from lstat, since stat and fstat report what a link
  // leads to. FIFOs, sockets and devices fall through to Other.
  result.type = S_ISREG(status.st_mode)   ? Type::Regular
                : S_ISDIR(status.st_mode) ? Type::Folder
                : S_ISLNK(status.st_mode) ? Type::Link
                                          : Type::Other;
  result.device = static_cast<std::uint64_t>(status.st_dev);
  result.index = static_cast<std::uint64_t>(status.st_ino);
  result.size = static_cast<std::int64_t>(status.st_size);
  result.seconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
  result.nanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
  // Keeps the permission, set-id and sticky bits and drops the type bits: 0100644 becomes 0644.
  result.mode = static_cast<std::uint32_t>(status.st_mode & 07777);
  result.links = static_cast<std::uint64_t>(status.st_nlink);
  return result;
}

int Descriptor(std::intptr_t handle) noexcept { return static_cast<int>(handle); }

}  // namespace

bool StatusOf(const std::string& path, Status& status, bool followLinks) {
  struct stat info {};
  // A failed call leaves the caller's status as it was.
  if ((followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) return false;
  status = StatusOfStat(info);
  return true;
}

bool MayWrite(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  // Making or removing names in a folder takes search permission as well as write, hence X_OK for
  // folders only.
  return ::access(path.c_str(), S_ISDIR(info.st_mode) ? W_OK | X_OK : W_OK) == 0;
}

bool OwnedByUser(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && info.st_uid == ::geteuid();
}

bool OwnedBy(const std::string& path, const Owner& owner) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && info.st_uid == owner.uid;
}

std::string Resolved(const std::string& path) {
  if (path.empty()) return {};
  // realpath's own allocation, freed also when the copy's allocation fails.
  const std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

// ---- an open file -----------------------------------------------------------------------

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (handle_ >= 0) ::close(Descriptor(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

File::~File() {
  if (handle_ >= 0) ::close(Descriptor(handle_));
}

bool File::OpenToRead(const std::string& path, bool write) {
  // handle_ is set to -1 before the open, so a failed open leaves the File closed rather than
  // holding a number the system may hand out again.
  if (handle_ >= 0) ::close(Descriptor(std::exchange(handle_, -1)));
  // O_NONBLOCK stays set on the descriptor until ToStream clears it; O_NOCTTY keeps a terminal
  // opened here from becoming the process's controlling one.
  const int fd = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

bool File::Create(const std::string& path) {
  if (handle_ >= 0) ::close(Descriptor(std::exchange(handle_, -1)));
  // O_EXCL makes even a dangling link at path count as something there. The umask is taken from
  // 0666.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

// flock needs no write access, so opening to read is enough.
bool File::OpenToLock(const std::string& path) { return OpenToRead(path); }

bool File::IsOpen() const noexcept { return handle_ >= 0; }

bool File::StatusOf(Status& status) const {
  struct stat info {};
  if (::fstat(Descriptor(handle_), &info) != 0) return false;
  status = StatusOfStat(info);
  return true;
}

bool File::SetMode(std::uint32_t mode) { return ::fchmod(Descriptor(handle_), static_cast<mode_t>(mode & 07777)) == 0; }

long long File::Read(void* bytes, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(Descriptor(handle_), bytes, size);
    if (n < 0 && errno == EINTR) continue;
    // May be less than size, and 0 at the end of the file; a caller that needs all the bytes has
    // to loop.
    return n;
  }
}

long long File::Write(const void* bytes, std::size_t size) {
  for (;;) {
    const ssize_t n = ::write(Descriptor(handle_), bytes, size);
    if (n < 0 && errno == EINTR) continue;
    // A short count is passed on as it is, so the caller writes the rest.
    return n;
  }
}

bool File::Sync() {
  int result;
  do result = ::fsync(Descriptor(handle_));
  while (result != 0 && errno == EINTR);
  return result == 0;
}

bool File::Lock(bool wait) {
  int result;
  // The lock belongs to this open of the file: a second open conflicts with it even within the
  // same process.
  do result = ::flock(Descriptor(handle_), wait ? LOCK_EX : LOCK_EX | LOCK_NB);
  while (result != 0 && errno == EINTR);
  return result == 0;
}

bool File::Close() {
  if (handle_ < 0) return true;
  // Not retried on EINTR, unlike Sync: Linux has freed the descriptor by then, and a second close
  // could hit a file another thread just opened.
  return ::close(Descriptor(std::exchange(handle_, -1))) == 0;
}

std::intptr_t File::Release() noexcept { return std::exchange(handle_, -1); }

std::FILE* File::ToStream(const char* mode) {
  const int fd = Descriptor(handle_);
  // Only O_NONBLOCK is cleared; the other status flags are written back as read.
  std::FILE* stream = ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 ? ::fdopen(fd, mode) : nullptr;
  if (stream) {
    handle_ = -1;
    return stream;
  }
  // Close may change errno, so the reason for the failure is kept across it.
  const int error = errno;
  Close();
  errno = error;
  return nullptr;
}

std::string LockFileOf(const std::string& path) { return path; }

// ---- names ------------------------------------------------------------------------------

bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int result;
  do result = ::fsync(fd);
  while (result != 0 && errno == EINTR);
  const int error = errno;
  ::close(fd);
  errno = error;
  return result == 0;
}

// Anyone opening to finds either the old file or the new one, never a gap; SyncFolder is what puts
// the changed name on the disk.
bool Replace(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool RenameNoReplace(const std::string& from, const std::string& to) {
  int result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  // Other errors, EEXIST among them, are final and skip the fallback.
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without it: a hard link is made only where nothing is, too.
    result = ::link(from.c_str(), to.c_str());
    // The old name goes only after the new one exists, so the file is never without a name.
    if (result == 0) ::unlink(from.c_str());
  }
  return result == 0;
}

bool RenameFolder(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool Link(const std::string& existing, const std::string& path) { return ::link(existing.c_str(), path.c_str()) == 0; }

bool Remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  // An entry is good only until the next readdir, so its name is copied. The order is whatever the
  // file system gives.
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// ---- processes --------------------------------------------------------------------------

std::uint32_t ProcessId() noexcept { return static_cast<std::uint32_t>(::getpid()); }

bool ProcessIsGone(std::uint32_t id) noexcept {
  const auto pid = static_cast<pid_t>(id);
  // Signal 0 only asks whether the process exists. Ids of 0 or below would address process groups,
  // or every process: 4294967295 turns into -1 and is refused by pid > 0. EPERM means the process
  // runs under another user, so only ESRCH counts as gone.
  return pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace vlx::platform
