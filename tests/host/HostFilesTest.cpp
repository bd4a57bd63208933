// The host's one atomic writer (HostFiles.h) and what the store gains from it: a save
// that replaces only the file it read, a create that never replaces, write-protected
// files left alone also by root, temporaries whose names stay below NAME_MAX, groups of
// files renamed into place together or not at all, folders renamed into place, and the
// removal of what killed processes left behind (and of nothing else).
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CATError.h"
#include "HostFiles.h"
#include "FileBytes.h"
#include "LeakCheckedTest.h"
#include "TemporaryFolder.h"
#include "VLXPlatform.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
namespace files = host::files;
namespace platform = vlx::platform;
using ::testing::HasSubstr;

class HostFilesTest : public WithFolder<LeakCheckedTest> {
 protected:
  HostFilesTest() : WithFolder("vlx-host-files") {}
  // What the folder holds, sorted; folders end in '/'.
  std::vector<std::string> Names(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
      names.push_back(Text(entry.path().filename()) + (entry.is_directory() && !entry.is_symlink() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> Names() const { return Names(folder_); }
  // A part document saved at path and opened again from it, changed in memory.
  host::Document* OpenedAndChanged(const fs::path& path) {
    EXPECT_TRUE(session.SaveFile(session.NewPartDocument("Bracket", {}), path.string()))
        << session.LastSaveDiagnostic();
    session.Clear();
    host::Document* opened = session.OpenFile(path.string());
    EXPECT_NE(opened, nullptr) << session.LastOpenDiagnostic();
    if (!opened) return nullptr;
    opened->NewFeature("Pad.1");
    opened->SetModified(true);
    return opened;
  }

  host::Session& session = host::CurrentSession();
};

// ---- a save replaces only what it read -------------------------------------------------

TEST_F(HostFilesTest, ASaveRefusesAFileThatChangedOnDiskSinceItWasReadAndLeavesItAlone) {
  const fs::path path = folder_ / "Bracket.json";
  const struct {
    const char* name;
    void (*change)(const fs::path&);
  } rows[] = {
      {"rewritten in place", [](const fs::path& p) { WriteBytes(p, "another program's content\n"); }},
      {"replaced by another file", [](const fs::path& p) { ReplaceBytes(p, "another program's content\n"); }},
      {"the same size, touched",
       [](const fs::path& p) { ASSERT_TRUE(SetModified(p, 1000000000, 0)); }},
      // Within the second the file was read in, as a writer that saves twice a second does,
      // by the least step the file system keeps (Windows keeps 100 ns steps).
      {"rewritten in place at the same size, a nanosecond later",
       [](const fs::path& p) {
#ifdef _WIN32
         constexpr std::int64_t step = 100;
#else
         constexpr std::int64_t step = 1;
#endif
         const platform::Status read = StatusOf(p);
         ASSERT_EQ(read.type, platform::Type::Regular);
         WriteBytes(p, std::string(static_cast<std::size_t>(read.size), 'x'));
         const std::int64_t nanoseconds = read.nanoseconds + (read.nanoseconds < 1000000000 - step ? step : -step);
         ASSERT_TRUE(SetModified(p, read.seconds, nanoseconds));
         const platform::Status now = StatusOf(p);
         ASSERT_EQ(now.nanoseconds, nanoseconds) << "the file system keeps no nanoseconds";
         ASSERT_EQ(now.seconds, read.seconds);
         ASSERT_EQ(now.size, read.size);
         ASSERT_EQ(now.index, read.index);
       }},
      {"removed", [](const fs::path& p) { fs::remove(p); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    host::Document* opened = OpenedAndChanged(path);
    ASSERT_NE(opened, nullptr);
    row.change(path);
    const bool present = fs::exists(path);
    const std::string changed = present ? Bytes(path) : "";
    EXPECT_FALSE(session.SaveFile(opened));
    EXPECT_EQ(session.LastSaveDiagnostic(), path.string() + ": changed on disk since it was read; not replaced");
    EXPECT_TRUE(opened->Modified());
    EXPECT_EQ(fs::exists(path), present);
    if (present) {
      EXPECT_EQ(Bytes(path), changed);
    }
    EXPECT_EQ(Names(), present ? std::vector<std::string>{"Bracket.json"} : std::vector<std::string>{});
    session.Clear();
  }
}

TEST_F(HostFilesTest, ASaveFollowsItsOwnWritesAndASaveUnderAnotherNameReplacesWhatIsThere) {
  const fs::path path = folder_ / "Bracket.json";
  host::Document* opened = OpenedAndChanged(path);
  ASSERT_NE(opened, nullptr);
  // This save replaces the file that was read. The next one has to compare with the file written
  // here; comparing with the state read at opening would refuse it as changed on disk.
  ASSERT_TRUE(session.SaveFile(opened)) << session.LastSaveDiagnostic();
  opened->NewFeature("Pad.2");
  opened->SetModified(true);
  ASSERT_TRUE(session.SaveFile(opened)) << session.LastSaveDiagnostic();
  EXPECT_THAT(Bytes(path), HasSubstr("Pad.2"));

  // Saved as another file: what that file held is not the document's to protect.
  const fs::path copy = folder_ / "Copy.json";
  WriteBytes(copy, "an older copy\n");
  ASSERT_TRUE(session.SaveFile(opened, copy.string())) << session.LastSaveDiagnostic();
  EXPECT_THAT(Bytes(copy), HasSubstr("Pad.2"));
  // So is a file the document is given the name of.
  const fs::path moved = folder_ / "Moved.json";
  WriteBytes(moved, "an older file\n");
  // The save below passes no path, so it writes to this new name. The state known for the old file
  // does not apply to it, and the file already there is replaced.
  opened->SetStorageName(CATUnicodeString(moved.string()));
  ASSERT_TRUE(session.SaveFile(opened)) << session.LastSaveDiagnostic();
  EXPECT_THAT(Bytes(moved), HasSubstr("Pad.2"));
}

TEST_F(HostFilesTest, ACreateNeverReplacesAFileAlsoOneThatAppearsBeforeTheRename) {
  const fs::path path = folder_ / "New.json";
  // Already there when the document is saved.
  WriteBytes(path, "someone else's\n");
  host::Document* document = session.NewProductDocument("New", CATUnicodeString(path.string()));
  // States that no file is expected at the document's path. Without a path argument, SaveFile
  // keeps to this and refuses any file it finds there.
  document->SetOnDisk({files::Expect::Kind::Absent, {}});
  EXPECT_FALSE(session.SaveFile(document));
  EXPECT_THAT(session.LastSaveDiagnostic(), HasSubstr(path.string() + ": exists"));
  EXPECT_EQ(Bytes(path), "someone else's\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"New.json"});

  // Appearing between the write and the rename.
  fs::remove(path);
  // A PendingFile works in two steps: Write puts the content into a temporary beside the target,
  // and Commit renames it into place. The test puts another file in between.
  files::PendingFile pending;
  std::string diagnostic;
  // Write succeeds because the path is free at this moment, so the expectation has to be tested
  // again at the rename.
  ASSERT_TRUE(pending.Write(path.string(), "mine\n", diagnostic, {files::Expect::Kind::Absent, {}})) << diagnostic;
  WriteBytes(path, "someone else's\n");
  EXPECT_FALSE(pending.Commit(diagnostic));
  EXPECT_EQ(diagnostic, path.string() + ": exists (it appeared meanwhile); not replaced");
  EXPECT_EQ(Bytes(path), "someone else's\n");
  // pending is still in scope here, so it is the failed Commit that removed the temporary, not the
  // destructor.
  EXPECT_EQ(Names(), std::vector<std::string>{"New.json"});

  // Where nothing is, it is made.
  fs::remove(path);
  // The earlier refusal left the document's expectation as it was, and it now holds.
  ASSERT_TRUE(session.SaveFile(document)) << session.LastSaveDiagnostic();
  EXPECT_THAT(Bytes(path), HasSubstr("\"New\""));
}

// ---- write-protected files ----------------------------------------------------------------

TEST_F(HostFilesTest, AFileWithoutWriteBitsIsReadOnlyAlsoForRootAndIsNeverReplaced) {
  const fs::path path = folder_ / "Locked.json";
  ASSERT_TRUE(session.SaveFile(session.NewPartDocument("Locked", {}), path.string()));
  session.Clear();
  ASSERT_TRUE(SetMode(path, 0444));
  const std::string before = Bytes(path);
  EXPECT_TRUE(files::IsReadOnly(path.string()));

  host::Document* opened = session.OpenFile(path.string());
  ASSERT_NE(opened, nullptr) << session.LastOpenDiagnostic();
  EXPECT_TRUE(opened->ReadOnly());
  opened->SetModified(true);
  EXPECT_FALSE(session.SaveFile(opened));
  EXPECT_THAT(session.LastSaveDiagnostic(), HasSubstr("read-only"));
  // Nor under its name from another document.
  EXPECT_FALSE(session.SaveFile(session.NewPartDocument("Other", {}), path.string()));
  EXPECT_EQ(session.LastSaveDiagnostic(), path.string() + ": is read-only, so it is not replaced");
  EXPECT_EQ(Bytes(path), before);
  EXPECT_EQ(Names(), std::vector<std::string>{"Locked.json"});

  // Made writable again, it is replaced.
  ASSERT_TRUE(SetMode(path, 0644));
  EXPECT_FALSE(files::IsReadOnly(path.string()));
  EXPECT_TRUE(session.SaveFile(session.NewPartDocument("Other", {}), path.string())) << session.LastSaveDiagnostic();
}

// ---- names ----------------------------------------------------------------------------------

TEST_F(HostFilesTest, CutUtf8EndsAtAWholeCharacter) {
  // The limit is in bytes, and a character that does not fit whole is dropped. The two euro signs
  // take 3 bytes each: with a limit of 5 the second would be split, so 3 bytes remain. The emoji
  // takes 4 bytes, so a limit of 3 leaves nothing.
  const struct {
    std::string text;
    std::size_t max;
    std::string cut;
  } rows[] = {
      {"abc", 5, "abc"},
      {"abc", 2, "ab"},
      {"a\xc3\xa9", 2, "a"},                            // é
      {"\xe2\x82\xac\xe2\x82\xac", 5, "\xe2\x82\xac"},  // €€
      {"\xf0\x9f\x98\x80x", 3, ""},                     // an emoji
      {"", 0, ""},
  };
  for (const auto& row : rows) EXPECT_EQ(files::CutUtf8(row.text, row.max), row.cut) << row.text << " " << row.max;
}

TEST_F(HostFilesTest, TargetsOfTheLongestNamesAreWrittenThroughTemporariesBelowNameMax) {
  std::string twoByte;
  for (int i = 0; i < 127; ++i) twoByte += "\xc3\xa9";
  const std::string names[] = {std::string(255, 'n'), twoByte + "x", "x" + twoByte,
                               std::string(252, 'n') + "\xe2\x82\xac"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_EQ(name.size(), 255u);
    // The name is UTF-8: made a path and given to the host as such (on Windows a narrow
    // string would be read in the ANSI code page).
    const fs::path path = folder_ / platform::PathOf(name);
    std::string diagnostic;
    ASSERT_TRUE(files::WriteAtomically(Text(path), "first\n", diagnostic)) << diagnostic;
    ASSERT_TRUE(files::WriteAtomically(Text(path), "second\n", diagnostic)) << diagnostic;
    EXPECT_EQ(Bytes(path), "second\n");
    EXPECT_EQ(Names(), std::vector<std::string>{name});
    fs::remove(path);
  }
}

// Names in other scripts and with spaces, given to the host as UTF-8 text: saved over,
// opened and their temporaries found by the same names.
TEST_F(HostFilesTest, NamesInAnyScriptAndWithSpacesAreSavedAtomicallyAndOpenedAgain) {
  const std::string names[] = {"Bracket with spaces.json", "B\xc3\xa4r \xc3\x9c.json",
                               "\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1.json",
                               "\xe6\x97\xa5\xe6\x9c\xac \xe8\xaa\x9e.json", "\xf0\x9f\x98\x80 face.json"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = platform::TextOf(folder_) + "/" + name;
    std::string diagnostic;
    files::Identity written;
    ASSERT_TRUE(files::WriteAtomically(path, "first\n", diagnostic)) << diagnostic;
    ASSERT_TRUE(files::WriteAtomically(path, "second\n", diagnostic, {}, &written)) << diagnostic;
    EXPECT_EQ(Bytes(platform::PathOf(path)), "second\n");
    files::Identity now;
    ASSERT_TRUE(files::IdentityOf(path, now));
    EXPECT_TRUE(now == written);
    EXPECT_EQ(Names(), std::vector<std::string>{platform::TextOf(platform::PathOf(name))});
    fs::remove(platform::PathOf(path));

    // A document under that name, opened again and saved over what it read.
    ASSERT_TRUE(session.SaveFile(session.NewPartDocument("Bracket", {}), path)) << session.LastSaveDiagnostic();
    session.Clear();
    host::Document* opened = session.OpenFile(path);
    ASSERT_NE(opened, nullptr) << session.LastOpenDiagnostic();
    EXPECT_FALSE(opened->ReadOnly());
    opened->NewFeature("Pad.1");
    opened->SetModified(true);
    ASSERT_TRUE(session.SaveFile(opened)) << session.LastSaveDiagnostic();
    EXPECT_THAT(Bytes(platform::PathOf(path)), HasSubstr("Pad.1"));
    session.Clear();
    // A stale temporary of that name goes, one of a live process stays.
    const std::string stale = "." + name + ".tmp-" + std::to_string(DeadPid()) + "-1";
    const std::string live = "." + name + ".tmp-" + std::to_string(platform::ProcessId()) + "-1";
    WriteBytes(platform::PathOf(platform::TextOf(folder_) + "/" + stale), "x\n");
    WriteBytes(platform::PathOf(platform::TextOf(folder_) + "/" + live), "x\n");
    EXPECT_EQ(files::RemoveStaleTemporaries(platform::TextOf(folder_)),
              std::vector<std::string>{platform::TextOf(folder_) + "/" + stale});
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) fs::remove_all(entry.path());
  }
}

// ---- the lock of a read-modify-write ---------------------------------------------------------

// A second lock waits (told once) while the first is held; when the holder replaced the
// file meanwhile, the waiter ends up holding the lock of the new file.
TEST_F(HostFilesTest, ALockWaitsForItsHolderAndFollowsTheFileItsHolderSaved) {
  const std::string path = platform::TextOf(folder_ / "Locked file.json");
  WriteBytes(platform::PathOf(path), "old\n");
  files::FileLock holder;
  std::string diagnostic;
  ASSERT_TRUE(holder.Lock(path, diagnostic)) << diagnostic;
  ASSERT_TRUE(holder.Held());
  files::Identity old;
  ASSERT_TRUE(files::IdentityOf(path, old));
  EXPECT_TRUE(holder.Locked() == old);

  std::atomic<int> told{0};
  std::atomic<bool> locked{false};
  files::FileLock waiter;
  std::string waiterDiagnostic;
  std::thread other([&] {
    locked = waiter.Lock(path, waiterDiagnostic, [&] { ++told; });
  });
  while (told == 0) std::this_thread::yield();
  EXPECT_FALSE(locked);
  // The holder saves (a new file at the path) and lets go.
  files::Identity saved;
  ASSERT_TRUE(files::WriteAtomically(path, "new\n", diagnostic, {files::Expect::Kind::Same, old}, &saved))
      << diagnostic;
  holder.Unlock();
  other.join();
  EXPECT_TRUE(locked) << waiterDiagnostic;
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(waiter.Held());
  EXPECT_TRUE(waiter.Locked() == saved);
  EXPECT_FALSE(waiter.Locked() == old);

  // Nothing to lock: no file, or a folder.
  files::FileLock none;
  EXPECT_TRUE(none.Lock(platform::TextOf(folder_ / "absent.json"), diagnostic));
  EXPECT_FALSE(none.Held());
  EXPECT_TRUE(none.Lock(platform::TextOf(folder_), diagnostic));
  EXPECT_FALSE(none.Held());
}

// ---- groups of files ------------------------------------------------------------------------

// Fails each step of writing three files (two replacing old ones) in turn, as a failure
// and as a raise: the targets are as they were and nothing else is left, except when
// only the folder's sync fails (then all are in place, and that is reported).
TEST_F(HostFilesTest, AGroupOfFilesFailingAtAnyStepLeavesEveryTargetAsItWas) {
  const std::string big(std::size_t{300} << 10, 'x');  // several writes each
  const std::vector<std::string> targets = {"a.csv", "b.csv", "c.csv"};
  // b.csv has no old content, so after a failure it must be absent, while the other two must hold
  // their old bytes.
  const std::map<std::string, std::string> old = {{"a.csv", "old a\n"}, {"c.csv", "old c\n"}};
  const auto reset = [&] {
    for (const std::string& name : targets) fs::remove(folder_ / name);
    for (const auto& [name, bytes] : old) WriteBytes(folder_ / name, bytes);
  };
  // All contents are written to temporaries before any target is touched. On an early return the
  // vector goes out of scope with the files already written, and their temporaries must go with
  // it.
  const auto writeAll = [&](std::string& diagnostic) {
    std::vector<files::PendingFile> pending(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i)
      if (!pending[i].Write((folder_ / targets[i]).string(), targets[i] + big, diagnostic)) return false;
    return files::CommitAll(pending, diagnostic);
  };

  reset();
  // The first run has no faults and serves to count the calls of each step. The count restarts
  // after reset(), so that it covers writeAll alone.
  host::ResetCalls();
  std::string diagnostic;
  ASSERT_TRUE(writeAll(diagnostic)) << diagnostic;
  for (const std::string& name : targets) EXPECT_EQ(Bytes(folder_ / name), name + big);
  const char* steps[] = {"DocumentFile::Open", "DocumentFile::Write", "DocumentFile::Sync", "DocumentFile::Rename",
                         "DocumentFile::SyncFolder"};
  std::map<std::string, long> calls;
  // These counts are the limits of the loop below. Rename, with 3 calls, is failed at calls 1, 2
  // and 3, each time with two kinds of fault, which makes six runs.
  for (const char* step : steps) calls[step] = host::CallCount(step);
  EXPECT_EQ(calls["DocumentFile::Rename"], 3);
  EXPECT_EQ(calls["DocumentFile::SyncFolder"], 1);  // one folder, synced once

  for (const char* step : steps) {
    for (long n = 1; n <= calls[step]; ++n) {
      for (const host::Fault fault : {host::Fault::Fail, host::Fault::RaiseHostError}) {
        SCOPED_TRACE(std::string(step) + " call " + std::to_string(n) + " fault " +
                     std::to_string(static_cast<int>(fault)));
        reset();
        // Makes call n of the step fail. With Rename and n = 2 one target has already been renamed
        // into place, so its former state has to be brought back.
        host::PlanFault(step, {fault, static_cast<int>(n)});
        if (fault == host::Fault::RaiseHostError) {
          // The raise passes through writeAll to the test, so the restoring must also work while
          // the stack unwinds.
          EXPECT_THROW(writeAll(diagnostic), CATRaisedObject);
        } else {
          EXPECT_FALSE(writeAll(diagnostic));
          EXPECT_FALSE(diagnostic.empty());
        }
        // A planned fault must not reach into the next run.
        host::ClearFaults();
        // The folder is synced after the renames, and a failure there does not undo them: the new
        // files stay although the call reports failure or raises.
        const bool renamed = std::string(step) == "DocumentFile::SyncFolder";
        for (const std::string& name : targets) {
          // After a failed sync the new content is expected, otherwise the old bytes, or "(none)"
          // for b.csv, which did not exist.
          const std::string expected = renamed ? name + big : old.count(name) ? old.at(name) : "(none)";
          EXPECT_EQ(fs::exists(folder_ / name) ? Bytes(folder_ / name) : "(none)", expected) << name;
        }
        EXPECT_EQ(Names(), renamed ? targets : (std::vector<std::string>{"a.csv", "c.csv"}));
      }
    }
  }
}

// The temporary is synced before it is renamed over the target, and the folder after:
// each step records what it did once done, and a step that fails shows what came before.
TEST_F(HostFilesTest, TheTemporaryIsSyncedThenRenamedThenItsFolderIsSynced) {
  // The host's names: the folder's, and those it makes in it with '/'.
  const std::string folder = Text(folder_);
  const std::string path = folder + "/Cell.json";
  const std::string stem = folder + "/.Cell.json.tmp-";
  WriteBytes(folder_ / "Cell.json", "old\n");
  const char* steps[] = {"DocumentFile::Sync", "DocumentFile::Rename", "DocumentFile::SyncFolder"};
  // What each step recorded, in the order of steps.
  const auto write = [&](const char* failing) {
    host::ResetCalls();
    for (const char* step : steps) host::RecordArguments(step);
    if (failing) host::PlanFault(failing, {host::Fault::Fail});
    std::string diagnostic;
    const bool written = files::WriteAtomically(path, "new\n", diagnostic);
    host::ClearFaults();
    EXPECT_EQ(written, failing == nullptr) << diagnostic;
    std::vector<std::vector<std::vector<std::string>>> recorded;
    for (const char* step : steps) recorded.push_back(host::RecordedArguments(step));
    host::ResetCalls();
    return recorded;
  };

  const auto done = write(nullptr);
  ASSERT_EQ(done[0].size(), 1U);
  const std::string temporary = done[0][0].at(0);
  EXPECT_THAT(temporary, ::testing::StartsWith(stem));
  EXPECT_EQ(done[1], (std::vector<std::vector<std::string>>{{temporary, path}}));
  EXPECT_EQ(done[2], (std::vector<std::vector<std::string>>{{folder}}));
  EXPECT_EQ(Bytes(folder_ / "Cell.json"), "new\n");

  // The rename refused: the temporary was synced already, the folder is not yet.
  const auto renameFailed = write("DocumentFile::Rename");
  ASSERT_EQ(renameFailed[0].size(), 1U);
  EXPECT_THAT(renameFailed[0][0].at(0), ::testing::StartsWith(stem));
  EXPECT_TRUE(renameFailed[1].empty());
  EXPECT_TRUE(renameFailed[2].empty());
  EXPECT_EQ(Bytes(folder_ / "Cell.json"), "new\n");
  // The folder's sync refused: the temporary was synced and renamed before it.
  const auto folderFailed = write("DocumentFile::SyncFolder");
  ASSERT_EQ(folderFailed[0].size(), 1U);
  ASSERT_EQ(folderFailed[1].size(), 1U);
  EXPECT_EQ(folderFailed[1][0], (std::vector<std::string>{folderFailed[0][0].at(0), path}));
  EXPECT_TRUE(folderFailed[2].empty());
  EXPECT_EQ(Names(), std::vector<std::string>{"Cell.json"});
}

// ---- folders --------------------------------------------------------------------------------

TEST_F(HostFilesTest, AFolderIsRenamedOverNothingOrAnEmptyFolderAndOtherwiseLeavesNothing) {
  const fs::path target = folder_ / "out";
  // A rename can replace an empty folder but not one that holds something. The last row checks
  // that the file in it survives.
  const struct {
    const char* name;
    void (*before)(const fs::path&);
    bool committed;
  } rows[] = {
      {"no folder there", [](const fs::path&) {}, true},
      {"an empty folder there", [](const fs::path& t) { fs::create_directory(t); }, true},
      {"a folder with a file there",
       [](const fs::path& t) {
         fs::create_directory(t);
         WriteBytes(t / "kept.txt", "kept\n");
       },
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(target);
    row.before(target);
    // Taken after the row's setup and before the temporary folder exists, so it is what a refused
    // commit has to leave.
    const std::vector<std::string> before = Names();
    {
      // The block matters: the destructor removes a folder that was not committed, so the listing
      // is compared after the block has ended.
      files::TemporaryFolder temporary;
      std::string reason;
      ASSERT_TRUE(temporary.Create(target.string(), reason)) << reason;
      // The temporary is made beside the target, because a rename works within one file system and
      // not across two.
      EXPECT_EQ(fs::path(temporary.Path()).parent_path(), folder_);
      WriteBytes(fs::path(temporary.Path()) / "made.txt", "made\n");
      EXPECT_EQ(temporary.Commit(reason), row.committed) << reason;
      if (!row.committed) {
        EXPECT_THAT(reason, HasSubstr("cannot rename the written folder to \"" + target.string()));
      }
    }
    if (row.committed) {
      EXPECT_EQ(Names(target), std::vector<std::string>{"made.txt"});
      EXPECT_EQ(Names(), std::vector<std::string>{"out/"});
    } else {
      EXPECT_EQ(Names(target), std::vector<std::string>{"kept.txt"});
      EXPECT_EQ(Names(), before);
    }
  }

  // A fault at any step: nothing made is left; a failed sync is reported with the folder in place.
  for (const char* step : {"DocumentFile::Open", "DocumentFile::Rename", "DocumentFile::SyncFolder"}) {
    SCOPED_TRACE(step);
    fs::remove_all(target);
    {
      files::TemporaryFolder temporary;
      std::string reason;
      // Planned before Create, so each fault strikes where its step occurs: Open makes Create
      // fail, while Rename and SyncFolder let it succeed and make Commit fail.
      host::PlanFault(step, {host::Fault::Fail});
      const bool made = temporary.Create(target.string(), reason);
      EXPECT_EQ(made, std::string(step) != "DocumentFile::Open") << reason;
      if (made) {
        EXPECT_FALSE(temporary.Commit(reason));
      }
      EXPECT_FALSE(reason.empty());
      // Cleared while the folder object still exists, so its destructor cleans up without a
      // planned fault.
      host::ClearFaults();
    }
    // When the sync fails the rename has already happened, so the folder stays under its final
    // name although Commit returned false.
    EXPECT_EQ(Names(), std::string(step) == "DocumentFile::SyncFolder" ? std::vector<std::string>{"out/"}
                                                                       : std::vector<std::string>{});
  }
}

// ---- stale temporaries ----------------------------------------------------------------------

TEST_F(HostFilesTest, OnlyTemporariesOfOursWhoseProcessIsGoneAreRemoved) {
  const std::string dead = std::to_string(DeadPid());
  const std::string live = std::to_string(platform::ProcessId());
  const fs::path outside = folder_ / "outside";
  fs::create_directories(outside / "folder");
  WriteBytes(outside / "file", "outside\n");
  enum class Kind { File, Folder, LinkToFile, LinkToFolder };
  const struct {
    std::string name;
    Kind kind;
    bool removed;
  } rows[] = {
      {".Cell.json.tmp-" + dead + "-1", Kind::File, true},
      {".a.tmp-" + dead + "-17", Kind::File, true},
      {".out.import-" + dead + "-3", Kind::Folder, true},
      {".Cell.json.tmp-" + live + "-1", Kind::File, false},    // its process runs
      {".out.import-" + live + "-1", Kind::Folder, false},     // its process runs
#ifndef _WIN32  // no process of id 1 on Windows (its ids are multiples of 4)
      {".Cell.json.tmp-1-1", Kind::File, false},               // init runs
#endif
      {"Cell.json.tmp-" + dead + "-1", Kind::File, false},     // no leading dot
      {".Cell.json.tmp-" + dead + "-1x", Kind::File, false},   // more after the serial
      {".Cell.json.tmp-" + dead + "-", Kind::File, false},     // no serial
      {".Cell.json.tmp-" + dead + "-01", Kind::File, false},   // not a serial this writer makes
      {".Cell.json.tmp-x" + dead + "-1", Kind::File, false},   // no process id
      {".Cell.json.temp-" + dead + "-1", Kind::File, false},   // another affix
      {"..tmp-" + dead + "-1", Kind::File, false},             // no name before the affix
      {".Cell.json.tmp-" + dead + "-2", Kind::Folder, false},  // a folder where ours are files
      {".out.import-" + dead + "-4", Kind::File, false},       // a file where ours are folders
      {".Cell.json.tmp-" + dead + "-3", Kind::LinkToFile, false},
      {".out.import-" + dead + "-5", Kind::LinkToFolder, false},
      {"Cell.json", Kind::File, false},
  };
  // Links where they can be made (on Windows only with the privilege for them).
  const bool links = SymbolicLinksCanBeMade();
  const auto made = [&](Kind kind) { return links || (kind != Kind::LinkToFile && kind != Kind::LinkToFolder); };
  for (const auto& row : rows) {
    if (!made(row.kind)) continue;
    const fs::path path = folder_ / row.name;
    switch (row.kind) {
      case Kind::File:
        WriteBytes(path, "x\n");
        break;
      case Kind::Folder:
        fs::create_directory(path);
        WriteBytes(path / "Part.json", "x\n");
        break;
      case Kind::LinkToFile:
        fs::create_symlink(outside / "file", path);
        break;
      case Kind::LinkToFolder:
        fs::create_symlink(outside / "folder", path);
        break;
    }
  }
  // Another user's temporaries: to a check of another owner every one of these is
  // another user's, and it removes none. That runs for any user; a file that another user
  // owns only root can make (a user namespace of an ordinary user maps its own id alone).
  const platform::Owner other = AnotherOwner(outside / "file");
  EXPECT_THAT(files::RemoveStaleTemporaries(Text(folder_), other), ::testing::IsEmpty());
  for (const auto& row : rows) {
    if (made(row.kind)) {
      EXPECT_TRUE(fs::exists(fs::symlink_status(folder_ / row.name))) << row.name;
    }
  }
  // And one given away, where the test may.
  const std::string foreign = ".Foreign.json.tmp-" + dead + "-1";
  const bool root = FilesCanBeGivenAway();
  if (root) {
    WriteBytes(folder_ / foreign, "x\n");
    ASSERT_TRUE(GiveToAnotherUser(folder_ / foreign));
  }

  std::vector<std::string> removed = files::RemoveStaleTemporaries(folder_.string());
  std::sort(removed.begin(), removed.end());
  std::vector<std::string> expected;
  for (const auto& row : rows) {
    if (!made(row.kind)) continue;
    EXPECT_EQ(fs::exists(fs::symlink_status(folder_ / row.name)), !row.removed) << row.name;
    if (row.removed) expected.push_back(Text(folder_) + "/" + row.name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(removed, expected);
  if (root) {
    EXPECT_TRUE(fs::exists(folder_ / foreign));
  }
  // What the links name is untouched.
  EXPECT_EQ(Bytes(outside / "file"), "outside\n");
  EXPECT_TRUE(fs::is_directory(outside / "folder"));
  EXPECT_TRUE(files::RemoveStaleTemporaries(folder_.string()).empty());
#ifdef _WIN32
  // What the rows above could not show here, said rather than passed over.
  if (!links) GTEST_SKIP() << "the rows of symbolic links are not shown: this process cannot make them";
  if (!root)
    GTEST_SKIP() << "the owner rule is shown only with another owner given: no file reads as another user's here "
                    "(giving one away takes the privilege to restore files, and under Wine every file reads as this "
                    "user's)";
#endif
}

TEST_F(HostFilesTest, TheFirstSaveIntoAFolderRemovesItsStaleTemporaries) {
  const std::string dead = std::to_string(DeadPid());
  const fs::path stale = folder_ / (".Cell.json.tmp-" + dead + "-1");
  const fs::path staleFolder = folder_ / (".out.import-" + dead + "-1");
  // The save writes a file, yet the cleaning it starts also covers the folders left by a killed
  // process.
  WriteBytes(stale, std::string(1000, 'x'));
  fs::create_directory(staleFolder);
  ASSERT_TRUE(session.SaveFile(session.NewPartDocument("Cell", {}), (folder_ / "Cell.json").string()))
      << session.LastSaveDiagnostic();
  EXPECT_EQ(Names(), std::vector<std::string>{"Cell.json"});
  // Once a folder per process: a later one stays until the next process (or check --clean-temporaries).
  WriteBytes(stale, "x");
  // The folder was cleaned by the save before, so this one does not look again and the stale file
  // made in between remains.
  ASSERT_TRUE(session.SaveFile(session.NewPartDocument("Arm", {}), (folder_ / "Arm.json").string()));
  EXPECT_TRUE(fs::exists(stale));
}

// A reserved folder is named, not made: one made by another in its place is renamed, one
// never made leaves nothing, and one made but not renamed goes with the reservation.
TEST_F(HostFilesTest, AReservedFolderIsNamedNotMadeAndIsRenamedOrRemovedAsAMadeOne) {
  const fs::path target = folder_ / "out";
  for (const char* how : {"made and renamed", "never made", "made and left"}) {
    SCOPED_TRACE(how);
    const std::string what = how;
    {
      files::TemporaryFolder temporary;
      std::string reason;
      ASSERT_TRUE(temporary.Reserve(target.string(), reason)) << reason;
      const fs::path reserved = temporary.Path();
      EXPECT_EQ(reserved.parent_path(), folder_);
      EXPECT_THAT(reserved.filename().string(), ::testing::StartsWith(".out.import-"));
      EXPECT_FALSE(fs::exists(reserved));
      if (what != "never made") {
        fs::create_directory(reserved);
        WriteBytes(reserved / "made.txt", "made\n");
      }
      if (what == "made and renamed") {
        ASSERT_TRUE(temporary.Commit(reason)) << reason;
      }
    }
    EXPECT_EQ(Names(), what == "made and renamed" ? std::vector<std::string>{"out/"} : std::vector<std::string>{});
    fs::remove_all(target);
  }
}

TEST_F(HostFilesTest, TheFirstFolderMadeBesideAnotherRemovesTheStaleTemporariesThere) {
  const std::string dead = std::to_string(DeadPid());
  const fs::path stale = folder_ / (".out.import-" + dead + "-1");
  // A nested folder with a file in it, so the removal has to go down more than one level.
  fs::create_directories(stale / "sub");
  WriteBytes(stale / "sub" / "Part.json", "{}\n");
  files::TemporaryFolder temporary;
  std::string reason;
  ASSERT_TRUE(temporary.Create((folder_ / "out").string(), reason)) << reason;
  // Checked before Commit: the cleaning belongs to Create, and it spares the temporary folder that
  // this process has just made.
  EXPECT_FALSE(fs::exists(stale));
  ASSERT_TRUE(temporary.Commit(reason)) << reason;
  // The temporary now has its final name, and neither it nor the stale one is left beside it.
  EXPECT_EQ(Names(), std::vector<std::string>{"out/"});
}

}  // namespace
}  // namespace vlx::test
