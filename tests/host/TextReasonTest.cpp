// Text that is no JSON because of its characters: the reader says what is wrong and where
// (bytes that are no UTF-8 and why, an escape that is half of a surrogate pair), and a
// file so refused is left as it was.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "FileBytes.h"
#include "HostDocumentFile.h"
#include "LeakCheckedTest.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A document whose root's part number is the bytes given, as they stand in the file.
std::string WithPartNumber(const std::string& bytes) {
  return R"({"format": "vlx-document", "version": 1, "class": "CATPart", "root": {"partNumber": ")" + bytes +
         R"("}, "part": {}})";
}

// The byte at which the part number's text starts in WithPartNumber.
const std::size_t kAt = WithPartNumber("").find("\"}");

// The expected offsets are written relative to the part number, so they hold if the text before it
// changes. That text is 85 bytes long now, with the opening quote at 84, so At(2) is "87".
std::string At(std::size_t offset) { return std::to_string(kAt + offset); }

class TextReasonTest : public LeakCheckedTest {};

// Each offset is that of the first byte of the bad sequence or escape, not of the byte where
// reading failed. After "ab", 0xC3 calls for one continuation byte and meets the closing quote
// instead; the reason names 0xC3 at At(2), not the quote at At(3). Escapes count as they are
// spelt, six bytes each, so a lone surrogate after a whole pair stands at At(12).
TEST_F(TextReasonTest, SaysWhatIsWrongWithTheCharactersAndWhere) {
  const struct {
    const char* name;
    std::string text;
    // Matched as a part of the diagnostic, so a row may leave out the beginning or the bytes in
    // brackets.
    std::string reason;
  } rows[] = {
      {"a sequence cut short by the closing quote", WithPartNumber("ab\xC3"),
       "no JSON text: invalid UTF-8 at byte " + At(2) + ": an incomplete sequence (0xC3)"},
      {"a three-byte sequence cut short", WithPartNumber("\xE2\x82"),
       "invalid UTF-8 at byte " + At(0) + ": an incomplete sequence (0xE2)"},
      {"a continuation byte alone", WithPartNumber("a\x80"),
       "invalid UTF-8 at byte " + At(1) + ": a continuation byte without a lead byte (0x80)"},
      {"a byte UTF-8 never uses", WithPartNumber("\xFF"),
       "invalid UTF-8 at byte " + At(0) + ": a byte that UTF-8 never uses (0xFF)"},
      {"an overlong slash", WithPartNumber("\xC0\xAF"),
       "invalid UTF-8 at byte " + At(0) + ": an overlong form (0xC0 0xAF)"},
      {"an overlong three-byte form", WithPartNumber("x\xE0\x80\xAF"),
       "invalid UTF-8 at byte " + At(1) + ": an overlong form (0xE0 0x80 0xAF)"},
      {"a surrogate encoded in UTF-8", WithPartNumber("\xED\xA0\x80"),
       "invalid UTF-8 at byte " + At(0) + ": a surrogate, which UTF-8 does not encode (0xED 0xA0 0x80)"},
      {"a code point beyond the last", WithPartNumber("\xF4\x90\x80\x80"),
       "invalid UTF-8 at byte " + At(0) + ": a code point beyond U+10FFFF (0xF4 0x90 0x80 0x80)"},
      {"a sequence cut short by the end of the text", std::string(R"({"format": "vlx-document", "ver)") + "\xE2",
       "invalid UTF-8 at byte 31: a sequence cut short by the end of the text (0xE2)"},
      {"bad bytes in a member name", "{\"\xFF\": 1}", "invalid UTF-8 at byte 2: a byte that UTF-8 never uses (0xFF)"},
      {"bad bytes outside a string", "{\"format\": \xC3}", "invalid UTF-8 at byte 11: an incomplete sequence (0xC3)"},
      {"a leading surrogate alone", WithPartNumber("\\ud800"),
       "a lone surrogate in an escape at byte " + At(0) + " (\\ud800 is half of a UTF-16 pair)"},
      {"a leading surrogate before a letter", WithPartNumber("\\uD83Dx"),
       "a lone surrogate in an escape at byte " + At(0) + " (\\uD83D is half of a UTF-16 pair)"},
      {"a leading surrogate before another escape", WithPartNumber("ab\\ud800\\u0041"),
       "a lone surrogate in an escape at byte " + At(2)},
      {"two leading surrogates", WithPartNumber("\\ud800\\ud800"), "a lone surrogate in an escape at byte " + At(0)},
      {"a trailing surrogate alone", WithPartNumber("\\udc00"), "a lone surrogate in an escape at byte " + At(0)},
      {"a trailing surrogate after a whole pair", WithPartNumber("\\ud83d\\udd29\\udc00"),
       "a lone surrogate in an escape at byte " + At(12)},
      {"a byte-order mark", "\xEF\xBB\xBF{}", "a byte-order mark at byte 0, which JSON does not allow"},
      {"an escaped backslash before u is no escape", WithPartNumber("\\\\ud800\"x"), "syntax error at byte " + At(8)},
      {"other syntax errors keep the parser's words", R"({"format" "vlx-document"})",
       "no JSON text: syntax error at byte 10"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string diagnostic;
    EXPECT_TRUE(host::file::Read(row.text, "input", {}, diagnostic).get() == nullptr);
    // The name given to Read opens the diagnostic, and these words follow whichever kind of error
    // it is.
    EXPECT_THAT(diagnostic, HasSubstr("input: no JSON text: "));
    EXPECT_THAT(diagnostic, HasSubstr(row.reason));
  }
}

TEST_F(TextReasonTest, WholeCharactersAndPairsStillRead) {
  // The literal is split after \xA9 because a hex escape in C++ takes every hex digit that
  // follows, and the c of "crou" is one.
  for (const std::string& partNumber : {std::string("\xC3\xA9"
                                                    "crou \xE2\x82\xAC \xF0\x9F\x94\xA9"),
                                        std::string("\\u00e9 \\ud83d\\udd29 \\\\ud800")}) {
    std::string diagnostic;
    EXPECT_FALSE(host::file::Read(WithPartNumber(partNumber), "input", {}, diagnostic).get() == nullptr) << diagnostic;
  }
}

// The fuzzer's seed of bad UTF-8 goes on being refused, now with its reason; the file
// is left as it was.
TEST_F(TextReasonTest, TheFuzzSeedOfBadUtf8IsRefusedAndLeftAsItWas) {
  const fs::path seed = fs::path(VLX_SOURCE_DIR) / "fuzz/corpus/document_reader_fuzzer/invalid-utf8.json";
  const platform::Status before = StatusOf(seed);
  // Without this a missing seed would also make OpenFile return null, and the test would fail
  // later with a less telling message.
  ASSERT_NE(before.type, platform::Type::None) << seed;
  host::Session& session = host::CurrentSession();
  EXPECT_EQ(session.OpenFile(seed.string()), nullptr);
  EXPECT_THAT(session.LastOpenDiagnostic(), HasSubstr(": no JSON text: invalid UTF-8 at byte "));
  EXPECT_THAT(session.LastOpenDiagnostic(), HasSubstr("an incomplete sequence (0xC3)"));
  // A refused file must not leave a half-read document in the session.
  EXPECT_TRUE(session.Documents().empty());
  const platform::Status after = StatusOf(seed);
  ASSERT_NE(after.type, platform::Type::None);
  // Size alone would miss a rewrite with the same bytes; the nanoseconds catch one made within the
  // same second.
  EXPECT_EQ(after.seconds, before.seconds);
  EXPECT_EQ(after.nanoseconds, before.nanoseconds);
  EXPECT_EQ(after.size, before.size);
}

}  // namespace
}  // namespace vlx::test
