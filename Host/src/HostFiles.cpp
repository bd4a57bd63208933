// The one atomic writer: files through a temporary beside them, groups of files committed
// together, folders renamed into place, the advisory lock of a read-modify-write and the
// removal of temporaries that a killed process left behind.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include "HostFiles.h"
#include "HostOperations.h"

namespace vlx::host::files {
namespace {

using seam::Outcome;

constexpr std::size_t kWriteChunk = std::size_t{1} << 16;  // bytes per write: each passes the seam
constexpr int kMaxAttempts = 100;                          // names tried, locks retaken

std::string SystemError(int error) { return std::generic_category().message(error); }

std::string Quoted(const std::string& path) { return '"' + path + '"'; }

Identity IdentityOfStatus(const struct stat& status) {
  return {status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

// Passes the seam; a fault reads as an input/output error.
bool Enter(seam::Operation& operation) {
  if (operation.Enter() == Outcome::Proceed) return true;
  errno = EIO;
  return false;
}

// Syncs fd, the file or folder at path; once synced, operation keeps path when it records.
bool Sync(int fd, seam::Operation& operation, const std::string& path) {
  int result;
  do result = ::fsync(fd);
  while (result != 0 && errno == EINTR);
  if (result == 0) operation.Record([&] { return std::vector<std::string>{path}; });
  return result == 0;
}

bool SyncFolder(const std::string& folder) {
  if (!Enter(op::FolderSync)) return false;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = Sync(fd, op::FolderSync, folder);
  const int error = errno;
  ::close(fd);
  errno = error;
  return synced;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (!Enter(op::FileWrite)) return false;
    const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), kWriteChunk));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));  // a short write goes on with the rest
  }
  return true;
}

std::pair<std::string, std::string> FolderAndName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The serial of this process's temporaries: with the process id, a name no other has.
std::string NextSerial() {
  static std::atomic<unsigned long> serial{0};
  return std::to_string(++serial);
}

// "<folder>/.<name>.<kind>-<pid>-"; the serial follows.
std::string TemporaryStem(const std::string& folder, const std::string& name, const char* kind) {
  return (folder == "/" ? std::string() : folder) + "/." + CutUtf8(name, kMaxTemporaryStem) + '.' + kind + '-' +
         std::to_string(::getpid()) + '-';
}

// Removes the stale temporaries of folder on the first write into it in this process:
// a process that saves thousands of files there looks once. Folders are told apart by
// name (an inode is used again once its folder is gone).
void RemoveStaleOnce(const std::string& folder) {
  std::error_code error;
  const std::string key = std::filesystem::absolute(folder, error).lexically_normal().string();
  if (error) return;
  static std::mutex mutex;
  static std::set<std::string> seen;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (!seen.insert(key).second) return;
  }
  RemoveStaleTemporaries(folder);
}

// A decimal number as this writer writes one (no sign, no leading zero); 0 when it is none.
unsigned long long Number(std::string_view digits) {
  if (digits.empty() || digits.size() > 19 || digits.front() == '0') return 0;
  unsigned long long value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned long long>(c - '0');
  }
  return value;
}

enum class Kind { None, File, Folder };

// The kind of temporary name is, and the process that made it.
Kind ParseTemporary(std::string_view name, pid_t& pid) {
  if (name.size() < 2 || name.front() != '.') return Kind::None;
  const std::size_t serialDash = name.rfind('-');
  if (serialDash == std::string_view::npos || Number(name.substr(serialDash + 1)) == 0) return Kind::None;
  const std::string_view rest = name.substr(0, serialDash);
  const std::size_t pidDash = rest.rfind('-');
  if (pidDash == std::string_view::npos) return Kind::None;
  const unsigned long long number = Number(rest.substr(pidDash + 1));
  if (number == 0 || number > 0x7fffffff) return Kind::None;
  const std::string_view stem = rest.substr(0, pidDash);
  Kind kind = Kind::None;
  std::size_t affix = 0;
  if (stem.size() > 4 && stem.substr(stem.size() - 4) == ".tmp") {
    kind = Kind::File;
    affix = 4;
  } else if (stem.size() > 7 && stem.substr(stem.size() - 7) == ".import") {
    kind = Kind::Folder;
    affix = 7;
  }
  if (kind == Kind::None || stem.size() - affix < 2) return Kind::None;  // "." and a name of at least one byte
  pid = static_cast<pid_t>(number);
  return kind;
}

bool ProcessIsGone(pid_t pid) { return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

bool IdentityOf(const std::string& path, Identity& identity) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  identity = IdentityOfStatus(status);
  return true;
}

bool IsReadOnly(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

std::string CutUtf8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  std::size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
}

// ---- one file ---------------------------------------------------------------------------

PendingFile::PendingFile(PendingFile&& other) noexcept
    : given_(std::move(other.given_)),
      target_(std::move(other.target_)),
      folder_(std::move(other.folder_)),
      temporary_(std::exchange(other.temporary_, {})),
      expect_(other.expect_),
      written_(other.written_) {}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    Drop();
    given_ = std::move(other.given_);
    target_ = std::move(other.target_);
    folder_ = std::move(other.folder_);
    temporary_ = std::exchange(other.temporary_, {});
    expect_ = other.expect_;
    written_ = other.written_;
  }
  return *this;
}

PendingFile::~PendingFile() { Drop(); }

void PendingFile::Drop() noexcept {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool PendingFile::Write(const std::string& path, std::string_view bytes, std::string& diagnostic,
                        const Expect& expect) {
  Drop();
  given_ = path;
  expect_ = expect;
  const auto failed = [&](const std::string& step) {
    diagnostic = given_ + ": " + step + ": " + SystemError(errno);
    return false;
  };
  // Through a symbolic link the file it names is replaced, not the link.
  target_ = path;
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return failed("the link cannot be followed");
    target_ = real;
    std::free(real);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
  }
  const bool exists = ::stat(target_.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) return failed("cannot be examined");
  if (exists && !S_ISREG(status.st_mode)) {
    diagnostic = given_ + ": is no regular file, so it is not replaced";
    return false;
  }
  if (exists && expect.kind == Expect::Kind::Absent) {
    diagnostic = given_ + ": exists; not replaced";
    return false;
  }
  if (exists && IsReadOnly(target_)) {
    diagnostic = given_ + ": is read-only, so it is not replaced";
    return false;
  }
  std::string name;
  std::tie(folder_, name) = FolderAndName(target_);
  RemoveStaleOnce(folder_);

  if (!Enter(op::FileOpen)) return failed("cannot create a temporary file in " + folder_);
  // A new file gets 0666 less the umask; a replaced one keeps its mode.
  const std::string stem = TemporaryStem(folder_, name, "tmp");
  int fd = -1;
  for (int attempt = 0; attempt < kMaxAttempts && fd < 0; ++attempt) {
    std::string candidate = stem + NextSerial();
    fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0)
      temporary_ = std::move(candidate);
    else if (errno != EEXIST && errno != EINTR)
      break;
  }
  if (fd < 0) return failed("cannot create a temporary file in " + folder_);
  struct Closer {
    int& fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  const auto dropped = [&](const std::string& step) {
    failed(step);
    Drop();
    return false;
  };
  if (exists && ::fchmod(fd, status.st_mode & 07777) != 0)
    return dropped("cannot give " + temporary_ + " the mode of the file it replaces");
  if (!WriteAll(fd, bytes)) return dropped("cannot write " + temporary_);
  if (!Enter(op::FileSync) || !Sync(fd, op::FileSync, temporary_)) return dropped("cannot sync " + temporary_);
  struct stat written {};
  if (::fstat(fd, &written) != 0) return dropped("cannot examine " + temporary_);
  written_ = IdentityOfStatus(written);
  // Closed once: what a failing close wrote may not be what the file holds.
  if (::close(std::exchange(fd, -1)) != 0) return dropped("cannot close " + temporary_);
  return true;
}

bool PendingFile::Rename(std::string& diagnostic) {
  const auto failed = [&](const std::string& step) {
    diagnostic = given_ + ": " + step + ": " + SystemError(errno);
    Drop();
    return false;
  };
  if (temporary_.empty()) {
    diagnostic = given_ + ": nothing written to commit";
    return false;
  }
  if (expect_.kind == Expect::Kind::Same) {
    Identity now;
    if (!IdentityOf(target_, now) || !(now == expect_.identity)) {
      diagnostic = given_ + ": changed on disk since it was read; not replaced";
      Drop();
      return false;
    }
  }
  if (!Enter(op::FileRename)) return failed("cannot rename " + temporary_ + " over it");
  if (expect_.kind == Expect::Kind::Absent) {
    // Created only where nothing is, in one step: a file that appeared meanwhile stays.
    int result = ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      result = ::link(temporary_.c_str(), target_.c_str());
      if (result == 0) ::unlink(temporary_.c_str());
    }
    if (result != 0 && errno == EEXIST) {
      diagnostic = given_ + ": exists (it appeared meanwhile); not replaced";
      Drop();
      return false;
    }
    if (result != 0) return failed("cannot rename " + temporary_ + " to it");
  } else if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    return failed("cannot rename " + temporary_ + " over it");
  }
  op::FileRename.Record([&] { return std::vector<std::string>{temporary_, target_}; });
  temporary_.clear();
  return true;
}

bool PendingFile::Commit(std::string& diagnostic) {
  if (!Rename(diagnostic)) return false;
  // After the rename the new content is in place and the old is gone; renaming back is
  // no undo (it would need the same folder sync that just failed). What is unknown is
  // only whether the rename survives a power loss, so the failure is reported.
  if (!SyncFolder(folder_)) {
    diagnostic = given_ + ": saved, but the folder " + folder_ + " cannot be synced: " + SystemError(errno);
    return false;
  }
  return true;
}

bool WriteAtomically(const std::string& path, std::string_view bytes, std::string& diagnostic, const Expect& expect,
                     Identity* written) {
  diagnostic.clear();
  PendingFile file;
  if (!file.Write(path, bytes, diagnostic, expect) || !file.Commit(diagnostic)) return false;
  if (written) *written = file.Written();
  return true;
}

// ---- a group of files -------------------------------------------------------------------

bool CommitAll(std::vector<PendingFile>& files, std::string& diagnostic) {
  diagnostic.clear();
  // The old file of each target replaced so far, as a hard link, to be put back when a
  // later rename fails; empty for a target that did not exist.
  std::vector<std::string> kept(files.size());
  const auto removeKept = [&] {
    for (const std::string& path : kept)
      if (!path.empty()) ::unlink(path.c_str());
  };
  const auto takeBack = [&](std::size_t done) {
    for (std::size_t j = done; j-- > 0;) {
      if (!kept[j].empty()) {
        // Put back; should even that fail, the old content stays under the kept name.
        if (::rename(kept[j].c_str(), files[j].Target().c_str()) != 0)
          diagnostic += "; the old " + files[j].Given() + " could not be put back and is kept as " + kept[j];
        kept[j].clear();
      } else {
        ::unlink(files[j].Target().c_str());
      }
    }
    removeKept();
    for (PendingFile& file : files) file.Drop();
  };
  // Every way out before the end takes back what was renamed: a failed step, and a step
  // that raises.
  std::size_t i = 0;
  struct Undo {
    std::function<void()> undo;
    ~Undo() {
      if (undo) undo();
    }
  } guard{[&] { takeBack(i); }};
  for (; i < files.size(); ++i) {
    PendingFile& file = files[i];
    struct stat status {};
    if (::lstat(file.Target().c_str(), &status) == 0) {
      const std::string stem = TemporaryStem(file.Folder(), FolderAndName(file.Target()).second, "tmp");
      for (int attempt = 0; attempt < kMaxAttempts && kept[i].empty(); ++attempt) {
        std::string candidate = stem + NextSerial();
        if (::link(file.Target().c_str(), candidate.c_str()) == 0)
          kept[i] = std::move(candidate);
        else if (errno != EEXIST)
          break;
      }
      if (kept[i].empty()) {
        diagnostic = file.Given() + ": cannot keep the old file to restore it: " + SystemError(errno);
        return false;
      }
    }
    if (!file.Rename(diagnostic)) return false;
  }
  guard.undo = nullptr;
  removeKept();
  std::set<std::string> folders;
  for (const PendingFile& file : files) folders.insert(file.Folder());
  for (const std::string& folder : folders) {
    if (!SyncFolder(folder)) {
      diagnostic = "written, but the folder " + folder + " cannot be synced: " + SystemError(errno);
      return false;
    }
  }
  return true;
}

// ---- a folder ---------------------------------------------------------------------------

TemporaryFolder::~TemporaryFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);  // links inside are removed, never followed
}

bool TemporaryFolder::Create(const std::string& target, std::string& reason) {
  const auto [parent, name] = FolderAndName(target);
  RemoveStaleOnce(parent);
  if (!Enter(op::FileOpen)) {
    reason = "cannot create a folder in " + Quoted(parent) + ": " + SystemError(errno);
    return false;
  }
  const std::string stem = TemporaryStem(parent, name, "import");
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    std::string path = stem + NextSerial();
    if (::mkdir(path.c_str(), 0777) == 0) {
      path_ = std::move(path);
      target_ = target;
      return true;
    }
    if (errno != EEXIST) {
      reason = "cannot create a folder in " + Quoted(parent) + ": " + SystemError(errno);
      return false;
    }
  }
  reason = "cannot create a folder of a new name in " + Quoted(parent);
  return false;
}

bool TemporaryFolder::Reserve(const std::string& target, std::string& reason) {
  const auto [parent, name] = FolderAndName(target);
  RemoveStaleOnce(parent);
  const std::string stem = TemporaryStem(parent, name, "import");
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    std::string path = stem + NextSerial();
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 && errno == ENOENT) {
      path_ = std::move(path);
      target_ = target;
      return true;
    }
  }
  reason = "cannot find a new name for a folder in " + Quoted(parent);
  return false;
}

bool TemporaryFolder::Commit(std::string& reason) {
  // A target that does not exist, or an empty folder, which the rename replaces at once.
  if (!Enter(op::FileRename) || ::rename(path_.c_str(), target_.c_str()) != 0) {
    reason = "cannot rename the written folder to " + Quoted(target_) + ": " + SystemError(errno);
    return false;
  }
  path_.clear();
  // The new name survives a power loss once the folder holding it is synced.
  const std::string parent = FolderAndName(target_).first;
  if (!SyncFolder(parent)) {
    reason =
        Quoted(target_) + " is written, but the folder " + Quoted(parent) + " cannot be synced: " + SystemError(errno);
    return false;
  }
  return true;
}

// ---- the lock of a read-modify-write ----------------------------------------------------

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)), identity_(other.identity_) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Unlock();
    fd_ = std::exchange(other.fd_, -1);
    identity_ = other.identity_;
  }
  return *this;
}

FileLock::~FileLock() { Unlock(); }

void FileLock::Unlock() noexcept {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor of the open file releases its lock
  fd_ = -1;
}

bool FileLock::Lock(const std::string& path, std::string& diagnostic, const std::function<void()>& waiting) {
  Unlock();
  bool told = false;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    // Non-blocking open, so that a FIFO does not wait for a writer; a lock needs no write access.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) return true;
    if (fd < 0) {
      diagnostic = path + ": cannot be opened to lock it: " + SystemError(errno);
      return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      ::close(fd);
      return true;  // no regular file: nothing to write there, the caller refuses it
    }
    int result = ::flock(fd, LOCK_EX | LOCK_NB);
    if (result != 0 && errno == EWOULDBLOCK) {
      if (waiting && !told) waiting();
      told = true;
      do result = ::flock(fd, LOCK_EX);
      while (result != 0 && errno == EINTR);
    }
    if (result != 0) {
      diagnostic = path + ": cannot be locked: " + SystemError(errno);
      ::close(fd);
      return false;
    }
    // Locked; the path may name a new file by now (the holder saved), whose lock is the one.
    struct stat named {};
    if (::fstat(fd, &status) == 0 && ::stat(path.c_str(), &named) == 0 && named.st_dev == status.st_dev &&
        named.st_ino == status.st_ino) {
      fd_ = fd;
      identity_ = IdentityOfStatus(status);
      return true;
    }
    ::close(fd);
  }
  diagnostic = path + ": cannot be locked: it is replaced again and again";
  return false;
}

// ---- stale temporaries ------------------------------------------------------------------

std::vector<std::string> RemoveStaleTemporaries(const std::string& folder) {
  return RemoveStaleTemporaries(folder, ::geteuid());
}

std::vector<std::string> RemoveStaleTemporaries(const std::string& folder, uid_t owner) {
  std::vector<std::string> removed;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return removed;
  struct Closer {
    DIR* dir;
    ~Closer() { ::closedir(dir); }
  } closer{dir};
  std::vector<std::pair<std::string, Kind>> stale;
  while (const dirent* entry = ::readdir(dir)) {
    pid_t pid = 0;
    const Kind kind = ParseTemporary(entry->d_name, pid);
    if (kind == Kind::None) continue;
    struct stat status {};
    if (::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (kind == Kind::File ? !S_ISREG(status.st_mode) : !S_ISDIR(status.st_mode)) continue;
    if (status.st_uid != owner || !ProcessIsGone(pid)) continue;
    stale.emplace_back(entry->d_name, kind);
  }
  const std::string prefix = folder == "/" ? std::string("/") : folder + '/';
  for (const auto& [name, kind] : stale) {
    bool gone = false;
    if (kind == Kind::File) {
      gone = ::unlinkat(::dirfd(dir), name.c_str(), 0) == 0;
    } else {
      std::error_code error;
      std::filesystem::remove_all(prefix + name, error);  // links inside are removed, never followed
      gone = !error;
    }
    if (gone) removed.push_back(prefix + name);
  }
  return removed;
}

}  // namespace vlx::host::files
