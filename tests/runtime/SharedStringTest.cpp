// The host's string shares its text among copies and keeps its UTF-16 form once made;
// the maker's string takes that form into storage it holds already. Copies outlive their
// source, a conversion answers the same every time, and each string keeps its own value.
#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <utility>

#include "LeakCheckedTest.h"
#include "RecordMatchers.h"
#include "VLXCommonFileAndString.h"

namespace vlx::test {
namespace {

// The UTF-16 form of text, or nothing with the offset of its first bad byte.
std::optional<std::u16string> Wide(const CATUnicodeString& text, std::size_t* invalidAt = nullptr) {
  // On success this views code units that the string keeps; on failure only the offset is of use.
  std::u16string_view wide;
  std::size_t at = 0;
  if (!text.Utf16(wide, at)) {
    // The offset is optional for callers, so a null pointer is skipped.
    if (invalidAt) *invalidAt = at;
    return std::nullopt;
  }
  // Copies the units, so the result stays good after the string and its shared form have gone.
  return std::u16string(wide);
}

TEST(SharedStringTest, EveryEmptyTextIsTheNullString) {
  const std::string emptyText;
  // The five forms are default, empty literal, null char pointer, empty std::string, and a view
  // without data. The cast gives nullptr the type const char*, as a caller with a null C string
  // would pass it.
  const CATUnicodeString forms[] = {CATUnicodeString(), CATUnicodeString(""),
                                    CATUnicodeString(static_cast<const char*>(nullptr)), CATUnicodeString(emptyText),
                                    CATUnicodeString(std::string_view())};
  for (const CATUnicodeString& form : forms) {
    EXPECT_TRUE(form.IsNull());
    EXPECT_EQ(form.Bytes(), "");
    // EXPECT_STREQ tells a null pointer from an empty text, so this also checks that the result
    // can be read as a C string.
    EXPECT_STREQ(form.ConvertToChar(), "");
    EXPECT_EQ(form.GetLengthInByte(), 0);
    EXPECT_EQ(form, CATUnicodeString());
    // Empty text converts successfully to empty text; nullopt would mean bad bytes.
    EXPECT_EQ(Wide(form), u"");
  }
}

TEST(SharedStringTest, ACopySharesTheTextAndOutlivesItsSource) {
  // Held by pointer so that the source can be destroyed halfway through the test.
  auto source = std::make_unique<CATUnicodeString>(std::string("Bracket_Left_Assembly.1"));
  CATUnicodeString copy(*source);
  CATUnicodeString assigned;
  assigned = *source;
  // On two char pointers EXPECT_EQ compares addresses, not text, and that is what proves the
  // sharing. EXPECT_STREQ would pass for separate copies too.
  EXPECT_EQ(copy.ConvertToChar(), source->ConvertToChar()) << "no bytes copied";
  EXPECT_EQ(assigned.ConvertToChar(), source->ConvertToChar());
  source.reset();
  EXPECT_EQ(copy.Bytes(), "Bracket_Left_Assembly.1");
  EXPECT_EQ(assigned.Bytes(), "Bracket_Left_Assembly.1");
  // A string given a new text leaves the others as they were.
  assigned.BuildFromChar("Other.2");
  // Until then copy and assigned shared one text. Had the new one been written into that storage,
  // it would show up here.
  EXPECT_EQ(copy.Bytes(), "Bracket_Left_Assembly.1");
  EXPECT_EQ(assigned.Bytes(), "Other.2");
  // Assigned to itself, moved, moved onto itself.
  CATUnicodeString& alias = copy;
  // copy is now the last holder of this text, so an assignment that let go of the old text before
  // taking the new one would lose it.
  copy = alias;
  EXPECT_EQ(copy.Bytes(), "Bracket_Left_Assembly.1");
  CATUnicodeString moved(std::move(copy));
  EXPECT_TRUE(copy.IsNull());  // NOLINT(bugprone-use-after-move): a moved-from string is empty
  EXPECT_EQ(moved.Bytes(), "Bracket_Left_Assembly.1");
  CATUnicodeString& movedAlias = moved;
  // A move normally empties its source; when source and target are one string, the text has to
  // survive.
  moved = std::move(movedAlias);
  EXPECT_EQ(moved.Bytes(), "Bracket_Left_Assembly.1");
  assigned = std::move(moved);
  EXPECT_EQ(assigned.Bytes(), "Bracket_Left_Assembly.1");
  // These texts were made separately and lie at different addresses, so equality has to compare
  // contents.
  EXPECT_EQ(assigned, CATUnicodeString("Bracket_Left_Assembly.1")) << "equal texts of two sources are equal";
  EXPECT_FALSE(assigned == CATUnicodeString("Bracket_Left_Assembly.2"));
}

TEST(SharedStringTest, TheUtf16FormIsMadeOnceAndSharedByEveryCopy) {
  // The literal for the accents is split because a hex escape takes every hex digit that follows:
  // unsplit, the c and e would join \xA8. The clef, U+1D11E, takes four bytes in UTF-8 and two
  // units in UTF-16.
  const struct {
    const char* name;
    std::string narrow;
    std::u16string wide;
  } rows[] = {
      {"ASCII", "Arm.1", u"Arm.1"},
      {"accents",
       "Pi\xC3\xA8"
       "ce.1",
       u"Pi\u00E8ce.1"},
      {"outside the BMP", "clef \xF0\x9D\x84\x9E.", u"clef \U0001D11E."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CATUnicodeString before(row.narrow);
    // Taken before any conversion, so it can answer with the same units only if the form is kept
    // with the shared text and not in the single string object.
    const CATUnicodeString copiedBefore(before);
    std::u16string_view first;
    std::size_t unused = 0;
    ASSERT_TRUE(before.Utf16(first, unused));
    EXPECT_EQ(first, row.wide);
    // Copies made before and after the conversion answer with the same code units.
    auto copiedAfter = std::make_unique<CATUnicodeString>(before);
    const CATUnicodeString* copies[] = {&before, &copiedBefore, copiedAfter.get()};
    for (const CATUnicodeString* copy : copies) {
      std::u16string_view again;
      ASSERT_TRUE(copy->Utf16(again, unused));
      // Equal addresses, not just equal text, show that no copy converted again.
      EXPECT_EQ(again.data(), first.data()) << "converted once";
      EXPECT_EQ(again.size(), first.size());
    }
    // The form lives with the last copy.
    before = CATUnicodeString();
    const CATUnicodeString last(*copiedAfter);
    // The string that last was copied from goes away; the form must not go with it.
    copiedAfter.reset();
    EXPECT_EQ(Wide(last), row.wide);
    EXPECT_EQ(Wide(copiedBefore), row.wide);
  }
}

TEST(SharedStringTest, TextThatIsNoUtf8AnswersItsFirstBadByteEveryTime) {
  // E9 opens a three-byte sequence and 83 continues it, but c cannot. The offset reported is that
  // of the opening byte, 2, not that of the c at 4.
  const CATUnicodeString bad(
      std::string("ab\xE9\x83"
                  "cd"));
  const CATUnicodeString copy(bad);
  // The first string is asked twice with its copy in between, so a failed conversion must not
  // change what a later one answers.
  for (const CATUnicodeString* text : {&bad, &copy, &bad}) {
    // The text has six bytes, so 99 cannot be a real offset and shows if none was written.
    std::size_t at = 99;
    EXPECT_EQ(Wide(*text, &at), std::nullopt);
    EXPECT_EQ(at, 2u);
  }
  EXPECT_EQ(copy.Bytes(),
            "ab\xE9\x83"
            "cd")
      << "the bytes are kept as they were";
}

class SharedConversionTest : public LeakCheckedTest {};

TEST_F(SharedConversionTest, AReusedOutputHoldsExactlyEachNameInTurn) {
  // One output serves all names. The first has 41 characters and the next only 5, so a tail left
  // from the longer text would show.
  CVlxString output;
  const struct {
    const char* narrow;
    std::u16string wide;
  } names[] = {{"Bracket_Left_Assembly_With_A_Long_Name.12", u"Bracket_Left_Assembly_With_A_Long_Name.12"},
               {"Arm.1", u"Arm.1"},
               {"", u""},
               {"Pi\xC3\xA8"
                "ce.1",
                u"Pi\u00E8ce.1"},
               {"Arm.1", u"Arm.1"}};
  for (const auto& name : names) {
    SCOPED_TRACE(name.narrow);
    EXPECT_TRUE(CATIAStringToVORLIXString2(CATUnicodeString(name.narrow), output).IsNull());
    EXPECT_EQ(output.Wide(), name.wide);
    // The length counts UTF-16 units, not bytes: the accented name has 8 bytes but 7 units.
    EXPECT_EQ(output.GetLength(), static_cast<int>(name.wide.size()));
  }
  EXPECT_TRUE(runtime::KernelRecords().empty());
}

TEST_F(SharedConversionTest, AStringOfBadBytesFailsAlikeEachTimeAndLeavesTheOutput) {
  // FF cannot occur anywhere in UTF-8. It follows A, r and m, hence byte 3 in the reason.
  const CATUnicodeString bad(std::string("Arm\xFF.1"));
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    CVlxString output(u"left as it was");
    const VORLIX_ERROR result = CATIAStringToVORLIXString2(bad, output);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(result->GetKey().ToString().Str(), "VLXStringConversionFailed");
    // Stops the test when there is no parameter, because the next line reads the first one.
    ASSERT_EQ(result->Parameters().size(), 1u);
    EXPECT_EQ(result->Parameters()[0].ToString().Str(), "invalid UTF-8 at byte 3");
    EXPECT_EQ(output.Wide(), u"left as it was");
  }
}

TEST(MakerStringTest, AssignTakesAnyTextAlsoAPartOfItsOwn) {
  CVlxString text(u"Gripper.1");
  // The source is units 2 to 5 of the string's own text, and they move to the front of the same
  // storage. Clearing or overwriting the target before reading the source would spoil the result.
  text.Assign(std::u16string_view(text.Wide()).substr(2, 4));
  EXPECT_EQ(text.Wide(), u"ippe");
  text.Assign(std::u16string_view(text.Wide()));
  EXPECT_EQ(text.Wide(), u"ippe");
  text.Assign(u"A much longer text than the storage held before");
  EXPECT_EQ(text.Wide(), u"A much longer text than the storage held before");
  text.Clear();
  EXPECT_EQ(text.Wide(), u"");
  EXPECT_EQ(text, CVlxString());
  text.Assign(u"x");
  EXPECT_EQ(text.Wide(), u"x");
}

TEST(MakerStringTest, EqualityComparesEveryCodeUnitWhole) {
  // In the two byte rows the strings differ only in one half of their second unit. A comparison
  // that took the length of 2 units as 2 bytes would stop after the a and call them equal.
  const struct {
    const char* name;
    std::u16string a;
    std::u16string b;
    bool equal;
  } rows[] = {
      {"same", u"Arm.1", u"Arm.1", true},
      {"both empty", u"", u"", true},
      {"a prefix", u"Arm.1", u"Arm.10", false},
      {"last unit", u"Arm.1", u"Arm.2", false},
      {"high byte only", {u'a', char16_t{0x0101}}, {u'a', char16_t{0x0001}}, false},
      {"low byte only", {u'a', char16_t{0x0101}}, {u'a', char16_t{0x0100}}, false},
      {"empty and not", u"", u"a", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each pair is compared both ways round, so a prefix must be told from the longer text
    // whichever side it stands on.
    EXPECT_EQ(CVlxString(row.a) == CVlxString(row.b), row.equal);
    EXPECT_EQ(CVlxString(row.b) == CVlxString(row.a), row.equal);
  }
}

}  // namespace
}  // namespace vlx::test
