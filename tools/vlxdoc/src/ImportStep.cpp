// vlxdoc import-step: a STEP assembly into host document files. The import runs in a
// program of its own (ImportStepProgram.cpp), installed beside vlxdoc and found there, so
// that Open CASCADE is loaded by this command alone; what it prints passes through.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Failure.h"
#include "Tool.h"

// POSIX leaves it to the program to declare environ; RunImport hands it to posix_spawn so that the
// import runs with this process's environment.
extern char** environ;

namespace vlxdoc {
namespace {

namespace fs = std::filesystem;

// The import's program: beside this program's own file (never looked up on PATH).
fs::path ImportProgram() {
  std::error_code error;
  // The kernel keeps this link to the running executable's file, so the result depends neither on
  // argv[0] nor on the working folder.
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) throw Failure("import-step is unavailable: this program's own file is not known: " + error.message());
  return self.parent_path() / VLXDOC_IMPORT_PROGRAM;
}

// Both ends of a pipe, closed when it goes.
struct Pipe {
  // -1 marks an end that is not open. Close sets it, so an end that RunImport closes early is not
  // closed again by the destructor, when its number may already belong to another file.
  int ends[2] = {-1, -1};
  Pipe() {
    // Close-on-exec keeps these descriptors out of the import program; the copies that RunImport's
    // dup2 actions make at 1 and 2 do not inherit the flag and stay open there.
    if (::pipe2(ends, O_CLOEXEC) != 0) throw Failure(std::string("import-step: no pipe: ") + std::strerror(errno));
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    for (int& end : ends) Close(end);
  }
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Runs program with args, its standard output into out and its standard error into err
// as they come; its exit code.
int RunImport(const fs::path& program, const std::vector<std::string>& args, Io& io) {
  Pipe out;
  Pipe err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The import reads end of file on its standard input instead of taking what is typed at the
  // terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.ends[1], 2);
  std::vector<char*> argv;
  std::string name = program.string();
  argv.push_back(name.data());
  // posix_spawn wants char*, not const char*, hence the copy. It is complete before any pointer
  // into it is taken, and must live until the spawn returns.
  std::vector<std::string> words = args;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, name.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so errno is not consulted here.
  if (spawned != 0) throw Failure("import-step is unavailable: " + name + " cannot be run: " + std::strerror(spawned));
  // The child now has its own write ends. If these stayed open here, read would never report end
  // of file and the loop below would not finish.
  Pipe::Close(out.ends[1]);
  Pipe::Close(err.ends[1]);

  struct Stream {
    int fd;
    std::ostream& to;
  };
  // The descriptors are borrowed: setting fd to -1 below only takes a stream out of the polling,
  // and the Pipe still closes it.
  Stream streams[] = {{out.ends[0], io.out}, {err.ends[0], io.err}};
  char buffer[16384];
  // Both streams are polled together, because draining one to its end first could leave the child
  // blocked on the other once that pipe is full.
  for (int open = 2; open > 0;) {
    pollfd polled[2];
    int count = 0;
    for (const Stream& stream : streams)
      if (stream.fd >= 0) polled[count++] = {stream.fd, POLLIN, 0};
    if (::poll(polled, static_cast<nfds_t>(count), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < count; ++i) {
      // Any event leads to a read, not only POLLIN: when the writer has closed, poll may report
      // POLLHUP alone, and the read returning 0 is what ends the stream.
      if (polled[i].revents == 0) continue;
      // polled holds only the streams still open, so i is no index into streams: once standard
      // output has ended, polled[0] is standard error.
      Stream& stream =
          *std::find_if(std::begin(streams), std::end(streams), [&](const Stream& s) { return s.fd == polled[i].fd; });
      const ssize_t n = ::read(stream.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        stream.fd = -1;
        --open;
        continue;
      }
      stream.to.write(buffer, n);
      // Flushed after each piece, so that a progress bar, which writes no newline, shows at once.
      stream.to.flush();
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw Failure(std::string("import-step: its program was lost: ") + std::strerror(errno));
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // The abbreviation comes without its prefix ("SEGV" for SIGSEGV) and is null for a signal with
  // no name, which is then given by number.
  const char* signal = WIFSIGNALED(status) ? ::sigabbrev_np(WTERMSIG(status)) : nullptr;
  throw Failure(name + " ended by signal " + (signal ? std::string("SIG") + signal : std::to_string(WTERMSIG(status))));
}

// A deflection: a positive finite number (the text is passed on as it was given).
const CLI::Validator kDeflection(
    [](std::string& text) -> std::string {
      char* end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      // The whole text must be the number: "0.5mm" leaves end short of the text's end, "1e999"
      // overflows to infinity, and "nan" is not finite. An empty string returned tells CLI11 that
      // the value is accepted.
      if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) || !(value > 0))
        return "a positive finite number is needed, not \"" + text + '"';
      return {};
    },
    "POSITIVE");

}  // namespace

void AddImportStep(CLI::App& app, Io& io, Action& action) {
  struct Options {
    std::string step;
    std::string outDir;
    bool components = false;
    bool allowPartial = false;
    // Empty means not given: the flag is then not passed on and the import program keeps its own
    // default.
    std::string linearDeflection;
    std::string angularDeflection;
  };
  // Shared, because the parser writes into these fields and the stored action reads them after
  // this function has returned. io and action are captured by reference and must outlive the
  // callbacks.
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand("import-step", "Turn a STEP assembly into host document files");
  command->add_option("ASSEMBLY", options->step, "the STEP (AP203/AP214) file to read")->required();
  command->add_option("OUTDIR", options->outDir, "the folder to write, new or empty; written whole or not at all")
      ->required();
  command->add_flag("--components", options->components,
                    "keep sub-assemblies inside their father's file as components");
  command->add_flag("--allow-partial", options->allowPartial,
                    "import what loaded of a damaged assembly, and print each loss");
  command
      ->add_option("--linear-deflection", options->linearDeflection,
                   "the parts' meshes: the largest distance between a triangle and its surface (default 0.5)")
      ->type_name("MM")
      ->check(kDeflection);
  command
      ->add_option("--angular-deflection", options->angularDeflection,
                   "the parts' meshes: the largest angle between the normals across a triangle (default 0.5)")
      ->type_name("RAD")
      ->check(kDeflection);
  command->callback([options, &io, &action] {
    action = [options, &io] {
      const fs::path program = ImportProgram();
      std::error_code error;
      if (!fs::is_regular_file(program, error))
        throw Failure("import-step is unavailable: its program " + program.string() + " is missing");
      std::vector<std::string> args;
      if (options->components) args.emplace_back("--components");
      if (options->allowPartial) args.emplace_back("--allow-partial");
      for (const auto& [flag, value] : {std::pair{"--linear-deflection", &options->linearDeflection},
                                        std::pair{"--angular-deflection", &options->angularDeflection}})
        if (!value->empty()) {
          args.emplace_back(flag);
          args.push_back(*value);
        }
      // The bar only where a person watches: a terminal on standard error.
      if (::isatty(STDERR_FILENO) == 1) args.emplace_back("--progress");
      // Ends the options, so that an ASSEMBLY whose name begins with '-' is still read as a file.
      // The import program expects exactly two words after it.
      args.emplace_back("--");
      args.push_back(options->step);
      args.push_back(options->outDir);
      return RunImport(program, args, io);
    };
  });
}

}  // namespace vlxdoc
