// vlxdoc-import-step: the program that the import's client (Toolkit/VLXImportClient.h)
// runs for `vlxdoc import-step` and Python's import_step: a STEP assembly into host
// document files. A program of its own, so that Open CASCADE is loaded by the import
// only and not by every start of vlxdoc or the interpreter. The client has checked what
// it passes; its words come as
//     vlxdoc-import-step [--components] [--allow-partial] --linear-deflection MM
//                        --angular-deflection RAD --time-limit MS --memory-limit BYTES
//                        --parent PID -- ASSEMBLY FOLDER
// where FOLDER is the client's staging folder, which the program makes (or takes when it
// is there and empty) and the client renames once the import succeeded. The answer is JSON Lines on standard output (VLXImportAnswer.h): progress
// records, then one final record with the whole Result; standard error is only for the
// unexpected. Exit code 0 after a result that is ok and the client's word that it renamed
// the folder, 1 otherwise, 2 for a command line that no client gives.
//
// The program goes with its client: its parent's death signal is SIGTERM, and it ends at
// once when its parent is not PID. The end of its standard input before the client's
// word, or SIGTERM, is the client gone or cancelling: the import stops (its reader child
// killed) and the program removes FOLDER with what it holds.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>

#include "VLXToolkitFailure.h"
#include "VLXImport.h"
#include "VLXImportAnswer.h"

namespace vlxdoc {
namespace {

namespace fs = std::filesystem;

volatile std::sig_atomic_t gTerminated = 0;

extern "C" void OnTerminate(int) { gTerminated = 1; }

struct Command {
  std::string step;
  std::string folder;  // removed at the end unless the import succeeded: only when it was empty at the start
  bool ownFolder = false;
  long parent = 0;
  vlx::import::Options options;
};

template <typename Number>
bool Read(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

bool Parse(int argc, char** argv, Command& command) {
  int at = 1;
  bool parent = false;
  for (; at < argc; ++at) {
    const std::string_view word = argv[at];
    if (word == "--") break;
    if (word == "--components") {
      command.options.components = true;
      continue;
    }
    if (word == "--allow-partial") {
      command.options.allowPartial = true;
      continue;
    }
    if (++at == argc) return false;
    const std::string_view value = argv[at];
    long long milliseconds = 0;
    if (word == "--linear-deflection") {
      if (!Read(value, command.options.linearDeflection)) return false;
    } else if (word == "--angular-deflection") {
      if (!Read(value, command.options.angularDeflection)) return false;
    } else if (word == "--time-limit") {
      if (!Read(value, milliseconds)) return false;
      command.options.timeLimit = std::chrono::milliseconds(milliseconds);
    } else if (word == "--memory-limit") {
      if (!Read(value, command.options.memoryLimit)) return false;
    } else if (word == "--parent") {
      parent = Read(value, command.parent) && command.parent > 0;
      if (!parent) return false;
    } else {
      return false;
    }
  }
  if (!parent || argc - at != 3) return false;
  command.step = argv[at + 1];
  command.folder = argv[at + 2];
  return true;
}

// The answer's stream: standard output as it was at the start. Standard output itself
// is standard error from then on, so that nothing else printed can enter the answer.
int gAnswer = -1;

bool Send(std::string_view record) {
  while (!record.empty()) {
    const ssize_t written = ::write(gAnswer, record.data(), record.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    record.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Whether the client is gone or cancels: SIGTERM came, or standard input ended (the
// client sends nothing there before the result, so anything there counts as its end).
bool ClientGone() {
  if (gTerminated) return true;
  pollfd in{STDIN_FILENO, POLLIN, 0};
  if (::poll(&in, 1, 0) <= 0) return false;
  return true;  // its end, or words out of turn
}

// After the result: whether the client says it renamed the folder before its end.
bool Renamed() {
  std::string said;
  char chunk[64];
  while (!gTerminated && said.size() < 64) {
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    said.append(chunk, static_cast<std::size_t>(n));
  }
  return !gTerminated && said == "renamed\n";
}

void RemoveFolder(const Command& command) {
  std::error_code ignored;
  if (command.ownFolder) fs::remove_all(command.folder, ignored);
}

int Import(const Command& command) {
  vlx::import::Options options = command.options;
  // Progress as the shown percentage changes: the records stay few.
  int shown = -1;
  bool failedToSend = false;
  options.progress = [&](const vlx::import::Progress& progress) {
    const int step = static_cast<int>(progress.stage) * 1000 + static_cast<int>(progress.fraction * 200);
    if (step == shown || failedToSend) return;
    shown = step;
    failedToSend = !Send(vlx::import::answer::ProgressRecord(progress));
  };
  options.cancelled = [&] { return failedToSend || ClientGone(); };
  vlx::import::Result result;
  if (!vlx::import::Available())
    result.reason = "import-step is unavailable: " + vlx::import::UnavailableReason();
  else
    result = vlx::import::ImportStepInto(command.step, command.folder, options);
  const bool gone = result.reason == vlx::import::kCancelled;
  const bool sent = !gone && !failedToSend && Send(vlx::import::answer::ResultRecord(result, command.folder));
  if (sent && result.ok && Renamed()) return kExitOk;
  // Cancelled, the client gone, or a failure: the staging folder goes (a folder renamed
  // is no longer there).
  RemoveFolder(command);
  if (gone) Send(vlx::import::answer::ResultRecord(result, command.folder));
  return kExitFailure;
}

}  // namespace
}  // namespace vlxdoc

int main(int argc, char** argv) {
  using namespace vlxdoc;
  Command command;
  if (!Parse(argc, argv, command)) {
    std::fputs("vlxdoc-import-step: run by vlxdoc import-step, which takes its command line\n", stderr);
    return kExitUsage;
  }
  // SIGTERM stops the import; its parent's end sends it. A parent gone before that took
  // hold is seen by the parent's pid.
  struct sigaction terminate {};
  terminate.sa_handler = OnTerminate;
  sigemptyset(&terminate.sa_mask);
  ::sigaction(SIGTERM, &terminate, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != static_cast<pid_t>(command.parent))
    return kExitFailure;
  // The folder is made here, once the client's end would end this program too: a client
  // that dies before has left nothing behind. A folder that is there already is taken
  // only when it is empty.
  std::error_code error;
  command.ownFolder = ::mkdir(command.folder.c_str(), 0777) == 0 ||
                      (errno == EEXIST && fs::is_directory(fs::symlink_status(command.folder, error)) &&
                       fs::is_empty(command.folder, error) && !error);
  gAnswer = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (gAnswer < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::perror("vlxdoc-import-step: its answer's stream");
    return kExitFailure;
  }
  try {
    return Import(command);
  } catch (const std::bad_alloc&) {
    std::fputs("vlxdoc-import-step: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vlxdoc-import-step: %s\n", e.what());
  }
  RemoveFolder(command);
  return kExitFailure;
}
