// Writing files safely: the one atomic writer of the host, its tools and the import.
//
// A file is written to a temporary file beside its target (".NAME.tmp-PID-N", the old
// file's mode or 0666 less the umask), synced, closed and renamed over the target, and
// the folder is synced. Through a symbolic link the file the link names is replaced, not
// the link. A failure before the rename leaves the target as it was and no temporary
// behind; when only the folder's sync fails, the new content is in place and the write
// still reports the failure (it is not known to survive a power loss). Each step passes
// the seam as "DocumentFile::Open", "::Write", "::Sync", "::Rename" and "::SyncFolder",
// so tests can fail any of them; once done, "::Sync" and "::SyncFolder" record the path
// synced and "::Rename" a file's temporary and its target, so tests can see the order.
//
// A file whose mode has no write bit, or that the user may not write, is read-only: it is
// never replaced, also not by root (make it writable first, e.g. chmod u+w).
//
// A write may name what it expects at the target (Expect): anything, nothing (the write
// only creates, atomically at the rename), or the very file read before (device, inode,
// size and modification time), checked just before the rename. Writers that read, change
// and write a file take FileLock on it for the whole of that, so that two of them never
// interleave.
//
// Temporaries of a process that was killed stay behind; RemoveStaleTemporaries removes
// those of this naming whose process is gone, and the first write into a folder in a
// process does so once for that folder.
//
// Threading: a PendingFile, TemporaryFolder or FileLock belongs to one thread; the
// functions may be called from any thread.
#pragma once

#include <time.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vlx::platform {
struct Owner;  // VLXPlatform.h
}  // namespace vlx::platform

namespace vlx::host::files {

// What a file on disk is: when any of these differ, it was changed or replaced.
struct Identity {
  std::uint64_t device = 0;  // the device, or on Windows the volume's serial number
  std::uint64_t inode = 0;   // the inode, or on Windows the file index
  std::int64_t size = 0;
  struct timespec modified {};
  friend bool operator==(const Identity& a, const Identity& b) noexcept {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec;
  }
};

// The identity of the file at path (following links); false when it names no file.
bool IdentityOf(const std::string& path, Identity& identity);

// What a write may replace at its target.
struct Expect {
  enum class Kind {
    Anything,  // whatever is there (or nothing)
    Absent,    // nothing: the write creates the file, or fails when one appeared
    Same,      // the file of identity (read before): refused when it changed or went
  };
  Kind kind = Kind::Anything;
  Identity identity;
};

// True when the file at path (following links) exists and is read-only: the user may not
// write it, or its mode gives nobody write permission.
bool IsReadOnly(const std::string& path);

// The longest file name the writer's temporaries keep of their target's name; a longer
// one is cut at a whole UTF-8 character, so that a temporary's name stays below NAME_MAX
// for any target name up to NAME_MAX.
constexpr std::size_t kMaxTemporaryStem = 200;

// text cut to at most maxBytes bytes, at the end of a whole UTF-8 character.
std::string CutUtf8(std::string_view text, std::size_t maxBytes);

// A file written beside its target and not yet in place: Write makes and fills the
// temporary, Commit renames it over the target. Dropped (the temporary removed) when it
// goes without a commit, also when a step raises.
class PendingFile {
 public:
  PendingFile() = default;
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  // Writes bytes to a new temporary beside path (beside the file a link at path names),
  // synced and closed. False, with "<path>: <step>: <reason>" in diagnostic, when a step
  // fails or path is no regular file or is read-only; nothing is left behind then.
  bool Write(const std::string& path, std::string_view bytes, std::string& diagnostic, const Expect& expect = {});
  // Renames the temporary over the target (once the target is what expect says) and
  // syncs the folder. False with the reason when a step fails; only a failed folder sync
  // leaves the new content in place.
  bool Commit(std::string& diagnostic);

  // The path as given, the file it replaces (a link followed), its temporary.
  const std::string& Given() const noexcept { return given_; }
  const std::string& Target() const noexcept { return target_; }
  const std::string& Temporary() const noexcept { return temporary_; }
  // The identity of the file written, which it keeps once renamed.
  const Identity& Written() const noexcept { return written_; }
  // The folder of the target.
  const std::string& Folder() const noexcept { return folder_; }

 private:
  friend bool CommitAll(std::vector<PendingFile>& files, std::string& diagnostic);
  bool Rename(std::string& diagnostic);
  void Drop() noexcept;

  std::string given_;
  std::string target_;
  std::string folder_;
  std::string temporary_;
  Expect expect_;
  Identity written_;
};

// Writes bytes to path atomically (PendingFile's Write and Commit); written, when given,
// receives the identity of the new file.
bool WriteAtomically(const std::string& path, std::string_view bytes, std::string& diagnostic,
                     const Expect& expect = {}, Identity* written = nullptr);

// Renames every written file over its target, then syncs their folders. When a rename
// fails, the files already renamed are taken back: a target that existed gets its old
// content again (kept as a hard link until the end), one that did not is removed; the
// targets are then as they were. When only a folder's sync fails, every file is in
// place and the failure is reported. The files are committed or dropped afterwards.
bool CommitAll(std::vector<PendingFile>& files, std::string& diagnostic);

// A folder made beside its target (".NAME.import-PID-N"), to be filled and then renamed
// over a target that does not exist or is an empty folder; removed with what it holds
// when it goes without a commit.
class TemporaryFolder {
 public:
  TemporaryFolder() = default;
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder();

  // Makes the folder beside target (an absolute path); false with the reason.
  bool Create(const std::string& target, std::string& reason);
  // Names the folder beside target as Create would, one that is not there now, without
  // making it: another process (a child that writes it) makes it. Commit and the end of
  // this object treat it as Create's; false with the reason.
  bool Reserve(const std::string& target, std::string& reason);
  // Renames it to the target and syncs the target's parent folder; false with the
  // reason (a failed sync leaves the folder in place and says so).
  bool Commit(std::string& reason);
  const std::string& Path() const noexcept { return path_; }

 private:
  std::string path_;
  std::string target_;
};

// An exclusive lock on a whole file (flock; on Windows LockFileEx on ".NAME.lock" beside
// it, so that the file itself stays unopened and a save can rename over it), held until it
// goes.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Locks the regular file at path (the file a link names), waiting while another
  // process holds its lock; waiting, when given, is called once before the wait. An
  // atomic write replaces the file by a new one, so once locked the path is looked at
  // again and, when it names another file now, that one is locked instead. A path that
  // names nothing or no regular file leaves nothing locked and succeeds (Held() false).
  // False, with the reason, when the file cannot be opened or locked.
  bool Lock(const std::string& path, std::string& diagnostic, const std::function<void()>& waiting = {});
  bool Held() const noexcept { return handle_ != -1; }
  // The identity of the locked file.
  const Identity& Locked() const noexcept { return identity_; }
  void Unlock() noexcept;

 private:
  std::intptr_t handle_ = -1;  // the system's handle of the locked file (a descriptor on POSIX)
  Identity identity_;
};

// Removes from folder the temporaries of this writer whose process is gone: entries named
// exactly ".NAME.tmp-PID-N" (a regular file) or ".NAME.import-PID-N" (a folder), owned by
// the current user (as platform::OwnedByUser tells; owner instead, when given), whose PID
// names no process; links are never followed and nothing else is touched. Gives the paths
// removed.
std::vector<std::string> RemoveStaleTemporaries(const std::string& folder);
std::vector<std::string> RemoveStaleTemporaries(const std::string& folder, const platform::Owner& owner);

}  // namespace vlx::host::files
