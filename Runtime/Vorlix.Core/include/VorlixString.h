// The core library's narrow string.
#pragma once

#include <string>
#include <string_view>

namespace Vorlix {

class String {
 public:
  String() = default;
  String(const char* text) : text_(text ? text : "") {}  // NOLINT(google-explicit-constructor)
  explicit String(std::string text) : text_(std::move(text)) {}

  // The text, valid while the string lives and is unchanged.
  const char* Ptr() const noexcept { return text_.c_str(); }
  const std::string& Str() const noexcept { return text_; }
  std::size_t Length() const noexcept { return text_.size(); }

  // Replaces the text with a copy of text, in the string's own storage where it fits.
  void Assign(std::string_view text) { text_.assign(text.data(), text.size()); }

  // The decimal text of an integer.
  static String From(int value) { return String(std::to_string(value)); }

  friend bool operator==(const String&, const String&) = default;

 private:
  std::string text_;
};

}  // namespace Vorlix
