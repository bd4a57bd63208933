// The one atomic writer: files through a temporary beside them, groups of files committed
// together, folders renamed into place, the advisory lock of a read-modify-write and the
// removal of temporaries that a killed process left behind.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include "HostFiles.h"
#include "HostOperations.h"
#include "VLXPlatform.h"

namespace vlx::host::files {
namespace {

using seam::Outcome;

constexpr std::size_t kWriteChunk = std::size_t{1} << 16;  // bytes per write: each passes the seam
constexpr int kMaxAttempts = 100;                          // names tried, locks retaken

std::string SystemError(int error) { return std::generic_category().message(error); }

std::string Quoted(const std::string& path) { return '"' + path + '"'; }

Identity IdentityOfStatus(const platform::Status& status) {
  Identity identity{status.device, status.index, status.size, {}};
  identity.modified.tv_sec = static_cast<decltype(identity.modified.tv_sec)>(status.seconds);
  identity.modified.tv_nsec = static_cast<decltype(identity.modified.tv_nsec)>(status.nanoseconds);
  return identity;
}

// Passes the seam; a fault reads as an input/output error.
bool Enter(seam::Operation& operation) {
  if (operation.Enter() == Outcome::Proceed) return true;
  errno = EIO;
  return false;
}

// Gives synced, what the sync of the file or folder at path gave; once synced, operation
// keeps path when it records.
bool Synced(bool synced, seam::Operation& operation, const std::string& path) {
  if (synced) operation.Record([&] { return std::vector<std::string>{path}; });
  return synced;
}

bool SyncFolder(const std::string& folder) {
  return Enter(op::FolderSync) && Synced(platform::SyncFolder(folder), op::FolderSync, folder);
}

bool WriteAll(platform::File& file, std::string_view bytes) {
  while (!bytes.empty()) {
    if (!Enter(op::FileWrite)) return false;
    const long long n = file.Write(bytes.data(), std::min(bytes.size(), kWriteChunk));
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));  // a short write goes on with the rest
  }
  return true;
}

std::pair<std::string, std::string> FolderAndName(const std::string& path) {
  const std::size_t slash = path.find_last_of(platform::kSeparators);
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
         std::to_string(platform::ProcessId()) + '-';
}

// Removes the stale temporaries of folder on the first write into it in this process:
// a process that saves thousands of files there looks once. Folders are told apart by
// name (an inode is used again once its folder is gone).
void RemoveStaleOnce(const std::string& folder) {
  std::error_code error;
  const std::string key = platform::TextOf(std::filesystem::absolute(platform::PathOf(folder), error).lexically_normal());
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
Kind ParseTemporary(std::string_view name, std::uint32_t& pid) {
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
  pid = static_cast<std::uint32_t>(number);
  return kind;
}

}  // namespace

bool IdentityOf(const std::string& path, Identity& identity) {
  platform::Status status;
  if (!platform::StatusOf(path, status)) return false;
  identity = IdentityOfStatus(status);
  return true;
}

bool IsReadOnly(const std::string& path) {
  platform::Status status;
  if (!platform::StatusOf(path, status)) return false;
  return (status.mode & 0222) == 0 || !platform::MayWrite(path);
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
  if (!temporary_.empty()) platform::Remove(temporary_);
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
  platform::Status status;
  if (platform::StatusOf(path, status, false) && status.type == platform::Type::Link) {
    target_ = platform::Resolved(path);
    if (target_.empty()) return failed("the link cannot be followed");
  }
  const bool exists = platform::StatusOf(target_, status);
  if (!exists && errno != ENOENT) return failed("cannot be examined");
  if (exists && status.type != platform::Type::Regular) {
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
  platform::File file;  // closed when a step fails
  for (int attempt = 0; attempt < kMaxAttempts && !file.IsOpen(); ++attempt) {
    std::string candidate = stem + NextSerial();
    if (file.Create(candidate))
      temporary_ = std::move(candidate);
    else if (errno != EEXIST && errno != EINTR)
      break;
  }
  if (!file.IsOpen()) return failed("cannot create a temporary file in " + folder_);
  const auto dropped = [&](const std::string& step) {
    failed(step);
    Drop();
    return false;
  };
  if (exists && !file.SetMode(status.mode))
    return dropped("cannot give " + temporary_ + " the mode of the file it replaces");
  if (!WriteAll(file, bytes)) return dropped("cannot write " + temporary_);
  if (!Enter(op::FileSync) || !Synced(file.Sync(), op::FileSync, temporary_))
    return dropped("cannot sync " + temporary_);
  platform::Status written;
  if (!file.StatusOf(written)) return dropped("cannot examine " + temporary_);
  written_ = IdentityOfStatus(written);
  // Closed once: what a failing close wrote may not be what the file holds.
  if (!file.Close()) return dropped("cannot close " + temporary_);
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
    const bool renamed = platform::RenameNoReplace(temporary_, target_);
    if (!renamed && errno == EEXIST) {
      diagnostic = given_ + ": exists (it appeared meanwhile); not replaced";
      Drop();
      return false;
    }
    if (!renamed) return failed("cannot rename " + temporary_ + " to it");
  } else if (!platform::Replace(temporary_, target_)) {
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
      if (!path.empty()) platform::Remove(path);
  };
  const auto takeBack = [&](std::size_t done) {
    for (std::size_t j = done; j-- > 0;) {
      if (!kept[j].empty()) {
        // Put back; should even that fail, the old content stays under the kept name.
        if (!platform::Replace(kept[j], files[j].Target()))
          diagnostic += "; the old " + files[j].Given() + " could not be put back and is kept as " + kept[j];
        kept[j].clear();
      } else {
        platform::Remove(files[j].Target());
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
    platform::Status status;
    if (platform::StatusOf(file.Target(), status, false)) {
      const std::string stem = TemporaryStem(file.Folder(), FolderAndName(file.Target()).second, "tmp");
      for (int attempt = 0; attempt < kMaxAttempts && kept[i].empty(); ++attempt) {
        std::string candidate = stem + NextSerial();
        if (platform::Link(file.Target(), candidate))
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
  std::filesystem::remove_all(platform::PathOf(path_), ignored);  // links inside are removed, never followed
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
    if (platform::MakeFolder(path)) {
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
    platform::Status status;
    if (!platform::StatusOf(path, status, false) && errno == ENOENT) {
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
  if (!Enter(op::FileRename) || !platform::RenameFolder(path_, target_)) {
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

FileLock::FileLock(FileLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), identity_(other.identity_) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Unlock();
    handle_ = std::exchange(other.handle_, -1);
    identity_ = other.identity_;
  }
  return *this;
}

FileLock::~FileLock() { Unlock(); }

void FileLock::Unlock() noexcept {
  // Closing the only handle of the open file releases its lock.
  if (handle_ != -1) platform::File(std::exchange(handle_, -1)).Close();
}

bool FileLock::Lock(const std::string& path, std::string& diagnostic, const std::function<void()>& waiting) {
  Unlock();
  bool told = false;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    // Non-blocking open, so that a FIFO does not wait for a writer; a lock needs no write access.
    platform::File file;
    if (!file.OpenToRead(path) && errno == ENOENT) return true;
    if (!file.IsOpen()) {
      diagnostic = path + ": cannot be opened to lock it: " + SystemError(errno);
      return false;
    }
    platform::Status status;
    if (!file.StatusOf(status) || status.type != platform::Type::Regular)
      return true;  // no regular file: nothing to write there, the caller refuses it
    // Where the lock is held on a file of its own (Windows), the file is left unopened.
    const std::string lockName = platform::LockFileOf(path);
    if (lockName != path) {
      file.Close();
      if (!file.OpenToLock(lockName)) {
        if (errno == EACCES) continue;  // a lock file that its last holder let go is being deleted
        diagnostic = path + ": cannot be opened to lock it: " + SystemError(errno);
        return false;
      }
    }
    bool locked = file.Lock(false);
    if (!locked && errno == EWOULDBLOCK) {
      if (waiting && !told) waiting();
      told = true;
      locked = file.Lock(true);
    }
    if (!locked) {
      diagnostic = path + ": cannot be locked: " + SystemError(errno);
      return false;
    }
    // Locked; the path may name a new file by now (the holder saved), whose lock is the one.
    // A lock file of its own is the one while its name still names it; the file then is
    // the one at the path.
    platform::Status named;
    if (file.StatusOf(status) && platform::StatusOf(lockName, named) && named.device == status.device &&
        named.index == status.index && (lockName == path || platform::StatusOf(path, status))) {
      handle_ = file.Release();
      identity_ = IdentityOfStatus(status);
      return true;
    }
  }
  diagnostic = path + ": cannot be locked: it is replaced again and again";
  return false;
}

// ---- stale temporaries ------------------------------------------------------------------

namespace {

// The stale temporaries in folder owned by owner, or by the user when owner is null, removed.
std::vector<std::string> RemoveStaleOwnedBy(const std::string& folder, const platform::Owner* owner) {
  std::vector<std::string> removed;
  const std::string prefix = folder == "/" ? std::string("/") : folder + '/';
  std::vector<std::pair<std::string, Kind>> stale;
  for (std::string& name : platform::Names(folder)) {
    std::uint32_t pid = 0;
    const Kind kind = ParseTemporary(name, pid);
    if (kind == Kind::None) continue;
    platform::Status status;
    if (!platform::StatusOf(prefix + name, status, false)) continue;
    if (status.type != (kind == Kind::File ? platform::Type::Regular : platform::Type::Folder)) continue;
    const bool owned = owner ? platform::OwnedBy(prefix + name, *owner) : platform::OwnedByUser(prefix + name);
    if (!owned || !platform::ProcessIsGone(pid)) continue;
    stale.emplace_back(std::move(name), kind);
  }
  for (const auto& [name, kind] : stale) {
    bool gone = false;
    if (kind == Kind::File) {
      gone = platform::Remove(prefix + name);
    } else {
      std::error_code error;
      std::filesystem::remove_all(platform::PathOf(prefix + name), error);  // links inside are removed, never followed
      gone = !error;
    }
    if (gone) removed.push_back(prefix + name);
  }
  return removed;
}

}  // namespace

std::vector<std::string> RemoveStaleTemporaries(const std::string& folder) {
  return RemoveStaleOwnedBy(folder, nullptr);
}

std::vector<std::string> RemoveStaleTemporaries(const std::string& folder, const platform::Owner& owner) {
  return RemoveStaleOwnedBy(folder, &owner);
}

}  // namespace vlx::host::files
