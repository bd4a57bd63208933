// The client of the import's program: the staging folder, the program's start with its
// three streams, the relay of its answer and of a cancel, the rename, and its end.
#include "VLXImportClient.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <utility>

#include "HostFiles.h"
#include "VLXImportAnswer.h"

extern char** environ;

namespace vlx::import {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long a program told to stop (or done answering) may take to end before it is killed.
constexpr std::chrono::seconds kEndGrace{10};
// How often a cancel is asked for.
constexpr int kPollMs = 100;
// The client's word that it renamed the staging folder.
constexpr std::string_view kRenamed = "renamed\n";

std::string Number(double value) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string("0");
}

void Close(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A file descriptor closed when it goes.
struct Fd {
  int fd = -1;
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(fd); }
};

std::string SignalName(int signal) {
  if (const char* abbreviation = ::sigabbrev_np(signal)) return std::string("SIG") + abbreviation;
  return "signal " + std::to_string(signal);
}

// Every place text names from with to instead.
void Replace(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

Result Refused(std::string reason) {
  Result result;
  result.reason = std::move(reason);
  return result;
}

// What the program wrote on its standard error, for a reason: without its last newline.
std::string Errors(std::string errors) {
  while (!errors.empty() && errors.back() == '\n') errors.pop_back();
  return errors.empty() ? std::string() : ": " + errors;
}

}  // namespace

std::vector<std::string> ProgramArguments(const fs::path& step, const fs::path& folder, const Options& options,
                                          long parent) {
  std::vector<std::string> args;
  if (options.components) args.emplace_back("--components");
  if (options.allowPartial) args.emplace_back("--allow-partial");
  args.insert(args.end(), {"--linear-deflection", Number(options.linearDeflection), "--angular-deflection",
                           Number(options.angularDeflection), "--time-limit", std::to_string(options.timeLimit.count()),
                           "--memory-limit", std::to_string(options.memoryLimit), "--parent",
                           std::to_string(parent), "--", step.string(), folder.string()});
  return args;
}

Result ImportStepWith(const fs::path& program, const fs::path& step, const fs::path& outDir,
                      const Options& options) {
  std::string reason;
  if (!CheckOptions(options, reason)) return Refused(reason);
  const fs::path target = OutputFolder(outDir, reason);
  if (target.empty()) return Refused(reason);
  // The staging folder is named here and made by the program, once its client's end
  // would end it: a client killed before the program starts leaves no folder behind.
  host::files::TemporaryFolder staging;
  if (!staging.Reserve(target.string(), reason)) return Refused(reason);
  const std::string stagingPath = staging.Path();

  // Standard input a socket, so that the client's word to a program gone fails instead
  // of raising SIGPIPE; standard output and error pipes.
  Fd in[2];
  Fd out[2];
  Fd err[2];
  const auto made = [](int status, int pair[2], Fd ends[2]) {
    if (status != 0) return false;
    ends[0].fd = pair[0];
    ends[1].fd = pair[1];
    return true;
  };
  int pair[2];
  if (!made(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), pair, in) ||
      !made(::pipe2(pair, O_CLOEXEC), pair, out) || !made(::pipe2(pair, O_CLOEXEC), pair, err))
    return Refused(std::string("cannot make the pipes to the import's program: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[1].fd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1].fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1].fd, STDERR_FILENO);
  // Default signal dispositions and no blocked signal in the program, whatever the caller's.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const std::string name = program.string();
  std::vector<std::string> words = ProgramArguments(step, stagingPath, options, static_cast<long>(::getpid()));
  std::vector<char*> argv{const_cast<char*>(name.c_str())};
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, name.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return Refused("the import's program " + name + " cannot be run: " + std::strerror(spawned));
  Close(in[1].fd);
  Close(out[1].fd);
  Close(err[1].fd);

  answer::Reader reader(options.progress);
  std::string malformed;   // why the answer was refused
  std::string errors;      // the program's standard error, its first kMaxErrors bytes
  std::string committed;   // why the rename failed
  bool cancelled = false;  // a cancel was sent
  bool answered = false;   // the result was taken (and the folder renamed when it is ok)
  bool renamed = false;
  Clock::time_point stopBy = Clock::time_point::max();  // when the program is killed
  const auto stop = [&](int signal) {
    ::kill(pid, signal);
    Close(in[0].fd);
    stopBy = std::min(stopBy, Clock::now() + kEndGrace);
  };
  char buffer[1 << 16];
  while (out[0].fd >= 0 || err[0].fd >= 0) {
    if (!cancelled && !answered && options.cancelled && options.cancelled()) {
      cancelled = true;
      stop(SIGTERM);
    }
    if (Clock::now() >= stopBy) {
      ::kill(pid, SIGKILL);
      stopBy = Clock::time_point::max();
    }
    pollfd polled[2];
    nfds_t count = 0;
    for (const Fd* stream : {&out[0], &err[0]})
      if (stream->fd >= 0) polled[count++] = {stream->fd, POLLIN, 0};
    const int ready = ::poll(polled, count, static_cast<int>(kPollMs));
    if (ready < 0 && errno != EINTR) {
      malformed = std::string("cannot wait for its answer: ") + std::strerror(errno);
      ::kill(pid, SIGKILL);
      break;
    }
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
      if (polled[i].revents == 0) continue;
      Fd& stream = polled[i].fd == out[0].fd ? out[0] : err[0];
      const ssize_t n = ::read(stream.fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        Close(stream.fd);
        continue;
      }
      const std::string_view bytes(buffer, static_cast<std::size_t>(n));
      if (&stream == &err[0]) {
        errors.append(bytes.substr(0, kMaxErrors - std::min(kMaxErrors, errors.size())));
        continue;
      }
      if (!malformed.empty()) continue;
      if (!reader.Take(bytes, malformed)) {
        stop(SIGKILL);
        continue;
      }
      if (reader.Done() && !answered) {
        answered = true;
        // The output appears here, and only here; the program is then told so.
        if (reader.result().ok && !cancelled) {
          // A folder renamed whose parent folder cannot be synced fails, renamed.
          renamed = staging.Commit(committed) || staging.Path().empty();
          if (renamed) ::send(in[0].fd, kRenamed.data(), kRenamed.size(), MSG_NOSIGNAL);
        }
        Close(in[0].fd);
        stopBy = std::min(stopBy, Clock::now() + kEndGrace);
      }
    }
  }
  Close(in[0].fd);
  // Both streams are closed: the program ends, or is made to.
  int status = 0;
  const Clock::time_point killBy = std::min(stopBy, Clock::now() + kEndGrace);
  for (int pause = 1;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (Clock::now() >= killBy) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    ::poll(nullptr, 0, pause);
    pause = std::min(pause * 2, 50);
  }

  if (!committed.empty()) return Refused(committed);
  if (renamed) {
    Result result = reader.result();
    for (fs::path& file : result.files) file = target / file;
    return result;
  }
  if (cancelled) return Refused(kCancelled);
  if (malformed.empty() && reader.Done()) {
    Result result = reader.result();
    Replace(result.reason, stagingPath, target.string());
    if (result.ok) result = Refused("the import's program answered, but its folder was not renamed");
    return result;
  }
  std::string end;
  if (!malformed.empty())
    end = "answered malformed (" + malformed + ")";
  else if (WIFSIGNALED(status))
    end = "was ended by " + SignalName(WTERMSIG(status));
  else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    end = "exited with status " + std::to_string(WEXITSTATUS(status));
  else if (!reader.Finish(malformed))
    end = "answered malformed (" + malformed + ")";
  std::string errorsNamed = Errors(errors);
  Replace(errorsNamed, stagingPath, target.string());
  return Refused("the import's program " + end + errorsNamed);
}

}  // namespace vlx::import
