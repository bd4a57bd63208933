// The import's client and its program: the option and output-folder checks, the
// program's answer as a structure, the client's refusal of a malformed answer, and no
// process and no folder left when vlxdoc is killed during an import or the import is
// cancelled.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "ToolTest.h"
#include "VLXImport.h"
#include "VLXImportClient.h"

// Both spawns below pass this environment on, so the LSAN_OPTIONS that NeedImport sets reaches the
// programs they start.
extern char** environ;

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The slower input, for the tests that need time to kill or cancel an import; they skip when the
// file is absent.
const fs::path kAs1 = fs::path(VLX_SAMPLE_DATA) / "step" / "as1-ac-214.stp";
// The quick input. Its content matters: one test expects exactly one root, two assemblies, one
// part and four instances from it.
const fs::path kSmall = fs::path(VLX_SOURCE_DIR) / "fuzz" / "corpus" / "step_import_fuzzer" / "assembly.stp";
// The import's own program is looked for in the folder that holds vlxdoc.
const fs::path kProgram = fs::path(VLXDOC_PROGRAM).parent_path() / "vlxdoc-import-step";

// The tests work in folder_ and then list it with Names, so whatever an import leaves behind shows
// up as an extra name. A test must therefore remove its own files before it expects an empty list.
class VlxdocImportClientTest : public FolderTest {
 protected:
  VlxdocImportClientTest() : FolderTest("vlxdoc_import_client_test") {}
  // GTEST_SKIP returns from this method only. A test that calls it must then ask IsSkipped() and
  // return itself, or its body would run on without an import.
  void NeedImport() {
    const char* given = std::getenv("LSAN_OPTIONS");
    // Options already given are kept, with the suppressions joined to them by a colon, since
    // setenv replaces the whole value.
    const std::string suppressions = "print_suppressions=0:suppressions=" VLX_SOURCE_DIR "/tests/import/lsan.supp";
    ::setenv("LSAN_OPTIONS", (given ? std::string(given) + ":" + suppressions : suppressions).c_str(), 1);
    if (!vlx::import::Available())
      GTEST_SKIP() << "this build has no STEP import: " << vlx::import::UnavailableReason();
  }
  // The names in folder, sorted.
  static std::vector<std::string> Names(const fs::path& folder) {
    // The iterator leaves out only "." and "..", so hidden names are listed too. The checks for
    // leftovers rely on this, as a staging folder's name begins with a dot.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The processes whose command line names text (zombies have none), this one aside.
std::vector<pid_t> ProcessesNaming(const std::string& text) {
  // The arguments in cmdline are separated by NUL characters, so text has to lie within a single
  // argument to be found. The tests search for their folder's path, which the input and output
  // arguments contain.
  std::vector<pid_t> found;
  std::error_code error;
  // Errors go to the error code instead of being thrown. One ends the walk, and the processes
  // found so far are returned.
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Only all-digit names are processes. Others, such as "self", would make std::stol throw.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<pid_t>(std::stol(name));
    if (pid == ::getpid()) continue;
    const std::string line = Content(it->path() / "cmdline");
    if (line.find(text) != std::string::npos) found.push_back(pid);
  }
  return found;
}

// Waits up to limit for check to hold; whether it did.
bool Within(std::chrono::milliseconds limit, const std::function<bool()>& check) {
  // The check runs before the clock is compared, so it is made at least once, and once more after
  // the last sleep. The time a check itself takes can carry the wait past limit.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!check()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// There is no NeedImport here: the options are expected to be refused for the same reason in a
// build that has no STEP import.
TEST_F(VlxdocImportClientTest, TheOptionChecksRefuseWhatNoImportTakes) {
  struct Case {
    const char* what;
    std::function<void(vlx::import::Options&)> set;
    const char* reason;  // empty: taken
  };
  // NaN needs a case of its own because every ordering comparison with it is false: a test for
  // "zero or less" alone would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"the defaults", [](vlx::import::Options&) {}, ""},
      {"small deflections", [](vlx::import::Options& o) { o.linearDeflection = o.angularDeflection = 1e-9; }, ""},
      {"linear zero", [](vlx::import::Options& o) { o.linearDeflection = 0; }, "the linear deflection must be"},
      {"linear negative", [](vlx::import::Options& o) { o.linearDeflection = -1; }, "the linear deflection must be"},
      {"linear NaN", [&](vlx::import::Options& o) { o.linearDeflection = nan; }, "the linear deflection must be"},
      {"angular infinite", [&](vlx::import::Options& o) { o.angularDeflection = inf; },
       "the angular deflection must be"},
      {"no time", [](vlx::import::Options& o) { o.timeLimit = 0ms; }, "the time limit must be above zero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vlx::import::Options options;
    c.set(options);
    std::string reason;
    // Taken and refused cases share these two lines. For a taken one the right side is true, and
    // the empty substring then matches any reason.
    EXPECT_EQ(vlx::import::CheckOptions(options, reason), *c.reason == '\0');
    EXPECT_THAT(reason, HasSubstr(c.reason));
    // The import itself, and its client, refuse them alike, writing nothing.
    if (*c.reason == '\0') continue;
    // The input is a usable file, so the refusal has to come from the options. Comparing whole
    // reasons holds the import and its client to the same wording as CheckOptions.
    EXPECT_EQ(vlx::import::ImportStep(kSmall, folder_ / "out", options).reason, reason);
    EXPECT_EQ(vlx::import::ImportStepWith(kProgram, kSmall, folder_ / "out", options).reason, reason);
    EXPECT_TRUE(Names(folder_).empty());
  }
}

// An empty path returned by OutputFolder means refusal, with the cause in reason. A folder that is
// taken comes back as an absolute path with a last name.
TEST_F(VlxdocImportClientTest, TheOutputFolderIsNewOrEmpty) {
  fs::create_directories(folder_ / "empty");
  fs::create_directories(folder_ / "full");
  std::ofstream(folder_ / "full" / "keep.txt") << "kept\n";
  std::ofstream(folder_ / "file") << "a file\n";
  // The link leads to an empty folder and is still refused, so it is the link itself that counts
  // and not what it points to.
  fs::create_symlink(folder_ / "empty", folder_ / "link");
  struct Case {
    fs::path outDir;
    const char* reason;  // empty: taken
  };
  // "new/deeper/" has a parent that does not exist and ends in a slash. Such a path has no file
  // name of its own, so the slash must be gone from the result for has_filename() to hold. "/" and
  // "/.." both lead to the root, which leaves no name to create.
  const Case cases[] = {
      {folder_ / "new", ""},
      {folder_ / "empty", ""},
      {folder_ / "new" / "deeper" / "", ""},
      {folder_ / "full", "exists and is no empty folder"},
      {folder_ / "file", "exists and is no empty folder"},
      {folder_ / "link", "exists and is no empty folder"},
      {"/", "names no folder that can be created"},
      {"/..", "names no folder that can be created"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outDir);
    std::string reason;
    const fs::path target = vlx::import::OutputFolder(c.outDir, reason);
    EXPECT_EQ(target.empty(), *c.reason != '\0');
    EXPECT_THAT(reason, HasSubstr(c.reason));
    if (!target.empty()) {
      EXPECT_TRUE(target.is_absolute() && target.has_filename()) << target;
    }
  }
}

// A program started with its three streams: standard input a socket, as the client's.
struct Started {
  // Whoever calls Start owns all of this: the three descriptors are to be closed and the process
  // waited for.
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  int err = -1;
};

// The checks are EXPECT and not ASSERT because an ASSERT returns without a value, which a function
// with a result does not allow.
Started Start(const fs::path& program, const std::vector<std::string>& args) {
  int in[2];
  int out[2];
  int err[2];
  // Close-on-exec keeps this side's ends out of the child. If the child held a copy of in[0],
  // closing it here would never show the child that its client is gone.
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in), 0);
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 do not carry the close-on-exec flag, so streams 0, 1 and 2 stay open
  // in the new program while the originals close.
  posix_spawn_file_actions_adddup2(&actions, in[1], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // posix_spawn takes pointers to writable characters, hence the copies. They must stay alive and
  // unchanged until the call, as argv only points into them.
  std::string name = program.string();
  std::vector<std::string> words = args;
  std::vector<char*> argv{name.data()};
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  Started started;
  EXPECT_EQ(::posix_spawn(&started.pid, name.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[1]);
  ::close(out[1]);
  ::close(err[1]);
  // The child's ends were closed above. While this process still held out[1], a read of out[0]
  // could not reach its end after the program exits.
  started.in = in[0];
  started.out = out[0];
  started.err = err[0];
  return started;
}

// The lines of fd up to and with the first that holds a result (or its end).
std::vector<std::string> LinesToResult(int fd) {
  std::vector<std::string> lines;
  std::string line;
  char c = 0;
  // One byte is read at a time so that nothing past the result's line is consumed; a test can then
  // check that the stream has ended. A last line without a newline is dropped.
  while (::read(fd, &c, 1) == 1) {
    if (c != '\n') {
      line += c;
      continue;
    }
    lines.push_back(line);
    if (line.rfind("{\"result\":", 0) == 0) break;
    line.clear();
  }
  return lines;
}

// Waits for the process and gives its exit status, or -1 if a signal ended it. The pid must be a
// child not yet waited for, since the loop goes on for as long as waitpid fails.
int ExitCode(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The test plays the client's part by hand: it starts the program, reads its records, then either
// renames the staging folder and says so or just closes the socket. The first must end in status 0
// with the folder kept, the second in status 1 with the folder removed.
TEST_F(VlxdocImportClientTest, TheProgramAnswersInRecordsAndGoesWithTheStagingFolderUnlessRenamed) {
  NeedImport();
  if (IsSkipped()) return;
  for (const bool rename : {true, false}) {
    SCOPED_TRACE(rename ? "renamed" : "the client gone after the result");
    const fs::path staging = folder_ / ".out.staging";
    fs::create_directories(staging);
    vlx::import::Options options;
    // The last argument is the pid of the client. It has to be this process, the program's real
    // parent, or the program would end without an answer.
    const Started program =
        Start(kProgram, vlx::import::ProgramArguments(kSmall, staging, options, static_cast<long>(::getpid())));
    const std::vector<std::string> lines = LinesToResult(program.out);
    // The loop below and lines.back() both need at least one line, so the test stops here if there
    // is none.
    ASSERT_FALSE(lines.empty());
    // Progress records, then the result: each line one JSON object of one member.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      const boost::json::object record = boost::json::parse(lines[i]).as_object();
      ASSERT_EQ(record.size(), 1U) << lines[i];
      const boost::json::object& progress = record.at("progress").as_object();
      EXPECT_TRUE(progress.at("stage").is_string()) << lines[i];
      EXPECT_GE(progress.at("fraction").to_number<double>(), 0.0) << lines[i];
    }
    // At least two progress records come before the result.
    EXPECT_GT(lines.size(), 2U);
    const boost::json::object result = boost::json::parse(lines.back()).at("result").as_object();
    EXPECT_EQ(result.at("ok"), true);
    EXPECT_EQ(result.at("reason"), "");
    EXPECT_EQ(result.at("roots"), 1);
    const boost::json::array& files = result.at("files").as_array();
    ASSERT_EQ(files.size(), 3U);  // two assemblies and a part
    // The names in the result are relative to the staging folder and are checked before the rename
    // moves them.
    for (const auto& file : files) EXPECT_TRUE(fs::is_regular_file(staging / file.as_string().c_str())) << file;
    EXPECT_EQ(result.at("counts").at("assemblies"), 2);
    EXPECT_EQ(result.at("counts").at("parts"), 1);
    EXPECT_EQ(result.at("counts").at("instances"), 4);
    EXPECT_EQ(result.at("warnings"), boost::json::array());
    // The rename comes before the message, so the folder already has its final name when the
    // program hears of it. The 8 bytes are the seven letters of "renamed" and the newline, without
    // the closing NUL.
    if (rename) {
      fs::rename(staging, folder_ / "out");
      ASSERT_EQ(::write(program.in, "renamed\n", 8), 8);
    }
    ::close(program.in);
    char rest = 0;
    // This read waits until the program writes or closes its output. Zero means the end of the
    // stream.
    EXPECT_EQ(::read(program.out, &rest, 1), 0) << "nothing after the result";
    EXPECT_EQ(ExitCode(program.pid), rename ? 0 : 1);
    // The program's standard error is read through its descriptor's name in /proc, after the exit
    // and before the descriptor is closed.
    EXPECT_EQ(Content("/proc/self/fd/" + std::to_string(program.err)), "");
    ::close(program.out);
    ::close(program.err);
    EXPECT_EQ(Names(folder_), rename ? std::vector<std::string>{"out"} : std::vector<std::string>{});
    // Clears the way for the second turn, which expects an empty folder at its end.
    fs::remove_all(folder_ / "out");
  }
}

// It ends before it makes its staging folder, and leaves one that is there (not its own)
// as it was.
TEST_F(VlxdocImportClientTest, AProgramWhoseParentIsNotItsClientEndsAndMakesNoFolder) {
  for (const bool there : {false, true}) {
    SCOPED_TRACE(there ? "a folder there" : "no folder there");
    const fs::path staging = folder_ / ".out.staging";
    if (there) fs::create_directories(staging);
    // The client is given as pid 1, while the program's real parent is this process.
    const Started program = Start(kProgram, vlx::import::ProgramArguments(kSmall, staging, {}, 1));
    EXPECT_EQ(LinesToResult(program.out), std::vector<std::string>{});
    EXPECT_EQ(ExitCode(program.pid), 1);
    for (const int fd : {program.in, program.out, program.err}) ::close(fd);
    // One comparison covers both turns: no folder may appear where there was none, and one made
    // beforehand must still be there.
    EXPECT_EQ(fs::is_directory(staging), there);
    fs::remove_all(staging);
  }
}

// A stand-in for the import's program that makes its staging folder (its last argument),
// answers as told and ends as told.
fs::path FakeProgram(const fs::path& folder, const std::string& answer, const std::string& then) {
  // The number keeps counting through all calls, so each script gets a name of its own.
  static int serial = 0;
  const fs::path script = folder / ("fake-" + std::to_string(++serial) + ".sh");
  // The shell loop walks over the arguments and leaves the last one in $last. The quoted ANSWER
  // keeps the shell from expanding anything in the answer. The closing ANSWER must start a line,
  // so an answer has to be empty or end in a newline.
  std::ofstream(script) << "#!/bin/sh\nfor last; do :; done; mkdir \"$last\"\ncat <<'ANSWER'\n" << answer
                        << "ANSWER\n" << then << '\n';
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

// A well-formed answer of an import that failed with the reason "no". The members are put in after
// "warnings", so text that is not empty must begin with a comma.
std::string ResultWith(const std::string& members) {
  return R"({"result":{"ok":false,"reason":"no","files":[],"roots":0,"counts":{"assemblies":0,"parts":0,)"
         R"("instances":0,"components":0,"skippedShapes":0,"representations":0,"triangles":0},"warnings":[])" +
         members + "}}\n";
}

TEST_F(VlxdocImportClientTest, TheClientRefusesAMalformedAnswerAndLeavesNoFolder) {
  // Two files, one root and one warning. Most refused cases are this answer with a single change,
  // so the refusal can only come from that change.
  const std::string okResult =
      R"({"result":{"ok":true,"reason":"","files":["A.json","B.json"],"roots":1,"counts":{"assemblies":1,)"
      R"("parts":1,"instances":1,"components":0,"skippedShapes":0,"representations":1,"triangles":12},)"
      R"("warnings":["w"]}})"
      "\n";
  // Changes the first place where from occurs. It must occur: replace throws if find has found
  // nothing.
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = okResult;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* what;
    std::string answer;
    std::string then;    // the shell's last command
    const char* reason;  // in the refusal; empty: taken
  };
  // Most malformed answers end with status 0, so a good exit does not make up for a bad answer. A
  // reported failure is taken although its status is 1, because its result is complete. "More
  // roots than files" sets 3 roots against 2 files. In "too deep" the nested arrays make the
  // record fail as JSON, before its stage is considered. The last two cases give no answer: the
  // refusal then names the exit status with the text from standard error, or the signal.
  const Case cases[] = {
      {"a good answer", R"({"progress":{"stage":"reading","fraction":0.5}})"
                        "\n" +
                            okResult,
       "exit 0", ""},
      {"a failure it reports", ResultWith(""), "exit 1", ""},
      {"no JSON", "progress: 50%\n", "exit 0", "answered malformed (a record is no JSON"},
      {"a member twice", replaced(R"("roots":1,)", R"("roots":1,"roots":1,)"), "exit 0",
       "a record names a member twice"},
      {"an unknown member", replaced(R"("roots":1,)", R"("roots":1,"extra":1,)"), "exit 0",
       "the result has an unknown member \"extra\""},
      {"a member missing", replaced(R"("roots":1,)", ""), "exit 0", "the result has no member \"roots\""},
      {"a count of the wrong type", replaced(R"("parts":1)", R"("parts":"1")"), "exit 0",
       "the count of parts is no count"},
      {"a negative count", replaced(R"("parts":1)", R"("parts":-1)"), "exit 0", "the count of parts is no count"},
      {"more roots than files", replaced(R"("roots":1)", R"("roots":3)"), "exit 0", "more roots than files"},
      {"a file outside", replaced(R"("B.json")", R"("../B.json")"), "exit 0", "names a file outside its folder"},
      {"an absolute file", replaced(R"("B.json")", R"("/etc/B.json")"), "exit 0", "names a file outside its folder"},
      {"ok with a reason", replaced(R"("reason":"")", R"("reason":"why")"), "exit 0", "ok has a reason"},
      {"a stage unknown", "{\"progress\":{\"stage\":\"dreaming\",\"fraction\":0.5}}\n" + okResult, "exit 0",
       "names no stage"},
      {"a fraction beyond", "{\"progress\":{\"stage\":\"reading\",\"fraction\":2}}\n" + okResult, "exit 0",
       "not between 0 and 1"},
      {"more after the result", okResult + okResult, "exit 0", "more after its result"},
      {"too deep", "{\"progress\":{\"stage\":[[[[1]]]],\"fraction\":0}}\n", "exit 0", "is no JSON"},
      {"a record of another kind", "{\"hello\":1}\n", "exit 0", "a record of an unknown kind"},
      {"no result", "{\"progress\":{\"stage\":\"writing\",\"fraction\":1}}\n", "exit 0",
       "answered malformed (it ended without its result)"},
      {"a record cut short", "", "printf '%s' '{\"progress\":{\"stage\"'", "its last record is cut short"},
      {"an exit without a result", "", "echo 'the reader broke' >&2; exit 3",
       "the import's program exited with status 3: the reader broke"},
      {"killed", "", "kill -SEGV $$", "the import's program was ended by SIGSEGV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = folder_ / "out";
    const fs::path program = FakeProgram(folder_, c.answer, c.then);
    const vlx::import::Result result = vlx::import::ImportStepWith(program, kSmall, out, {});
    if (*c.reason == '\0') {
      // An empty reason says only that the answer was taken. Whether the import it tells of
      // succeeded is read from the answer itself.
      if (c.answer == okResult + "" || c.answer.find("\"ok\":true") != std::string::npos) {
        ASSERT_TRUE(result.ok) << result.reason;
        // The script was told of a staging folder and answered with bare names; the client gives
        // them back under the folder that was asked for.
        EXPECT_EQ(result.files, (std::vector<fs::path>{out / "A.json", out / "B.json"}));
        EXPECT_EQ(result.roots, 1U);
        EXPECT_EQ(result.counts.triangles, 12U);
        EXPECT_EQ(result.warnings, std::vector<std::string>{"w"});
        EXPECT_TRUE(fs::is_directory(out));
        // The next case uses the same output path, and the check for leftovers below expects
        // nothing.
        fs::remove_all(out);
      } else {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.reason, "no");
      }
    } else {
      EXPECT_FALSE(result.ok);
      EXPECT_THAT(result.reason, HasSubstr(c.reason));
    }
    // The script lies in the folder being checked, so it goes first. After that, any name left
    // would be an output or staging folder.
    fs::remove(program);
    EXPECT_TRUE(Names(folder_).empty()) << ::testing::PrintToString(Names(folder_));
  }
}

// vlxdoc import-step of a slow import (fine deflections) in a folder of its own, killed
// at a moment: afterwards no process of it is left, and nothing beside the input.
TEST_F(VlxdocImportClientTest, KillingVlxdocLeavesNoProcessAndNoFolder) {
  NeedImport();
  if (IsSkipped()) return;
  if (!fs::exists(kAs1)) GTEST_SKIP() << "the public sample files are absent here: " << kAs1;
  // The staging folder lies beside the output folder and has a name made from it: for "out" it
  // begins with ".out.import-". Another output name would need another prefix here.
  const auto staging = [](const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().rfind(".out.import-", 0) == 0) return true;
    return false;
  };
  struct Moment {
    const char* what;
    std::function<bool(const fs::path& folder)> reached;  // empty: at once
  };
  const Moment moments[] = {
      {"at once", {}},
      {"once the staging folder exists", staging},
      {"during the read", [](const fs::path& folder) {
         // The program and its reader child (a fork of it, of the same command line).
         std::size_t readers = 0;
         // The vlxdoc process names the folder too, but not "vlxdoc-import-step", so it adds 0.
         // Each process of the import's program adds 1.
         for (const pid_t pid : ProcessesNaming(folder.string()))
           readers += Content("/proc/" + std::to_string(pid) + "/cmdline").find("vlxdoc-import-step") !=
                      std::string::npos;
         return readers >= 2;
       }},
  };
  int serial = 0;
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.what);
    // A folder for each moment keeps the search by command line from finding processes of an
    // earlier one.
    const fs::path folder = folder_ / ("kill-" + std::to_string(++serial));
    fs::create_directories(folder);
    fs::copy_file(kAs1, folder / "input.stp");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The fine deflections make the import long enough to be caught midway. Both paths lie in this
    // moment's folder, which is how ProcessesNaming finds the processes.
    std::vector<std::string> words{VLXDOC_PROGRAM,         "import-step",  "--linear-deflection",
                                   "0.001",                "--angular-deflection", "0.01",
                                   (folder / "input.stp"), (folder / "out")};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t vlxdoc = -1;
    ASSERT_EQ(::posix_spawn(&vlxdoc, VLXDOC_PROGRAM, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    if (moment.reached) {
      // The wait also stops when vlxdoc ends by itself, instead of using up the 20 seconds. The
      // moment is therefore asked for again below, to tell the two outcomes apart.
      const bool reached = Within(20s, [&] {
        int status = 0;
        return moment.reached(folder) || ::waitpid(vlxdoc, &status, WNOHANG) == vlxdoc;
      });
      EXPECT_TRUE(reached && moment.reached(folder)) << "the moment did not come";
    }
    ::kill(vlxdoc, SIGKILL);
    // SIGKILL cannot be caught, so vlxdoc has no chance to clean up; what it started has to end
    // and remove the staging folder without it. The wait collects vlxdoc itself.
    int status = 0;
    ::waitpid(vlxdoc, &status, 0);
    // The other processes need a little time to end. The folder is listed only afterwards, as one
    // still running could yet have files there.
    EXPECT_TRUE(Within(10s, [&] { return ProcessesNaming(folder.string()).empty(); }))
        << ::testing::PrintToString(ProcessesNaming(folder.string()));
    EXPECT_EQ(Names(folder), std::vector<std::string>{"input.stp"});
  }
}

// Here the client runs inside the test's own process and not in vlxdoc, so the import's program
// has to end while its client lives on.
TEST_F(VlxdocImportClientTest, ACancelledImportLeavesNoProcessAndNoFolder) {
  NeedImport();
  if (IsSkipped()) return;
  if (!fs::exists(kAs1)) GTEST_SKIP() << "the public sample files are absent here: " << kAs1;
  // Copied so that the input path names the test's folder, which the search for leftover processes
  // needs.
  fs::copy_file(kAs1, folder_ / "input.stp");
  vlx::import::Options options;
  options.linearDeflection = 0.001;
  options.angularDeflection = 0.01;
  // The two callbacks share this flag by reference. Once set it stays set, so the cancel holds
  // even if a later stage is reported before it is asked for.
  bool reading = false;
  options.progress = [&](const vlx::import::Progress& progress) {
    reading = reading || progress.stage == vlx::import::Progress::Stage::Reading;
  };
  // Cancelled once the read has begun.
  options.cancelled = [&] { return reading; };
  const auto started = std::chrono::steady_clock::now();
  const vlx::import::Result result = vlx::import::ImportStepWith(kProgram, folder_ / "input.stp", folder_ / "out",
                                                                 options);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason, vlx::import::kCancelled);
  // The clock started before the call, so the 4 seconds cover the program's start and the way to
  // the read as well as the cancel.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << "the cancel took as long as the import";
  EXPECT_TRUE(Within(10s, [&] { return ProcessesNaming(folder_.string()).empty(); }));
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"input.stp"});
}

}  // namespace
}  // namespace vlx::test
