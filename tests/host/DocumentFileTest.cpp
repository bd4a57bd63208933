// Document files through the session: every section survives a save and a reopen, a
// malformed file is refused with its reason and left as it was, a save that fails at any
// file step leaves the old file and no temporary file, and what a file cannot hold is
// refused rather than lost.
#ifndef _WIN32
#include <sys/stat.h>  // mkfifo
#endif

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "CATError.h"
#include "FileBytes.h"
#include "FileBytes.h"
#include "LeakCheckedTest.h"
#include "TemporaryFolder.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Drives document files through the session on a real temporary folder: a test builds a document
// or writes a text by hand, saves or opens it, and compares bytes, file state, folder listing and
// diagnostic with what they were before. The helpers below turn a file or a document into values
// that can be compared after the session has dropped the document. Tables of rows share one
// session and often one path, so a row that leaves a document open has to clear the session, and
// one that plans a fault has to clear the faults, before the next row runs.
std::string Bytes(const std::string& path) {
  std::error_code error;
  std::string bytes(static_cast<std::size_t>(fs::file_size(platform::PathOf(path), error)), '\0');
  if (error) return "(" + path + " cannot be read)";
  // Binary, so that no line end is translated and the comparisons see the bytes as they lie on
  // disk.
  std::ifstream(platform::PathOf(path), std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Replaces the whole content. The stream is a temporary, closed at the end of the statement, so
// the caller can open the file or take its state at once.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(platform::PathOf(path), std::ios::binary | std::ios::trunc) << bytes;
}

// The file's content, mode and modification time: what reading must never change.
struct FileState {
  std::string bytes;
  std::int64_t seconds = 0;  // modified
  std::int64_t nanoseconds = 0;
  std::uint32_t mode = 0;
  // Time and mode count as well as the bytes, so a file rewritten with the same text can still be
  // told from one left alone.
  friend bool operator==(const FileState& a, const FileState& b) {
    return a.bytes == b.bytes && a.mode == b.mode && a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
  }
};

// The file must exist. A failed status is reported with the path but does not end the test,
// because the fatal assertions of GoogleTest cannot be used in a function that returns a value.
FileState StateOf(const std::string& path) {
  platform::Status status;
  EXPECT_TRUE(platform::StatusOf(path, status)) << path;
  return {Bytes(path), status.seconds, status.nanoseconds, status.mode};
}

// Everything a document file holds, as text to compare.
std::string Describe(host::Document& document) {
  // One line for the class, each root and each container, and an indented one for each feature.
  // Pairs allowed to touch and the children of a product are not in the text; the round trip
  // compares the pairs by their count and by the saved text.
  std::ostringstream out;
  out << "class " << document.IsA() << "\n";
  for (const CATBaseUnknown_var& root : document.Roots()) {
    // A document's root can be any object, as the row "a root that is no product" shows, so the
    // cast may give null and the line then says so.
    const auto* product = dynamic_cast<const host::Product*>(root.get());
    out << "root " << (product ? product->PartNumber().Bytes() : "(no product)") << "\n";
  }
  const host::Container& rootContainer = document.RootContainer();
  // The flag prints as 1 or 0, which is the "part 1" in the text expected of the hand-written
  // file.
  out << "root container " << rootContainer.Name() << " " << rootContainer.Type() << " part "
      << rootContainer.IsPartContainer() << "\n";
  const auto features = [&](const host::Container& container) {
    for (const host::Ref<host::Feature>& feature : container.Features())
      out << "  feature " << feature->Alias() << " : " << feature->Type() << "\n";
  };
  // The root container is no member of Containers(), so its features are listed here, before the
  // loop over the others.
  features(rootContainer);
  for (const host::Ref<host::Container>& container : document.Containers()) {
    out << "container " << container->Name() << " " << container->Type() << " " << container->SuperType() << "\n";
    features(*container);
  }
  return out.str();
}

class DocumentFileTest : public LeakCheckedTest {
 protected:
  // A reference to the one current session, not a session for each row: documents made or opened
  // in a row stay in it until Clear.
  host::Session& session = host::CurrentSession();
  TemporaryFolder folder{"vlx-document-files"};
};

// ---- round trip --------------------------------------------------------------------------

TEST_F(DocumentFileTest, EverySectionSurvivesSaveAndReopen) {
  // Each row builds its document in the session. The names in absent carry both quotes, so "part"
  // does not match the member "partNumber", nor "root" the member "rootContainer".
  const struct {
    const char* name;
    std::function<host::Document*(host::Session&)> make;
    std::vector<const char*> absent;  // sections the file leaves out
  } rows[] = {
      {"nothing but the class", [](host::Session& s) { return s.NewDocument("cgr", {}); },
       {"\"root\"", "\"part\"", "\"rootContainer\"", "\"containers\""}},
      {"a product", [](host::Session& s) { return s.NewProductDocument("RobotCell", {}); },
       {"\"part\"", "\"rootContainer\"", "\"containers\"", "\"allowedContacts\""}},
      {"a product with pairs allowed to touch",
       [](host::Session& s) {
         // The pairs cover a path of several instances, a quote that has to be escaped, and an
         // empty path, which must come back as empty and not as a missing member.
         host::Document* d = s.NewProductDocument("RobotCell", {});
         d->AllowedContacts().push_back({"Base.1", "Robot.1/Shoulder.1"});
         d->AllowedContacts().push_back({"Conveyor.1/Motor.1", "Floor \"1\""});
         d->AllowedContacts().push_back({"", "Conveyor.1/Motor.1"});  // the root's own shape
         return d;
       },
       {"\"part\"", "\"containers\""}},
      {"a part with features and containers",
       [](host::Session& s) {
         // Features go both into the part's own container and into added ones, so the row needs
         // every section that the other rows leave out.
         host::Document* d = s.NewPartDocument("Bracket", {});
         d->NewFeature("Pad.1");
         d->NewFeature("Hole.1", "CATHole");
         host::Container* sorvik = d->NewContainer("VLXSorvikCAA", "VLXSorvikCont");
         sorvik->NewFeature("Member.1", "VLXMember");
         sorvik->NewFeature("Member.2", "VLXMember");
         // The empty super-type has to be written out: a file that leaves the member out reads
         // back as CATFeatCont, as the hand-written file below shows.
         d->NewContainer("Empty", "VLXOther", "");  // no features, an empty super-type
         // An empty name, type and alias are values that a document may hold, so they must survive
         // as they are.
         d->NewContainer("", "", "CATOwnCont")->NewFeature("");
         return d;
       },
       {}},
      {"text that needs escaping",
       [](host::Session& s) {
         host::Document* d = s.NewDocument("CATSpecClip", {});
         // The literal is split before "crou" because a hexadecimal escape takes every hex digit
         // that follows it, and the c would become part of \x89. The name mixes a quote, a
         // backslash, control characters and UTF-8 sequences of two and three bytes.
         d->AddRootProduct("Say \"hi\"\\ \n\t\x01 \xC3\x89" "crou \xE2\x9C\x93");
         d->NewContainer("tab\there", "slash/\\")->NewFeature("\x7f", "\xF0\x9F\x94\xA9");
         return d;
       },
       {"\"part\"", "\"rootContainer\""}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    host::Document* made = row.make(session);
    // Set so that the save has a flag to clear; the check after it would otherwise pass on a
    // document never marked.
    made->SetModified(true);
    // Described now because the document does not outlive the Clear below, and the reopened one is
    // compared with this text.
    const std::string described = Describe(*made);
    const std::string path = Text(folder / "first.json");
    ASSERT_TRUE(session.SaveFile(made, path)) << session.LastSaveDiagnostic();
    EXPECT_FALSE(made->Modified());
    // Saving under a path makes it the document's storage, so a later save without a path goes
    // there.
    EXPECT_EQ(made->Storage().Bytes(), path);
    const std::string text = Bytes(path);
    // The order of the first members and the indentation of two spaces are part of what the writer
    // promises, so they are compared as text.
    EXPECT_THAT(text, HasSubstr("\n  \"format\": \"vlx-document\",\n  \"version\": 1,\n"));
    for (const char* section : row.absent) EXPECT_THAT(text, ::testing::Not(HasSubstr(section)));
    const std::size_t allowed = made->AllowedContacts().size();
    // Without this the open below would give back the document still in memory, and nothing would
    // be read from the file.
    session.Clear();

    host::Document* opened = session.OpenFile(path);
    ASSERT_NE(opened, nullptr) << session.LastOpenDiagnostic();
    EXPECT_EQ(Describe(*opened), described);
    // Only the number of pairs is compared here; their names are covered by the comparison of the
    // two saved texts.
    EXPECT_EQ(opened->AllowedContacts().size(), allowed);
    EXPECT_EQ(opened->Storage().Bytes(), path);
    EXPECT_FALSE(opened->ReadOnly());
    EXPECT_FALSE(opened->Modified());
    const std::string again = Text(folder / "again.json");
    ASSERT_TRUE(session.SaveFile(opened, again)) << session.LastSaveDiagnostic();
    // This covers what Describe does not print: a value lost or changed in reading would change
    // the second text.
    EXPECT_EQ(Bytes(again), text) << "written, read and written again, the same text";
    session.Clear();
  }
}

// The text has its members in another order than the writer's and leaves out the container's
// super-type, the feature's type and the root container. The expected description shows what
// stands in for them: CATFeatCont, CATFeature, and a part container that the empty "part" is
// enough to bring about.
TEST_F(DocumentFileTest, ReadsAHandWrittenFileWithTheDefaultsLeftOut) {
  const std::string path = Text(folder / "hand.json");
  WriteBytes(path, R"({ "version": 1, "format": "vlx-document", "class": "CATPart", "root": { "partNumber": "Hand" },
                        "part": {}, "containers": [ { "name": "C", "type": "T", "features": [ { "alias": "F" } ] } ] })");
  host::Document* opened = session.OpenFile(path);
  ASSERT_NE(opened, nullptr) << session.LastOpenDiagnostic();
  EXPECT_EQ(Describe(*opened),
            "class CATPart\nroot Hand\nroot container PartContainer CATPrtCont part 1\ncontainer C T CATFeatCont\n"
            "  feature F : CATFeature\n");
}

// A path is matched by the file it leads to, not by its spelling: the one with "." in it gives the
// same document, and the session still counts one.
TEST_F(DocumentFileTest, OpeningAnOpenPathGivesThatSameDocument) {
  const std::string path = Text(folder / "Cell.json");
  ASSERT_TRUE(session.SaveFile(session.NewProductDocument("Cell", {}), path));
  // The saved document is dropped first, so that the first open reads the file and the later ones
  // are compared with a document that came from disk.
  session.Clear();
  host::Document* first = session.OpenFile(path);
  ASSERT_NE(first, nullptr) << session.LastOpenDiagnostic();
  EXPECT_EQ(session.OpenFile(path), first);
  EXPECT_EQ(session.OpenFile((folder.Path() / "." / "Cell.json").string()), first);
  EXPECT_EQ(session.Documents().size(), 1U);
}

// Two ways for a file to be locked: its own mode, and a folder that takes no new entries. In the
// second the file itself is writable, but a save puts a new file in its place by a rename, which
// needs write permission on the folder, so the document is read-only all the same.
TEST_F(DocumentFileTest, AFileThatCannotBeWrittenOpensReadOnlyAndIsNotSaved) {
  // Permission bits do not bind a privileged user, and both rows would then find a writable file.
  VLX_SKIP_WHERE_EVERY_FILE_IS_WRITABLE();
  const struct {
    const char* name;
    std::uint32_t fileMode;
    std::uint32_t folderMode;
  } rows[] = {{"a read-only file", 0444, 0755}, {"a file in a read-only folder", 0644, 0555}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
#ifdef _WIN32
    // The rows are in this order on purpose: the read-only file has been checked by the time the
    // skip ends the test on the second row.
    if (row.folderMode != 0755)
      GTEST_SKIP() << row.name << ": not shown, a folder on Windows has no permission bits that keep its files from "
                                  "being replaced";
#endif
    const std::string path = Text(folder / "Locked.json");
    ASSERT_TRUE(session.SaveFile(session.NewPartDocument("Locked", {}), path));
    session.Clear();
    ASSERT_TRUE(SetMode(platform::PathOf(path), row.fileMode));
    ASSERT_TRUE(SetMode(folder.Path(), row.folderMode));
    // Taken after the modes are set, since the mode is part of the state compared below.
    const FileState before = StateOf(path);

    host::Document* opened = session.OpenFile(path);
    ASSERT_NE(opened, nullptr) << session.LastOpenDiagnostic();
    EXPECT_TRUE(opened->ReadOnly());
    // Read-only concerns the file, not the document in memory, which can still be changed and
    // marked as modified.
    opened->NewFeature("Pad.1");
    opened->SetModified(true);
    // With no path given, the save goes to the document's own storage, the locked file.
    EXPECT_FALSE(session.SaveFile(opened));
    EXPECT_THAT(session.LastSaveDiagnostic(), HasSubstr("read-only"));
    // The change is still unsaved, so the flag must stay, or the user's work would look saved.
    EXPECT_TRUE(opened->Modified());
    EXPECT_EQ(StateOf(path), before);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"Locked.json"});

    session.Clear();
    // Both modes are put back so that the next row can save under the same name and the folder can
    // be emptied at the end.
    ASSERT_TRUE(SetMode(folder.Path(), 0755));
    ASSERT_TRUE(SetMode(platform::PathOf(path), 0644));
  }
}

TEST_F(DocumentFileTest, ReplacesTheFileALinkNamesAndKeepsItsMode) {
  VLX_SKIP_WITHOUT_SYMBOLIC_LINKS();
  const std::string real = Text(folder / "Real.json");
  const std::string link = Text(folder / "Link.json");
  WriteBytes(real, "old");
  // A mode that a new file does not usually get, so finding it afterwards shows that it was
  // carried over to the replacement.
  ASSERT_TRUE(SetMode(platform::PathOf(real), 0640));
  // The link's target is relative and is resolved from the folder of the link, not from the
  // working directory of the test.
  fs::create_symlink("Real.json", platform::PathOf(link));

  ASSERT_TRUE(session.SaveFile(session.NewProductDocument("Linked", {}), link)) << session.LastSaveDiagnostic();
  // A rename onto the link's own name would have replaced the link by a plain file and left the
  // old content in Real.json.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_THAT(Bytes(real), HasSubstr("\"Linked\""));
  // The mask keeps the permission bits and drops those that tell the type of the file.
  EXPECT_EQ(StateOf(real).mode & 07777, 0640U);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"Link.json", "Real.json"}));
}

// What this version of the file cannot hold is refused, so nothing is lost on reopening.
TEST_F(DocumentFileTest, RefusesToSaveWhatTheFileCannotHold) {
  // Each row builds a document that the session accepts in memory but the writer must refuse. The
  // reason starts with the place of the value, written as in root.children[0], counted from 0.
  const struct {
    const char* name;
    std::function<host::Document*(host::Session&)> make;
    const char* reason;
  } rows[] = {
      {"an empty class", [](host::Session& s) { return s.NewDocument("", {}); }, "class: the class is empty"},
      {"two roots",
       [](host::Session& s) {
         host::Document* d = s.NewProductDocument("One", {});
         d->AddRootProduct("Two");
         return d;
       },
       "root: the document has 2 roots"},
      {"a root that is no product",
       [](host::Session& s) {
         host::Document* d = s.NewDocument("CATProduct", {});
         // Put into the list directly, because AddRootProduct would make a product and the row
         // needs a root that is none.
         d->Roots().push_back(CATBaseUnknown_var(d->NewFeature("NotAProduct")->Self()));
         return d;
       },
       "root: the document's root is no reference product"},
      {"an instance whose reference is in no file",
       [](host::Session& s) {
         host::Document* d = s.NewProductDocument("Cell", {});
         // A null reference and no file: the instance has neither a component to write in place
         // nor a file to name, the two forms a child can have.
         dynamic_cast<host::Product*>(d->Roots().front().get())->AddInstance("Arm.1", nullptr, "Arm");
         return d;
       },
       "root.children[0]: the reference of \"Arm.1\" is in no file"},
      {"text that is no UTF-8",
       [](host::Session& s) {
         host::Document* d = s.NewDocument("CATPart", {});
         // \xC3 opens a sequence of two bytes and nothing follows it, so the alias is cut off in
         // the middle of a character.
         d->NewContainer("C", "T")->NewFeature("bad \xC3");
         return d;
       },
       "containers[0].features[0].alias: \"bad \xC3\" is no valid UTF-8"},
      {"a NUL character",
       [](host::Session& s) { return s.NewProductDocument(std::string("Cell\0.1", 7), {}); },
       "root.partNumber: \"Cell\\u0000.1\" holds a NUL character"},
      {"a string beyond the limit",
       [](host::Session& s) { return s.NewProductDocument(std::string((64 << 10) + 1, 'x'), {}); },
       "root.partNumber: a string of 65537 bytes, more than the limit of 65536"},
  };
  const std::string path = Text(folder / "Kept.json");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Written anew for each row, and no valid document, so any byte written by the refused save
    // would show in the comparison.
    WriteBytes(path, "the old content");
    host::Document* document = row.make(session);
    document->SetModified(true);
    EXPECT_FALSE(session.SaveFile(document, path));
    EXPECT_THAT(session.LastSaveDiagnostic(), HasSubstr(row.reason));
    EXPECT_TRUE(document->Modified());
    EXPECT_EQ(Bytes(path), "the old content");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"Kept.json"});
    session.Clear();
  }
}

// ---- malformed files ---------------------------------------------------------------------

std::string Document(const std::string& members) {
  // A document of class CATPart with the given members, each after a leading comma. It has no root
  // and no part of its own, yet the rows expect the reason of their own mistake, so a fault in a
  // section is reported before the sections that the class asks for.
  return R"({ "format": "vlx-document", "version": 1, "class": "CATPart")" + members + " }";
}

TEST_F(DocumentFileTest, RefusesEveryMalformedFileWithItsReasonAndLeavesItAsItWas) {
  // 65537 bytes, one more than the limit of 65536 that the reason quotes.
  const std::string longAlias = R"(, "rootContainer": { "features": [ { "alias": ")" + std::string(65537, 'a') + R"(" } ] })";
  // One element here and 1048576 more from the loop make 1048577, one beyond the limit. The
  // elements are numbers and no containers, yet the reason names the count, so the limit applies
  // before the elements are looked at.
  std::string manyElements = R"(, "containers": [0)";
  for (int i = 0; i < (1 << 20); ++i) manyElements += ",0";
  manyElements += "]";
  // The rows go from the text as a whole to its sections: first what is no JSON, then the marker,
  // version and class, then each section with a missing, unknown or wrongly typed member, and last
  // the limits. Version 1.0 is refused although it equals 1, because a whole number is asked for,
  // and 18446744073709551615, the largest 64-bit unsigned value, must be quoted in full and not
  // wrap. The nested row puts 65 arrays inside the object, past the limit of 64.
  const struct {
    const char* name;
    std::string bytes;
    // A part of the diagnostic, not all of it: for the texts that do not parse the row leaves out
    // the parser's own detail.
    std::string reason;
  } rows[] = {
      {"an empty file", "", "no JSON text"},
      {"not JSON", "{ \"format\": ", "no JSON text"},
      {"text after the object", Document("") + " {}", "no JSON text"},
      {"invalid UTF-8", Document(", \"root\": { \"partNumber\": \"\xC3\" }"), "no JSON text"},
      {"an array", "[1, 2]", "the text is an array, not a vlx-document object"},
      {"no format marker", R"({ "version": 1, "class": "CATPart" })", "no \"format\" member"},
      {"another format", R"({ "format": "vlx-drawing", "version": 1 })", "format: expected \"vlx-document\", found \"vlx-drawing\""},
      {"a format of another type", R"({ "format": 1 })", "format: expected \"vlx-document\", found a number"},
      {"no version", R"({ "format": "vlx-document", "class": "CATPart" })", "missing member \"version\""},
      {"an unknown version", R"({ "format": "vlx-document", "version": 2, "class": "CATPart" })",
       "version: version 2 is unknown (this host reads version 1)"},
      {"a huge version", R"({ "format": "vlx-document", "version": 18446744073709551615 })", "version 18446744073709551615 is unknown"},
      {"a version as text", R"({ "format": "vlx-document", "version": "1" })", "version: expected a whole number, found a string"},
      {"a fractional version", R"({ "format": "vlx-document", "version": 1.0 })", "version: expected a whole number, found a number"},
      {"no class", R"({ "format": "vlx-document", "version": 1 })", "missing member \"class\""},
      {"an empty class", R"({ "format": "vlx-document", "version": 1, "class": "" })", "class: the class is empty"},
      {"a NUL character in the class", R"({ "format": "vlx-document", "version": 1, "class": "\u0000duct" })",
       "class: a string holding a NUL character"},
      {"a class of another type", R"({ "format": "vlx-document", "version": 1, "class": null })", "class: expected a string, found null"},
      {"a misspelt section", Document(R"(, "contaners": [])"),
       "unknown member \"contaners\" (known: format, version, class, root, part, rootContainer, containers, replays, "
       "allowedContacts)"},
      {"an allowed contact without its second", Document(R"(, "allowedContacts": [ { "first": "A.1" } ])"),
       "allowedContacts[0]: missing member \"second\""},
      {"an allowed contact of a number", Document(R"(, "allowedContacts": [ { "first": 1, "second": "B.1" } ])"),
       "allowedContacts[0].first: expected a string, found a number"},
      {"an allowed contact with a member of a later version",
       Document(R"(, "allowedContacts": [ { "first": "A.1", "second": "B.1", "why": "x" } ])"),
       "allowedContacts[0]: unknown member \"why\" (known: first, second)"},
      {"a root of another type", Document(R"(, "root": [])"), "root: expected an object, found an array"},
      {"a root with no part number", Document(R"(, "root": {})"), "root: missing member \"partNumber\""},
      {"a root with a member of a later version", Document(R"(, "root": { "partNumber": "P", "colour": 1 })"),
       "root: unknown member \"colour\" (known: partNumber, shapeRepresentation, children)"},
      {"a child of neither kind", Document(R"(, "root": { "partNumber": "P", "children": [ { "instance": "A.1" } ] })"),
       "root.children[0]: a child names either a \"file\" or a \"component\""},
      {"a child of both kinds",
       Document(R"(, "root": { "partNumber": "P", "children": [ { "instance": "A.1", "file": "A.json",
                   "component": { "partNumber": "A" } } ] })"),
       "root.children[0]: a child names either a \"file\" or a \"component\""},
      {"a child without its instance name",
       Document(R"(, "root": { "partNumber": "P", "children": [ { "file": "A.json" } ] })"),
       "root.children[0]: missing member \"instance\""},
      {"a component with a part number beside it",
       Document(R"(, "root": { "partNumber": "P", "children": [ { "instance": "A.1", "partNumber": "A",
                   "component": { "partNumber": "A" } } ] })"),
       "root.children[0].partNumber: a component's part number is its own"},
      {"a part with members", Document(R"(, "part": { "x": 1 })"), "part: unknown member \"x\" (it has no members)"},
      {"features of another type", Document(R"(, "rootContainer": { "features": {} })"),
       "rootContainer.features: expected an array, found an object"},
      {"a feature with no alias", Document(R"(, "rootContainer": { "features": [ { "alias": "A" }, { "type": "T" } ] })"),
       "rootContainer.features[1]: missing member \"alias\""},
      {"containers of another type", Document(R"(, "containers": {})"), "containers: expected an array, found an object"},
      {"a container of another type", Document(R"(, "containers": [ "C" ])"), "containers[0]: expected an object, found a string"},
      {"a container name of another type",
       Document(R"(, "containers": [ { "name": "A", "type": "T" }, { "name": "B", "type": "T" }, { "name": 3, "type": "T" } ])"),
       "containers[2].name: expected a string, found a number"},
      {"a container with no type", Document(R"(, "containers": [ { "name": "A" } ])"), "containers[0]: missing member \"type\""},
      {"a feature type of another type",
       Document(R"(, "containers": [ { "name": "A", "type": "T", "features": [ { "alias": "F", "type": true } ] } ])"),
       "containers[0].features[0].type: expected a string, found true or false"},
      {"a duplicate container name",
       Document(R"(, "containers": [ { "name": "A", "type": "T" }, { "name": "A", "type": "U" } ])"),
       "containers[1].name: a second container named \"A\""},
      {"a string longer than the limit", Document(longAlias),
       "rootContainer.features[0].alias: a string of 65537 bytes, more than the limit of 65536"},
      {"more elements than the limit", Document(manyElements), "containers: more elements than the limit of 1048576"},
      {"nesting deeper than the limit", Document(", \"x\": " + std::string(65, '[') + std::string(65, ']')),
       "nesting deeper than the limit of 64"},
      {"a long unknown member, cut short", Document(", \"" + std::string(100, 'k') + "\": 0"),
       "unknown member \"" + std::string(48, 'k') + "\"..."},
  };
  const std::string path = Text(folder / "Cell.json");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteBytes(path, row.bytes);
    // Taken for each row after its bytes are written, so the comparison below sees only what the
    // opening did.
    const FileState before = StateOf(path);
    EXPECT_EQ(session.OpenFile(path), nullptr);
    EXPECT_THAT(session.LastOpenDiagnostic(), HasSubstr(path + ": "));
    EXPECT_THAT(session.LastOpenDiagnostic(), HasSubstr(row.reason));
    // A file refused halfway, after its root or some containers were read, must leave no partly
    // built document in the session. This is also why the rows need no Clear.
    EXPECT_TRUE(session.Documents().empty());
    EXPECT_EQ(StateOf(path), before);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"Cell.json"});
  }
}

// Here the refusal comes before any text is parsed. The rows prepare something in the folder that
// cannot be read as a file and give its path.
TEST_F(DocumentFileTest, RefusesWhatIsNoReadableDocumentFile) {
  const struct {
    const char* name;
    std::function<std::string(const TemporaryFolder&)> prepare;  // gives the path to open
    const char* reason;
  } rows[] = {
      {"a missing file", [](const TemporaryFolder& f) { return Text(f / "Missing.json"); }, "cannot be opened: No such file"},
      {"a directory",
       [](const TemporaryFolder& f) {
         fs::create_directory(f / "Folder.json");
         return Text(f / "Folder.json");
       },
       "is a directory, not a document file"},
#ifndef _WIN32  // Windows has no FIFO in a folder (its named pipes live under \\.\pipe\)
      {"a FIFO, opened without waiting for a writer",
       [](const TemporaryFolder& f) {
         // Opening a FIFO for reading normally waits until some process opens it for writing. None
         // does here, so a reader that waited would hang the test instead of failing it.
         EXPECT_EQ(::mkfifo((f / "Pipe.json").c_str(), 0644), 0);
         return Text(f / "Pipe.json");
       },
       "is no regular file"},
#endif
      {"a file larger than the limit, refused before it is read",
       [](const TemporaryFolder& f) {
         const std::string path = Text(f / "Huge.json");
         WriteBytes(path, "");
         // 64 << 20 is 67108864, so the file is 67108865 bytes long, one byte over the limit.
         fs::resize_file(path, (std::uintmax_t{64} << 20) + 1);  // sparse: nothing is written
         return path;
       },
       "a file of 67108865 bytes, more than the limit of 67108864"},
      {"a file whose read fails",
       [](const TemporaryFolder& f) {
         const std::string path = Text(f / "Failing.json");
         WriteBytes(path, Document(""));
         // Makes the first read of the file fail. The file itself is well formed, so the reason
         // can come only from the planned fault.
         host::PlanFault("DocumentFile::Read", {host::Fault::Fail, 1});
         return path;
       },
       "cannot be read: Input/output error"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Called inside the loop and not when the table is built, so a fault is planned just before
    // the open it is meant for.
    const std::string path = row.prepare(folder);
    // Listed after the preparation because the files of earlier rows stay in the folder, so the
    // expected list grows from row to row.
    const std::vector<std::string> names = folder.Names();
    EXPECT_EQ(session.OpenFile(path), nullptr);
    // Path and reason are looked for as one string, so the reason has to follow the file's name
    // directly.
    EXPECT_THAT(session.LastOpenDiagnostic(), HasSubstr(path + ": " + row.reason));
    EXPECT_EQ(folder.Names(), names);
    // A fault left planned could strike the open of a later row and give it the wrong reason.
    host::ClearFaults();
  }
  EXPECT_TRUE(session.Documents().empty());
}

// ---- crash safety ------------------------------------------------------------------------

// Fails each file step of a save in turn (every write of several), as a failure and as a
// raise: the target holds exactly the old content (the new after the rename, when only
// the folder's sync fails) and no temporary file is left.
TEST_F(DocumentFileTest, ASaveFailingAtAnyStepKeepsTheOldFileAndLeavesNoTemporaryFile) {
  // The target of every failing save. It starts with the small document, and the document then
  // grows, so the old and the new content can be told apart at each step.
  const std::string path = Text(folder / "Cell.json");
  host::Document* document = session.NewPartDocument("Cell", {});
  ASSERT_TRUE(session.SaveFile(document, path)) << session.LastSaveDiagnostic();
  const std::string old = Bytes(path);
  host::Container* members = document->NewContainer("VLXSorvikCAA", "VLXSorvikCont");
  // Enough features that the text does not fit in one or two writes; the check on the write count
  // below fails if it ever does.
  for (int i = 0; i < 4000; ++i) members->NewFeature("Member." + std::to_string(i), "VLXMember");

  // A save to another file gives the new content and counts each step's calls: several
  // writes, one of each other step.
  const std::string scratch = Text(folder / "Scratch.json");
  // The counters run on from the first save, so they are set back to make the counts those of this
  // one save.
  host::ResetCalls();
  ASSERT_TRUE(session.SaveFile(document, scratch)) << session.LastSaveDiagnostic();
  const std::string fresh = Bytes(scratch);
  // The folder must hold Cell.json alone in the checks below, so that any other name is a
  // temporary file left behind.
  fs::remove(scratch);
  // In the order in which a save takes them. Up to the rename the target has not been touched; the
  // sync of the folder is the one step after it.
  const char* steps[] = {"DocumentFile::Open", "DocumentFile::Write", "DocumentFile::Sync", "DocumentFile::Rename",
                         "DocumentFile::SyncFolder"};
  std::map<std::string, long> calls;
  for (const char* step : steps) calls[step] = host::CallCount(step);
  EXPECT_GT(calls["DocumentFile::Write"], 2);

  long sweeps = 0;
  for (const char* step : steps) {
    ASSERT_GE(calls[step], 1) << step;
    // Fails the first call, then the second and so on, so that a save broken off between two
    // writes, with part of the text in the temporary file, is covered too.
    for (long n = 1; n <= calls[step]; ++n) {
      // Fail and Null must both come back as a false result with a diagnostic. The raise has to
      // pass through SaveFile to the caller, with the cleaning up done on its way.
      for (const host::Fault fault : {host::Fault::Fail, host::Fault::Null, host::Fault::RaiseHostError}) {
        SCOPED_TRACE(std::string(step) + " call " + std::to_string(n) + " fault " + std::to_string(static_cast<int>(fault)));
        // Set in every round, so that each failing save starts from a marked document and the
        // check after it means something.
        document->SetModified(true);
        host::PlanFault(step, {fault, static_cast<int>(n)});
        if (fault == host::Fault::RaiseHostError) {
          EXPECT_THROW(session.SaveFile(document, path), CATRaisedObject);
        } else {
          EXPECT_FALSE(session.SaveFile(document, path));
          EXPECT_THAT(session.LastSaveDiagnostic(), HasSubstr(path + ": "));
        }
        // Cleared before the file is looked at and before the next fault is planned, so that each
        // round has exactly one.
        host::ClearFaults();
        const bool renamed = std::string(step) == "DocumentFile::SyncFolder";
        // Once renamed, the target already has the new content and cannot go back; the save is
        // still reported as failed, and the document stays modified, because the new name may not
        // be on the disk yet.
        EXPECT_EQ(Bytes(path), renamed ? fresh : old);
        EXPECT_TRUE(document->Modified());
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"Cell.json"});
        // Puts the old content back, or the next round could not tell a target that was kept from
        // one that was replaced.
        if (renamed) WriteBytes(path, old);
        ++sweeps;
      }
    }
  }
  // Three faults for at least seven calls: one each of open, sync, rename and folder sync, and
  // three or more writes. This keeps the loops from passing by running too few rounds.
  EXPECT_GE(sweeps, 3 * 7);
  // The same document saves after all the failures, so none of them left a state behind that
  // blocks a later save.
  ASSERT_TRUE(session.SaveFile(document, path)) << session.LastSaveDiagnostic();
  EXPECT_EQ(Bytes(path), fresh);
  EXPECT_FALSE(document->Modified());
}

// ---- assemblies across files ------------------------------------------------------------

// The header of a document file of class className, before its sections.
std::string Header(const char* className) {
  // The object stays open: the caller adds the sections after a comma and closes it.
  return std::string(R"({ "format": "vlx-document", "version": 1, "class": ")") + className + '"';
}

// Takes the first root and throws when there is none, a null document included, so a test that
// lost its document ends with a message and does not go through a null pointer.
const host::Product& RootOf(const host::Document* document) {
  const auto* root = document && !document->Roots().empty()
                         ? dynamic_cast<const host::Product*>(document->Roots().front().get())
                         : nullptr;
  if (!root) throw std::logic_error("the document has no root product");
  return *root;
}

// A cell of three files, one missing: Cell holds Base and Arm by file, Arm holds Base
// again and a component of its own.
class AssemblyFileTest : public LeakCheckedTest {
 protected:
  AssemblyFileTest() {
    // The class CATPart needs both a root and a part, so even this smallest file carries the two.
    WriteBytes(Text(folder_ / "Base.json"), Header("CATPart") + R"(, "root": { "partNumber": "Base" }, "part": {} })");
    // The folder of its own makes relative names matter: the same file is Base.json seen from Cell
    // and ../Base.json seen from Arm.
    fs::create_directory(folder_.Path() / "arm");
    // Both kinds of children in one file: Gripper is a component written in place, with a
    // component of its own inside it, and Base.2 names a file.
    WriteBytes(Text(folder_ / "arm/Arm.json"), Header("CATProduct") + R"(, "root": { "partNumber": "Arm", "children": [
        { "instance": "Gripper.1", "component": { "partNumber": "Gripper", "children": [
            { "instance": "Finger.1", "component": { "partNumber": "Finger" } } ] } },
        { "instance": "Base.2", "file": "../Base.json", "partNumber": "Base" } ] } })");
    // Conveyor.json is never written. The part number beside each file is what an instance can
    // still show when its file cannot be loaded.
    WriteBytes(Text(folder_ / "Cell.json"), Header("CATProduct") + R"(, "root": { "partNumber": "Cell", "children": [
        { "instance": "Base.1", "file": "Base.json", "partNumber": "Base" },
        { "instance": "Arm.1", "file": "arm/Arm.json", "partNumber": "Arm" },
        { "instance": "Conveyor.1", "file": "Conveyor.json", "partNumber": "Conveyor" } ] } })");
  }

  TemporaryFolder folder_{"vlx-assembly-files"};
};

TEST_F(AssemblyFileTest, OpensEveryFileOnceAndLeavesAMissingOneNotLoaded) {
  host::Session& session = host::CurrentSession();
  host::Document* cell = session.OpenFile(Text(folder_ / "Cell.json"));
  ASSERT_NE(cell, nullptr) << session.LastOpenDiagnostic();
  // Four children name a file, two of them the same one and one a missing one, which leaves Base
  // and Arm beside Cell.
  ASSERT_EQ(session.Documents().size(), 3u) << "Cell, Base once, Arm";
  // Opening Cell has brought these in, so they are looked up among the open documents and not
  // opened again.
  const host::Document* base = session.FindFile(Text(folder_ / "Base.json"));
  const host::Document* arm = session.FindFile(Text(folder_ / "arm/Arm.json"));
  ASSERT_TRUE(base && arm);

  const auto& children = RootOf(cell).Children();
  ASSERT_EQ(children.size(), 3u);
  // The addresses are compared: an instance refers to the root product of the other document
  // itself, not to a copy with the same part number.
  EXPECT_EQ(children[0]->Reference(), &RootOf(base));
  EXPECT_EQ(children[1]->Reference(), &RootOf(arm));
  EXPECT_EQ(children[2]->Reference(), nullptr) << "its file is missing";
  EXPECT_EQ(children[2]->InstanceName().Bytes(), "Conveyor.1");
  // These two values come from Cell.json, since there was no other file to read them from.
  EXPECT_EQ(children[2]->PartNumber().Bytes(), "Conveyor");

  const auto& armChildren = RootOf(arm).Children();
  ASSERT_EQ(armChildren.size(), 2u);
  // An instance leads to its reference product and the children hang on that reference, so each
  // level down takes one step through Reference().
  const host::Product* gripper = armChildren[0]->Reference();
  ASSERT_NE(gripper, nullptr);
  EXPECT_EQ(gripper->OwnerDocument(), arm) << "a component lives in its father's file";
  ASSERT_EQ(gripper->Children().size(), 1u);
  const host::Product* finger = gripper->Children()[0]->Reference();
  ASSERT_NE(finger, nullptr);
  EXPECT_EQ(finger->PartNumber().Bytes(), "Finger");
  // Named from arm/ as ../Base.json and from Cell as Base.json, which must come to one file and so
  // to one product.
  EXPECT_EQ(armChildren[1]->Reference(), &RootOf(base)) << "a file named twice is one document";
}

// Only the two assemblies are saved, since they are the ones that name other files. Saving one
// must write the references to the others, not their content.
TEST_F(AssemblyFileTest, SavesEachDocumentToItsOwnFileAndReadsItBack) {
  host::Session& session = host::CurrentSession();
  ASSERT_NE(session.OpenFile(Text(folder_ / "Cell.json")), nullptr) << session.LastOpenDiagnostic();
  std::vector<std::string> texts;
  for (const char* name : {"Cell.json", "arm/Arm.json"}) {
    // Found among the open documents and saved without a path, so each goes back to the file it
    // was read from.
    host::Document* document = session.FindFile(Text(folder_ / name));
    ASSERT_TRUE(session.SaveFile(document)) << session.LastSaveDiagnostic();
    texts.push_back(Bytes(Text(folder_ / name)));
  }
  EXPECT_THAT(texts[0], HasSubstr(R"("file": "arm/Arm.json")")) << "named relative to the assembly's folder";
  EXPECT_THAT(texts[0], HasSubstr(R"("file": "Conveyor.json")")) << "a reference not loaded keeps its file";
  EXPECT_THAT(texts[1], HasSubstr(R"("file": "../Base.json")"));

  // Everything is closed, so that the second round reads the files just written and not the
  // documents in memory.
  session.Clear();
  ASSERT_NE(session.OpenFile(Text(folder_ / "Cell.json")), nullptr) << session.LastOpenDiagnostic();
  EXPECT_EQ(session.Documents().size(), 3u);
  const char* names[] = {"Cell.json", "arm/Arm.json"};
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(session.SaveFile(session.FindFile(Text(folder_ / names[i])))) << session.LastSaveDiagnostic();
    // The second save of each file must repeat the first byte for byte, the name of the file not
    // loaded included.
    EXPECT_EQ(Bytes(Text(folder_ / names[i])), texts[i]) << names[i] << " reads back as it was written";
  }
}

// Following the files of a cycle would never end, so the open has to notice a file that is still
// being read. In the last row A opens B, B opens C and C names B again: A is not in the cycle
// itself but is refused with it.
TEST_F(AssemblyFileTest, ACycleOfFilesIsRefused) {
  const struct {
    const char* what;
    std::vector<std::pair<const char*, const char*>> files;  // name, the file its root holds
  } rows[] = {
      {"a file holding itself", {{"A.json", "A.json"}}},
      {"two files holding each other", {{"A.json", "B.json"}, {"B.json", "A.json"}}},
      {"a cycle below the first file", {{"A.json", "B.json"}, {"B.json", "C.json"}, {"C.json", "B.json"}}},
  };
  host::Session& session = host::CurrentSession();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Every file gets the same part number and one instance, so the rows differ only in which file
    // holds which.
    for (const auto& [name, held] : row.files)
      WriteBytes(Text(folder_ / name), Header("CATProduct") + R"(, "root": { "partNumber": "P", "children": [
          { "instance": "I.1", "file": ")" + held + R"(" } ] } })");
    EXPECT_EQ(session.OpenFile(Text(folder_ / "A.json")), nullptr);
    EXPECT_THAT(session.LastOpenDiagnostic(), HasSubstr("a cycle of files: "));
    // The files opened on the way to the cycle must be closed again, A of the last row among them.
    EXPECT_TRUE(session.Documents().empty()) << "no file of a cycle is open";
    session.Clear();
  }
}

}  // namespace
}  // namespace vlx::test
