// A JSON parser whose doubles are the exact reading of their text.
//
// Boost.JSON's own parser (of the version we build with) reads some decimal numbers
// one unit in the last place off, so a double written in its shortest form would not
// always read back bit for bit. This parser builds the same boost::json::value, but
// reads the text of every number that is no integer with std::from_chars, which rounds
// correctly. Same interface as boost::json::parser for what the readers use. An object
// that names a member twice is refused (the parse would keep one of the two silently),
// without an allocation per object.
// ParseFailure says why a parse failed in words: which bytes are no UTF-8 and why, or
// which escape is half of a surrogate pair.
//
// ReadsAlike says whether a text that simdjson's DOM parse accepted is read by this parser
// to the very same values, so that the fast parse may stand in for it: simdjson does not
// refuse a member named twice nor count nesting as this parser does, and reads a zero where
// this parser refuses an exponent beyond its range. Other numbers need no check: simdjson
// reads each to the same kind and double as this parser, and what simdjson refuses and
// this parser reads (1e999, integers beyond 64 bits) never reaches it.
//
// Threading: one parser per thread.
#pragma once

// VLX_HOST_FAST_PARSE: 1 where the host reads texts with simdjson as well (its default),
// 0 where it reads every text with this parser alone (Windows: simdjson has no
// header-only form there to build with).
#ifndef VLX_HOST_FAST_PARSE
#define VLX_HOST_FAST_PARSE 1
#endif

#if VLX_HOST_FAST_PARSE
#include <simdjson.h>
#endif
#include <utf8.h>

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace vlx::host::file {

class ExactParser {
 public:
  explicit ExactParser(const boost::json::parse_options& options) : parser_(options) {}
  void reset(boost::json::storage_ptr sp) noexcept {
    parser_.reset();
    Handler& handler = parser_.handler();
    handler.st.reset(std::move(sp));
    handler.number.clear();
    handler.text.clear();
    handler.keyOffset = 0;
    handler.names.clear();
    handler.open.clear();
    handler.memberNamedTwice = false;
  }
  // Parses the whole text; extra text after the value is an error.
  std::size_t write(const char* data, std::size_t size, boost::json::error_code& ec) {
    const std::size_t used = parser_.write_some(false, data, size, ec);
    if (!ec && used < size) ec = boost::json::error::extra_data;
    return used;
  }
  // The value parsed; only after a write without error.
  boost::json::value release() { return parser_.handler().st.release(); }
  // After a write that failed: whether an object named one member twice.
  bool MemberNamedTwice() const noexcept { return parser_.handler().memberNamedTwice; }

 private:
  struct Handler {
    static constexpr std::size_t max_object_size = boost::json::object::max_size();
    static constexpr std::size_t max_array_size = boost::json::array::max_size();
    static constexpr std::size_t max_key_size = boost::json::string::max_size();
    static constexpr std::size_t max_string_size = boost::json::string::max_size();

    // The member names of the open objects, back to back in names (the last one perhaps
    // still in parts), each object's from its Open's first on. A name is compared in place
    // with the names before it in its object; an object of more than kCompared members
    // also keeps a set of them, so that no object costs more than linear work.
    struct Name {
      std::size_t offset;
      std::size_t size;
    };
    struct Open {
      std::size_t first;       // its first name in names
      std::size_t textOffset;  // where its names start in text
      std::unique_ptr<std::unordered_set<std::string>> many;
    };
    static constexpr std::size_t kCompared = 16;

    boost::json::value_stack st;
    std::string number;         // the parts of a number split across writes
    std::string text;           // the names of the open objects, and the parts of the name being read
    std::size_t keyOffset = 0;  // where the name being read starts in text
    std::vector<Name> names;
    std::vector<Open> open;
    bool memberNamedTwice = false;

    // Whether the open object already has a member named text[keyOffset, end).
    bool NamedBefore() {
      Open& object = open.back();
      const std::string_view key(text.data() + keyOffset, text.size() - keyOffset);
      const std::size_t count = names.size() - object.first;
      if (object.many) return !object.many->emplace(key).second;
      for (std::size_t i = object.first; i < names.size(); ++i)
        if (names[i].size == key.size() && std::string_view(text.data() + names[i].offset, names[i].size) == key)
          return true;
      if (count + 1 > kCompared) {
        object.many = std::make_unique<std::unordered_set<std::string>>();
        object.many->reserve(2 * kCompared);
        for (std::size_t i = object.first; i < names.size(); ++i)
          object.many->emplace(text, names[i].offset, names[i].size);
        object.many->emplace(key);
      }
      return false;
    }

    bool on_document_begin(boost::json::error_code&) { return true; }
    bool on_document_end(boost::json::error_code&) { return true; }
    bool on_object_begin(boost::json::error_code&) {
      open.push_back({names.size(), text.size(), nullptr});
      keyOffset = text.size();
      return true;
    }
    bool on_object_end(std::size_t n, boost::json::error_code&) {
      text.resize(open.back().textOffset);
      names.resize(open.back().first);
      open.pop_back();
      keyOffset = text.size();
      st.push_object(n);
      return true;
    }
    bool on_array_begin(boost::json::error_code&) { return true; }
    bool on_array_end(std::size_t n, boost::json::error_code&) {
      st.push_array(n);
      return true;
    }
    bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
      text.append(s.data(), s.size());
      st.push_chars(s);
      return true;
    }
    bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code& ec) {
      text.append(s.data(), s.size());
      if (NamedBefore()) {
        memberNamedTwice = true;
        ec = boost::json::error::syntax;
        return false;
      }
      names.push_back({keyOffset, text.size() - keyOffset});
      keyOffset = text.size();
      st.push_key(s);
      return true;
    }
    bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
      st.push_chars(s);
      return true;
    }
    bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code&) {
      st.push_string(s);
      return true;
    }
    bool on_number_part(boost::json::string_view s, boost::json::error_code&) {
      number.append(s.data(), s.size());
      return true;
    }
    bool on_int64(std::int64_t i, boost::json::string_view, boost::json::error_code&) {
      number.clear();
      st.push_int64(i);
      return true;
    }
    bool on_uint64(std::uint64_t u, boost::json::string_view, boost::json::error_code&) {
      number.clear();
      st.push_uint64(u);
      return true;
    }
    bool on_double(double d, boost::json::string_view s, boost::json::error_code&) {
      number.append(s.data(), s.size());
      double exact = 0;
      const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), exact);
      // Out of range (1e999): the parser's own reading (an infinity or zero) stands.
      if (error == std::errc() && end == number.data() + number.size()) d = exact;
      number.clear();
      st.push_double(d);
      return true;
    }
    bool on_bool(bool b, boost::json::error_code&) {
      st.push_bool(b);
      return true;
    }
    bool on_null(boost::json::error_code&) {
      st.push_null();
      return true;
    }
    bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }
  };

  boost::json::basic_parser<Handler> parser_;
};

namespace detail {

// The value of the four hex digits at text[at], or -1.
inline long HexQuad(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  long value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The UTF-16 unit of the escape \uXXXX that starts at text[at] (a backslash that is not
// itself escaped), or -1 when none starts there.
inline long EscapeAt(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  std::size_t backslashes = 0;
  while (backslashes < at && text[at - 1 - backslashes] == '\\') ++backslashes;
  return backslashes % 2 == 0 ? HexQuad(text, at + 2) : -1;
}

inline bool Leading(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool Trailing(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The first escape of half a surrogate pair that starts in the few bytes before stop (a
// pair's two escapes take 12 bytes); npos when there is none.
inline std::size_t LoneSurrogateEscape(std::string_view text, std::size_t stop) {
  const std::size_t from = stop > 12 ? stop - 12 : 0;
  for (std::size_t at = from; at <= stop && at < text.size(); ++at) {
    const long unit = EscapeAt(text, at);
    if (Leading(unit) && !Trailing(EscapeAt(text, at + 6))) return at;
    if (Trailing(unit) && !(at >= 6 && Leading(EscapeAt(text, at - 6)))) return at;
  }
  return std::string_view::npos;
}

inline std::string HexBytes(std::string_view bytes) {
  std::string text;
  char hex[8];
  for (const char c : bytes) {
    std::snprintf(hex, sizeof hex, text.empty() ? "0x%02X" : " 0x%02X", static_cast<unsigned char>(c));
    text += hex;
  }
  return text;
}

}  // namespace detail

#if VLX_HOST_FAST_PARSE
// simdjson's inline access to its tape, once inlined here, looks to GCC as if it might
// follow a null pointer; the tape of a parsed document is never null.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"

namespace detail {

// What the check of ReadsAlike keeps while it walks the values: the member names of the open
// objects (each object's from its first on), and whether a double reads as zero.
struct AlikeWalk {
  std::size_t maxDepth;
  std::vector<std::string_view> keys;
  bool zero = false;
};

inline bool ReadsAlike(simdjson::dom::element value, std::size_t depth, AlikeWalk& walk);

// The check of one value inside an object or array at depth.
inline bool ReadsAlikeInside(simdjson::dom::element value, std::size_t depth, AlikeWalk& walk) {
  switch (value.type()) {
    case simdjson::dom::element_type::OBJECT:
    case simdjson::dom::element_type::ARRAY:
      return ReadsAlike(value, depth, walk);
    case simdjson::dom::element_type::DOUBLE:
      if (value.get_double().value_unsafe() == 0) walk.zero = true;
      return true;
    default:
      return true;
  }
}

// The check of an object or array value at depth (the number of objects and arrays around it).
inline bool ReadsAlike(simdjson::dom::element value, std::size_t depth, AlikeWalk& walk) {
  constexpr std::size_t kCompared = 16;          // an object of more members keeps a set of its names
  if (depth + 1 >= walk.maxDepth) return false;  // near the limit: the exact parser says where
  if (value.type() == simdjson::dom::element_type::ARRAY) {
    const simdjson::dom::array array = value.get_array().value_unsafe();
    for (const simdjson::dom::element element : array)
      if (!ReadsAlikeInside(element, depth + 1, walk)) return false;
    return true;
  }
  std::vector<std::string_view>& keys = walk.keys;
  const std::size_t first = keys.size();
  std::unique_ptr<std::unordered_set<std::string_view>> many;
  const simdjson::dom::object object = value.get_object().value_unsafe();
  for (const simdjson::dom::key_value_pair member : object) {
    const auto names = keys.begin() + static_cast<std::ptrdiff_t>(first);
    if (many ? !many->insert(member.key).second : std::find(names, keys.end(), member.key) != keys.end()) return false;
    if (!many && keys.size() - first + 1 > kCompared) {
      many = std::make_unique<std::unordered_set<std::string_view>>(names, keys.end());
      many->insert(member.key);
    }
    keys.push_back(member.key);
    if (!ReadsAlikeInside(member.value, depth + 1, walk)) return false;  // (its names are gone after)
  }
  keys.resize(first);
  return true;
}

// Whether text holds a number whose exponent has more than 8 digits (leading zeros aside),
// which the exact parser may refuse as an overflow where simdjson reads a zero ("0e2147483648",
// "1e-99999999999"). Bytes in strings may look so too: such a text is only read the slow way.
inline bool LongExponent(std::string_view text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (const char e : {'e', 'E'})  // each found by memchr
    for (std::size_t at = text.find(e); at != std::string_view::npos; at = text.find(e, at + 1)) {
      if (at == 0 || !(digit(text[at - 1]) || text[at - 1] == '.')) continue;
      std::size_t i = at + 1;
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
      while (i < text.size() && text[i] == '0') ++i;
      std::size_t digits = 0;
      while (i < text.size() && digit(text[i])) ++i, ++digits;
      if (digits > 8) return true;
    }
  return false;
}

}  // namespace detail

// Whether the exact parser, with maxDepth as its parse_options' max_depth, reads text, which
// simdjson parsed to value, to the same values, or refuses it (then it says why).
inline bool ReadsAlike(simdjson::dom::element value, std::string_view text, std::size_t maxDepth) {
  detail::AlikeWalk walk{maxDepth, {}, false};
  if (!detail::ReadsAlikeInside(value, 0, walk)) return false;
  return !walk.zero || !detail::LongExponent(text);
}

#pragma GCC diagnostic pop
#endif  // VLX_HOST_FAST_PARSE

// Why a parse of text that stopped at byte stop with error failed, in words: "invalid
// UTF-8 at byte N: ...", "a lone surrogate in an escape at byte N", or the parser's own
// message with the byte.
inline std::string ParseFailure(std::string_view text, std::size_t stop, const boost::json::error_code& error) {
  // The parser checks UTF-8 as it reads, so a bad sequence before it stopped is the cause.
  const std::string_view read = text.substr(0, std::min(text.size(), stop + 4));
  const auto bad = utf8::find_invalid(read.begin(), read.end());
  if (bad != read.end() && static_cast<std::size_t>(bad - read.begin()) <= stop) {
    const auto at = static_cast<std::size_t>(bad - read.begin());
    auto it = text.begin() + static_cast<std::ptrdiff_t>(at);
    const auto reason = utf8::internal::validate_next(it, text.end());
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = std::min<std::size_t>(text.size() - at, lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2);
    std::string what;
    switch (reason) {
      case utf8::internal::NOT_ENOUGH_ROOM:
        what = "a sequence cut short by the end of the text";
        break;
      case utf8::internal::INCOMPLETE_SEQUENCE:
        what = "an incomplete sequence";
        break;
      case utf8::internal::OVERLONG_SEQUENCE:
        what = "an overlong form";
        break;
      case utf8::internal::INVALID_CODE_POINT:
        what = lead == 0xED ? "a surrogate, which UTF-8 does not encode" : "a code point beyond U+10FFFF";
        break;
      default:
        what =
            lead >= 0x80 && lead <= 0xBF ? "a continuation byte without a lead byte" : "a byte that UTF-8 never uses";
    }
    const bool whole = reason == utf8::internal::OVERLONG_SEQUENCE || reason == utf8::internal::INVALID_CODE_POINT;
    return "invalid UTF-8 at byte " + std::to_string(at) + ": " + what + " (" +
           detail::HexBytes(text.substr(at, whole ? length : 1)) + ")";
  }
  const std::size_t lone = detail::LoneSurrogateEscape(text, stop);
  if (lone != std::string_view::npos)
    return "a lone surrogate in an escape at byte " + std::to_string(lone) + " (" + std::string(text.substr(lone, 6)) +
           " is half of a UTF-16 pair)";
  if (stop == 0 && text.substr(0, 3) == "\xEF\xBB\xBF") return "a byte-order mark at byte 0, which JSON does not allow";
  return error.message() + " at byte " + std::to_string(stop);
}

}  // namespace vlx::host::file
