// Runs a program as a child process and keeps what it printed and how it ended.
#pragma once

#include <string>
#include <vector>

namespace vlx::test {

struct ProgramRun {
  int exitCode = -1;  // -1 when it did not exit normally (a signal, a crash)
  std::string out;
  std::string err;
};

// Runs program with args, with no standard input, in the current folder.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace vlx::test
