// vlxdoc view: the page's glTF in base64, the page made from the built one with the glTF
// of `export-gltf` in its place, and the refusals that leave no page behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "VLXToolkitFailure.h"
#include "ToolTest.h"
#include "VLXToolkitViewerPage.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;

// Lengths 1 to 6 take the encoder through each remainder of three: one byte over gives two padding
// signs, two give one, none gives none. The last two rows hold zero bytes, so they are built with
// an explicit length, and their high bits reach the signs + and /.
TEST(ViewBase64, EncodesAsRfc4648) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
      {std::string("\xfb\xef\xbe\x00", 4), "++++AA=="},
  };
  for (const auto& c : cases) EXPECT_EQ(vlxdoc::Base64(c.bytes), c.text) << "bytes of length " << c.bytes.size();
}

TEST(ViewPage, PutsTheGltfInTheMarkedPlace) {
  EXPECT_EQ(vlxdoc::PageWithGltf("<p><!--vlx-gltf--></p>", "foo"), "<p>Zm9v</p>");
  // An empty glTF is accepted and its mark still goes, leaving nothing. Only a page without the
  // mark is refused.
  EXPECT_EQ(vlxdoc::PageWithGltf("<!--vlx-gltf-->", ""), "");
  EXPECT_THROW(vlxdoc::PageWithGltf("<p>no place</p>", "foo"), vlxdoc::Failure);
}

TEST(ViewPage, PutsTheDataInItsPlaceAfterTheGltf) {
  // The data is put in as base64 just as the glTF is: the two bytes of {} become e30=.
  EXPECT_EQ(vlxdoc::PageWithGltf("<p><!--vlx-gltf--></p><i><!--vlx-data--></i>", "foo", "{}"), "<p>Zm9v</p><i>e30=</i>");
  // No data: its place stays as the page has it (the page reads it as none).
  EXPECT_EQ(vlxdoc::PageWithGltf("<!--vlx-gltf--><!--vlx-data-->", "foo"), "Zm9v<!--vlx-data-->");
  // Data for a page without its place, or with it before the glTF's (a page not built here).
  EXPECT_THROW(vlxdoc::PageWithGltf("<!--vlx-gltf-->", "foo", "{}"), vlxdoc::Failure);
  // Both marks are present here, so it is their order alone that is refused.
  EXPECT_THROW(vlxdoc::PageWithGltf("<!--vlx-data--><!--vlx-gltf-->", "foo", "{}"), vlxdoc::Failure);
}

class ViewCommandTest : public FolderTest {
 protected:
  ViewCommandTest() : FolderTest("ViewCommandTest") {}
};

TEST_F(ViewCommandTest, ThePageCarriesTheExportedGltfAndTheClashes) {
  const fs::path page = folder_ / "cell.html";
  const ProgramRun run = Vlxdoc({"view", (kExample / "RobotCell.json").string(), page.string()});
  // A build may lack the viewer page. The command must then refuse with code 1 and write nothing,
  // and the rest of the test has no page to compare.
  if (vlxdoc::ViewerPage().empty()) {
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("built without the viewer page"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(page));
    return;
  }
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("cell.html: "), std::string::npos) << run.out;
  // Exported by a second run of the program, so the comparison below also needs both commands to
  // produce the same glTF bytes for one cell.
  const fs::path glb = folder_ / "cell.glb";
  ASSERT_EQ(Vlxdoc({"export-gltf", (kExample / "RobotCell.json").string(), glb.string()}).exitCode, 0);

  // The page's data: the clashes as vlxdoc clash finds them with its defaults.
  const ProgramRun clash = Vlxdoc({"clash", (kExample / "RobotCell.json").string(), "--format", "json"});
  ASSERT_EQ(clash.exitCode, 0) << clash.err;

  const std::string html = Content(page);
  // Rebuilds the whole page from its three parts and compares every byte. The clash output goes in
  // as printed, under the key "clash", so a change to that wrapping must be made here too.
  EXPECT_EQ(html, vlxdoc::PageWithGltf(vlxdoc::ViewerPage(), Content(glb), "{\"clash\":" + clash.out + "}"));
  // Searching backwards from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0U);
  EXPECT_EQ(html.find("<!--vlx-gltf-->"), std::string::npos);
  EXPECT_EQ(html.find("<!--vlx-script-->"), std::string::npos);
  // The two files are cell.html and cell.glb.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(folder_), {}).size(), 2U) << "no temporary is left";
}

// Each refusal is run twice, first with no file at the output path and then with an old one there.
// The name page.txt is a usage error with code 2, while a missing document or an unknown replay
// fails with code 1.
TEST_F(ViewCommandTest, AFailedViewLeavesNoPageAndKeepsAnOldOne) {
  const std::string cell = (kExample / "RobotCell.json").string();
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string says;
  } cases[] = {
      {{"view", cell, "page.txt"}, 2, "ends in .html"},
      {{"view", (folder_ / "missing.json").string(), "page.html"}, 1, "missing.json"},
      {{"view", cell, "page.html", "--replay", "NoSuchReplay"}, 1, "NoSuchReplay"},
  };
  for (const auto& c : cases) {
    for (const bool existing : {false, true}) {
      fs::path out = folder_ / c.args[2];
      std::vector<std::string> args = c.args;
      args[2] = out.string();
      if (existing) {
        // The unnamed stream is closed at the end of this statement, so the old bytes are on disk
        // before the program starts.
        std::ofstream(out) << "the page before";
      } else {
        fs::remove(out);
      }
      const ProgramRun run = Vlxdoc(args);
      // Without a built page every row ends with 1, even page.txt, which otherwise gives 2, and
      // the message is not the row's own.
      if (vlxdoc::ViewerPage().empty()) {
        EXPECT_EQ(run.exitCode, 1);
      } else {
        EXPECT_EQ(run.exitCode, c.exitCode) << args[1] << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      }
      if (existing) {
        EXPECT_EQ(Content(out), "the page before") << run.err;
      } else {
        EXPECT_FALSE(fs::exists(out)) << run.err;
      }
      EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(folder_), {}).size(), existing ? 1U : 0U)
          << "no temporary is left";
      // Empties the folder again, since the next round's count of 0 or 1 entries relies on that.
      fs::remove(out);
    }
  }
}

}  // namespace
}  // namespace vlx::test
