/*
 * Replaces the doubles in a parsed JSON tree with correctly rounded readings of the same text. The
 * text is parsed a second time by a handler that builds no tree and only collects doubles, and
 * these are then put into the tree by position. The pairing rests on both walks meeting the
 * doubles in the same order, so their numbers are compared before anything is written.
 */
#include "PreciseNumbers.h"

#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <string>
#include <system_error>
#include <vector>

namespace vlx::host::file {
namespace {

namespace json = boost::json;

// Collects the doubles of a text in the order they stand, each read from its own text.
struct DoubleCollector {
  // The parser requires these limits of its handler; the largest size_t means no limit of its own.
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);

  std::vector<double> doubles;
  std::string part;

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_array_begin(json::error_code&) { return true; }
  bool on_array_end(std::size_t, json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) { return true; }
  bool on_object_end(std::size_t, json::error_code&) { return true; }
  bool on_string_part(json::string_view, std::size_t, json::error_code&) { return true; }
  bool on_string(json::string_view, std::size_t, json::error_code&) { return true; }
  bool on_key_part(json::string_view, std::size_t, json::error_code&) { return true; }
  bool on_key(json::string_view, std::size_t, json::error_code&) { return true; }
  bool on_number_part(json::string_view s, json::error_code&) {
    part.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t, json::string_view, json::error_code&) {
    // Integers are not collected, but their pieces have to go: a leftover "12" before 3.5 would be
    // read as 123.5.
    part.clear();
    return true;
  }
  bool on_uint64(std::uint64_t, json::string_view, json::error_code&) {
    part.clear();
    return true;
  }
  bool on_double(double parsed, json::string_view s, json::error_code&) {
    part.append(s.data(), s.size());
    double exact = parsed;
    const char* begin = part.data();
    const char* end = part.data() + part.size();
    // from_chars takes no leading '+' (JSON has none) and gives the nearest double.
    const std::from_chars_result result = std::from_chars(begin, end, exact);
    // The pointer check also rejects a reading that stopped before the end of the number.
    if (result.ec != std::errc() || result.ptr != end) exact = parsed;  // out of range: as parsed
    doubles.push_back(exact);
    part.clear();
    return true;
  }
  bool on_bool(bool, json::error_code&) { return true; }
  bool on_null(json::error_code&) { return true; }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }
};

// Integers count as nothing here, just as on_int64 and on_uint64 collect nothing; the two have to
// agree.
std::size_t CountDoubles(const json::value& value) {
  switch (value.kind()) {
    case json::kind::double_: return 1;
    case json::kind::array: {
      std::size_t n = 0;
      for (const json::value& element : value.get_array()) n += CountDoubles(element);
      return n;
    }
    case json::kind::object: {
      std::size_t n = 0;
      for (const json::key_value_pair& member : value.get_object()) n += CountDoubles(member.value());
      return n;
    }
    default: return 0;
  }
}

// Objects and arrays keep the text's order, so the doubles come in the text's order.
void Assign(json::value& value, const std::vector<double>& doubles, std::size_t& next) {
  switch (value.kind()) {
    // next is shared through the whole recursion and stays in range because the caller has matched
    // the counts.
    case json::kind::double_: value = doubles[next++]; break;
    case json::kind::array:
      for (json::value& element : value.get_array()) Assign(element, doubles, next);
      break;
    case json::kind::object:
      for (json::key_value_pair& member : value.get_object()) Assign(member.value(), doubles, next);
      break;
    default: break;
  }
}

}  // namespace

// On false the value is unchanged, since Assign runs only after the checks. maxDepth has to allow
// the nesting of the text, or the second parse fails.
bool MakeDoublesPrecise(json::value& value, std::string_view text, std::size_t maxDepth) {
  const std::size_t count = CountDoubles(value);
  if (count == 0) return true;  // most documents: nothing to read again
  json::parse_options options;
  options.max_depth = maxDepth;
  json::basic_parser<DoubleCollector> parser(options);
  json::error_code error;
  // false says that no more text follows, so a number at the very end is completed.
  parser.write_some(false, text.data(), text.size(), error);
  // In {"a":1.5,"a":2.5} the tree keeps one double while two are collected, so the result is
  // false.
  if (error || parser.handler().doubles.size() != count) return false;
  std::size_t next = 0;
  Assign(value, parser.handler().doubles, next);
  return true;
}

}  // namespace vlx::host::file
