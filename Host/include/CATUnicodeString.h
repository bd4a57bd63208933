// The host's string: UTF-8 text. It may also hold bytes that are no valid UTF-8 (text
// read from outside), which conversions to other encodings reject.
#pragma once

#include <string>
#include <string_view>

class CATUnicodeString {
 public:
  CATUnicodeString() = default;
  CATUnicodeString(const char* text) : text_(text ? text : "") {}  // NOLINT(google-explicit-constructor)
  explicit CATUnicodeString(std::string text) : text_(std::move(text)) {}
  explicit CATUnicodeString(std::string_view text) : text_(text) {}

  // The narrow (UTF-8) text, valid while the string lives and is unchanged.
  const char* ConvertToChar() const noexcept { return text_.c_str(); }
  const std::string& Bytes() const noexcept { return text_; }
  int GetLengthInByte() const noexcept { return static_cast<int>(text_.size()); }
  bool IsNull() const noexcept { return text_.empty(); }
  void BuildFromChar(const char* text) { text_ = text ? text : ""; }

  friend bool operator==(const CATUnicodeString&, const CATUnicodeString&) = default;

 private:
  std::string text_;
};
