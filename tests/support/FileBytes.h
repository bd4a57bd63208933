// Files as the tests see them: their bytes, written, replaced as another program would.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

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

}  // namespace vlx::test
