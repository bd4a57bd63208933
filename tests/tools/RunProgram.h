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

// Runs program with args, with no standard input, in the current folder; its standard
// output goes to the file at stdoutPath when one is given (out then stays empty).
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& stdoutPath = {});

}  // namespace vlx::test
