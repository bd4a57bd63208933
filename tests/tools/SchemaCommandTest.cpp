// vlxdoc check --schema: the document format's JSON Schema as the repository keeps it.
#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ToolTest.h"

namespace vlx::test {
namespace {

using ::testing::HasSubstr;

const std::filesystem::path kSchema = std::filesystem::path(VLX_SOURCE_DIR) / "docs" / "document-format.schema.json";

TEST(SchemaCommandTest, PrintsTheSchemaFileByteForByte) {
  const std::string expected = Content(kSchema);
  // Content gives an empty string for a file it cannot open; without this check a missing schema
  // would compare equal to a program that prints nothing.
  ASSERT_FALSE(expected.empty()) << kSchema;
  const ProgramRun run = Vlxdoc({"check", "--schema"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");
}

TEST(SchemaCommandTest, TakesNoFileAndCheckStillNeedsOne) {
  // In turn: neither a file nor --schema, --schema together with a file, and --schema together
  // with another option. Each must end with exit code 2 and point to --help on standard error,
  // with standard output left empty.
  const std::vector<std::vector<std::string>> misuses = {
      {"check"},
      {"check", "--schema", (kExample / "RobotCell.json").string()},
      {"check", "--schema", "--clean-temporaries"},
  };
  for (const auto& args : misuses) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProgramRun run = Vlxdoc(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("--help"));
  }
}

}  // namespace
}  // namespace vlx::test
