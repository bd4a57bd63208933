// A program over the host whose first host call is an operation, not the session: it asks
// for the session three times and prints what each call gave, then the operation's count.
// The tests run it with VLX_FAULTS set, to see the plans act from the first operation on.
// With "--then PROGRAM ARGS...", it then runs PROGRAM (its output goes where the probe's
// does) and prints its exit status: a child of a process whose session started.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>

#include "HostControl.h"

extern char** environ;

int main(int argc, char** argv) {
  for (int i = 0; i < 3; ++i) {
    CATSession* session = nullptr;
    const HRESULT result = GetPtrSession(session);
    std::printf("%s\n", FAILED(result) ? "fail" : session ? "session" : "null");
  }
  std::printf("%ld calls\n", vlx::host::CallCount("GetPtrSession"));
  if (argc > 2 && std::strcmp(argv[1], "--then") == 0) {
    std::fflush(stdout);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0) return 3;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return 3;
    std::printf("child exit %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return 0;
}
