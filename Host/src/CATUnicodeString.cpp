/*
 * Holds UTF-8 text in a Rep and converts it to UTF-16 on first demand. Convert records the outcome
 * in the Rep's form, so later calls reuse the buffer or the failure. A string without a Rep
 * converts to an empty view.
 */
#include "CATUnicodeString.h"

#include <utf8.h>

#include <memory>

CATUnicodeString::Rep* CATUnicodeString::Rep::Make(std::string text) {
  Rep* rep = new Rep;
  rep->text = std::move(text);
  return rep;
}

const std::string& CATUnicodeString::Empty() noexcept {
  static const std::string empty;
  return empty;
}

void CATUnicodeString::Free(Rep* rep) noexcept {
  delete[] rep->wide;
  delete rep;
}

bool CATUnicodeString::Convert(std::u16string_view& wide, std::size_t& invalidAt) const {
  if (!rep_) {
    wide = {};
    return true;
  }
  Rep& rep = *rep_;
  if (rep.form == Rep::Form::Unknown) {
    const std::string& narrow = rep.text;
    const auto bad = utf8::find_invalid(narrow.begin(), narrow.end());
    if (bad != narrow.end()) {
      // Here wideSize holds the byte offset of the first bad sequence, not a length: "ab" followed
      // by a stray 0xFF gives 2.
      rep.wideSize = static_cast<std::size_t>(bad - narrow.begin());
      rep.form = Rep::Form::Invalid;
    } else {
      // No more code units than bytes.
      auto units = std::make_unique<char16_t[]>(narrow.size());
      char16_t* end = utf8::utf8to16(narrow.begin(), narrow.end(), units.get());
      rep.wideSize = static_cast<std::size_t>(end - units.get());
      rep.wide = units.release();
      rep.form = Rep::Form::Wide;
    }
  }
  if (rep.form == Rep::Form::Invalid) {
    invalidAt = rep.wideSize;
    return false;
  }
  wide = std::u16string_view(rep.wide, rep.wideSize);
  return true;
}
