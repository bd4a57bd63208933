// vlxdoc import-step's shape representations: how many it wrote, the deflection options'
// effect, and values of them that are a usage error.
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ToolTest.h"
#include "VLXImport.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const fs::path kAs1 = fs::path(VLX_SAMPLE_DATA) / "step" / "as1-ac-214.stp";

// Both skips happen in SetUp, so neither test body runs without STEP support in the build or
// without the sample file. Each test takes its output folders from folder_.
class VlxdocImportShapesTest : public FolderTest {
 protected:
  VlxdocImportShapesTest() : FolderTest("vlxdoc_import_shapes_test") {}
  void SetUp() override {
    // A sanitized vlxdoc's leak checker is told of Open CASCADE's own one-time allocations.
    const char* given = std::getenv("LSAN_OPTIONS");
    // The options are passed through the environment, which the vlxdoc process inherits. A value
    // already set stays in front, joined with a colon, so a caller's own settings are kept.
    const std::string suppressions = "print_suppressions=0:suppressions=" VLX_SOURCE_DIR "/tests/import/lsan.supp";
    ::setenv("LSAN_OPTIONS", (given ? std::string(given) + ":" + suppressions : suppressions).c_str(), 1);
    if (!vlx::import::Available())
      GTEST_SKIP() << "this build has no STEP import: " << vlx::import::UnavailableReason();
    if (!fs::exists(kAs1)) GTEST_SKIP() << "the public sample files are absent here: " << kAs1;
  }

  // The triangles the import says it wrote; 0 when it says nothing of them.
  static std::size_t Triangles(const std::string& out) {
    // The leading newline ties the match to the start of a line, and the 5 is part of the text
    // sought, so any other number of representations also gives 0.
    const std::string said = "\n5 shape representations (.glb, ";
    const std::size_t at = out.find(said);
    if (at == std::string::npos) return 0;
    const std::size_t digits = at + said.size();
    const std::size_t end = out.find(" triangles in all)\n", digits);
    // The first non-digit must be exactly where the closing text starts. "1234 triangles" passes,
    // while "12x4 triangles" stops at the x and gives 0, as does an empty number, so stoul is
    // handed digits only.
    if (end == std::string::npos || end == digits || out.find_first_not_of("0123456789", digits) != end) return 0;
    return std::stoul(out.substr(digits, end - digits));
  }
};

TEST_F(VlxdocImportShapesTest, ItSaysHowManyRepresentationsItWroteAtTheDeflectionsGiven) {
  const fs::path out = folder_ / "as1";
  const ProgramRun import = Vlxdoc({"import-step", kAs1.string(), out.string()});
  ASSERT_EQ(import.exitCode, 0) << import.err;
  const std::size_t coarse = Triangles(import.out);
  EXPECT_GT(coarse, 0U) << import.out;
  for (const char* part : {"PLATE", "L-BRACKET", "BOLT", "NUT", "ROD"})
    EXPECT_TRUE(fs::exists(out / (std::string(part) + ".glb"))) << part;

  // One option takes its value as the next argument and the other after an equals sign, so both
  // spellings are exercised. The run has its own folder because the first one is already filled.
  const ProgramRun finer = Vlxdoc({"import-step", "--linear-deflection", "0.05", "--angular-deflection=0.2",
                                   kAs1.string(), (folder_ / "finer").string()});
  ASSERT_EQ(finer.exitCode, 0) << finer.err;
  EXPECT_GT(Triangles(finer.out), coarse) << finer.out;
}

TEST_F(VlxdocImportShapesTest, ADeflectionThatIsNoPositiveFiniteNumberIsAUsageError) {
  // Two options with seven values make 14 runs. 1e999 is too large for a double, and 0.5mm starts
  // with a valid number but has text after it. Every run can name the same output folder because
  // none may create it.
  for (const char* option : {"--linear-deflection", "--angular-deflection"})
    for (const char* value : {"0", "-1", "nan", "inf", "1e999", "0.5mm", ""}) {
      SCOPED_TRACE(std::string(option) + " " + value);
      const ProgramRun run = Vlxdoc({"import-step", option, value, kAs1.string(), (folder_ / "out").string()});
      EXPECT_EQ(run.exitCode, 2);
      EXPECT_THAT(run.err, HasSubstr(option));
      EXPECT_EQ(run.out, "");
      EXPECT_FALSE(fs::exists(folder_ / "out"));
    }
}

}  // namespace
}  // namespace vlx::test
