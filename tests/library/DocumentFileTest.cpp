// Opening and saving documents on real files in a temporary folder: the probe that says
// why a file did not open, and the opens and saves of document files.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "LeakCheckedTest.h"
#include "RecordMatchers.h"
#include "TemporaryFolder.h"
#include "UnitRecords.h"
#include "VLXCommonDocumentAccess.h"
#include "VLXCommonDocumentStructure.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The missing-path test compares this with the File() of the record, which pins the failure to the
// file layer; a file that opens but is no document is reported from unit::kAccess instead.
constexpr const char* kFileSource = "Runtime/Vorlix.Sorvik/src/VLXFile.cpp";

// Reads in binary mode, so the comparison is byte for byte with no newline translation. A file
// that cannot be opened gives an empty string, just as an empty file does.
std::string Content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class DocumentFileTest : public WithFolder<LeakCheckedTest> {
 protected:
  DocumentFileTest() : WithFolder("vlx_document_file_test") {}

  // A file of that name and text in the folder.
  fs::path Write(const std::string& name, const std::string& text) const {
    const fs::path path = folder_ / name;
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // path is handed out. Binary mode keeps the file size equal to text.size(), which a test below
    // checks.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static CVlxString Vlx(const fs::path& path) { return CVlxString(path.string().c_str()); }

  // Saves the document to the folder under name and takes it out of the session, so
  // that the next open reads the file. False when document files cannot be written yet.
  bool Store(host::Document* document, const std::string& name, fs::path& path) {
    path = folder_ / name;
    // Here path is already set, even if the save fails. After a successful save the tests find the
    // document again with FindFile and no longer use the pointer they passed in.
    if (!host::CurrentSession().SaveFile(document, path.string())) {
      diagnostic_ = host::CurrentSession().LastSaveDiagnostic();
      return false;
    }
    host::CurrentSession().Remove(document);
    return true;
  }

  // Filled only when SaveFile fails, and read by the macro below for the text of the skip.
  std::string diagnostic_;
};

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside Store it
// would leave only Store and the test would run on without its file.
#define VLX_SKIP_UNLESS_STORED(document, name, path) \
  if (!Store(document, name, path)) GTEST_SKIP() << "document files cannot be written: " << diagnostic_

// ---- the probe ---------------------------------------------------------------------------------

TEST_F(DocumentFileTest, AMissingPathGivesTheReadProbesRecordAndCreatesNothing) {
  host::RecordArguments("VLXFileOpen");
  const fs::path missing = folder_ / "Missing.CATPart";
  CATBaseUnknown_var document;
  const VORLIX_ERROR result = VLXDocumentOpen(Vlx(missing), document, true);
  ASSERT_FALSE(result.IsNull());
  // The third field is the reason for the failure. It depends on the system, so any text is
  // accepted here; the planned fault further down gives it a fixed one.
  EXPECT_THAT(Describe(result), ElementsAre("VLXFileOpenFailed", missing.string(), ::testing::_));
  EXPECT_EQ(result->File(), kFileSource);
  ExpectOnlyRecord(result);
  // A single entry shows that the call ends at the read probe: "r+b" is not tried after "rb" has
  // failed.
  EXPECT_THAT(host::RecordedArguments("VLXFileOpen"), ElementsAre(ElementsAre(missing.string(), "rb")));
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_TRUE(document.IsNull());
}

TEST_F(DocumentFileTest, AFileThatCannotBeWrittenGivesTheWriteProbesRecordAndStaysAsItWas) {
  // Permission bits do not hold back a superuser, for whom the "r+b" open would succeed and no
  // record of the write probe would come about.
  VLX_SKIP_WHERE_EVERY_FILE_IS_WRITABLE();
  const fs::path path = Write("readonly.txt", "kept as it is\n");
  // Replaces the whole permission set, so the write bit is gone for owner, group and others. It
  // has to follow Write, which needs to write to the file itself.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  host::RecordArguments("VLXFileOpen");
  CATBaseUnknown_var document;
  const VORLIX_ERROR result = VLXDocumentOpen(Vlx(path), document, false);
  ASSERT_FALSE(result.IsNull());
  EXPECT_THAT(Describe(result), ElementsAre("VLXFileOpenFailed", path.string(), ::testing::_));
  EXPECT_THAT(host::RecordedArguments("VLXFileOpen"),
              ElementsAre(ElementsAre(path.string(), "rb"), ElementsAre(path.string(), "r+b")));
  EXPECT_EQ(Content(path), "kept as it is\n");
}

TEST_F(DocumentFileTest, AFailedWriteProbeEndsTheCallWithItsRecord) {
  // The same row for any user: the second open (the write probe) is made to fail.
  const fs::path path = Write("notes.txt", "no document\n");
  // The 2 picks the call that fails: open 1 is the read probe and goes through, open 2 is the
  // write probe.
  host::PlanFault("VLXFileOpen", {host::Fault::Fail, 2});
  CATBaseUnknown_var document;
  const VORLIX_ERROR result = VLXDocumentOpen(Vlx(path), document, false);
  EXPECT_THAT(Describe(result), ElementsAre("VLXFileOpenFailed", path.string(), "fault injected"));
  // Two opens but one close, because the open that failed left nothing to close.
  EXPECT_EQ(host::CallCount("VLXFileClose"), 1) << "the read probe's file was closed";
}

TEST_F(DocumentFileTest, AReadableWritableFileThatIsNoDocumentIsInvalidInputAndUnchanged) {
  const std::string text = "{\"format\": \"something else\"}\n";
  const fs::path path = Write("notes.CATPart", text);
  // Taken before the call, so that a write probe that touched the file would show as a later time
  // even if the bytes stayed the same.
  const auto written = fs::last_write_time(path);
  CATBaseUnknown_var document;
  const VORLIX_ERROR result = VLXDocumentOpen(Vlx(path), document, true);
  ExpectCheckFailure(result, {"VLXInvalidFileInput", path.string()}, "VLXDocumentOpen", unit::kAccess,
                     CVlxError::VlxSeverityWarning);
  EXPECT_TRUE(document.IsNull());
  EXPECT_EQ(Content(path), text);
  EXPECT_EQ(fs::file_size(path), text.size());
  EXPECT_EQ(fs::last_write_time(path), written);
  // One close for the read probe and one for the write probe, so neither leaves its file open when
  // the content is then refused.
  EXPECT_EQ(host::CallCount("VLXFileClose"), 2);
}

TEST_F(DocumentFileTest, AFailedCloseDoesNotReachTheCaller) {
  const fs::path path = Write("notes.CATPart", "no document\n");
  // Close 1 belongs to the read probe and close 2 to the write probe. In both turns the caller
  // still gets the record about the content, not one about the close.
  for (int nthClose : {1, 2}) {
    SCOPED_TRACE(nthClose);
    // The counts below are per turn. Calls carried over from the first turn would make the second
    // see four opens instead of two.
    FreshRow();
    host::PlanFault("VLXFileClose", {host::Fault::Fail, nthClose});
    CATBaseUnknown_var document;
    const VORLIX_ERROR result = VLXDocumentOpen(Vlx(path), document, true);
    EXPECT_THAT(Describe(result), ElementsAre("VLXInvalidFileInput", path.string()));
    EXPECT_EQ(host::CallCount("VLXFileOpen"), 2) << "the probe goes on after a failed close";
  }
}

// ---- documents in files --------------------------------------------------------------------------

TEST_F(DocumentFileTest, OpenWithInitialisationOfAFileWithThePlugInsContainer) {
  host::Document* cell = host::CurrentSession().NewProductDocument("RobotCell", CATUnicodeString());
  cell->NewContainer("VLXSorvikCAA", "VLXSorvikCont");
  fs::path path;
  VLX_SKIP_UNLESS_STORED(cell, "RobotCell.json", path);
  CATBaseUnknown_var document;
  EXPECT_TRUE(VLXDocumentOpen(Vlx(path), document, true).IsNull());
  // The document built above left the session in Store, so what is found here was created by the
  // open.
  host::Document* opened = host::CurrentSession().FindFile(path.string());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(document, opened->Self());
  ASSERT_NE(opened->FindContainer("VLXSorvikCAA"), nullptr);
  // Exactly one: zero would mean that the open skipped the initialisation, two that it ran it
  // again.
  EXPECT_EQ(opened->FindContainer("VLXSorvikCAA")->InitCount(), 1);
}

TEST_F(DocumentFileTest, OpenWithInitialisationOfAFileWithoutThePlugInsContainer) {
  host::Document* bracket = host::CurrentSession().NewPartDocument("Bracket", CATUnicodeString());
  fs::path path;
  VLX_SKIP_UNLESS_STORED(bracket, "Bracket.json", path);
  CATBaseUnknown_var document;
  EXPECT_TRUE(VLXDocumentOpen(Vlx(path), document, true).IsNull());
  EXPECT_FALSE(document.IsNull());
  EXPECT_THAT(runtime::KernelRecords(), IsEmpty()) << "no record of the failed look-up is left standing";
  // Initialising a document that lacks the container must not add one to it.
  EXPECT_EQ(host::CurrentSession().FindFile(path.string())->Containers().Size(), 0u);
}

TEST_F(DocumentFileTest, OpeningAFileTwiceGivesTheSameDocument) {
  host::Document* bracket = host::CurrentSession().NewPartDocument("Bracket", CATUnicodeString());
  fs::path path;
  VLX_SKIP_UNLESS_STORED(bracket, "Bracket.json", path);
  CATBaseUnknown_var first;
  CATBaseUnknown_var second;
  EXPECT_TRUE(VLXDocumentOpen(Vlx(path), first, false).IsNull());
  EXPECT_TRUE(VLXDocumentOpen(Vlx(path), second, false).IsNull());
  // The first document is still in the session at the second open, which has to return it and not
  // read the file into a second one. The list below confirms that there is one entry.
  EXPECT_EQ(first, second);
  std::vector<CATBaseUnknown_var> documents;
  EXPECT_TRUE(VLXDocumentListOpenedDocument(documents).IsNull());
  EXPECT_THAT(documents, ElementsAre(first.get()));
}

TEST_F(DocumentFileTest, SaveWritesTheChangesThatTheNextOpenReads) {
  host::Document* cell = host::CurrentSession().NewProductDocument("RobotCell", CATUnicodeString());
  fs::path path;
  VLX_SKIP_UNLESS_STORED(cell, "RobotCell.json", path);
  for (bool saveAs : {false, true}) {
    SCOPED_TRACE(saveAs ? "save as its own name" : "save");
    // Both turns use the same file, so the second finds the container saved by the first. A
    // different name per turn is needed, or the look-up after the save-as would succeed even if
    // nothing had been written.
    const std::string name = saveAs ? "VLXKinematicsCAA" : "VLXSorvikCAA";
    CATBaseUnknown_var document;
    ASSERT_TRUE(VLXDocumentOpen(Vlx(path), document, false).IsNull());
    host::CurrentSession().FindFile(path.string())->NewContainer(name, "VLXCont");
    EXPECT_TRUE(VLXDocumentSave(document, saveAs).IsNull());
    // Without the removal the next open would return the document in memory, and the look-up would
    // prove nothing about the file.
    EXPECT_TRUE(VLXDocumentRemove(document).IsNull());
    document = NULL_var;
    ASSERT_TRUE(VLXDocumentOpen(Vlx(path), document, false).IsNull());
    EXPECT_NE(host::CurrentSession().FindFile(path.string())->FindContainer(name), nullptr);
    // Leaves the session without the document, so the next turn starts from the file again.
    EXPECT_TRUE(VLXDocumentRemove(document).IsNull());
  }
}

// ---- an assembly of several files ------------------------------------------------------------

// What a walk from a product tells of each product below it, depth first:
// "<depth> <instance> <part number> <component|file|not loaded>".
void WalkBelow(const CATBaseUnknown_var& product, int depth, std::vector<std::string>& seen) {
  // The recursion ends at a product without children, where the loop does not run. A failing
  // ASSERT leaves only the current call; the callers go on, and the list in seen comes out
  // incomplete.
  std::vector<CATBaseUnknown_var> children;
  ASSERT_TRUE(VLXGetChildrenProduct(product, children).IsNull());
  for (const CATBaseUnknown_var& child : children) {
    CVlxString instance;
    CVlxString partNumber;
    bool component = false;
    CATBaseUnknown_var reference;
    ASSERT_TRUE(VLXProductGetInstanceName(child, instance).IsNull());
    ASSERT_TRUE(VLXProductPartNumber(child, partNumber).IsNull());
    ASSERT_TRUE(VLXProductGetReferenceProduct(child, reference).IsNull());
    std::string kind = "not loaded";
    // A child whose file is missing has a null reference although the call succeeds, so it is not
    // asked whether it is a component.
    if (!reference.IsNull()) {
      ASSERT_TRUE(VLXProductIsComponent(child, component).IsNull());
      kind = component ? "component" : "file";
    }
    // Added before the descent, so a parent stands ahead of its children in the list.
    seen.push_back(std::to_string(depth) + ' ' + instance.ToString().Str() + ' ' + partNumber.ToString().Str() + ' ' +
                   kind);
    WalkBelow(child, depth + 1, seen);
  }
}

TEST_F(DocumentFileTest, AnAssemblyOfSeveralFilesOpensAndIsWalked) {
  // Returns a JSON object that is still open, ending after the class name; each use appends the
  // root and the closing brace.
  const auto header = [](const char* className) {
    return std::string(R"({ "format": "vlx-document", "version": 1, "class": ")") + className + '"';
  };
  Write("Bracket.json", header("CATPart") + R"(, "root": { "partNumber": "Bracket" }, "part": {} })");
  Write("Arm.json", header("CATProduct") + R"(, "root": { "partNumber": "Arm", "children": [
      { "instance": "Gripper.1", "component": { "partNumber": "Gripper", "children": [
          { "instance": "Bracket.2", "file": "Bracket.json", "partNumber": "Bracket" } ] } } ] } })");
  // Conveyor.json is never written. Bracket.json is referred to twice, from here and from the
  // Gripper component inside Arm.json.
  const fs::path cell = Write("Cell.json", header("CATProduct") + R"(, "root": { "partNumber": "Cell", "children": [
      { "instance": "Arm.1", "file": "Arm.json", "partNumber": "Arm" },
      { "instance": "Bracket.1", "file": "Bracket.json", "partNumber": "Bracket" },
      { "instance": "Conveyor.1", "file": "Conveyor.json", "partNumber": "Conveyor" } ] } })");

  CATBaseUnknown_var document;
  // The missing Conveyor file must not make the open of the assembly fail.
  ASSERT_TRUE(VLXDocumentOpen(Vlx(cell), document, true).IsNull()) << host::CurrentSession().LastOpenDiagnostic();
  std::vector<CATBaseUnknown_var> opened;
  ASSERT_TRUE(VLXDocumentListOpenedDocument(opened).IsNull());
  EXPECT_EQ(opened.size(), 3u) << "Cell, Arm and Bracket, each once; Conveyor's file is missing";

  CATBaseUnknown_var root;
  ASSERT_TRUE(VLXGetDocRoot2(document, root, CVlxString()).IsNull());
  std::vector<std::string> seen;
  WalkBelow(root, 0, seen);
  // Depth 0 is a child of Cell, since the root itself is not listed. Bracket.2 has depth 2: below
  // Gripper.1 at 1, which is below Arm.1 at 0.
  EXPECT_THAT(seen, ElementsAre("0 Arm.1 Arm file", "1 Gripper.1 Gripper component", "2 Bracket.2 Bracket file",
                                "0 Bracket.1 Bracket file", "0 Conveyor.1 Conveyor not loaded"));
}

}  // namespace
}  // namespace vlx::test
