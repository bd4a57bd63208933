// The maker's string: UTF-16 text with value semantics.
#pragma once

#include <cstring>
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
  void Assign(std::u16string_view wide) { text_.assign(wide.data(), wide.size()); }
  // Empties the string; its storage is kept for the next Assign.
  void Clear() noexcept { text_.clear(); }

  int GetLength() const noexcept { return static_cast<int>(text_.size()); }
  const std::u16string& Wide() const noexcept { return text_; }
  // The narrow (UTF-8) text; an unpaired surrogate becomes U+FFFD.
  Vorlix::String ToString() const;

  // Equal texts are equal code units, compared as bytes (a name compared with many
  // others of its length is told apart in one call).
  friend bool operator==(const CVlxString& a, const CVlxString& b) noexcept {
    return a.text_.size() == b.text_.size() &&
           std::memcmp(a.text_.data(), b.text_.data(), a.text_.size() * sizeof(char16_t)) == 0;
  }
  friend bool operator==(const CVlxString& a, const char16_t* wide) { return a.text_ == (wide ? wide : u""); }
  friend bool operator==(const CVlxString& a, const char* narrow) { return a == CVlxString(narrow); }

 private:
  std::u16string text_;
};
