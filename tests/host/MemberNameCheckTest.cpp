// The parser's check that no object names a member twice, against a plain reference (a set
// of the names of each open object): over the fuzz corpus, generated objects on both sides
// of the size where the check changes its method, and random texts of few names, both
// accept and refuse the same texts, at the same byte. The reader's diagnostic says that
// byte, and a parser used again after a refusal starts afresh.
#include <gmock/gmock.h>

#include <boost/json/serialize.hpp>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "HostDocumentFile.h"
#include "HostExactJson.h"
#include "LeakCheckedTest.h"
#include "ReferenceMemberNames.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

constexpr std::size_t kDepth = 24;

// What a parse gave: its error, the byte it stopped at, whether a member was named twice,
// and the value's text when it succeeded.
struct Outcome {
  json::error_code error;
  std::size_t stop = 0;
  bool namedTwice = false;
  std::string value;
};

json::parse_options Options() {
  json::parse_options options;
  options.max_depth = kDepth;
  return options;
}

Outcome Reference(const std::string& text) {
  const ReferenceNames reference = ReferenceNameCheck(text, Options());
  return {reference.error, reference.stop, reference.namedTwice, {}};
}

Outcome Exact(host::file::ExactParser& parser, const std::string& text) {
  parser.reset({});
  Outcome outcome;
  outcome.stop = parser.write(text.data(), text.size(), outcome.error);
  outcome.namedTwice = outcome.error && parser.MemberNamedTwice();
  if (!outcome.error) outcome.value = json::serialize(parser.release());
  return outcome;
}

Outcome Exact(const std::string& text) {
  host::file::ExactParser parser(Options());
  return Exact(parser, text);
}

std::string Show(const Outcome& outcome) {
  return outcome.error ? outcome.error.message() + " at byte " + std::to_string(outcome.stop) +
                             (outcome.namedTwice ? " (a member named twice)" : "")
                       : "accepted";
}

// Both parsers agree on the text: the same error at the same byte, or both accept it.
void ExpectSame(const std::string& text, const std::string& name) {
  const Outcome reference = Reference(text);
  const Outcome exact = Exact(text);
  EXPECT_EQ(Show(exact), Show(reference)) << name << "\n" << text.substr(0, 400);
}

// An object of count members "m0", "m1", ...; with twice < count, the member at twice
// is named again as the member first (an escape of its first letter when escaped).
std::string Members(std::size_t count, std::size_t twice, std::size_t first, bool escaped) {
  std::string text = "{";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) text += ", ";
    if (i == twice)
      text += (escaped ? "\"\\u006d" : "\"m") + std::to_string(first) + "\": " + std::to_string(i);
    else
      text += "\"m" + std::to_string(i) + "\": " + std::to_string(i);
  }
  return text + "}";
}

class MemberNameCheckTest : public LeakCheckedTest {};

TEST_F(MemberNameCheckTest, TheCorpusIsAcceptedAndRefusedAsByTheReference) {
  const fs::path corpus = fs::path(VLX_SOURCE_DIR) / "fuzz/corpus/document_reader_fuzzer";
  std::size_t files = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    ExpectSame(text.str(), entry.path().filename().string());
    ++files;
  }
  EXPECT_GT(files, 0u);
}

TEST_F(MemberNameCheckTest, ObjectsOfFewAndManyMembersAsByTheReference) {
  for (const std::size_t count : {1u, 2u, 3u, 15u, 16u, 17u, 18u, 33u, 100u}) {
    ExpectSame(Members(count, count, 0, false), "no name twice, " + std::to_string(count));
    for (const bool escaped : {false, true})
      for (std::size_t twice = 1; twice < count; twice += twice < 20 ? 1 : 7)
        for (const std::size_t first : {std::size_t{0}, twice / 2, twice - 1})
          ExpectSame(Members(count, twice, first, escaped),
                     std::to_string(count) + " members, " + std::to_string(twice) + " names " + std::to_string(first));
  }
  const std::string longName(6000, 'n');  // read in parts
  const std::string escapedLongName = "\\u006e" + longName.substr(1);
  const struct {
    const char* name;
    std::string text;
  } rows[] = {
      {"one name in an object and in the object inside it", R"({"a": {"a": 1, "b": {"a": 2}}, "b": 3})"},
      {"one name in two objects of an array", R"([{"a": 1, "b": 2}, {"a": 1, "b": 2}])"},
      {"a name again after an object inside", R"({"a": {"b": 1, "c": 2}, "b": 2, "a": 3})"},
      {"a name of the outer object inside, then outside", R"({"x": 1, "y": {"x": 2}, "x": 3})"},
      {"the empty name twice", R"({"": 1, "": 2})"},
      {"a name and its prefix", R"({"ab": 1, "a": 2, "abc": 3})"},
      {"a name and the same name escaped", R"({"ab": 1, "\u0061b": 2})"},
      {"a long name twice", "{\"" + longName + "\": 1, \"" + longName + "\": 2}"},
      {"a long name, then escaped", "{\"" + longName + "\": 1, \"" + escapedLongName + "\": 2}"},
      {"a long name and one a letter shorter", "{\"" + longName + "\": 1, \"" + longName.substr(1) + "\": 2}"},
      {"a name twice below the depth limit",
       std::string(kDepth - 1, '[') + R"({"a": 1, "a": 2})" + std::string(kDepth - 1, ']')},
      {"objects deeper than the limit", std::string(kDepth + 1, '[') + std::string(kDepth + 1, ']')},
      {"a syntax error after many names", Members(40, 40, 0, false) + "x"},
      {"an object cut short after many names", Members(40, 40, 0, false).substr(0, 200)},
  };
  for (const auto& row : rows) ExpectSame(row.text, row.name);
}

TEST_F(MemberNameCheckTest, RandomTextsOfFewNamesAsByTheReference) {
  // Names from a small set, so that many objects name one twice, some only once escaped.
  const char* const names[] = {"\"a\"", "\"b\"", "\"ab\"", "\"\\u0061\"", "\"\"", "\"a\\u0062\""};
  std::mt19937 random(19);
  std::size_t refused = 0;
  std::size_t accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    std::vector<char> open;  // the closing bracket of each open value
    std::vector<bool> first;
    text += '{';
    open.push_back('}');
    first.push_back(true);
    for (int step = 0; step < 60 && !open.empty(); ++step) {
      const auto choice = random() % 10;
      if (choice == 0 || (choice == 1 && open.size() > 6)) {
        text += open.back();
        open.pop_back();
        first.pop_back();
        continue;
      }
      if (!first.back()) text += ", ";
      first.back() = false;
      if (open.back() == '}') text += std::string(names[random() % std::size(names)]) + ": ";
      if (choice < 3) {
        text += '{';
        open.push_back('}');
        first.push_back(true);
      } else if (choice == 3) {
        text += '[';
        open.push_back(']');
        first.push_back(true);
      } else {
        text += std::to_string(random() % 100);
      }
    }
    while (!open.empty()) text += open.back(), open.pop_back();
    const Outcome reference = Reference(text);
    (reference.error ? refused : accepted) += 1;
    ExpectSame(text, "random text " + std::to_string(round));
  }
  // Both kinds are many, or the texts test little.
  EXPECT_GT(refused, 300u);
  EXPECT_GT(accepted, 300u);
}

TEST_F(MemberNameCheckTest, TheReaderSaysTheByteOfTheSecondName) {
  const std::string head =
      R"({"format": "vlx-document", "version": 1, "class": "CATPart", "root": {"partNumber": "P"}, )";
  const std::string many = head + "\"part\": " + Members(20, 18, 3, false) + "}";
  const std::string few = head + R"("part": {}, "class": "CATPart"})";
  for (const std::string& text : {many, few}) {
    const Outcome reference = Reference(text);
    ASSERT_TRUE(reference.namedTwice) << text;
    std::string diagnostic;
    EXPECT_FALSE(host::file::Read(text, "doc.json", {}, diagnostic));
    EXPECT_EQ(diagnostic, "doc.json: a member named twice in one object, at byte " + std::to_string(reference.stop));
  }
}

TEST_F(MemberNameCheckTest, AParserUsedAgainAfterARefusalStartsAfresh) {
  host::file::ExactParser parser(Options());
  // Refused inside objects of many and of few names, with objects still open.
  const Outcome twice = Exact(parser, R"({"a": {"b": )" + Members(30, 25, 2, false) + ", \"c\": 1}}");
  ASSERT_TRUE(twice.namedTwice);
  const std::string again = R"({"m2": {"m2": 1, "m25": 2}, "m25": 3})";
  const Outcome after = Exact(parser, again);
  EXPECT_EQ(Show(after), "accepted");
  EXPECT_EQ(after.value, R"({"m2":{"m2":1,"m25":2},"m25":3})");
  const Outcome broken = Exact(parser, R"({"a": {"b": 1, "c": x)");
  ASSERT_TRUE(broken.error);
  EXPECT_FALSE(broken.namedTwice);
  EXPECT_EQ(Show(Exact(parser, R"({"a": 1, "b": 2})")), "accepted");
  EXPECT_TRUE(Exact(parser, R"({"a": 1, "a": 2})").namedTwice);
}

}  // namespace
}  // namespace vlx::test
