#include "CATUnicodeString.h"

#include <utf8.h>

#include <iterator>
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
  delete rep->wide;
  delete rep;
}

const std::u16string* CATUnicodeString::Convert(std::size_t& invalidAt) const {
  static const std::u16string empty;
  if (!rep_) return &empty;
  Rep& rep = *rep_;
  if (rep.form == Rep::Form::Unknown) {
    const std::string& narrow = rep.text;
    const auto bad = utf8::find_invalid(narrow.begin(), narrow.end());
    if (bad != narrow.end()) {
      rep.invalidAt = static_cast<std::size_t>(bad - narrow.begin());
      rep.form = Rep::Form::Invalid;
    } else {
      auto wide = std::make_unique<std::u16string>();
      wide->reserve(narrow.size());
      utf8::utf8to16(narrow.begin(), narrow.end(), std::back_inserter(*wide));
      rep.wide = wide.release();
      rep.form = Rep::Form::Wide;
    }
  }
  if (rep.form == Rep::Form::Invalid) {
    invalidAt = rep.invalidAt;
    return nullptr;
  }
  return rep.wide;
}
