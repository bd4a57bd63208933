/*
 * Converts text between UTF-8 outside and the UTF-16 held in text_: the constructors decode and
 * ToString encodes. Malformed input is not an error in either direction but becomes U+FFFD, so
 * such text does not come back as it went in.
 */
#include "CVlxString.h"

#include <utf8.h>

#include <iterator>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

std::u16string DecodeLenient(std::string_view narrow) {
  std::string valid;
  // Must come first, since utf8to16 throws on invalid UTF-8.
  utf8::replace_invalid(narrow.begin(), narrow.end(), std::back_inserter(valid), kReplacement);
  std::u16string wide;
  utf8::utf8to16(valid.begin(), valid.end(), std::back_inserter(wide));
  return wide;
}

std::string EncodeLenient(const std::u16string& wide) {
  std::string narrow;
  auto out = std::back_inserter(narrow);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t cp = wide[i];
    // A pair becomes one code point, and ++i consumes its second half: D83D DE00 gives U+1F600. A
    // surrogate without its partner falls to the branch below.
    if (utf8::internal::is_lead_surrogate(cp) && i + 1 < wide.size() &&
        utf8::internal::is_trail_surrogate(wide[i + 1])) {
      cp = (cp << 10) + wide[++i] + utf8::internal::SURROGATE_OFFSET;
    } else if (utf8::internal::is_surrogate(cp)) {
      cp = kReplacement;
    }
    out = utf8::unchecked::append(cp, out);
  }
  return narrow;
}

}  // namespace

// A null pointer reads as empty text, since a string_view must not be built from null.
CVlxString::CVlxString(const char* narrow) : text_(DecodeLenient(narrow ? narrow : "")) {}
CVlxString::CVlxString(std::string_view narrow) : text_(DecodeLenient(narrow)) {}

Vorlix::String CVlxString::ToString() const { return Vorlix::String(EncodeLenient(text_)); }
