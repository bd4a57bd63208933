// What the host stand-in, the runtime and the shapes do with files and processes, behind
// one small interface with a POSIX form (PlatformPosix.cpp) and a Windows form
// (PlatformWindows.cpp); the build compiles the one of its system.
//
// Paths are UTF-8 text; the Windows form hands them to the system as UTF-16 through
// std::filesystem::path, so that names in any script work. A call that fails returns
// false (or -1) and leaves the reason in errno, as the POSIX calls do; the Windows form
// maps the system's error to the nearest errno value, so that callers test and word
// failures alike on both.
//
// Threading: a File belongs to one thread; the functions may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vlx::platform {

// The characters that end a folder's part of a path.
#ifdef _WIN32
inline constexpr std::string_view kSeparators = "/\\";
#else
inline constexpr std::string_view kSeparators = "/";
#endif

// The path that UTF-8 text names, and the UTF-8 text of a path: on POSIX the bytes as
// they are, on Windows through UTF-16 (a narrow std::string would be read in the ANSI code
// page there). GenericTextOf gives a path's text with '/' between its names, as a file
// names another in what it holds, whichever system wrote it.
#ifdef _WIN32
inline std::filesystem::path PathOf(std::string_view text) {
  return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}
inline std::string TextOf(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
inline std::string GenericTextOf(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}
#else
inline std::filesystem::path PathOf(std::string_view text) { return std::filesystem::path(text); }
inline std::string TextOf(const std::filesystem::path& path) { return path.string(); }
inline std::string GenericTextOf(const std::filesystem::path& path) { return path.string(); }
#endif

enum class Type { None, Regular, Folder, Link, Other };

// What a path names: when device, index, size or modified differ, it was changed or replaced.
struct Status {
  Type type = Type::None;
  std::uint64_t device = 0;  // the device (POSIX) or the volume's serial number (Windows)
  std::uint64_t index = 0;   // the inode (POSIX) or the file index on its volume (Windows)
  std::int64_t size = 0;
  std::int64_t seconds = 0;  // the modification time, to the nanosecond
  std::int64_t nanoseconds = 0;
  std::uint32_t mode = 0;    // the permission bits; on Windows 0444 when read-only, else 0666
  std::uint64_t links = 0;   // the names the file has
};

// The status of path, through a link (followLinks) or of the link itself; false, with
// errno, when it names nothing or cannot be examined.
bool StatusOf(const std::string& path, Status& status, bool followLinks = true);

// True when the user may write the file or folder at path (for a folder: make and remove
// names in it).
bool MayWrite(const std::string& path);

// True when the file at path (a link not followed) is owned by the user of this process:
// its owner is the effective user (POSIX), or the owner the process gives what it makes,
// its token's owner (Windows: the user, or the Administrators group when elevated).
bool OwnedByUser(const std::string& path);

// Who owns a file: a user's id (POSIX), or a security identifier in its text form, such
// as "S-1-5-18" (Windows).
struct Owner {
#ifdef _WIN32
  std::string sid;
#else
  std::uint32_t uid = 0;
#endif
};

// True when the file at path (a link not followed) is owned by owner; false, with errno,
// when its owner cannot be told (Windows: also when owner names no identifier).
bool OwnedBy(const std::string& path, const Owner& owner);

// path with every link resolved, absolute; empty when it names nothing.
std::string Resolved(const std::string& path);

// An open file, closed when it goes.
class File {
 public:
  File() = default;
  // Owns handle, the system's handle of an open file (one Release gave up).
  explicit File(std::intptr_t handle) noexcept : handle_(handle) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Opens the file at path to read, without waiting (a FIFO or device is not waited on)
  // and not inherited by child processes; write also allows writing. A file opened so
  // may be renamed over or removed meanwhile, as on POSIX.
  bool OpenToRead(const std::string& path, bool write = false);
  // Creates a new file at path to write, failing with EEXIST when anything is there.
  bool Create(const std::string& path);
  // Opens the file whose lock stands for the lock of a file (LockFileOf), to lock it: on
  // POSIX as OpenToRead; on Windows made where none is, and gone once no one has it open.
  bool OpenToLock(const std::string& path);

  bool IsOpen() const noexcept;
  bool StatusOf(Status& status) const;
  // Gives the file the permission bits mode (on Windows only the read-only attribute).
  bool SetMode(std::uint32_t mode);
  // Bytes read or written, -1 on a failure; a call interrupted by a signal is retried.
  long long Read(void* bytes, std::size_t size);
  long long Write(const void* bytes, std::size_t size);
  // Writes what the file holds through to the disk.
  bool Sync();
  // Takes an exclusive lock on the whole file, held until it closes: wait false fails
  // with EWOULDBLOCK when another holds it, wait true waits for it.
  bool Lock(bool wait);
  // Closes the file; false when the close fails (what it wrote may be lost then).
  bool Close();
  // Gives up the system's handle, -1 when none is open: its owner closes it (File(handle)).
  std::intptr_t Release() noexcept;
  // A blocking stdio stream over the file in mode ("rb", "r+b"), which then owns it; null,
  // with errno, when it cannot be made (the file is closed then too).
  std::FILE* ToStream(const char* mode);

 private:
  std::intptr_t handle_ = -1;
};

// The file whose lock (File::Lock) stands for the lock of the file at path. On POSIX the
// file itself. On Windows ".NAME.lock" beside it: a file cannot be renamed over there while
// anyone has it open (Wine refuses it always, Windows without a rename by handle with
// POSIX semantics), so the lock is held on a file of its own, and the file is left unopened
// for the save that replaces it.
std::string LockFileOf(const std::string& path);

// Writes through to the disk the names in folder (POSIX: the folder synced; Windows: a
// rename is written through as it is made, so there is nothing more to do).
bool SyncFolder(const std::string& folder);

// Renames from to to, replacing a file at to in one step, written through.
bool Replace(const std::string& from, const std::string& to);
// Renames from to to only where nothing is, in one step; EEXIST when something is.
bool RenameNoReplace(const std::string& from, const std::string& to);
// Renames the folder from to to, where nothing or an empty folder is.
bool RenameFolder(const std::string& from, const std::string& to);
// Gives the file at existing a second name, path (a hard link).
bool Link(const std::string& existing, const std::string& path);
// Removes the file (not folder) at path.
bool Remove(const std::string& path);
// Makes a folder at path (POSIX: 0777 less the umask).
bool MakeFolder(const std::string& path);

// The names in folder (not "." nor ".."); empty when it cannot be read.
std::vector<std::string> Names(const std::string& folder);

// This process's id.
std::uint32_t ProcessId() noexcept;
// True when no process of that id runs (and none holds it: POSIX, one that ended and was
// not reaped still does).
bool ProcessIsGone(std::uint32_t id) noexcept;

}  // namespace vlx::platform
