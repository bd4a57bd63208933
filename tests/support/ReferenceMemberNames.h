// A plain reference of the document parser's check that no object names a member twice:
// Boost.JSON's tokenizer, with the names of each open object kept in a set of their own.
// The check's test and the document reader's fuzz target hold the parser against it.
#pragma once

#include <boost/json/basic_parser_impl.hpp>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vlx::test {

// What the reference's parse of a text gave: its error, the byte it stopped at, and
// whether the error is a member named twice.
struct ReferenceNames {
  boost::json::error_code error;
  std::size_t stop = 0;
  bool namedTwice = false;
};

namespace reference_detail {

namespace json = boost::json;

struct Handler {
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  std::vector<std::unordered_set<std::string>> names;
  std::string key;
  bool namedTwice = false;

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) {
    names.emplace_back();
    return true;
  }
  bool on_object_end(std::size_t, json::error_code&) {
    names.pop_back();
    return true;
  }
  bool on_array_begin(json::error_code&) { return true; }
  bool on_array_end(std::size_t, json::error_code&) { return true; }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    key.append(s.data(), s.size());
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code& ec) {
    key.append(s.data(), s.size());
    if (!names.back().insert(key).second) {
      namedTwice = true;
      ec = json::error::syntax;
      return false;
    }
    key.clear();
    return true;
  }
  bool on_string_part(json::string_view, std::size_t, json::error_code&) { return true; }
  bool on_string(json::string_view, std::size_t, json::error_code&) { return true; }
  bool on_number_part(json::string_view, json::error_code&) { return true; }
  bool on_int64(std::int64_t, json::string_view, json::error_code&) { return true; }
  bool on_uint64(std::uint64_t, json::string_view, json::error_code&) { return true; }
  bool on_double(double, json::string_view, json::error_code&) { return true; }
  bool on_bool(bool, json::error_code&) { return true; }
  bool on_null(json::error_code&) { return true; }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }
};

}  // namespace reference_detail

// The whole text through the reference, with the parser's options; text after the value is
// extra data, as for the parser.
inline ReferenceNames ReferenceNameCheck(std::string_view text, const boost::json::parse_options& options) {
  boost::json::basic_parser<reference_detail::Handler> parser(options);
  ReferenceNames outcome;
  outcome.stop = parser.write_some(false, text.data(), text.size(), outcome.error);
  if (!outcome.error && outcome.stop < text.size()) outcome.error = boost::json::error::extra_data;
  outcome.namedTwice = parser.handler().namedTwice;
  return outcome;
}

}  // namespace vlx::test
