// Conversion between the maker's UTF-16 strings and the host's UTF-8 strings.
#include <gmock/gmock.h>

#include <string>

#include "LeakCheckedTest.h"
#include "RecordMatchers.h"
#include "VLXCommonFileAndString.h"

namespace vlx::test {
namespace {

using ::testing::SizeIs;

// The tests hold both directions to the same contract: a success replaces the output and leaves no
// record in the kernel, while a failure leaves the output alone and returns a record with one
// parameter, the reason.
class StringConversionTest : public LeakCheckedTest {
 protected:
  // The conversion failed with a record of its own that stands in the kernel.
  static void ExpectConversionFailure(const VORLIX_ERROR& result) {
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(result->GetKey().ToString().Str(), "VLXStringConversionFailed");
    EXPECT_EQ(result->Severity(), CVlxError::VlxSeverityError);
    EXPECT_THAT(result->Parameters(), SizeIs(1)) << "the reason";
    EXPECT_TRUE(StandsInKernel(result));
  }
};

TEST_F(StringConversionTest, RoundTripsAnyText) {
  // Both columns hold the same text. Narrow literals are split wherever a letter from a to f
  // follows a hex escape, which would otherwise swallow it.
  const struct {
    const char* name;
    std::u16string wide;
    std::string narrow;  // UTF-8
  } rows[] = {
      {"empty", u"", ""},
      {"ASCII", u"Bracket.CATPart", "Bracket.CATPart"},
      {"accents", u"Pi\u00E8ce d\u00E9j\u00E0 \u00DCbergr\u00F6\u00DFe",
       "Pi\xC3\xA8" "ce d\xC3\xA9j\xC3\xA0 \xC3\x9C" "bergr\xC3\xB6\xC3\x9F" "e"},
      {"CJK", u"\u90E8\u54C1", "\xE9\x83\xA8\xE5\x93\x81"},
      {"outside the BMP", u"clef \U0001D11E.", "clef \xF0\x9D\x84\x9E."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts with other text so that the empty row proves that the output was overwritten, not
    // merely left empty.
    CATUnicodeString narrow("stale");
    EXPECT_TRUE(VORLIXStringToCATIAString2(CVlxString(row.wide), narrow).IsNull());
    EXPECT_EQ(narrow.Bytes(), row.narrow);

    CVlxString wide(u"stale");
    // Converts back the result of the first conversion, so the two directions are checked against
    // each other as well as against the table.
    EXPECT_TRUE(CATIAStringToVORLIXString2(narrow, wide).IsNull());
    EXPECT_EQ(wide.Wide(), row.wide);
  }
  EXPECT_TRUE(runtime::KernelRecords().empty());
}

TEST_F(StringConversionTest, RejectsAnUnpairedSurrogate) {
  // Together the two units form U+1D11E: 0x34 shifted left by 10 is 0xD000, plus 0x11E and
  // 0x10000. Each is invalid without the other, or in the wrong order.
  constexpr char16_t kLead = 0xD834;
  constexpr char16_t kTrail = 0xDD1E;
  const struct {
    const char* name;
    std::u16string wide;
  } rows[] = {
      {"lead alone", {u'a', kLead, u'b'}},
      {"trail alone", {u'a', kTrail, u'b'}},
      {"lead at the end", {u'a', u'b', kLead}},
      {"pair reversed", {kTrail, kLead}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CATUnicodeString output("left as it was");
    ExpectConversionFailure(VORLIXStringToCATIAString2(CVlxString(row.wide), output));
    EXPECT_EQ(output.Bytes(), "left as it was");
  }
}

TEST_F(StringConversionTest, RejectsInvalidUtf8) {
  // Several rows follow the bit pattern of UTF-8 and are still forbidden. C0 AF and E0 80 AF would
  // both decode to 0x2F, the slash, ED A0 80 to the surrogate U+D800, and F4 90 80 80 to U+110000,
  // one past the last code point.
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"stray continuation byte", "ab\x80" "c"},
      {"overlong two-byte slash", "\xC0\xAF"},
      {"overlong three-byte slash", "\xE0\x80\xAF"},
      {"truncated at the end", "ab\xE9\x83"},
      {"truncated before ASCII", "\xE9\x83" "ab"},
      {"encoded surrogate", "\xED\xA0\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
      {"invalid lead byte", "\xFF"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CVlxString output(u"left as it was");
    ExpectConversionFailure(CATIAStringToVORLIXString2(CATUnicodeString(row.bytes), output));
    EXPECT_EQ(output.Wide(), u"left as it was");
  }
}

}  // namespace
}  // namespace vlx::test
