// What a document's class asks of its file: a product document has a root product and a
// part document a root product and a part, so a file of one without them is refused (and
// left as it was) and such a document is not written; documents of other classes may
// leave every section out.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "FileBytes.h"
#include "LeakCheckedTest.h"
#include "TemporaryFolder.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Checks from both sides what a document's class asks of its sections: one test writes texts to a
// single file and opens each through the session, the other builds documents in the session and
// saves them over a file of known content. Both take the reason from the session's last diagnostic
// and then look at the file and its folder, so a refusal that touched the disk would show. The
// session outlives a row of the table, so each row ends by clearing it.
class DocumentClassTest : public WithFolder<LeakCheckedTest> {
 protected:
  DocumentClassTest() : WithFolder("vlx-document-class") {}
  host::Session& session_ = host::CurrentSession();
};

// Leaves the object open after the class: the caller adds its sections, each with a leading comma,
// and the closing brace, so Header("cgr") + " }" is a whole document without sections.
std::string Header(const std::string& className) {
  return R"({ "format": "vlx-document", "version": 1, "class": ")" + className + '"';
}

// The root is asked for before the part, so the row with neither expects the root's reason. The
// class CATProductLike shows that the name is compared whole: a class that merely begins with
// CATProduct needs no root.
TEST_F(DocumentClassTest, AProductOrPartDocumentWithoutItsRootOrPartIsRefusedOthersRead) {
  const struct {
    const char* name;
    std::string text;
    const char* reason;  // empty: the file reads
  } rows[] = {
      {"a product document without a root", Header("CATProduct") + " }",
       "a CATProduct document has no root product (\"root\")"},
      {"a product document with containers but no root",
       Header("CATProduct") + R"(, "containers": [ { "name": "VLXSorvikCAA", "type": "VLXSorvikCont" } ] })",
       "a CATProduct document has no root product (\"root\")"},
      {"a product document with a root", Header("CATProduct") + R"(, "root": { "partNumber": "Cell" } })", ""},
      {"a part document without a root", Header("CATPart") + R"(, "part": {} })",
       "a CATPart document has no root product (\"root\")"},
      {"a part document without a part", Header("CATPart") + R"(, "root": { "partNumber": "Bracket" } })",
       "a CATPart document has no part (\"part\": {})"},
      {"a part document with neither", Header("CATPart") + " }", "a CATPart document has no root product (\"root\")"},
      {"a part document with both", Header("CATPart") + R"(, "root": { "partNumber": "Bracket" }, "part": {} })", ""},
      {"a cgr document", Header("cgr") + " }", ""},
      {"a specification clip", Header("CATSpecClip") + " }", ""},
      {"a class of its own", Header("CATProductLike") + " }", ""},
  };
  const fs::path path = folder_ / "Doc.json";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << row.text;
    // Taken after the stream above is closed at the end of its statement, so a later time or
    // another mode can come only from the opening.
    const platform::Status before = StatusOf(path);
    ASSERT_NE(before.type, platform::Type::None);
    host::Document* document = session_.OpenFile(path.string());
    if (*row.reason == '\0') {
      EXPECT_NE(document, nullptr) << session_.LastOpenDiagnostic();
    } else {
      EXPECT_EQ(document, nullptr);
      // Compared whole, not by a part: the reason follows the file's name directly, with no member
      // path such as "root" between them.
      EXPECT_EQ(session_.LastOpenDiagnostic(), path.string() + ": " + row.reason)
          << "the reason, at the document itself";
      EXPECT_TRUE(session_.Documents().empty());
    }
    const platform::Status after = StatusOf(path);
    ASSERT_NE(after.type, platform::Type::None);
    EXPECT_EQ(Bytes(path), row.text);
    EXPECT_EQ(after.nanoseconds, before.nanoseconds);
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(Names(), std::vector<std::string>{"Doc.json"});
    // An accepted row leaves Doc.json open, and opening an open path gives the document already
    // there, so the next row's text would not be read.
    session_.Clear();
  }
}

TEST_F(DocumentClassTest, AProductOrPartDocumentWithoutItsRootOrPartIsNotWritten) {
  const fs::path path = folder_ / "Kept.json";
  std::ofstream(path) << "the old content";
  host::Document* rootless = session_.NewDocument("CATProduct", {});
  // Set by hand, so that the check below can tell a refused save, which keeps the flag, from one
  // that clears it.
  rootless->SetModified(true);
  EXPECT_FALSE(session_.SaveFile(rootless, path.string()));
  EXPECT_THAT(session_.LastSaveDiagnostic(), HasSubstr("a CATProduct document has no root product"));
  EXPECT_TRUE(rootless->Modified());
  EXPECT_EQ(Bytes(path), "the old content");
  EXPECT_EQ(Names(), std::vector<std::string>{"Kept.json"});

  // The same document is saved once it has a root, so the root was all that it lacked.
  rootless->AddRootProduct("Cell");
  EXPECT_TRUE(session_.SaveFile(rootless, path.string())) << session_.LastSaveDiagnostic();

  // Saved over the file that now holds the product "Cell": finding that name after two refusals
  // shows that neither of them wrote.
  host::Document* part = session_.NewDocument("CATPart", {});
  EXPECT_FALSE(session_.SaveFile(part, path.string()));
  EXPECT_THAT(session_.LastSaveDiagnostic(), HasSubstr("a CATPart document has no root product"));
  part->AddRootProduct("Bracket");
  EXPECT_FALSE(session_.SaveFile(part, path.string()));
  EXPECT_THAT(session_.LastSaveDiagnostic(), HasSubstr("a CATPart document has no part"));
  EXPECT_THAT(Bytes(path), HasSubstr("\"Cell\"")) << "the file is as it was";
  part->MakePartContainer();
  EXPECT_TRUE(session_.SaveFile(part, path.string())) << session_.LastSaveDiagnostic();

  host::Document* other = session_.NewDocument("cgr", {});
  EXPECT_TRUE(session_.SaveFile(other, (folder_ / "Shape.json").string())) << session_.LastSaveDiagnostic();
}

}  // namespace
}  // namespace vlx::test
