// The maker's string: UTF-16 text with value semantics.
#pragma once

#include <string>
#include <string_view>

#include "VorlixString.h"

class CVlxString {
 public:
  CVlxString() = default;
  CVlxString(const char16_t* wide) : text_(wide ? wide : u"") {}  // NOLINT(google-explicit-constructor)
  explicit CVlxString(std::u16string wide) : text_(std::move(wide)) {}
  // Narrow text is read as UTF-8; bytes that are no UTF-8 become U+FFFD.
  CVlxString(const char* narrow);  // NOLINT(google-explicit-constructor)
  explicit CVlxString(std::string_view narrow);

  CVlxString& operator=(const char16_t* wide) {
    text_ = wide ? wide : u"";
    return *this;
  }

  // Replaces the text with wide, in the storage the string holds when it is large enough.
  void Assign(std::u16string_view wide) { text_.assign(wide); }
  // Empties the string; its storage is kept for the next Assign.
  void Clear() noexcept { text_.clear(); }

  int GetLength() const noexcept { return static_cast<int>(text_.size()); }
  const std::u16string& Wide() const noexcept { return text_; }
  // The narrow (UTF-8) text; an unpaired surrogate becomes U+FFFD.
  Vorlix::String ToString() const;

  friend bool operator==(const CVlxString& a, const CVlxString& b) { return a.text_ == b.text_; }
  friend bool operator==(const CVlxString& a, const char16_t* wide) { return a.text_ == (wide ? wide : u""); }
  friend bool operator==(const CVlxString& a, const char* narrow) { return a == CVlxString(narrow); }

 private:
  std::u16string text_;
};
