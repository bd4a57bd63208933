// The import's child process: a table of children that answer, crash, hang, exit badly or
// garble their answer, each turned into its reason while this process lives on and no
// child is left; and the check of the assembly message the parent reads back.
#include <gmock/gmock.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AssemblyMessage.h"
#include "ChildProcess.h"

namespace vlx::test {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Volatile, so the compiler must read it each time and cannot work out that the recursion in Deep
// or the spinning loop below has no end. Depths count up from 0, so -1 matches none of them.
volatile int gNever = -1;

// Recursion that only the stack's end stops.
int Deep(int depth) {
  // At least 1 KiB of stack for each call, which volatile keeps from being optimised away: a stack
  // of 8 MiB is used up before about 8192 calls.
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == gNever) return 0;
  // The addition after the call keeps it from being a tail call, which could be turned into a loop
  // that uses no more stack.
  return Deep(depth + 1) + frame[0];
}

// No child of this process is left, running or unreaped.
::testing::AssertionResult NoChildLeft() {
  errno = 0;
  // With WNOHANG the call gives 0 for a child still running and a pid for one that ended unreaped;
  // -1 with ECHILD is the one answer that means there is none. It asks about all children of the
  // process, so a test using it must have no others of its own.
  const pid_t any = ::waitpid(-1, nullptr, WNOHANG);
  if (any == -1 && errno == ECHILD) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "a child is left (waitpid gave " << any << ")";
}

// A frame's header as it goes through the pipe: one byte of tag, then four bytes of payload length
// in the machine's own byte order. The rows below use it to announce what they do not send: a
// length of 100 followed by ten bytes leaves the frame 90 short, and "a\x01" is two of the
// header's five bytes.
std::string Header(char tag, std::uint32_t length) {
  std::string header(1, tag);
  header.append(reinterpret_cast<const char*>(&length), sizeof length);
  return header;
}

TEST(ChildProcessTest, EachEndOfTheChildIsItsReason) {
  struct Case {
    const char* what;
    // Runs in the child, so what it changes in memory, such as gNever, is not changed in this
    // process.
    std::function<void(vlx::import::ChildChannel&)> work;
    const char* reason;  // empty: the run succeeds
    // Long enough that a slow machine does not turn another ending into a time limit; the rows
    // that wait for the limit set a short one.
    std::chrono::milliseconds time = 20s;
  };
  const Case cases[] = {
      {"answers and ends",
       [](vlx::import::ChildChannel& channel) {
         channel.Send('a', "one");
         channel.Send('b', "");
         // More than a Linux pipe holds by default (65536 bytes), so the child can finish only if
         // the parent reads while it is still writing. A parent that waited for the exit first
         // would hang.
         channel.Send('c', std::string(200000, 'x'));
       },
       ""},
      {"faults", [](vlx::import::ChildChannel&) { std::raise(SIGSEGV); }, "killed by SIGSEGV"},
      {"overflows its stack", [](vlx::import::ChildChannel&) { gNever = Deep(0); }, "killed by SIGSEGV"},
      {"aborts", [](vlx::import::ChildChannel&) { std::abort(); }, "killed by SIGABRT"},
      {"exits with an error", [](vlx::import::ChildChannel&) { ::_exit(3); }, "it exited with status 3"},
      {"throws", [](vlx::import::ChildChannel&) { throw std::runtime_error("thrown"); },
       "it stopped on an unexpected exception"},
      {"hangs",
       [](vlx::import::ChildChannel&) {
         // pause returns after a handled signal, so it is called again.
         for (;;) ::pause();
       },
       "it ran longer than its time limit of 300 ms and was stopped", 300ms},
      // Whichever comes first: the wall clock or the CPU time limit of one second.
      {"spins",
       [](vlx::import::ChildChannel&) {
         // The volatile read is a side effect, so the compiler may not drop the loop. Unlike pause
         // it uses up CPU time, and either limit may strike; the reason is therefore matched only
         // by the words they share.
         while (gNever != 0) {
         }
       },
       "time limit", 1000ms},
      {"answers with a frame too large",
       [](vlx::import::ChildChannel& channel) { channel.SendRaw(Header('a', 0xFFFFFFFFU)); },
       "its answer is malformed (a frame of 4294967295 bytes)"},
      {"ends within a frame",
       [](vlx::import::ChildChannel& channel) { channel.SendRaw(Header('a', 100) + "only ten.."); },
       "its answer was cut short"},
      {"ends within a header", [](vlx::import::ChildChannel& channel) { channel.SendRaw("a\x01"); },
       "its answer was cut short"},
      // The parent stops reading at the first refused frame; the child writing on is
      // stopped, and the parent is not hurt by the pipe it closed.
      {"answers what is refused",
       [](vlx::import::ChildChannel& channel) {
         for (;;) channel.Send('z', std::string(4096, 'z'));
       },
       "no z taken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> frames;
    // Runs in the parent for each whole frame, in the order sent. Returning false ends the run,
    // with why as its reason.
    const auto handle = [&](std::uint8_t tag, std::string_view payload, std::string& why) {
      if (tag == 'z') {
        why = "no z taken";
        return false;
      }
      // Five bytes of the payload are enough to tell the frames apart: the 200000 x's become
      // "c:xxxxx", and the empty payload "b:" shows that a frame of length 0 is still handed over.
      frames.push_back(std::string(1, static_cast<char>(tag)) + ':' + std::string(payload.substr(0, 5)));
      return true;
    };
    vlx::import::ChildLimits limits;
    limits.time = c.time;
    std::string reason;
    const bool ok = vlx::import::RunInChild(limits, c.work, handle, reason);
    EXPECT_EQ(ok, std::string(c.reason).empty()) << reason;
    if (ok) {
      EXPECT_THAT(frames, ::testing::ElementsAre("a:one", "b:", "c:xxxxx"));
    } else {
      EXPECT_THAT(reason, HasSubstr(c.reason));
    }
    // Asked after every row, so a child left behind is blamed on the row that left it.
    EXPECT_TRUE(NoChildLeft());
  }
}

TEST(ChildProcessTest, TheChildWritesNothingOfTheCallersOutput) {
  // What this process has buffered for standard output, and what the child prints, do
  // not reach standard output from the child.
  ::testing::internal::CaptureStdout();
  // Has no newline and is not flushed, so it can still be in the buffer when the child is made.
  // The child then has a copy of that buffer, and its own fflush would write "parent " a second
  // time.
  std::printf("parent ");
  std::string reason;
  const bool ok = vlx::import::RunInChild(
      {}, [](vlx::import::ChildChannel&) { std::printf("child\n"), std::fflush(stdout); },
      [](std::uint8_t, std::string_view, std::string&) { return true; }, reason);
  // Only now does this process write its text, so the capture must hold it exactly once.
  std::fflush(stdout);
  EXPECT_TRUE(ok) << reason;
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "parent ");
}

// The handler throws in the parent while the child would wait forever. RunInChild must therefore
// stop and reap the child before it lets the exception through.
TEST(ChildProcessTest, AnExceptionOfTheHandlerTakesTheChildAlong) {
  std::string reason;
  EXPECT_THROW(
      vlx::import::RunInChild(
          {},
          [](vlx::import::ChildChannel& channel) {
            // The handler is called only for a frame, so without this one nothing would be thrown.
            channel.Send('a', "");
            for (;;) ::pause();
          },
          [](std::uint8_t, std::string_view, std::string&) -> bool { throw std::runtime_error("handled"); }, reason),
      std::runtime_error);
  EXPECT_TRUE(NoChildLeft());
}

TEST(ChildProcessTest, AMemoryLimitEndsAChildThatAllocatesBeyondIt) {
  // Sanitizers such as AddressSanitizer reserve far more address space than a limit like this one
  // allows.
  if (!vlx::import::MemoryLimitApplies()) GTEST_SKIP() << "no memory limit in a sanitizer build";
  vlx::import::ChildLimits limits;
  // 1 GiB, against the 2 GiB the child asks for, so the allocation fails whatever else the child
  // has in use.
  limits.memory = std::size_t{1} << 30;
  std::string reason;
  const bool ok = vlx::import::RunInChild(
      limits,
      [](vlx::import::ChildChannel& channel) {
        try {
          std::vector<char> big(std::size_t{2} << 30, 'x');
          channel.Send('a', big.data() + big.size() - 1);
        } catch (const std::bad_alloc&) {
          // Sent from the catch, so the child ends normally and the refusal shows as a frame; an
          // exception left uncaught would give the reason for unexpected exceptions instead.
          channel.Send('m', "out of memory");
        }
      },
      [](std::uint8_t tag, std::string_view, std::string& why) {
        // Set for every tag but used only when the handler returns false, which it does for m. Had
        // the allocation succeeded, the run would too, and the test would fail.
        why = "memory was refused";
        return tag != 'm';
      },
      reason);
  EXPECT_FALSE(ok);
  EXPECT_EQ(reason, "memory was refused");
  EXPECT_TRUE(NoChildLeft());
}

// ---- the assembly message --------------------------------------------------------------------

// A root assembly holding a sub-assembly twice, which holds a part.
vlx::import::Assembly Sample() {
  // Children name their reference by its index in references: ROOT is 0, SUB is 1 and PART is 2.
  // The tests below change these numbers and rely on that order.
  vlx::import::Assembly assembly;
  assembly.references.push_back({"ROOT", true, {}});
  assembly.references.push_back({"SUB", true, {}});
  assembly.references.push_back({"PART", false, {}});
  vlx::import::Position position{};
  // The first entry is -1e-300, since 0.5 * 0 adds nothing; in the others 1e-300 is lost in
  // rounding and they are plain multiples of 0.5. A position sent with too few digits or as a
  // float would lose the first.
  for (std::size_t i = 0; i < position.size(); ++i) position[i] = 0.5 * static_cast<double>(i) - 1e-300;
  // The second occurrence has an empty name, which must survive the round trip, as must the empty
  // warning below.
  assembly.references[0].children = {{"SUB_1", 1, position}, {"", 1, {}}};
  assembly.references[1].children = {{"PART.1", 2, position}};
  assembly.roots = {0};
  assembly.skippedShapes = 3;
  assembly.warnings = {"#7: unknown entity X", ""};
  return assembly;
}

TEST(AssemblyMessageTest, AnAssemblyReadsBackAsItWasWritten) {
  const vlx::import::Assembly sample = Sample();
  vlx::import::Assembly read;
  std::string reason;
  ASSERT_TRUE(vlx::import::DecodeAssembly(vlx::import::EncodeAssembly(sample), read, reason)) << reason;
  // Compares everything the message carries at once. A field the encoder left out would go
  // unnoticed here, so the main ones are also compared one by one.
  EXPECT_EQ(vlx::import::EncodeAssembly(read), vlx::import::EncodeAssembly(sample));
  ASSERT_EQ(read.references.size(), 3U);
  EXPECT_EQ(read.references[0].children[0].name, "SUB_1");
  EXPECT_EQ(read.references[1].children[0].position, sample.references[1].children[0].position);
  EXPECT_EQ(read.roots, std::vector<std::size_t>{0});
  EXPECT_EQ(read.skippedShapes, 3U);
  EXPECT_EQ(read.warnings, sample.warnings);
}

// Tries every length from 0 to one byte short of the whole, so a cut falls inside each count, text
// and number as well as between them. None may be read past its end or taken for a smaller
// assembly.
TEST(AssemblyMessageTest, EveryMessageCutShortIsRefused) {
  const std::string whole = vlx::import::EncodeAssembly(Sample());
  for (std::size_t size = 0; size < whole.size(); ++size) {
    vlx::import::Assembly read;
    std::string reason;
    EXPECT_FALSE(vlx::import::DecodeAssembly(std::string_view(whole).substr(0, size), read, reason)) << size;
    EXPECT_THAT(reason, HasSubstr("its answer is malformed")) << size;
    EXPECT_TRUE(read.references.empty());
  }
}

// The rules on indexes and nesting are broken in the assembly, which the encoder writes as it is
// given; the rules on counts, lengths and kinds are broken in the written bytes. Either way the
// decoder must refuse and leave read empty.
TEST(AssemblyMessageTest, AMessageThatBreaksTheRulesIsRefused) {
  struct Case {
    const char* what;
    std::function<void(vlx::import::Assembly&)> change;  // on the sample, before it is written
    // Relies on how the sample is laid out: bytes 0 to 7 are the count of references, 8 to 11 the
    // length of the first part number, 12 to 15 its text "ROOT", and 16 the kind of that
    // reference.
    std::function<void(std::string&)> garble;            // on the written message
    const char* reason;
  };
  const auto nothing = [](vlx::import::Assembly&) {};
  const auto asWritten = [](std::string&) {};
  // With three references the valid indexes are 0 to 2, so 3 is the first one out of range.
  // Pointing SUB's child at 0 makes a loop through ROOT, and at 1 a loop of SUB alone.
  const Case cases[] = {
      {"an occurrence of a reference out of range",
       [](vlx::import::Assembly& a) { a.references[1].children[0].reference = 3; }, asWritten,
       "an index of an occurrence's reference out of range"},
      {"a root out of range", [](vlx::import::Assembly& a) { a.roots = {7}; }, asWritten,
       "an index of a root out of range"},
      {"a root that is a part", [](vlx::import::Assembly& a) { a.roots = {2}; }, asWritten,
       "a root that is no assembly"},
      {"a part with occurrences",
       [](vlx::import::Assembly& a) {
         // This also closes a loop from ROOT through SUB and PART, yet the expected reason is the
         // one about the part, so that rule has to be checked first.
         a.references[2].children = {{"X", 0, {}}};
       },
       asWritten, "a part with occurrences"},
      {"an assembly that contains itself", [](vlx::import::Assembly& a) { a.references[1].children[0].reference = 0; },
       asWritten, "a reference that contains itself"},
      {"an assembly in itself", [](vlx::import::Assembly& a) { a.references[1].children[0].reference = 1; }, asWritten,
       "a reference that contains itself"},
      {"assemblies nested too deep",
       [](vlx::import::Assembly& a) {
         a.references.clear();
         // Makes kMaxNesting + 2 assemblies, each holding the next; the last one holds the part
         // added after the loop, so every index is in range and depth is the only rule broken.
         for (std::size_t i = 0; i <= vlx::import::kMaxNesting + 1; ++i)
           a.references.push_back({"A", true, {{"", i + 1, {}}}});
         a.references.push_back({"P", false, {}});
       },
       asWritten, "references nested too deep"},
      {"a count of references larger than the message", nothing,
       [](std::string& m) { m.replace(0, 8, std::string(8, '\xff')); }, "a count of references too large"},
      {"a part number longer than the message", nothing,
       [](std::string& m) { m.replace(8, 4, std::string(4, '\x7f')); }, "a text of a part number too long"},
      {"a reference of an unknown kind", nothing, [](std::string& m) { m[8 + 4 + 4] = 2; },
       "a reference of an unknown kind"},
      {"a byte after its end", nothing, [](std::string& m) { m += '\0'; }, "bytes after its end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vlx::import::Assembly sample = Sample();
    c.change(sample);
    std::string message = vlx::import::EncodeAssembly(sample);
    c.garble(message);
    vlx::import::Assembly read;
    std::string reason;
    EXPECT_FALSE(vlx::import::DecodeAssembly(message, read, reason));
    EXPECT_THAT(reason, HasSubstr(c.reason));
    EXPECT_TRUE(read.references.empty());
  }
  // The deepest nesting allowed reads.
  vlx::import::Assembly deepest;
  // The same chain with kMaxNesting assemblies above the part.
  for (std::size_t i = 0; i < vlx::import::kMaxNesting; ++i)
    deepest.references.push_back({"A", true, {{"", i + 1, {}}}});
  deepest.references.push_back({"P", false, {}});
  deepest.roots = {0};
  vlx::import::Assembly read;
  std::string reason;
  EXPECT_TRUE(vlx::import::DecodeAssembly(vlx::import::EncodeAssembly(deepest), read, reason)) << reason;
}

TEST(AssemblyMessageTest, AProgressReportOutOfRangeIsRefused) {
  vlx::import::Progress progress;
  std::string reason;
  ASSERT_TRUE(vlx::import::DecodeProgress(vlx::import::EncodeProgress({vlx::import::Progress::Stage::Writing, 0.25}),
                                          progress, reason));
  // Still compared exactly: 0.25 has an exact binary form, so nothing may be lost on the way.
  EXPECT_EQ(progress.stage, vlx::import::Progress::Stage::Writing);
  EXPECT_EQ(progress.fraction, 0.25);
  // NaN is neither below 0 nor above 1, so a check that only looks for those two would let it
  // through.
  for (const double fraction : {-0.5, 1.5, std::nan("")}) {
    SCOPED_TRACE(fraction);
    EXPECT_FALSE(vlx::import::DecodeProgress(
        vlx::import::EncodeProgress({vlx::import::Progress::Stage::Reading, fraction}), progress, reason));
  }
  std::string badStage = vlx::import::EncodeProgress({});
  // The stage is the first byte of the message, and 4 is no stage the decoder takes.
  badStage[0] = 4;
  EXPECT_FALSE(vlx::import::DecodeProgress(badStage, progress, reason));
  EXPECT_FALSE(vlx::import::DecodeProgress("", progress, reason));
  EXPECT_THAT(reason, HasSubstr("its answer is malformed"));
}

TEST(ChildProcessTest, ACancelKillsTheChildWithinItsPoll) {
  vlx::import::ChildLimits limits;
  // Far longer than the test should take, so that the cancel ends the run and not the time limit.
  limits.time = 60s;
  int asked = 0;
  // Answers no three times and yes the fourth. That asked is exactly 4 at the end shows that the
  // question is not put again after a yes.
  limits.cancelled = [&] { return ++asked > 3; };
  const auto started = std::chrono::steady_clock::now();
  std::string reason;
  EXPECT_FALSE(vlx::import::RunInChild(
      limits, [](vlx::import::ChildChannel&) { ::sleep(60); },
      [](std::uint8_t, std::string_view, std::string&) { return true; }, reason));
  EXPECT_EQ(reason, "cancelled");
  EXPECT_EQ(asked, 4);
  // Three polls of at most 100 ms, then the kill.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(NoChildLeft());
}

// Whether the process is gone (or a zombie that its new parent is to reap).
bool Gone(pid_t pid) {
  // Signal 0 is not delivered; it only checks that the process exists. A zombie still exists, so
  // its state has to be read from /proc as well.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
  // The process may have gone between the two calls, and its entry in /proc with it.
  if (!stat) return true;
  char state = '?';
  // Skips the pid and the name in brackets, which may hold spaces, and keeps the state letter.
  // Skipped fields are not counted, so a full read gives 1.
  const int read = std::fscanf(stat, "%*d (%*[^)]) %c", &state);
  std::fclose(stat);
  return read == 1 && (state == 'Z' || state == 'X');
}

// What is tested is the sudden death of the process that called RunInChild, which gets no chance
// to clean up. This process cannot kill itself and still look, so a fork stands between it and the
// child.
TEST(ChildProcessTest, TheChildGoesWithItsParent) {
  // A parent of its own (a fork of this test) runs a child that says its pid and waits;
  // the parent is killed, and the child must go too.
  int said[2];
  // Made before the fork, so that the child two levels down inherits the end it writes its pid to.
  ASSERT_EQ(::pipe(said), 0);
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  // This branch must end in _exit: returning would run the rest of the test program a second time
  // in the fork.
  if (parent == 0) {
    ::close(said[0]);
    vlx::import::ChildLimits limits;
    limits.time = 60s;
    std::string reason;
    vlx::import::RunInChild(
        limits,
        [&](vlx::import::ChildChannel&) {
          const pid_t self = ::getpid();
          if (::write(said[1], &self, sizeof self) != sizeof self) ::_exit(3);
          ::sleep(60);
        },
        [](std::uint8_t, std::string_view, std::string&) { return true; }, reason);
    ::_exit(0);
  }
  ::close(said[1]);
  pid_t child = -1;
  // This process has closed its own write end, so if the fork and its child die early the read
  // returns 0 and the test fails instead of waiting forever.
  ASSERT_EQ(::read(said[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(said[0]);
  ::kill(parent, SIGKILL);
  // Reaps the fork. Its child is now handed to another process and waitpid here cannot see it,
  // which is why Gone is polled instead, for at most ten seconds.
  ASSERT_EQ(::waitpid(parent, nullptr, 0), parent);
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!Gone(child) && std::chrono::steady_clock::now() < until) ::usleep(1000);
  EXPECT_TRUE(Gone(child)) << "the child " << child << " outlived its parent";
  // A child that did outlive its parent would go on sleeping after the failed test, so it is ended
  // here.
  if (!Gone(child)) ::kill(child, SIGKILL);
  EXPECT_TRUE(NoChildLeft());
}

}  // namespace
}  // namespace vlx::test
