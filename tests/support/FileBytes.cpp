/*
 * Reads, writes and swaps whole files in binary, and makes a process id that is no longer running.
 */
#include "FileBytes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace vlx::test {

std::string Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void ReplaceBytes(const std::filesystem::path& path, const std::string& bytes) {
  // In the same folder, so that the rename stays within one file system.
  const std::filesystem::path other = path.parent_path() / "other-writer.tmp";
  WriteBytes(other, bytes);
  std::filesystem::rename(other, path);
}

pid_t DeadPid() {
  const pid_t pid = ::fork();
  // _exit skips the exit handlers and stream buffers copied from the test program.
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

}  // namespace vlx::test
