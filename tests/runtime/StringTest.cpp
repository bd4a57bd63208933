// The maker's strings: CVlxString equality in its three forms, and Vorlix::String.
#include <gmock/gmock.h>

#include <climits>

#include "LeakCheckedTest.h"
#include "VorlixString.h"

namespace vlx::test {
namespace {

class StringTest : public LeakCheckedTest {};

TEST_F(StringTest, EqualityWithStringsNarrowAndWideText) {
  // Each row gives one text in three types, and equal says what all the comparisons must answer.
  // In the prefix row the value is the shorter side, so comparing only its own length would
  // wrongly match.
  const struct {
    const char* name;
    CVlxString value;
    const char16_t* wide;
    const char* narrow;  // UTF-8
    bool equal;
  } rows[] = {
      {"same text", CVlxString(u"VLXSorvikCAA"), u"VLXSorvikCAA", "VLXSorvikCAA", true},
      {"empty", CVlxString(), u"", "", true},
      {"non-ASCII", CVlxString(u"Pi\u00E8ce \u90E8\u54C1 \U0001D11E"), u"Pi\u00E8ce \u90E8\u54C1 \U0001D11E",
       "Pi\xC3\xA8" "ce \xE9\x83\xA8\xE5\x93\x81 \xF0\x9D\x84\x9E", true},
      {"from narrow text", CVlxString("Caf\xC3\xA9"), u"Caf\u00E9", "Caf\xC3\xA9", true},
      {"case differs", CVlxString(u"VLXSorvikCAA"), u"vlxsorvikcaa", "vlxsorvikcaa", false},
      {"prefix", CVlxString(u"VLXSorvik"), u"VLXSorvikCAA", "VLXSorvikCAA", false},
      {"empty against text", CVlxString(), u"a", "a", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.value == CVlxString(row.wide), row.equal);
    EXPECT_EQ(row.value == row.wide, row.equal);
    EXPECT_EQ(row.value == row.narrow, row.equal);
    // The narrow text also stands on the left, so equality has to work with its operands swapped.
    EXPECT_EQ(row.narrow == row.value, row.equal);
  }
  // A null pointer of either character type counts as empty text. The casts pick the overload,
  // since a bare nullptr would fit both.
  EXPECT_TRUE(CVlxString() == static_cast<const char*>(nullptr));
  EXPECT_TRUE(CVlxString() == static_cast<const char16_t*>(nullptr));
  EXPECT_EQ(CVlxString().GetLength(), 0);
  EXPECT_EQ(CVlxString(u"\U0001D11E").ToString().Str(), "\xF0\x9D\x84\x9E");
}

TEST_F(StringTest, FromGivesTheDecimalTextOfAnInteger) {
  const struct {
    int value;
    const char* text;
  } rows[] = {{0, "0"}, {7, "7"}, {-42, "-42"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
  // INT_MIN is the row to watch: its magnitude does not fit an int, so code that negates the value
  // before taking its digits would overflow.
  for (const auto& row : rows) {
    EXPECT_STREQ(Vorlix::String::From(row.value).Ptr(), row.text);
    // Two strings made separately are compared here, so equality must rest on their text.
    EXPECT_TRUE(Vorlix::String::From(row.value) == Vorlix::String(row.text));
  }
}

}  // namespace
}  // namespace vlx::test
