/*
 * Helpers with which tests read, write and replace files, and change or query their permissions,
 * times and owners. Windows and POSIX have separate bodies for most of what depends on the system,
 * and both keep to the same declared results. The functions that ask what this process may do let
 * a test skip what cannot happen here; where that takes a trial on disk, a function-local static
 * keeps the answer for the rest of the run.
 */
#include "FileBytes.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fstream>
#include <sstream>
#include <system_error>

namespace vlx::test {

std::string Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // When the file did not open, nothing is inserted and the result is empty, just as for an empty
  // file.
  text << in.rdbuf();
  return text.str();
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the caller goes on to look at the file.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void ReplaceBytes(const std::filesystem::path& path, const std::string& bytes) {
  // The new file is made in the same folder so that the rename stays within one file system and
  // replaces path in one step. Its name is fixed: a file already called that in the folder is
  // overwritten.
  const std::filesystem::path other = path.parent_path() / "other-writer.tmp";
  WriteBytes(other, bytes);
  std::filesystem::rename(other, path);
}

#ifdef _WIN32
std::uint32_t DeadPid() {
  // An array and not a pointer to a literal, because CreateProcessW may write into its command
  // line.
  wchar_t command[] = L"cmd.exe /c exit 0";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process))
    return 0;
  ::WaitForSingleObject(process.hProcess, INFINITE);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return process.dwProcessId;
}

std::filesystem::path RunningProgram() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    // A name that fits gives its length without the terminating null, which is less than the
    // buffer's size; one cut short gives the full buffer size. With room for 260, a name of 300
    // characters returns 260, the buffer grows to 520, and the next round returns 300.
    const DWORD size = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (size == 0) return {};
    if (size < name.size()) return std::filesystem::path(name.substr(0, size));
    name.resize(name.size() * 2);  // cut short: a longer name than the room given
  }
}
#else
std::filesystem::path RunningProgram() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self;
}

std::uint32_t DeadPid() {
  const pid_t pid = ::fork();
  // _exit leaves without running the exit handlers or flushing the output buffers copied from the
  // parent, which would otherwise write their contents twice.
  if (pid == 0) ::_exit(0);
  // Until waitpid has collected the child it remains a zombie whose id still counts as in use.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return static_cast<std::uint32_t>(pid);
}
#endif

std::string Text(const std::filesystem::path& path) { return platform::TextOf(path); }

platform::Status StatusOf(const std::filesystem::path& path) {
  platform::Status status;
  // A failed query may leave status partly filled, so it is set back to the default value.
  if (!platform::StatusOf(platform::TextOf(path), status)) status = {};
  return status;
}

bool SymbolicLinksCanBeMade() {
#ifdef _WIN32
  static const bool made = [] {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    // The process id in the name keeps test programs that run at the same time from taking each
    // other's probe for their own.
    const std::filesystem::path link = folder / ("vlx-link-probe-" + std::to_string(::GetCurrentProcessId()));
    std::error_code error;
    std::filesystem::create_symlink(folder, link, error);
    if (error) return false;
    std::filesystem::remove(link, error);
    return true;
  }();
  return made;
#else
  return true;
#endif
}

#ifdef _WIN32
bool SetMode(const std::filesystem::path& path, std::uint32_t mode) {
  const std::wstring name = path.wstring();
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
  // 0222 covers the write bits of owner, group and others: mode 0444 has none and sets the
  // read-only attribute, 0644 has one and clears it. The other attributes are kept.
  const DWORD wanted = (mode & 0222u) == 0 ? attributes | FILE_ATTRIBUTE_READONLY : attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  return ::SetFileAttributesW(name.c_str(), wanted) != 0;
}

bool SetModified(const std::filesystem::path& path, std::int64_t seconds, std::int64_t nanoseconds) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder as well as a file.
  const HANDLE file = ::CreateFileW(path.wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  constexpr std::int64_t kEpoch = 116444736000000000;  // 1970-01-01 in 100 ns steps since 1601
  // One second is 10000000 steps of 100 ns, so 1 s and 250 ns give kEpoch + 10000000 + 2; the
  // remaining 50 ns are dropped.
  const auto ticks = static_cast<std::uint64_t>(kEpoch + seconds * 10000000 + nanoseconds / 100);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  // The null pointers leave the creation and access times as they are.
  const bool set = ::SetFileTime(file, nullptr, nullptr, &time) != 0;
  ::CloseHandle(file);
  return set;
}

bool GiveToAnotherUser(const std::filesystem::path& path) {
  // Giving a file an owner other than oneself takes the privilege to restore files.
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // AdjustTokenPrivileges also returns success when the account lacks the privilege and nothing
  // was enabled; only GetLastError, read straight after it, tells the two apart.
  const bool enabled = ::LookupPrivilegeValueW(nullptr, L"SeRestorePrivilege", &privileges.Privileges[0].Luid) &&
                       ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                       ::GetLastError() == ERROR_SUCCESS;
  ::CloseHandle(token);
  if (!enabled) return false;
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  if (!::CreateWellKnownSid(WinLocalSystemSid, nullptr, sid, &size)) return false;
  std::wstring name = path.wstring();
  return ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, sid, nullptr, nullptr,
                                 nullptr) == ERROR_SUCCESS;
}

platform::Owner AnotherOwner(const std::filesystem::path& path) {
  const platform::Owner system{"S-1-5-18"};
  return platform::OwnedBy(platform::TextOf(path), system) ? platform::Owner{"S-1-5-19"} : system;
}

bool FilesCanBeGivenAway() {
  static const bool given = [] {
    const std::filesystem::path probe =
        std::filesystem::temp_directory_path() / ("vlx-owner-probe-" + std::to_string(::GetCurrentProcessId()));
    WriteBytes(probe, "x\n");
    // Both parts are needed: the change of owner can succeed and the file still read as this
    // user's.
    const bool away = GiveToAnotherUser(probe) && !platform::OwnedByUser(platform::TextOf(probe));
    std::error_code error;
    std::filesystem::remove(probe, error);
    return away;
  }();
  return given;
}
#else
bool SetMode(const std::filesystem::path& path, std::uint32_t mode) {
  return ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool SetModified(const std::filesystem::path& path, std::int64_t seconds, std::int64_t nanoseconds) {
  // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
  // modification time.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool FilesCanBeGivenAway() { return ::geteuid() == 0; }

platform::Owner AnotherOwner(const std::filesystem::path& path) {
  struct stat status {};
  // lstat looks at a link itself and not at its target. Where path names nothing, this process's
  // user stands in for the owner.
  const uid_t owner = ::lstat(path.c_str(), &status) == 0 ? status.st_uid : ::geteuid();
  return platform::Owner{owner == 54321 ? 54322u : 54321u};
}

// Tests the user first, so without root the file is not touched. The group changes to 12345 along
// with the user.
bool GiveToAnotherUser(const std::filesystem::path& path) {
  return ::geteuid() == 0 && ::chown(path.c_str(), 12345, 12345) == 0;
}
#endif

}  // namespace vlx::test
