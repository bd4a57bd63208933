// Files as the tests see them: their bytes, written, replaced as another program would.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "VLXPlatform.h"

namespace vlx::test {

// The bytes of the file at path; empty when it cannot be read.
std::string Bytes(const std::filesystem::path& path);

// Writes bytes to path, replacing what it held (the same inode when it exists).
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);

// Replaces the file at path by a new one (another inode) holding bytes, as another
// program's atomic save does.
void ReplaceBytes(const std::filesystem::path& path, const std::string& bytes);

// The id of a process that has ended: a child that exits at once, reaped.
std::uint32_t DeadPid();

// The file of the running program (POSIX: /proc/self/exe resolved; Windows: the module's
// file name); empty when it cannot be told.
std::filesystem::path RunningProgram();

// What the host calls path: its UTF-8 text.
std::string Text(const std::filesystem::path& path);

// The status of what path names, through links; type None when it names nothing.
platform::Status StatusOf(const std::filesystem::path& path);

// Gives the file or folder at path the permission bits mode (chmod). On Windows a file
// becomes read-only when mode has no write bit and writable otherwise; a folder has no
// such bits there, and stays as it is.
bool SetMode(const std::filesystem::path& path, std::uint32_t mode);

// Gives the file at path the modification time seconds.nanoseconds since 1970, its access
// time left alone (on Windows to its 100 ns steps).
bool SetModified(const std::filesystem::path& path, std::int64_t seconds, std::int64_t nanoseconds);

// Whether this process makes symbolic links: always on POSIX; on Windows only with the
// privilege to (or in developer mode). Tried once.
bool SymbolicLinksCanBeMade();

// Gives the file at path to another user than this process's, where this process may:
// POSIX, as root (to user 12345); Windows, with the privilege to give away files (to the
// local system). False when it cannot.
bool GiveToAnotherUser(const std::filesystem::path& path);

// Whether a file given to another user reads as another's here: as root on POSIX; on
// Windows where the file could be given away and its owner then is not this user (under
// Wine every file reads as this user's). Tried once.
bool FilesCanBeGivenAway();

// An owner other than that of the file at path, one this process made: POSIX the user
// 54321 (54322 when that is this one); Windows the local system (the local service when
// the file is the local system's).
platform::Owner AnotherOwner(const std::filesystem::path& path);

}  // namespace vlx::test

// Skips the test where symbolic links cannot be made, saying so.
#define VLX_SKIP_WITHOUT_SYMBOLIC_LINKS()          \
  if (::vlx::test::SymbolicLinksCanBeMade()) {     \
  } else                                           \
    GTEST_SKIP() << "this process cannot make symbolic links (Windows without the privilege for them)"
