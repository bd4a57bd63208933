// A JSON parser whose doubles are the exact reading of their text.
//
// Boost.JSON's own parser (of the version we build with) reads some decimal numbers
// one unit in the last place off, so a double written in its shortest form would not
// always read back bit for bit. This parser builds the same boost::json::value, but
// reads the text of every number that is no integer with std::from_chars, which rounds
// correctly. Same interface as boost::json::parser for what the readers use. An object
// that names a member twice is refused (the parse would keep one of the two silently).
//
// Threading: one parser per thread.
#pragma once

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>
#include <charconv>
#include <string>
#include <unordered_set>
#include <vector>
#include <system_error>

namespace vlx::host::file {

class ExactParser {
 public:
  explicit ExactParser(const boost::json::parse_options& options) : parser_(options) {}
  void reset(boost::json::storage_ptr sp) noexcept {
    parser_.reset();
    parser_.handler().st.reset(std::move(sp));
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

    boost::json::value_stack st;
    std::string number;  // the parts of a number split across writes
    std::string key;     // the parts of a key split across writes
    std::vector<std::unordered_set<std::string>> keys;  // the member names of each open object
    bool memberNamedTwice = false;

    bool on_document_begin(boost::json::error_code&) { return true; }
    bool on_document_end(boost::json::error_code&) { return true; }
    bool on_object_begin(boost::json::error_code&) {
      keys.emplace_back();
      return true;
    }
    bool on_object_end(std::size_t n, boost::json::error_code&) {
      keys.pop_back();
      st.push_object(n);
      return true;
    }
    bool on_array_begin(boost::json::error_code&) { return true; }
    bool on_array_end(std::size_t n, boost::json::error_code&) {
      st.push_array(n);
      return true;
    }
    bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
      key.append(s.data(), s.size());
      st.push_chars(s);
      return true;
    }
    bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code& ec) {
      key.append(s.data(), s.size());
      if (!keys.back().insert(std::move(key)).second) {
        memberNamedTwice = true;
        ec = boost::json::error::syntax;
        return false;
      }
      key.clear();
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

}  // namespace vlx::host::file
