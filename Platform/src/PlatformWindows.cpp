// The Windows form of the platform interface: paths as UTF-16, the system's errors mapped
// to errno, and each call made to behave as its POSIX form does.
//
// - A file's identity is its volume's serial number and its file index, with its size and
//   its modification time (100 ns steps, given in nanoseconds).
// - Files are opened sharing read, write and delete, as POSIX opens them: a file open
//   here may be renamed over or removed meanwhile.
// - A rename over a file is MoveFileExW with MOVEFILE_REPLACE_EXISTING and
//   MOVEFILE_WRITE_THROUGH: it returns once the new name is on the disk, so syncing the
//   folder afterwards has nothing left to do.
// - The lock of a file is LockFileEx on one byte far past any end of file of a file of its
//   own beside it (LockFileOf), deleted on its last close: a file that is open cannot be
//   renamed over (Wine refuses it always; Windows too, unless the rename is made by handle
//   with POSIX semantics, which Wine lacks), so a lock held on the file itself would keep
//   its holder's own save from replacing it. Closing the lock's handle just before the
//   replace instead would let a waiter in while the old file still stands. Windows locks
//   are mandatory: the byte past any end keeps the lock off what is read and written.
// - Read-only is the read-only attribute, or a file that cannot be opened to write; the
//   owner of a stale temporary is the user of the process's token or the owner its token
//   gives what it makes (the Administrators group in an elevated process); an owner
//   given by name is a security identifier (Owner::sid).
// - A process is gone when OpenProcess finds none of its id, or the one it finds has ended.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "VLXPlatform.h"

namespace vlx::platform {
namespace {

HANDLE HandleOf(std::intptr_t handle) noexcept { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t ValueOf(HANDLE handle) noexcept { return reinterpret_cast<std::intptr_t>(handle); }

// The path that text names; the empty path, which names no file, when text is no UTF-8
// (on POSIX such bytes are a name like any other, one that names nothing here).
std::filesystem::path PathOrNone(const std::string& text) {
  try {
    return PathOf(text);
  } catch (const std::system_error&) {
    return {};
  }
}

std::wstring Wide(const std::string& path) { return PathOrNone(path).wstring(); }

int ErrnoOf(DWORD error) noexcept {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_ACCESS:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return EBUSY;
    case ERROR_LOCK_VIOLATION:
    case ERROR_IO_PENDING:
      return EWOULDBLOCK;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
      return EINVAL;
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return ENOSYS;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    default:
      return EIO;
  }
}

// Sets errno from the last error; false, for a caller's return.
bool Failed() noexcept {
  errno = ErrnoOf(::GetLastError());
  return false;
}

// FileRenameInfoEx, which the headers name only for later Windows 10 targets.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Seconds and nanoseconds since 1970 of a FILETIME (100 ns steps since 1601).
void SetTime(const FILETIME& time, Status& status) {
  constexpr std::int64_t kEpoch = 116444736000000000;  // 1970-01-01 in 100 ns steps since 1601
  const auto ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                               time.dwLowDateTime) -
                     kEpoch;
  std::int64_t seconds = ticks / 10000000;
  std::int64_t rest = ticks % 10000000;
  if (rest < 0) {
    rest += 10000000;
    --seconds;
  }
  status.seconds = seconds;
  status.nanoseconds = rest * 100;
}

bool StatusOfHandle(HANDLE handle, Status& status, bool asLink) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) {
    // No file on a disk (a pipe, a console): something, but no regular file.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
      status = {};
      status.type = Type::Other;
      return true;
    }
    return Failed();
  }
  status = {};
  const DWORD attributes = info.dwFileAttributes;
  status.type = asLink && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? Type::Link
                : (attributes & FILE_ATTRIBUTE_DIRECTORY)             ? Type::Folder
                                                                      : Type::Regular;
  status.device = info.dwVolumeSerialNumber;
  status.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  status.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  SetTime(info.ftLastWriteTime, status);
  const std::uint32_t all = status.type == Type::Folder ? 0777u : 0666u;
  status.mode = (attributes & FILE_ATTRIBUTE_READONLY) ? all & 0555u : all;
  status.links = info.nNumberOfLinks;
  return true;
}

// A handle that closes when it goes.
struct Owned {
  HANDLE handle = INVALID_HANDLE_VALUE;
  Owned() = default;
  explicit Owned(HANDLE h) noexcept : handle(h) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr) ::CloseHandle(handle);
  }
  bool Valid() const noexcept { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
};

// Opens path for access without data (to examine it), as the flags say.
HANDLE OpenForAccess(const std::string& path, DWORD access, DWORD flags) {
  return ::CreateFileW(Wide(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// The security identifier in a token's information of the class given, as bytes.
std::unique_ptr<unsigned char[]> TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD size = 0;
  ::GetTokenInformation(token, kind, nullptr, 0, &size);
  if (size == 0) return nullptr;
  auto bytes = std::make_unique<unsigned char[]>(size);
  if (!::GetTokenInformation(token, kind, bytes.get(), size, &size)) return nullptr;
  return bytes;
}

// The owner of a file, kept with the security descriptor it lies in.
struct FileOwner {
  PSID sid = nullptr;
  std::unique_ptr<void, decltype(&::LocalFree)> descriptor{nullptr, &::LocalFree};
};

// The owner of the file at path, a link not followed.
bool OwnerOfFile(const std::string& path, FileOwner& owner) {
  const Owned file(OpenForAccess(path, READ_CONTROL, FILE_FLAG_OPEN_REPARSE_POINT));
  if (!file.Valid()) return Failed();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD result = ::GetSecurityInfo(file.handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner.sid, nullptr,
                                         nullptr, nullptr, &descriptor);
  if (result != ERROR_SUCCESS) {
    errno = ErrnoOf(result);
    return false;
  }
  owner.descriptor.reset(descriptor);
  return true;
}

}  // namespace

bool StatusOf(const std::string& path, Status& status, bool followLinks) {
  const Owned file(OpenForAccess(path, FILE_READ_ATTRIBUTES, followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT));
  if (!file.Valid()) return Failed();
  return StatusOfHandle(file.handle, status, !followLinks);
}

bool MayWrite(const std::string& path) {
  Status status;
  if (!StatusOf(path, status)) return false;
  if (status.type != Type::Folder && (status.mode & 0222u) == 0) return false;
  // What the access control list allows: opened for writing its data, or for a folder
  // for making and removing names in it.
  const DWORD access = status.type == Type::Folder ? FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD
                                                   : FILE_WRITE_DATA;
  const Owned file(OpenForAccess(path, access, 0));
  return file.Valid() || ::GetLastError() == ERROR_SHARING_VIOLATION;  // opened by another: still the user's to write
}

bool OwnedByUser(const std::string& path) {
  FileOwner owner;
  if (!OwnerOfFile(path, owner)) return false;
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  const Owned tokenOwned(token);
  const auto user = TokenInformation(token, TokenUser);
  const auto made = TokenInformation(token, TokenOwner);
  return (user && ::EqualSid(owner.sid, reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid)) ||
         (made && ::EqualSid(owner.sid, reinterpret_cast<TOKEN_OWNER*>(made.get())->Owner));
}

bool OwnedBy(const std::string& path, const Owner& owner) {
  PSID sid = nullptr;
  if (!::ConvertStringSidToSidA(owner.sid.c_str(), &sid)) {
    errno = EINVAL;
    return false;
  }
  const std::unique_ptr<void, decltype(&::LocalFree)> freed(sid, &::LocalFree);
  FileOwner owned;
  return OwnerOfFile(path, owned) && ::EqualSid(owned.sid, sid);
}

std::string Resolved(const std::string& path) {
  if (path.empty()) return {};
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(PathOrNone(path), error);
  if (error) {
    errno = error.value() == static_cast<int>(ERROR_FILE_NOT_FOUND) ? ENOENT : EIO;
    return {};
  }
  return TextOf(resolved);
}

// ---- an open file -----------------------------------------------------------------------

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

File::~File() { Close(); }

bool File::OpenToRead(const std::string& path, bool write) {
  Close();
  // Folders open too (and are told apart by their status), as on POSIX.
  const HANDLE handle = ::CreateFileW(Wide(path).c_str(), GENERIC_READ | (write ? GENERIC_WRITE : 0), kShareAll,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS,
                                      nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failed();
  handle_ = ValueOf(handle);
  return true;
}

bool File::Create(const std::string& path) {
  Close();
  const HANDLE handle = ::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failed();
  handle_ = ValueOf(handle);
  return true;
}

bool File::OpenToLock(const std::string& path) {
  Close();
  // Deleted once its last handle closes: while one holds or waits for its lock it stays.
  const HANDLE handle = ::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failed();
  handle_ = ValueOf(handle);
  return true;
}

bool File::IsOpen() const noexcept { return handle_ != -1; }

bool File::StatusOf(Status& status) const { return StatusOfHandle(HandleOf(handle_), status, false); }

bool File::SetMode(std::uint32_t mode) {
  if ((mode & 0222u) != 0) return true;  // writable: what a new file is
  FILE_BASIC_INFO info{};
  if (!::GetFileInformationByHandleEx(HandleOf(handle_), FileBasicInfo, &info, sizeof info)) return Failed();
  info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
  return ::SetFileInformationByHandle(HandleOf(handle_), FileBasicInfo, &info, sizeof info) || Failed();
}

long long File::Read(void* bytes, std::size_t size) {
  DWORD got = 0;
  const auto asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!::ReadFile(HandleOf(handle_), bytes, asked, &got, nullptr)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
    errno = ErrnoOf(error);
    return -1;
  }
  return got;
}

long long File::Write(const void* bytes, std::size_t size) {
  DWORD done = 0;
  const auto asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!::WriteFile(HandleOf(handle_), bytes, asked, &done, nullptr)) {
    Failed();
    return -1;
  }
  return done;
}

bool File::Sync() { return ::FlushFileBuffers(HandleOf(handle_)) || Failed(); }

bool File::Lock(bool wait) {
  // One byte at the highest offset a lock takes, where no content is read or written.
  OVERLAPPED where{};
  where.Offset = 0xFFFFFFFE;
  where.OffsetHigh = 0x7FFFFFFF;
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  return ::LockFileEx(HandleOf(handle_), flags, 0, 1, 0, &where) || Failed();
}

bool File::Close() {
  if (handle_ == -1) return true;
  return ::CloseHandle(HandleOf(std::exchange(handle_, -1))) || Failed();
}

std::intptr_t File::Release() noexcept { return std::exchange(handle_, -1); }

std::FILE* File::ToStream(const char* mode) {
  const bool write = std::string_view(mode).find('+') != std::string_view::npos;
  const int fd = ::_open_osfhandle(handle_, (write ? _O_RDWR : _O_RDONLY) | _O_BINARY);
  if (fd < 0) {
    Close();
    errno = EMFILE;
    return nullptr;
  }
  handle_ = -1;  // the descriptor owns it now
  std::FILE* stream = ::_fdopen(fd, mode);
  if (!stream) {
    const int error = errno;
    ::_close(fd);
    errno = error;
  }
  return stream;
}

std::string LockFileOf(const std::string& path) {
  const std::size_t slash = path.find_last_of(kSeparators);
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, start) + "." + path.substr(start) + ".lock";
}

// ---- names ------------------------------------------------------------------------------

bool SyncFolder(const std::string& folder) {
  // Each rename was written through; the folder must still be there.
  Status status;
  return StatusOf(folder, status);
}

bool Replace(const std::string& from, const std::string& to) {
  const std::wstring target = Wide(to);
  if (::MoveFileExW(Wide(from).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  // Refused while another handle has the target open (a lock on it, a reader): renamed by
  // handle with POSIX semantics, which replaces an open file as rename does, then flushed.
  if (::GetLastError() != ERROR_ACCESS_DENIED) return Failed();
  const Owned file(::CreateFileW(Wide(from).c_str(), DELETE | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return Failed();
  const std::size_t nameBytes = target.size() * sizeof(wchar_t);
  std::vector<unsigned char> bytes(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(bytes.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->FileName, target.c_str(), nameBytes);
  if (!::SetFileInformationByHandle(file.handle, kFileRenameInfoEx, info, static_cast<DWORD>(bytes.size())))
    return Failed();
  return ::FlushFileBuffers(file.handle) || Failed();
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  return ::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH) || Failed();
}

bool RenameFolder(const std::string& from, const std::string& to) {
  // An empty folder at to is replaced, as rename does; a folder with names in it stays.
  Status status;
  if (StatusOf(to, status, false) && status.type == Type::Folder && !::RemoveDirectoryW(Wide(to).c_str()))
    return Failed();
  return ::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH) || Failed();
}

bool Link(const std::string& existing, const std::string& path) {
  return ::CreateHardLinkW(Wide(path).c_str(), Wide(existing).c_str(), nullptr) || Failed();
}

bool Remove(const std::string& path) { return ::DeleteFileW(Wide(path).c_str()) || Failed(); }

bool MakeFolder(const std::string& path) { return ::CreateDirectoryW(Wide(path).c_str(), nullptr) || Failed(); }

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(PathOrNone(folder), error), end; !error && entry != end;
       entry.increment(error))
    names.push_back(TextOf(entry->path().filename()));
  return names;
}

// ---- processes --------------------------------------------------------------------------

std::uint32_t ProcessId() noexcept { return ::GetCurrentProcessId(); }

bool ProcessIsGone(std::uint32_t id) noexcept {
  if (id == 0 || id == ::GetCurrentProcessId()) return false;
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (!process) return ::GetLastError() == ERROR_INVALID_PARAMETER;  // no such process (denied: it runs)
  DWORD code = 0;
  const bool ended = ::GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  ::CloseHandle(process);
  return ended;
}

}  // namespace vlx::platform
