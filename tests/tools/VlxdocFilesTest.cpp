// How vlxdoc writes files: table and picture names of any length, kinematics output that
// appears whole or not at all, commands that change a file waiting for one another,
// write-protected files refused alike, and the removal of what killed runs left behind.
// End to end through the built program, and in-process where faults are planned.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "HostControl.h"
#include "Tool.h"
#include "ToolTest.h"

extern char** environ;

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Every file and folder below folder, with the files' bytes: what a failing run must not change.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> found;
  if (!fs::exists(folder)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    found[fs::relative(entry.path(), folder).string()] = entry.is_directory() ? "(folder)" : Content(entry.path());
  return found;
}

// vlxdoc started without waiting for it: its standard error through a pipe the test
// reads, so that the test can act once the program has said something.
class Started {
 public:
  explicit Started(const std::vector<std::string>& args) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
    std::vector<std::string> words{VLXDOC_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, VLXDOC_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    err_ = ends[0];
    if (spawned != 0) throw std::runtime_error("cannot start vlxdoc");
  }
  ~Started() {
    if (pid_ > 0) Wait();
    ::close(err_);
  }
  // Reads its standard error until it holds text or the program closed it.
  std::string ReadUntil(const std::string& text) {
    char buffer[512];
    while (read_.find(text) == std::string::npos) {
      const ssize_t n = ::read(err_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      read_.append(buffer, static_cast<std::size_t>(n));
    }
    return read_;
  }
  // Its exit code once it ended (-1 for a signal).
  int Wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  std::string read_;
};

class VlxdocFilesTest : public FolderTest {
 protected:
  VlxdocFilesTest() : FolderTest("vlxdoc_files_test") {}
  // vlxdoc run in this process, where the test plans the host's faults.
  static int RunHere(std::vector<std::string> args, std::string& err) {
    args.insert(args.begin(), "vlxdoc");
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out, errors;
    const int code = vlxdoc::Run(static_cast<int>(argv.size()), argv.data(), out, errors);
    err = errors.str();
    return code;
  }
};

// A cell whose replay moves one component per alias, each with one sample.
std::string CellMoving(const std::string& product, const std::string& replay, const std::vector<std::string>& moved) {
  const std::string sample = "[0.5, 1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30]";
  std::string children, channels;
  for (std::size_t i = 0; i < moved.size(); ++i) {
    children += std::string(i ? ", " : "") + R"({"instance": ")" + moved[i] + R"(", "component": {"partNumber": "C)" +
                std::to_string(i) + "\"}}";
    channels += std::string(i ? ", " : "") + R"({"productMove": ")" + moved[i] + R"(", "samples": [)" + sample + "]}";
  }
  return R"({"format": "vlx-document", "version": 1, "class": "CATProduct", "root": {"partNumber": ")" + product +
         R"(", "children": [)" + children + R"(]}, "replays": [{"alias": ")" + replay + R"(", "channels": [)" +
         channels + "]}]}";
}

std::string Repeat(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// ---- names ------------------------------------------------------------------------------

TEST_F(VlxdocFilesTest, KinematicsTableNamesOfLongAliasesStayBelowNameMaxAndApart) {
  const std::string e = "\xc3\xa9";  // é
  const struct {
    const char* name;
    std::string product, replay;
    std::vector<std::string> moved;
  } rows[] = {
      {"aliases of 80 bytes", std::string(80, 'P'), std::string(80, 'R'), {std::string(80, 'M')}},
      {"aliases of 300 bytes, two apart only at their end",
       std::string(300, 'P'),
       std::string(300, 'R'),
       {std::string(299, 'M') + "1", std::string(299, 'M') + "2"}},
      {"UTF-8 aliases of 300 bytes", Repeat(e, 150), Repeat(e, 150), {Repeat(e, 150), Repeat(e, 149) + "\xc3\xa8"}},
      {"one long alias beside short ones", "Cell", "R", {std::string(250, 'M'), "Short.1"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path file = folder_ / "Cell.json";
    WriteBytes(file, CellMoving(row.product, row.replay, row.moved));
    const fs::path out = folder_ / "tables";
    fs::remove_all(out);
    const ProgramRun run = Vlxdoc({"kinematics", file.string(), "--out", out.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out)) {
      const std::string name = entry.path().filename().string();
      // With the writer's temporary affixes (".", ".tmp-PID-N") below NAME_MAX.
      EXPECT_LE(name.size(), 200u) << name;
      EXPECT_NE(name.front(), '.') << name;
      EXPECT_EQ(name.substr(name.size() - 4), ".csv") << name;
      EXPECT_THAT(run.out, HasSubstr((out / name).string() + "  1 samples of "));
      names.push_back(name);
    }
    EXPECT_EQ(names.size(), row.moved.size()) << ::testing::PrintToString(names);
  }
}

TEST_F(VlxdocFilesTest, APictureOfTheLongestNameIsWritten) {
  const fs::path picture = folder_ / (std::string(251, 'p') + ".svg");
  const ProgramRun run = Vlxdoc({"plot", (kExample / "RobotCell.json").string(), "--out", picture.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::is_regular_file(picture));
  EXPECT_EQ(Snapshot(folder_).size(), 1u);
}

// ---- whole or nothing ---------------------------------------------------------------------

// Fails each file step of a kinematics run in turn: the folder is as it was (one the run
// made is gone again), except when only the folder's sync fails: the tables are then in
// place and the run still fails.
TEST_F(VlxdocFilesTest, AKinematicsRunFailingAtAnyStepLeavesItsFolderAsItWas) {
  const std::string cell = (kExample / "RobotCell.json").string();
  const fs::path scratch = folder_ / "scratch";
  std::string err;
  host::ResetCalls();
  ASSERT_EQ(RunHere({"kinematics", cell, "--out", scratch.string()}, err), 0) << err;
  const std::map<std::string, std::string> fresh = Snapshot(scratch);
  ASSERT_EQ(fresh.size(), 3u);
  const char* steps[] = {"DocumentFile::Open", "DocumentFile::Write", "DocumentFile::Sync", "DocumentFile::Rename",
                         "DocumentFile::SyncFolder"};
  std::map<std::string, long> calls;
  for (const char* step : steps) calls[step] = host::CallCount(step);
  EXPECT_EQ(calls["DocumentFile::Rename"], 3);
  fs::remove_all(scratch);

  const fs::path made = folder_ / "made";
  const fs::path old = folder_ / "old";
  fs::create_directories(old);
  for (const auto& [name, bytes] : fresh) WriteBytes(old / name, "an older table " + name + "\n");
  WriteBytes(old / "notes.txt", "notes\n");
  const std::map<std::string, std::string> older = Snapshot(old);

  long sweeps = 0;
  for (const char* step : steps) {
    ASSERT_GE(calls[step], 1) << step;
    for (long n = 1; n <= calls[step]; ++n) {
      for (const fs::path& out : {made / "tables", old}) {
        SCOPED_TRACE(std::string(step) + " call " + std::to_string(n) + " into " + out.string());
        host::PlanFault(step, {host::Fault::Fail, static_cast<int>(n)});
        EXPECT_EQ(RunHere({"kinematics", cell, "--out", out.string()}, err), 1);
        host::ClearFaults();
        EXPECT_THAT(err, HasSubstr("vlxdoc: error: "));
        const bool renamed = std::string(step) == "DocumentFile::SyncFolder";
        if (out == old) {
          std::map<std::string, std::string> expected = older;
          if (renamed)
            for (const auto& [name, bytes] : fresh) expected[name] = bytes;
          EXPECT_EQ(Snapshot(old), expected);
          for (const auto& [name, bytes] : older) WriteBytes(old / name, bytes);
        } else {
          EXPECT_EQ(fs::exists(made), renamed);
          EXPECT_EQ(Snapshot(made / "tables"), renamed ? fresh : (std::map<std::string, std::string>{}));
          fs::remove_all(made);
        }
        ++sweeps;
      }
    }
  }
  EXPECT_GE(sweeps, 2 * 9);
  EXPECT_TRUE(host::CurrentSession().Documents().empty());
}

// ---- one writer at a time -------------------------------------------------------------------

// The test holds the file's lock (another writer in the middle of its change); the
// command waits for it, the test then replaces the file and lets go: the command works
// on what the file holds then, and nothing of it is lost.
TEST_F(VlxdocFilesTest, ACommandThatChangesAFileWaitsWhileAnotherHoldsItsLock) {
  const std::string replacement =
      R"({"format": "vlx-document", "version": 1, "class": "CATProduct", "root": {"partNumber": "Replaced"}})"
      "\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool keepsReplacement;  // clean-connectors finds nothing to remove in it
  } rows[] = {
      {"clean-connectors", {"clean-connectors"}, true},
      {"new --force", {"new", "--force", "Product"}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(folder_ / "cell");
    const fs::path file = CopyOfExample() / "RobotCell.json";
    const int held = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::vector<std::string> args = row.args;
    args.push_back(file.string());
    Started command(args);
    const std::string said = command.ReadUntil("waiting for its lock");
    EXPECT_THAT(said, HasSubstr(file.string() + ": another process is changing it; waiting for its lock"));
    ReplaceBytes(file, replacement);
    ::close(held);
    EXPECT_EQ(command.Wait(), 0) << command.ReadUntil("\n\n");
    if (row.keepsReplacement) {
      EXPECT_EQ(Content(file), replacement);
    } else {
      EXPECT_NE(Content(file), replacement);
      EXPECT_THAT(Content(file), HasSubstr("\"CATProduct\""));
    }
    EXPECT_EQ(Vlxdoc({"check", file.string()}).exitCode, 0);
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
      EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  }
}

// ---- write-protected files ------------------------------------------------------------------

TEST_F(VlxdocFilesTest, NewAndCleanConnectorsRefuseAWriteProtectedFileAlike) {
  const struct {
    const char* name;
    std::vector<std::string> args;
  } commands[] = {{"new --force", {"new", "--force", "Product"}}, {"clean-connectors", {"clean-connectors"}}};
  for (const auto& command : commands) {
    for (const mode_t mode : {mode_t{0444}, mode_t{0644}}) {
      SCOPED_TRACE(std::string(command.name) + " on a file of mode " + std::to_string(mode));
      fs::remove_all(folder_ / "cell");
      const fs::path file = CopyOfExample() / "RobotCell.json";
      ASSERT_EQ(::chmod(file.c_str(), mode), 0);
      const std::map<std::string, std::string> before = Snapshot(file.parent_path());
      std::vector<std::string> args = command.args;
      args.push_back(file.string());
      const ProgramRun run = Vlxdoc(args);
      struct stat status {};
      ASSERT_EQ(::stat(file.c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, mode);
      if (mode == 0444) {
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_THAT(run.err, HasSubstr(file.string() + " cannot be written (read-only)"));
        EXPECT_EQ(Snapshot(file.parent_path()), before);
      } else {
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(Content(file), before.at("RobotCell.json"));
      }
    }
  }
}

// ---- stale temporaries ----------------------------------------------------------------------

TEST_F(VlxdocFilesTest, CheckCleanTemporariesRemovesOnlyThoseOfRunsThatAreGone) {
  const fs::path file = folder_ / "Cell.json";
  ASSERT_EQ(Vlxdoc({"new", "Part", file.string()}).exitCode, 0);
  const std::string dead = std::to_string(DeadPid());
  const fs::path staleFile = folder_ / (".Cell.json.tmp-" + dead + "-1");
  const fs::path staleFolder = folder_ / (".out.import-" + dead + "-2");
  const fs::path running = folder_ / (".Cell.json.tmp-" + std::to_string(::getpid()) + "-1");
  const fs::path similar = folder_ / (".Cell.json.tmp-" + dead + "-1.bak");
  WriteBytes(staleFile, "half a table\n");
  fs::create_directory(staleFolder);
  WriteBytes(staleFolder / "Part.json", "{}\n");
  WriteBytes(running, "being written\n");
  WriteBytes(similar, "a user's\n");

  // A check alone changes nothing.
  const std::map<std::string, std::string> before = Snapshot(folder_);
  ASSERT_EQ(Vlxdoc({"check", file.string()}).exitCode, 0);
  EXPECT_EQ(Snapshot(folder_), before);

  const ProgramRun run = Vlxdoc({"check", "--clean-temporaries", file.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("removed stale temporary " + staleFile.string() + "\n"));
  EXPECT_THAT(run.out, HasSubstr("removed stale temporary " + staleFolder.string() + "\n"));
  EXPECT_THAT(run.out, HasSubstr(file.string() + ": valid\n"));
  EXPECT_FALSE(fs::exists(staleFile));
  EXPECT_FALSE(fs::exists(staleFolder));
  EXPECT_EQ(Content(running), "being written\n");
  EXPECT_EQ(Content(similar), "a user's\n");
}

}  // namespace
}  // namespace vlx::test
