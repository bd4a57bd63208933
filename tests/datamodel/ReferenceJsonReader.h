// The JSON reader as it was built on Boost.JSON's own values (json::parser into a
// json::value), kept as the yardstick of the serializer's reader: both must accept the
// same texts, read the same values and refuse with the same texts.
#pragma once

#include <fmt/format.h>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VorlixException.h"
#include "VorlixJsonSerializer.h"

namespace vlx::test {

// Parses the whole text in the constructor, then answers reads by walking the finished tree. The
// position is a stack of frames, with a parallel list of steps that names the path for error
// texts. Enter, BeginReadArray and EnterElement push onto both; Leave and EndArray pop both, so
// calls must nest: an array is opened, its elements are entered and left one by one, then it is
// ended. A refusal is thrown as a SerializerError, and the writing calls of the interface are
// refused as bad calls.
class ReferenceJsonReader final : public Vorlix::IO::ISerializer {
 public:
  explicit ReferenceJsonReader(std::string_view text, const Vorlix::IO::JsonLimits& limits = {});
  ~ReferenceJsonReader() override;

  bool HasKey(const char* key) override;
  void EnterElement(std::uint32_t index) override;
  void Enter(const char* key) override;
  void Leave() override;
  std::uint32_t BeginReadArray(const char* key) override;
  void BeginWriteArray(std::uint32_t, const char*) override { Fail(8, __LINE__, "BeginWriteArray on a reader", ""); }
  void EndArray() override;
  void WriteVersion(std::uint32_t, int, const char*) override { Fail(8, __LINE__, "WriteVersion on a reader", ""); }
  int ReadVersion(std::uint32_t typeId) override;

 protected:
  void ReadText(Vorlix::String& value, const char* key) override;
  void WriteText(const Vorlix::String&, const char*) override { Fail(8, __LINE__, "Write on a reader", ""); }
  void ReadNumber(std::int64_t& value, const char* key) override;
  void WriteNumber(std::int64_t, const char*) override { Fail(8, __LINE__, "Write on a reader", ""); }

 private:
  struct State;
  std::unique_ptr<State> state_;

  // Makes the error's name from its number: 8 gives "SerializerBadCall", and a number past the
  // table falls back to "SerializerError". The line is a parameter because __LINE__ has to be
  // expanded where the refusal is decided.
  [[noreturn]] static void Fail(unsigned int number, unsigned int line, std::string why, std::string where) {
    static const char* const names[] = {"SerializerError",     "SerializerBadInput",        "SerializerUnknownVersion",
                                        "SerializerTooLong",   "SerializerTooDeep",         "SerializerMissingKey",
                                        "SerializerWrongType", "SerializerTooManyElements", "SerializerBadCall",
                                        "SerializerBadText"};
    throw Vorlix::Exceptions::SerializerError("Serializer", number < 10 ? names[number] : names[0],
                                              Vorlix::Exception::Error, "tests/datamodel/ReferenceJsonReader.h", line,
                                              number, Vorlix::String(std::move(why)), Vorlix::String(std::move(where)),
                                              Vorlix::String());
  }
};

namespace reference_detail {

namespace json = boost::json;

inline constexpr const char* kVersionKey = "@version";

struct Step {
  std::string key;  // empty for an element
  std::uint32_t index = 0;
};

// Joins the steps with slashes, elements by their index: the steps "Records", "UserDataColection"
// and element 2 give "Records/UserDataColection/2". With no steps, at the document's own object,
// it gives "(top)".
inline std::string PathOf(const std::vector<Step>& steps) {
  std::string path;
  for (const Step& step : steps) {
    if (!path.empty()) path += '/';
    if (step.key.empty())
      path += std::to_string(step.index);
    else
      path.append(step.key);
  }
  return path.empty() ? std::string("(top)") : path;
}

// The three number kinds share one wording, so 1.5 read as a whole number is reported as "holds a
// number, not a whole number of 64 bits".
inline const char* KindOf(const json::value& value) {
  switch (value.kind()) {
    case json::kind::null:
      return "null";
    case json::kind::bool_:
      return "a boolean";
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_:
      return "a number";
    case json::kind::string:
      return "a text";
    case json::kind::array:
      return "an array";
    case json::kind::object:
      return "an object";
  }
  return "a value";
}

}  // namespace reference_detail

// The frames point into the document's tree, so the document must not change once the constructor
// has filled it. There is one frame more than there are steps, since the document's own object has
// a frame but no name.
struct ReferenceJsonReader::State {
  using Step = reference_detail::Step;

  // One open level: an object sets the scope, an array sets the array, and a null element sets
  // neither.
  struct Frame {
    const boost::json::object* scope = nullptr;  // null: an element that holds nothing
    const boost::json::array* array = nullptr;   // set for an open array
  };

  // The document lives in `memory`: taking the parser's value then moves it, where a
  // value of other storage would copy it whole.
  explicit State(const Vorlix::IO::JsonLimits& l) : limits(l), document(boost::json::storage_ptr(&memory)) {}

  std::string Where() const { return reference_detail::PathOf(steps); }

  // Gives the innermost frame for calls that work on keys, which an open array does not have. The
  // stack is never empty here: the constructor pushes the first frame, Leave refuses to pop it,
  // and EndArray pops only array frames.
  const Frame& Scope(const char* operation, unsigned int line) const {
    const Frame& top = frames.back();
    if (top.array) Fail(8, line, fmt::format("{} while an array is open", operation), Where());
    return top;
  }

  // Returns null both for a missing key and for any key inside a null element, and the caller
  // decides what that means: reads keep their value, Enter and BeginReadArray fail. A key that
  // holds JSON null is found, so it ends up as a wrong type rather than as missing.
  const boost::json::value* Member(const char* key, const char* operation, unsigned int line) const {
    if (!key) Fail(8, line, fmt::format("{} with a null key", operation), Where());
    const Frame& top = Scope(operation, line);
    return top.scope ? top.scope->if_contains(key) : nullptr;
  }

  [[noreturn]] void WrongType(const char* key, const boost::json::value& found, const char* wanted,
                              unsigned int line) const {
    Fail(6, line, fmt::format("\"{}\" holds {}, not {}", key, reference_detail::KindOf(found), wanted), Where());
  }

  Vorlix::IO::JsonLimits limits;
  // Must stay declared before the document: members are destroyed in reverse order, and the
  // document's storage has to outlive it.
  boost::json::monotonic_resource memory;
  boost::json::value document;
  std::vector<Frame> frames;
  std::vector<Step> steps;
  // Elements of the arrays opened so far, added up over the document and not lowered by EndArray;
  // opening one array twice counts it twice.
  std::uint64_t elements = 0;
};

inline ReferenceJsonReader::ReferenceJsonReader(std::string_view text, const Vorlix::IO::JsonLimits& limits)
    : state_(std::make_unique<State>(limits)) {
  State& s = *state_;
  // Checked before parsing, so an oversized text costs no parsing work or memory.
  if (text.size() > limits.maxTextBytes)
    Fail(3, __LINE__,
         fmt::format("a document of {} bytes, more than the limit of {}", text.size(), limits.maxTextBytes), "");
  boost::json::parse_options options;
  options.max_depth = limits.maxDepth;
  boost::json::parser parser(boost::json::storage_ptr(), options);
  // The parser's working storage is set by its constructor; this call chooses the storage of the
  // value it will build.
  parser.reset(boost::json::storage_ptr(&s.memory));
  boost::json::error_code error;
  const std::size_t used = parser.write(text.data(), text.size(), error);
  // Tested ahead of the general error because too deep a nesting has a number of its own, 4
  // instead of 1.
  if (error == boost::json::error::too_deep)
    Fail(4, __LINE__, fmt::format("nesting deeper than the limit of {}, at byte {}", limits.maxDepth, used), "");
  if (error) Fail(1, __LINE__, fmt::format("no JSON text: {} at byte {}", error.message(), used), "");
  s.document = parser.release();
  if (!s.document.is_object())
    Fail(6, __LINE__, fmt::format("the document is {}, not an object", reference_detail::KindOf(s.document)), "");
  s.frames.push_back(State::Frame{&s.document.get_object()});
}

// Defined here, after State is complete, because the unique_ptr needs the full type to delete it.
inline ReferenceJsonReader::~ReferenceJsonReader() = default;

inline bool ReferenceJsonReader::HasKey(const char* key) {
  // A null key is simply absent here, while the other keyed calls refuse it as a bad call.
  if (!key) return false;
  return state_->Member(key, "HasKey", __LINE__) != nullptr;
}

inline void ReferenceJsonReader::ReadText(Vorlix::String& value, const char* key) {
  const State& s = *state_;
  const boost::json::value* found = s.Member(key, "Read", __LINE__);
  // A missing key leaves the caller's value as it was, so a default set beforehand survives.
  if (!found) return;
  if (!found->is_string()) s.WrongType(key, *found, "a text", __LINE__);
  const boost::json::string& text = found->get_string();
  if (text.size() > s.limits.maxStringBytes)
    Fail(3, __LINE__,
         fmt::format("\"{}\" holds a text of {} bytes, more than the limit of {}", key, text.size(),
                     s.limits.maxStringBytes),
         s.Where());
  value = Vorlix::String(std::string(text.data(), text.size()));
}

inline void ReferenceJsonReader::ReadNumber(std::int64_t& value, const char* key) {
  const State& s = *state_;
  const boost::json::value* found = s.Member(key, "Read", __LINE__);
  if (!found) return;
  // The parser stores a whole number that fits as int64 and only larger ones as uint64, so
  // 9223372036854775807 is read and 9223372036854775808 is refused. 1.0 and 1e3 are doubles and
  // are refused too.
  if (found->is_int64()) {
    value = found->get_int64();
  } else if (found->is_uint64() && found->get_uint64() <= std::uint64_t{std::numeric_limits<std::int64_t>::max()}) {
    value = static_cast<std::int64_t>(found->get_uint64());
  } else {
    s.WrongType(key, *found, "a whole number of 64 bits", __LINE__);
  }
}

inline void ReferenceJsonReader::Enter(const char* key) {
  State& s = *state_;
  const boost::json::value* found = s.Member(key, "Enter", __LINE__);
  // Unlike a read, entering a missing key is an error, so a caller with an optional scope asks
  // HasKey first.
  if (!found) Fail(5, __LINE__, fmt::format("no scope \"{}\"", key), s.Where());
  if (!found->is_object()) s.WrongType(key, *found, "an object", __LINE__);
  s.frames.push_back(State::Frame{&found->get_object()});
  s.steps.push_back(reference_detail::Step{key});
}

inline void ReferenceJsonReader::Leave() {
  State& s = *state_;
  if (s.frames.size() == 1) Fail(8, __LINE__, "Leave with no scope open", s.Where());
  // Called only for its check: an open array has to be closed by EndArray, not by Leave.
  s.Scope("Leave", __LINE__);
  s.frames.pop_back();
  s.steps.pop_back();
}

inline std::uint32_t ReferenceJsonReader::BeginReadArray(const char* key) {
  State& s = *state_;
  const boost::json::value* found = s.Member(key, "BeginReadArray", __LINE__);
  if (!found) Fail(5, __LINE__, fmt::format("no array \"{}\"", key), s.Where());
  if (!found->is_array()) s.WrongType(key, *found, "an array", __LINE__);
  const boost::json::array& array = found->get_array();
  // The count never passes the limit, so the subtraction cannot wrap, whereas a sum might. With a
  // limit of 10 and 7 counted, an array of 3 is taken and one of 4 refused.
  if (array.size() > s.limits.maxElements - s.elements)
    Fail(7, __LINE__,
         fmt::format("\"{}\" holds {} elements, beyond the limit of {} in a document", key, array.size(),
                     s.limits.maxElements),
         s.Where());
  s.elements += array.size();
  s.frames.push_back(State::Frame{nullptr, &array});
  s.steps.push_back(reference_detail::Step{key});
  // The element limit keeps the size far below 2^32.
  return static_cast<std::uint32_t>(array.size());
}

// Works on the array in the innermost frame, so the previous element must have been left first.
// Indexes may come in any order.
inline void ReferenceJsonReader::EnterElement(std::uint32_t index) {
  State& s = *state_;
  const boost::json::array* array = s.frames.back().array;
  if (!array) Fail(8, __LINE__, "EnterElement outside an array", s.Where());
  if (index >= array->size())
    Fail(8, __LINE__, fmt::format("element {} of an array of {}", index, array->size()), s.Where());
  const boost::json::value& element = (*array)[index];
  if (!element.is_object() && !element.is_null())
    Fail(6, __LINE__, fmt::format("element {} holds {}, not an object", index, reference_detail::KindOf(element)),
         s.Where());
  // A null element gets a frame without a scope, in which keys are not found; an empty slot
  // therefore reads like an object with no members.
  s.frames.push_back(State::Frame{element.is_object() ? &element.get_object() : nullptr});
  s.steps.push_back(reference_detail::Step{{}, index});
}

inline void ReferenceJsonReader::EndArray() {
  State& s = *state_;
  if (!s.frames.back().array) Fail(8, __LINE__, "EndArray outside an array", s.Where());
  s.frames.pop_back();
  s.steps.pop_back();
}

// Answers 0 both when there is no version record and when the record belongs to another type: a
// record of type 4242 and version 1 gives 1 when asked for 4242 and 0 when asked for 76959359. A
// malformed record is refused even if its type would not have matched.
inline int ReferenceJsonReader::ReadVersion(std::uint32_t typeId) {
  const State& s = *state_;
  const boost::json::value* found = s.Member(reference_detail::kVersionKey, "ReadVersion", __LINE__);
  if (!found) return 0;
  if (!found->is_object()) s.WrongType(reference_detail::kVersionKey, *found, "an object", __LINE__);
  const boost::json::object& record = found->get_object();
  const boost::json::value* type = record.if_contains("type");
  const boost::json::value* version = record.if_contains("version");
  if (!type || !version)
    Fail(5, __LINE__, fmt::format("a version record without \"{}\"", type ? "version" : "type"), s.Where());
  // if_int64 gives null for other kinds, and the range checks ensure that the casts below lose
  // nothing.
  const std::int64_t* recordedType = type->if_int64();
  if (!recordedType || *recordedType < 0 || *recordedType > std::numeric_limits<std::uint32_t>::max())
    s.WrongType("type", *type, "a type identifier of 32 bits", __LINE__);
  const std::int64_t* recordedVersion = version->if_int64();
  if (!recordedVersion || *recordedVersion < std::numeric_limits<int>::min() ||
      *recordedVersion > std::numeric_limits<int>::max())
    s.WrongType("version", *version, "a whole number that fits an int", __LINE__);
  if (static_cast<std::uint32_t>(*recordedType) != typeId) return 0;
  return static_cast<int>(*recordedVersion);
}

}  // namespace vlx::test
