// vlxdoc's commands on recorded motions and connectors, end to end through the built
// program on the bundled example: the kinematics tables against the samples its files
// hold, the pictures, the connector clean-up with and without --dry-run.
#include <cairo.h>
#include <expat.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ToolTest.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using ::testing::HasSubstr;

class VlxdocMotionTest : public FolderTest {
 protected:
  VlxdocMotionTest() : FolderTest("vlxdoc_motion_test") {}
};

// ---- kinematics -----------------------------------------------------------------------

// The samples of one moved product in one replay, each the time and 12 values.
using Samples = std::vector<std::vector<double>>;

// Bit-for-bit equality, which tells -0.0 from 0.0 and compares NaN payloads.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The numbers of a JSON array text, each read from its own text with strtod, so that
// what the file holds is read exactly whatever a JSON library rounds.
std::vector<double> NumbersOf(const std::string& text) {
  std::vector<double> numbers;
  const char* at = text.c_str();
  while (*at) {
    if (std::strchr("-0123456789", *at)) {
      char* end = nullptr;
      numbers.push_back(std::strtod(at, &end));
      at = end;
    } else {
      ++at;
    }
  }
  return numbers;
}

// The sample lines of a text, one sample a line ("[time, v0, ..., v11]"), each read from
// its own text: a JSON library's reading would round what the table holds.
Samples SampleLines(const std::string& text) {
  Samples samples;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto first = line.find_first_not_of(' ');
    if (first != std::string::npos && line[first] == '[' && line.find('"') == std::string::npos)
      samples.push_back(NumbersOf(line));
  }
  return samples;
}

// A JSON table: its names from the JSON, its samples from its lines.
std::string KeyOfJson(const std::string& text) {
  const json::object table = json::parse(text).as_object();
  return std::string(table.at("product").as_string()) + "__" + std::string(table.at("replay").as_string()) + "__" +
         std::string(table.at("moved").as_string());
}

// "<part number>__<replay>__<moved>" -> samples, from the example's document files: the
// structure from the JSON, the numbers from the file's own text of each sample.
std::map<std::string, Samples> SamplesInExample() {
  std::map<std::string, Samples> expected;
  for (const auto& entry : fs::directory_iterator(kExample)) {
    if (entry.path().extension() != ".json") continue;
    const std::string text = Content(entry.path());
    const json::object document = json::parse(text).as_object();
    if (!document.contains("replays")) continue;
    const std::string partNumber(document.at("root").at("partNumber").as_string());
    // The document writer puts every sample on a line of its own, in file order.
    const Samples sampleLines = SampleLines(text);
    std::size_t next = 0;
    for (const json::value& replay : document.at("replays").as_array()) {
      for (const json::value& channel : replay.at("channels").as_array()) {
        if (!channel.as_object().contains("productMove")) continue;
        const std::string key = partNumber + "__" + std::string(replay.at("alias").as_string()) + "__" +
                                std::string(channel.at("productMove").as_string());
        Samples& samples = expected[key];
        const std::size_t count = channel.at("samples").as_array().size();
        for (std::size_t s = 0; s < count; ++s) samples.push_back(sampleLines.at(next++));
      }
    }
    EXPECT_EQ(next, sampleLines.size()) << entry.path();
  }
  return expected;
}

Samples SamplesOfCsv(const std::string& text) {
  Samples samples;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "time,v0,v1,v2,v3,v4,v5,v6,v7,v8,v9,v10,v11");
  while (std::getline(lines, line)) samples.push_back(NumbersOf(line));
  return samples;
}

void ExpectSameSamples(const Samples& got, const Samples& expected, const std::string& table) {
  ASSERT_EQ(got.size(), expected.size()) << table;
  for (std::size_t s = 0; s < got.size(); ++s) {
    ASSERT_EQ(got[s].size(), 13u) << table << " sample " << s;
    for (std::size_t k = 0; k < 13; ++k)
      ASSERT_TRUE(SameBits(got[s][k], expected[s][k]))
          << table << " sample " << s << " value " << k << ": " << got[s][k] << " != " << expected[s][k];
  }
}

TEST_F(VlxdocMotionTest, KinematicsTablesHoldEverySampleOfTheExampleBitForBit) {
  const std::map<std::string, Samples> expected = SamplesInExample();
  ASSERT_GE(expected.size(), 3u);
  for (const auto& [key, samples] : expected) EXPECT_GE(samples.size(), 1000u) << key;

  for (const std::string format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    const fs::path out = folder_ / format;
    const ProgramRun run = Vlxdoc({"kinematics", (kExample / "RobotCell.json").string(), "--format", format,
                                   "--out", out.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");  // no progress line when standard error is no terminal
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
      ++files;
      const std::string key = entry.path().stem().string();
      ASSERT_EQ(entry.path().extension(), "." + format);
      ASSERT_TRUE(expected.count(key)) << "a table nothing moved: " << key;
      const std::string text = Content(entry.path());
      if (format == "json") {
        EXPECT_EQ(KeyOfJson(text), key);
      }
      ExpectSameSamples(format == "csv" ? SamplesOfCsv(text) : SampleLines(text), expected.at(key), key);
      EXPECT_THAT(run.out, HasSubstr((out / entry.path().filename()).string()));
    }
    EXPECT_EQ(files, expected.size());
  }

  // On standard output: the same tables, the JSON ones as one array.
  const ProgramRun csv = Vlxdoc({"kinematics", (kExample / "RobotCell.json").string()});
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  EXPECT_THAT(csv.out, HasSubstr("# product Robot, replay Cycle, moved Wrist.1\ntime,v0,"));
  const ProgramRun all = Vlxdoc({"kinematics", (kExample / "RobotCell.json").string(), "--format", "json"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  ASSERT_EQ(json::parse(all.out).as_array().size(), expected.size());
  // One table a block, each beginning on a line of its own.
  std::size_t tables = 0;
  for (std::size_t at = all.out.find("{\"product\""); at != std::string::npos; ++tables) {
    const std::size_t next = all.out.find("\n{\"product\"", at);
    std::string block = all.out.substr(at, next == std::string::npos ? std::string::npos : next - at);
    block = block.substr(0, block.rfind('}') + 1);
    const std::string key = KeyOfJson(block);
    ASSERT_TRUE(expected.count(key)) << key;
    ExpectSameSamples(SampleLines(block), expected.at(key), key);
    at = next == std::string::npos ? next : next + 1;
  }
  EXPECT_EQ(tables, expected.size());
}

TEST_F(VlxdocMotionTest, KinematicsFileNamesFromAliasesStayInTheFolderAndApart) {
  // Aliases that would climb out of the folder, hide a file, hold control characters,
  // or come out the same once made safe.
  const std::string sample = R"([0.5, 1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30])";
  const std::string cell = R"({"format": "vlx-document", "version": 1, "class": "CATProduct",
    "root": {"partNumber": "Cell", "children": [
      {"instance": "../../evil", "component": {"partNumber": "A"}},
      {"instance": "a/b", "component": {"partNumber": "B"}},
      {"instance": "a\\b", "component": {"partNumber": "C"}},
      {"instance": "..", "component": {"partNumber": "D"}},
      {"instance": "x\u001b[2Jy", "component": {"partNumber": "E"}}]},
    "replays": [{"alias": "../R", "channels": [
      {"productMove": "../../evil", "samples": [)" + sample + R"(]},
      {"productMove": "a/b", "samples": [)" + sample + R"(]},
      {"productMove": "a\\b", "samples": [)" + sample + R"(]},
      {"productMove": "..", "samples": [)" + sample + R"(]},
      {"productMove": "x\u001b[2Jy", "samples": [)" + sample + R"(]}]}]})";
  const fs::path file = folder_ / "Cell.json";
  std::ofstream(file, std::ios::binary) << cell;
  const fs::path out = folder_ / "tables";
  const ProgramRun run = Vlxdoc({"kinematics", file.string(), "--out", out.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder_)) names.push_back(entry.path().string());
  // The document, the folder and five tables: nothing elsewhere, each table apart.
  ASSERT_EQ(names.size(), 7u) << ::testing::PrintToString(names);
  std::size_t tables = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(name.front(), '.') << name;
    for (const char c : name) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << name;
    EXPECT_EQ(SamplesOfCsv(Content(entry.path())).size(), 1u) << name;
    ++tables;
  }
  EXPECT_EQ(tables, 5u);
}

TEST_F(VlxdocMotionTest, AFailingMotionCommandPrintsWhyExitsWithOneAndWritesNothing) {
  const fs::path out = folder_ / "tables";
  const fs::path picture = folder_ / "cell.svg";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const fs::path missing = folder_ / "Missing.json";
  const std::vector<Case> cases = {
      {{"kinematics", missing.string(), "--out", out.string()},
       "vlxdoc: error: VLXDocumentOpen failed: Cannot open " + missing.string() +
           ": No such file or directory\n  key VLXFileOpenFailed, parameters [\"" + missing.string() +
           "\", \"No such file or directory\"], severity 1, at Runtime/Vorlix.Sorvik/src/VLXFile.cpp:"},
      {{"plot", (kExample / "RobotCell.json").string(), "--replay", "Nope", "--out", picture.string()},
       "vlxdoc: error: " + (kExample / "RobotCell.json").string() +
           " has no replay Nope that moves a product (its replays: Cycle)\n"},
      {{"clean-connectors", missing.string()}, "vlxdoc: error: VLXDocumentOpen failed: Cannot open "},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Vlxdoc(c.args);
    EXPECT_EQ(run.exitCode, 1) << c.args[0];
    EXPECT_EQ(run.out, "") << c.args[0];
    EXPECT_THAT(run.err, ::testing::StartsWith(c.message)) << c.args[0];
  }
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(picture));
  // A picture that names no format is a usage error.
  EXPECT_EQ(Vlxdoc({"plot", (kExample / "RobotCell.json").string(), "--out", (folder_ / "cell.txt").string()})
                .exitCode,
            2);
}

// ---- plot ------------------------------------------------------------------------------

int XmlElements(const std::string& text, const std::string& name, bool& wellFormed) {
  struct Count {
    std::string name;
    int n = 0;
  } count{name};
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &count);
  XML_SetStartElementHandler(parser, [](void* data, const XML_Char* element, const XML_Char**) {
    auto& c = *static_cast<Count*>(data);
    if (c.name == element) ++c.n;
  });
  wellFormed = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return count.n;
}

TEST_F(VlxdocMotionTest, PlotWritesTheExamplesPathsAsSvgAndPng) {
  const fs::path svg = folder_ / "cell.svg";
  const fs::path png = folder_ / "cell.png";
  const ProgramRun drawn = Vlxdoc({"plot", (kExample / "RobotCell.json").string(), "--out", svg.string()});
  ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
  EXPECT_EQ(drawn.out, svg.string() + ": 3 paths\n");
  bool wellFormed = false;
  const std::string text = Content(svg);
  EXPECT_GT(XmlElements(text, "svg", wellFormed), 0);
  EXPECT_TRUE(wellFormed);
  // Three paths in two views and their legend lines, beside axes and grid.
  EXPECT_GE(XmlElements(text, "path", wellFormed), 9);

  const ProgramRun one =
      Vlxdoc({"plot", (kExample / "RobotCell.json").string(), "--replay", "Cycle", "--out", png.string()});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(image), 1200);
  EXPECT_EQ(cairo_image_surface_get_height(image), 600);
  // Not a blank page: a good share of the pixels are not the background's.
  cairo_surface_flush(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  int inked = 0;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 1200; ++x) {
      std::uint32_t pixel;
      std::memcpy(&pixel, data + y * stride + x * 4, sizeof pixel);
      if ((pixel & 0xffffffu) != 0xffffffu) ++inked;
    }
  EXPECT_GT(inked, 5000);
  cairo_surface_destroy(image);
}

// ---- clean-connectors ----------------------------------------------------------------

// The aliases of the root container's connectors, as vlxdoc containers --members lists them.
std::string Connectors(const fs::path& file) {
  const ProgramRun run = Vlxdoc({"containers", file.string(), "--members", "CATIConnector"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

TEST_F(VlxdocMotionTest, CleanConnectorsRemovesExactlyTheUnusedOnesAndADryRunChangesNothing) {
  const fs::path cell = CopyOfExample() / "RobotCell.json";
  const std::string before = Content(cell);
  struct stat was {};
  ASSERT_EQ(::stat(cell.c_str(), &was), 0);
  const std::string all = "root container: 4 members of type CATIConnector\n"
                          "  Connector.1\n  Connector.2\n  Connector.3\n  Connector.4\n"
                          "VLXSorvikCAA: 0 members of type CATIConnector\n";
  EXPECT_EQ(Connectors(cell), all);

  const ProgramRun dry = Vlxdoc({"clean-connectors", cell.string(), "--dry-run"});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(dry.out, cell.string() + ": 2 unused connectors would be removed (dry run, nothing written)\n");
  struct stat after {};
  ASSERT_EQ(::stat(cell.c_str(), &after), 0);
  EXPECT_EQ(Content(cell), before);
  EXPECT_EQ(after.st_mtim.tv_sec, was.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ino, was.st_ino);

  const ProgramRun real = Vlxdoc({"clean-connectors", cell.string()});
  ASSERT_EQ(real.exitCode, 0) << real.err;
  EXPECT_EQ(real.out, cell.string() + ": 2 unused connectors removed\n");
  // Connector.1 (nothing pointed to it) and Connector.2 (one weld did) are gone; the
  // used ones, their father and the features pointing to them are as they were.
  EXPECT_EQ(Connectors(cell), "root container: 2 members of type CATIConnector\n  Connector.3\n  Connector.4\n"
                              "VLXSorvikCAA: 0 members of type CATIConnector\n");
  const json::object saved = json::parse(Content(cell)).as_object();
  std::map<std::string, json::object> features;
  for (const json::value& f : saved.at("rootContainer").at("features").as_array())
    features[std::string(f.at("alias").as_string())] = f.as_object();
  EXPECT_EQ(features.size(), 6u);
  EXPECT_EQ(json::serialize(features.at("Connector.3").at("pointedBy")), R"(["weld1","weld2"])");
  EXPECT_EQ(json::serialize(features.at("Connector.4").at("pointedBy")), R"(["weld1","weld2","grip1"])");
  EXPECT_EQ(std::string(features.at("Connector.4").at("father").as_string()), "connectors");
  EXPECT_TRUE(features.count("Weld.1") && features.count("Connectors.1"));
  // The rest of the document is kept: its tree, its container, its other files.
  EXPECT_EQ(json::serialize(saved.at("root")), json::serialize(json::parse(before).at("root")));
  EXPECT_EQ(Vlxdoc({"check", cell.string()}).exitCode, 0);

  // Nothing left to remove: the file is not written again.
  ASSERT_EQ(::stat(cell.c_str(), &was), 0);
  const ProgramRun again = Vlxdoc({"clean-connectors", cell.string()});
  EXPECT_EQ(again.out, cell.string() + ": 0 unused connectors removed\n");
  ASSERT_EQ(::stat(cell.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
}

TEST_F(VlxdocMotionTest, CleanConnectorsOfAFileThatCannotBeWrittenFailsAndKeepsIt) {
  VLX_SKIP_WHERE_EVERY_FILE_IS_WRITABLE();
  const fs::path cell = CopyOfExample() / "RobotCell.json";
  const std::string before = Content(cell);
  fs::permissions(cell, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const ProgramRun run = Vlxdoc({"clean-connectors", cell.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.err, HasSubstr("read-only"));
  EXPECT_EQ(Content(cell), before);
}

}  // namespace
}  // namespace vlx::test
