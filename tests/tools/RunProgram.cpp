/*
 * Starts a program with posix_spawn, waits for it to end, and returns its exit code with the text
 * it wrote. The output goes to temporary files rather than pipes, so the parent can wait first and
 * read afterwards without the child blocking on a full pipe. Drain then reads each file back and
 * closes it.
 */
#include "RunProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace vlx::test {
namespace {

std::string Drain(std::FILE* file) {
  // The child wrote through a duplicate of this descriptor, which shares its file offset, so the
  // offset stands at the end of the output until it is rewound.
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& stdoutPath) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (!out || !err) throw std::runtime_error("no temporary file for the program's output");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdoutPath.empty())
    posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv only borrows the characters of words, so words must stay unchanged until the spawn
  // returns.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ProgramRun run;
  if (spawned == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  run.out = Drain(out);
  run.err = Drain(err);
  // Thrown only after both Drain calls, so that the temporary files are closed on this path too.
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  return run;
}

}  // namespace vlx::test
