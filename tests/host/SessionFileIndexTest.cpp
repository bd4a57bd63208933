// The session's index of open files: a file is found by its path, by another path to it (a
// symbolic or a hard link) and after its file was replaced on disk; a removed, renamed or
// refused document is found no more, and what takes its place is.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "FileBytes.h"
#include "LeakCheckedTest.h"
#include "TemporaryFolder.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;

std::string PartFile(const std::string& partNumber) {
  return R"({ "format": "vlx-document", "version": 1, "class": "CATProduct", "root": { "partNumber": ")" + partNumber +
         R"(", "children": [] } })";
}

std::string AssemblyFile(const std::string& file) {
  return R"({ "format": "vlx-document", "version": 1, "class": "CATProduct", "root": { "partNumber": "A", )"
         R"("children": [ { "instance": "I.1", "file": ")" +
         file + R"(", "partNumber": "P" } ] } })";
}

class SessionFileIndexTest : public WithFolder<LeakCheckedTest> {
 protected:
  SessionFileIndexTest() : WithFolder("vlx-session-file-index") {}
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name, std::ios::binary | std::ios::trunc) << text;
  }
  // Replaces the file by a new one of the same name (a new inode), as a save elsewhere does.
  void Replace(const std::string& name, const std::string& text) {
    Write(name + ".new", text);
    fs::rename(folder_ / (name + ".new"), folder_ / name);
  }
  host::Document* Open(const std::string& path) {
    host::Document* document = session_.OpenFile(path);
    EXPECT_NE(document, nullptr) << path << ": " << session_.LastOpenDiagnostic();
    return document;
  }
  host::Session& session_ = host::CurrentSession();
};

TEST_F(SessionFileIndexTest, OneFileByEveryPathToItIsOneDocument) {
  VLX_SKIP_WITHOUT_SYMBOLIC_LINKS();
  Write("p.json", PartFile("P"));
  fs::create_symlink(folder_ / "p.json", folder_ / "link.json");
  fs::create_hard_link(folder_ / "p.json", folder_ / "hard.json");
  host::Document* document = Open(Path("p.json"));
  for (const std::string& path : {Path("p.json"), Path("link.json"), Path("hard.json"), Path("./sub/../p.json")}) {
    EXPECT_EQ(session_.FindFile(path), document) << path;
    EXPECT_EQ(session_.OpenFile(path), document) << path;
  }
  EXPECT_EQ(session_.Documents().size(), 1u);
  // Opened by its link first, the file is that document by its own name too.
  session_.Clear();
  host::Document* byLink = Open(Path("link.json"));
  EXPECT_EQ(session_.FindFile(Path("p.json")), byLink);
  EXPECT_EQ(session_.FindFile(Path("other.json")), nullptr);
  EXPECT_EQ(session_.FindFile(""), nullptr);
}

TEST_F(SessionFileIndexTest, AnAssemblyFindsTheFileAlreadyOpenThroughAnotherPath) {
  VLX_SKIP_WITHOUT_SYMBOLIC_LINKS();
  Write("p.json", PartFile("P"));
  fs::create_symlink(folder_ / "p.json", folder_ / "link.json");
  Write("a.json", AssemblyFile("link.json"));
  host::Document* part = Open(Path("p.json"));
  Open(Path("a.json"));
  EXPECT_EQ(session_.Documents().size(), 2u);
  EXPECT_EQ(session_.Documents().front().get(), part);
}

TEST_F(SessionFileIndexTest, ARemovedDocumentIsFoundNoMoreAndItsFileOpensAnew) {
  Write("p.json", PartFile("P"));
  Write("q.json", PartFile("Q"));
  host::Document* p = Open(Path("p.json"));
  host::Document* q = Open(Path("q.json"));
  session_.Remove(p);
  EXPECT_EQ(session_.FindFile(Path("p.json")), nullptr);
  EXPECT_EQ(session_.FindFile(Path("q.json")), q);
  host::Document* again = Open(Path("p.json"));
  EXPECT_EQ(session_.FindFile(Path("p.json")), again);
  EXPECT_EQ(session_.Documents().size(), 2u);
  session_.Clear();
  EXPECT_EQ(session_.FindFile(Path("q.json")), nullptr);
}

TEST_F(SessionFileIndexTest, ADocumentSavedUnderAnotherNameIsFoundByItsNewNameOnly) {
  Write("p.json", PartFile("P"));
  host::Document* document = Open(Path("p.json"));
  ASSERT_TRUE(session_.SaveFile(document, Path("saved.json"))) << session_.LastSaveDiagnostic();
  EXPECT_EQ(session_.FindFile(Path("saved.json")), document);
  EXPECT_EQ(session_.FindFile(Path("p.json")), nullptr);
  // The old file is another document now.
  host::Document* old = Open(Path("p.json"));
  EXPECT_NE(old, document);
  EXPECT_EQ(session_.FindFile(Path("saved.json")), document);
  // Saved over its own file (a new file in its place), it is still found by every path.
  VLX_SKIP_WITHOUT_SYMBOLIC_LINKS();
  fs::create_symlink(folder_ / "saved.json", folder_ / "link.json");
  ASSERT_TRUE(session_.SaveFile(document)) << session_.LastSaveDiagnostic();
  EXPECT_EQ(session_.FindFile(Path("link.json")), document);
}

TEST_F(SessionFileIndexTest, AFileReplacedOnDiskIsStillItsDocumentsAndItsOldIdentityNobodys) {
  VLX_SKIP_WITHOUT_SYMBOLIC_LINKS();
  Write("p.json", PartFile("P"));
  fs::create_symlink(folder_ / "p.json", folder_ / "link.json");
  host::Document* document = Open(Path("p.json"));
  Replace("p.json", PartFile("P2"));
  EXPECT_EQ(session_.FindFile(Path("p.json")), document);
  EXPECT_EQ(session_.FindFile(Path("link.json")), document);
  // A hard link made to the new file is that file too.
  fs::create_hard_link(folder_ / "p.json", folder_ / "hard.json");
  EXPECT_EQ(session_.FindFile(Path("hard.json")), document);
  // Whatever file now has the old one's inode, it is not this document.
  Write("unrelated.json", PartFile("U"));
  EXPECT_EQ(session_.FindFile(Path("unrelated.json")), nullptr);
}

TEST_F(SessionFileIndexTest, ARenamedDocumentDoesNotAnswerForItsOldName) {
  Write("p.json", PartFile("P"));
  host::Document* document = Open(Path("p.json"));
  document->SetStorageName(CATUnicodeString(Path("elsewhere.json")));
  fs::remove(folder_ / "p.json");
  Write("p.json", PartFile("P2"));
  EXPECT_EQ(session_.FindFile(Path("p.json")), nullptr);
  host::Document* other = Open(Path("p.json"));
  EXPECT_NE(other, document);
}

TEST_F(SessionFileIndexTest, ADocumentGivenANewNameIsFoundByIt) {
  Write("p.json", PartFile("P"));
  Write("q.json", PartFile("Q"));
  host::Document* document = Open(Path("p.json"));
  document->SetStorageName(CATUnicodeString(Path("q.json")));
  EXPECT_EQ(session_.FindFile(Path("q.json")), document);
  EXPECT_EQ(session_.OpenFile(Path("q.json")), document);
  // A name that is no file yet: found by the name alone.
  document->SetStorageName(CATUnicodeString(Path("later.json")));
  EXPECT_EQ(session_.FindFile(Path("later.json")), document);
  EXPECT_EQ(session_.FindFile(Path("q.json")), nullptr);
  EXPECT_EQ(session_.Documents().size(), 1u);
}

TEST_F(SessionFileIndexTest, ADocumentOutsideTheSessionIsRenamedWithoutEnteringIt) {
  const host::Ref<host::Document> loose = host::Make<host::Document>("CATProduct", CATUnicodeString());
  loose->SetStorageName(CATUnicodeString(Path("loose.json")));
  EXPECT_EQ(session_.FindFile(Path("loose.json")), nullptr);
}

TEST_F(SessionFileIndexTest, OfTwoDocumentsOfOneFileTheEarlierIsFound) {
  Write("p.json", PartFile("P"));
  Write("q.json", PartFile("Q"));
  host::Document* p = Open(Path("p.json"));
  host::Document* q = Open(Path("q.json"));
  // q saved over p's file: both name it, and the session's first is found, as a scan finds it.
  ASSERT_TRUE(session_.SaveFile(q, Path("p.json"))) << session_.LastSaveDiagnostic();
  EXPECT_EQ(session_.FindFile(Path("p.json")), p);
  session_.Remove(p);
  EXPECT_EQ(session_.FindFile(Path("p.json")), q);
}

TEST_F(SessionFileIndexTest, ARefusedOpenLeavesNoDocumentInTheIndex) {
  // a -> b -> a: a cycle refuses the whole open.
  Write("a.json", AssemblyFile("b.json"));
  Write("b.json", AssemblyFile("a.json"));
  EXPECT_EQ(session_.OpenFile(Path("a.json")), nullptr);
  EXPECT_THAT(session_.LastOpenDiagnostic(), ::testing::HasSubstr("a cycle of files"));
  EXPECT_EQ(session_.FindFile(Path("a.json")), nullptr);
  EXPECT_EQ(session_.FindFile(Path("b.json")), nullptr);
  Write("a.json", PartFile("A"));
  host::Document* b = Open(Path("b.json"));
  EXPECT_EQ(session_.FindFile(Path("b.json")), b);
  EXPECT_EQ(session_.FindFile(Path("a.json")), session_.Documents().front().get());
  EXPECT_EQ(session_.Documents().size(), 2u);
}

TEST_F(SessionFileIndexTest, ANewDocumentIsFoundByItsStorageName) {
  VLX_SKIP_WITHOUT_SYMBOLIC_LINKS();
  host::Document* document = session_.NewPartDocument("N", CATUnicodeString(Path("new.json")));
  EXPECT_EQ(session_.FindFile(Path("new.json")), document);
  ASSERT_TRUE(session_.SaveFile(document)) << session_.LastSaveDiagnostic();
  fs::create_symlink(folder_ / "new.json", folder_ / "link.json");
  EXPECT_EQ(session_.FindFile(Path("link.json")), document);
}

}  // namespace
}  // namespace vlx::test
