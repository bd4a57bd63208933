// The tables of vlxdoc commands, the command reference's (docs/cli.md) and the README's,
// against `vlxdoc --help`: every command the tool lists has a row, and every row names a
// command the tool has.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "Tool.h"

namespace vlx::test {
namespace {

using Names = std::set<std::string>;

// The commands under "Subcommands:" in a help text: the first word of each line up to
// the next blank line.
Names HelpCommands(const std::string& help) {
  Names names;
  std::istringstream lines(help);
  std::string line;
  while (std::getline(lines, line) && line != "Subcommands:") {
  }
  while (std::getline(lines, line) && !line.empty()) {
    std::istringstream words(line);
    std::string name;
    if (words >> name) names.insert(name);
  }
  return names;
}

// The commands of the rows of the table headed "| Command | What it does |": the word
// after "vlxdoc " in each row, up to the first line that is no row.
Names TableCommands(const std::string& text) {
  static const std::string kRow = "| `vlxdoc ";
  Names names;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line) && line != "| Command | What it does |") {
  }
  std::getline(lines, line);  // |---|---|
  while (std::getline(lines, line) && line.starts_with("|")) {
    if (!line.starts_with(kRow)) continue;
    const std::string rest = line.substr(kRow.size());
    names.insert(rest.substr(0, rest.find_first_of(" `")));
  }
  return names;
}

std::string Help() {
  std::ostringstream out;
  std::ostringstream err;
  const char* const argv[] = {"vlxdoc", "--help"};
  EXPECT_EQ(vlxdoc::Run(2, argv, out, err), 0) << err.str();
  return out.str();
}

std::string SourceFile(const char* name) {
  std::ifstream in(std::filesystem::path(VLX_SOURCE_DIR) / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CommandTableTest, EveryCommandOfTheHelpHasARowAndEveryRowACommand) {
  const Names help = HelpCommands(Help());
  ASSERT_FALSE(help.empty()) << "no commands found in vlxdoc --help";
  for (const char* name : {"docs/cli.md", "README.md"}) {
    const Names table = TableCommands(SourceFile(name));
    ASSERT_FALSE(table.empty()) << "no command table found in " << name;
    EXPECT_EQ(table, help) << name << "'s table of commands and vlxdoc --help name different commands";
  }
}

// The reading of both texts: a command without a row is a difference; a row's
// arguments, text outside the table and a row that names no command are not commands.
TEST(CommandTableTest, ReadsTheCommandsOfAHelpTextAndOfATable) {
  const std::string help =
      "vlxdoc: a tool\nUsage: vlxdoc [OPTIONS] SUBCOMMAND\n\nOptions:\n  -h,--help  Print this help\n\n"
      "Subcommands:\n  info        Show documents\n  clean-connectors  Remove connectors\n  export  Export\n\n";
  const std::string readme =
      "Intro `vlxdoc tree` in text.\n\n| Command | What it does |\n|---|---|\n"
      "| `vlxdoc info FILE...` | class |\n| `vlxdoc clean-connectors FILE [--dry-run]` | removes |\n"
      "| `vlxdoc` | the tool alone |\n\n| `vlxdoc after` | another table |\n";
  EXPECT_EQ(HelpCommands(help), (Names{"info", "clean-connectors", "export"}));
  EXPECT_EQ(TableCommands(readme), (Names{"info", "clean-connectors"}));
  EXPECT_NE(TableCommands(readme), HelpCommands(help));
  EXPECT_TRUE(HelpCommands("Usage: vlxdoc\n").empty());
  EXPECT_TRUE(TableCommands("no table\n").empty());
}

}  // namespace
}  // namespace vlx::test
