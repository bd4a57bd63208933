/*
 * Makes foreign text fit for one line of a message by bounding its length and replacing control
 * characters with '?', marking a cut with three dots.
 */
#include "MessageText.h"

#include <cctype>
#include <cstddef>

#include "HostFiles.h"

namespace vlx::import {

namespace {
constexpr std::size_t kMaxQuoted = 48;   // bytes of a name shown
constexpr std::size_t kMaxShown = 200;  // bytes of a message of Open CASCADE shown
}  // namespace

std::string Quoted(const std::string& text) {
  std::string shown = vlx::host::files::CutUtf8(text, kMaxQuoted);
  const bool cut = shown.size() < text.size();
  for (char& c : shown)
    if (std::iscntrl(static_cast<unsigned char>(c))) c = '?';
  return '"' + shown + (cut ? "...\"" : "\"");
}

std::string Printable(const char* text) {
  std::string shown;
  for (const char* at = text ? text : ""; *at != '\0'; ++at) {
    // Tested before the next byte is added, so a text of exactly 200 bytes comes back whole and
    // one of 201 gets the dots.
    if (shown.size() == kMaxShown) return shown + "...";
    const auto c = static_cast<unsigned char>(*at);
    shown += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
  }
  return shown;
}

}  // namespace vlx::import
