// The host's string: UTF-8 text. It may also hold bytes that are no valid UTF-8 (text
// read from outside), which conversions to other encodings reject.
//
// The text is immutable and shared: a copy shares the text of its source (no bytes are
// copied), and the UTF-16 form, made by the first conversion that asks for it, is kept
// with the text for every copy, so that a name is converted once however often it is read.
//
// Threading: host thread only. The sharing is counted without atomics: a string and all
// its copies are used from one thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class CATUnicodeString {
 public:
  CATUnicodeString() noexcept = default;
  CATUnicodeString(const char* text)  // NOLINT(google-explicit-constructor)
      : rep_(text && *text ? Rep::Make(std::string(text)) : nullptr) {}
  explicit CATUnicodeString(std::string text) : rep_(text.empty() ? nullptr : Rep::Make(std::move(text))) {}
  explicit CATUnicodeString(std::string_view text) : rep_(text.empty() ? nullptr : Rep::Make(std::string(text))) {}
  CATUnicodeString(const CATUnicodeString& other) noexcept : rep_(other.rep_) {
    if (rep_) ++rep_->refs;
  }
  CATUnicodeString(CATUnicodeString&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
  CATUnicodeString& operator=(const CATUnicodeString& other) noexcept {
    if (other.rep_) ++other.rep_->refs;
    Drop(rep_);
    rep_ = other.rep_;
    return *this;
  }
  CATUnicodeString& operator=(CATUnicodeString&& other) noexcept {
    if (this != &other) {
      Drop(rep_);
      rep_ = other.rep_;
      other.rep_ = nullptr;
    }
    return *this;
  }
  ~CATUnicodeString() { Drop(rep_); }

  // The narrow (UTF-8) text, valid while the string lives and is unchanged.
  const char* ConvertToChar() const noexcept { return Bytes().c_str(); }
  const std::string& Bytes() const noexcept { return rep_ ? rep_->text : Empty(); }
  int GetLengthInByte() const noexcept { return static_cast<int>(Bytes().size()); }
  bool IsNull() const noexcept { return !rep_; }
  void BuildFromChar(const char* text) { *this = CATUnicodeString(text); }

  // The text as UTF-16, converted on the first call and kept for this string and every
  // copy of it: true with wide set; false when the text is no valid UTF-8, with invalidAt
  // set to the offset of its first byte that is none. wide lives as long as the string (or
  // a copy of it) does.
  bool Utf16(std::u16string_view& wide, std::size_t& invalidAt) const {
    if (rep_ && rep_->form == Rep::Form::Wide) [[likely]] {
      wide = std::u16string_view(rep_->wide, rep_->wideSize);
      return true;
    }
    return Convert(wide, invalidAt);
  }

  friend bool operator==(const CATUnicodeString& a, const CATUnicodeString& b) noexcept {
    return a.rep_ == b.rep_ || a.Bytes() == b.Bytes();
  }

 private:
  // The shared text, its UTF-16 form once made, and the number of strings that hold it.
  struct Rep {
    static Rep* Make(std::string text);
    // What a conversion reads first, so that it shares a cache line with the count.
    unsigned refs = 1;
    enum class Form : unsigned char { Unknown, Wide, Invalid } form = Form::Unknown;
    std::size_t wideSize = 0;  // the code units' number; when the text is no UTF-8, its first bad byte
    char16_t* wide = nullptr;  // the UTF-16 code units, made on the first conversion
    std::string text;
  };

  static const std::string& Empty() noexcept;
  // Utf16 when the text is empty or not converted yet.
  bool Convert(std::u16string_view& wide, std::size_t& invalidAt) const;
  static void Drop(Rep* rep) noexcept {
    if (rep && --rep->refs == 0) Free(rep);
  }
  static void Free(Rep* rep) noexcept;

  Rep* rep_ = nullptr;  // null: the empty text
};
