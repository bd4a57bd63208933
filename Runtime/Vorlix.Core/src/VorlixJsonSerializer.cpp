/*
 * Writes and reads a tree of named values as JSON text, within limits on size, string length,
 * nesting and number of array elements. The writer appends to one buffer as calls come in, and
 * Take hands out the finished document; the reader parses the whole text in its constructor and
 * then walks the tree. Both keep a stack of frames for what is open, and beside it the steps that
 * give error messages their path. Calls must nest: Enter with Leave, an array's begin with
 * EndArray, EnterElement with Leave. A breach of a limit or of that order throws through Fail.
 */
#include "VorlixJsonSerializer.h"

#include <fmt/format.h>
#include <utf8.h>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/serializer.hpp>
#include <boost/json/value.hpp>
#include <limits>
#include <utility>
#include <vector>

#include "VorlixException.h"

namespace Vorlix::IO {
namespace {

namespace json = boost::json;
using Exceptions::SerializerError;
using Exceptions::SerializerNumber;

constexpr const char* kSourceFile = "Runtime/Vorlix.Core/src/VorlixJsonSerializer.cpp";
// CheckKey refuses keys that begin with '@', so a caller's entry cannot take this name;
// WriteVersion passes it to BeginEntry directly.
constexpr const char* kVersionKey = "@version";

// A number without a case here gets the general name at the end, so a new number needs its own
// case to be told apart by name.
const char* NameOf(SerializerNumber number) {
  switch (number) {
    case Exceptions::SerializerBadInputNumber: return "SerializerBadInput";
    case Exceptions::SerializerUnknownVersionNumber: return "SerializerUnknownVersion";
    case Exceptions::SerializerTooLongNumber: return "SerializerTooLong";
    case Exceptions::SerializerTooDeepNumber: return "SerializerTooDeep";
    case Exceptions::SerializerMissingKeyNumber: return "SerializerMissingKey";
    case Exceptions::SerializerWrongTypeNumber: return "SerializerWrongType";
    case Exceptions::SerializerTooManyElementsNumber: return "SerializerTooManyElements";
    case Exceptions::SerializerBadCallNumber: return "SerializerBadCall";
    case Exceptions::SerializerBadTextNumber: return "SerializerBadText";
  }
  return "SerializerError";
}

// line is the __LINE__ of the public method, handed down through the helpers, so an error found in
// a shared check still tells which operation met it. Being noreturn, it lets code after a check
// assume that the check held.
[[noreturn]] void Fail(SerializerNumber number, unsigned int line, std::string why, std::string where) {
  throw SerializerError("Serializer", NameOf(number), Exception::Error, kSourceFile, line, number,
                        String(std::move(why)), String(std::move(where)), String());
}

// Where the reader or writer stands: the keys and indexes from the top scope.
struct Step {
  std::string key;  // empty for an element
  std::uint32_t index = 0;
};

// Joins the steps with '/', an element showing as its index: the steps "items", 2, "name" give
// "items/2/name".
std::string PathOf(const std::vector<Step>& steps) {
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

// The article is part of the phrase, since the messages put it straight into a sentence such as
// "holds a number, not a text".
const char* KindOf(const json::value& value) {
  switch (value.kind()) {
    case json::kind::null: return "null";
    case json::kind::bool_: return "a boolean";
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_: return "a number";
    case json::kind::string: return "a text";
    case json::kind::array: return "an array";
    case json::kind::object: return "an object";
  }
  return "a value";
}

// A text to write, looked through once: whether JSON needs some of it escaped.
struct Checked {
  // A view, not a copy: the bytes must stay in place until AppendString has written them.
  std::string_view text;
  bool escape = false;
};

}  // namespace

// ---- writing ------------------------------------------------------------------------------

struct JsonWriter::State {
  enum class Kind { Scope, Array, Element };
  struct Frame {
    Kind kind;
    bool open = true;         // an element's '{' is written with its first entry
    bool hasVersion = false;  // a scope holds one version record
    // Entries, or elements of an array, begun so far. It decides whether a comma goes first and
    // whether the closing bracket gets a line of its own; in an array it is also the index that
    // must come next.
    std::uint32_t entries = 0;
    std::uint32_t declared = 0;  // an array's number of elements
  };

  explicit State(const JsonLimits& l) : limits(l) { Start(); }

  // Sets up an empty document, for the constructor and again for Take. The top scope gets a frame
  // but no step, so between calls frames is one longer than steps, and a size of 1 means that
  // nothing is left to close but the top.
  void Start() {
    text.clear();
    text += '{';
    frames.assign(1, Frame{Kind::Scope});
    steps.clear();
    elements = 0;
  }

  std::string Where() const { return PathOf(steps); }

  void Indent(std::size_t depth) {
    text += '\n';
    text.append(2 * depth, ' ');
  }

  // Looks value through; refuses it when it is too long or not valid UTF-8.
  Checked Check(std::string_view value, unsigned int line, const char* what) const {
    if (value.size() > limits.maxStringBytes)
      Fail(Exceptions::SerializerTooLongNumber, line,
           fmt::format("{} of {} bytes, more than the limit of {}", what, value.size(), limits.maxStringBytes),
           Where());
    Checked checked{value};
    bool ascii = true;
    for (const char c : value) {
      // char may be signed, and then a byte such as 0xC3 would be negative and pass for a control
      // character; the cast keeps it at 195.
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x80) ascii = false;
      else if (byte < 0x20 || c == '"' || c == '\\') checked.escape = true;
    }
    // Pure ASCII is valid UTF-8 by definition, so the second pass over the text is spared for it.
    if (!ascii && !utf8::is_valid(value.begin(), value.end()))
      Fail(Exceptions::SerializerBadTextNumber, line, fmt::format("{} that is not valid UTF-8", what), Where());
    return checked;
  }

  Checked CheckKey(const char* key, unsigned int line) const {
    // Has to come first, as the next test reads key[0].
    if (!key) Fail(Exceptions::SerializerBadCallNumber, line, "a null key", Where());
    if (key[0] == '@')
      Fail(Exceptions::SerializerBadCallNumber, line, fmt::format("the key \"{}\" begins with '@'", key), Where());
    return Check(key, line, "a key");
  }

  // depth is the level about to be opened, the top scope being level 1. With maxDepth 3, Enter in
  // the top scope asks for 2 and passes; with three frames open it asks for 4 and fails.
  void CheckDepth(std::size_t depth, unsigned int line) const {
    if (depth > limits.maxDepth)
      Fail(Exceptions::SerializerTooDeepNumber, line,
           fmt::format("nesting of {} levels, more than the limit of {}", depth, limits.maxDepth), Where());
  }

  // A JSON string of value; Boost.JSON escapes what needs it.
  void AppendString(const Checked& value) {
    if (!value.escape) {
      text += '"';
      text.append(value.text);
      text += '"';
      return;
    }
    // The serializer writes the surrounding quotes itself and hands out its result in pieces of at
    // most 256 bytes, so a long text takes several rounds.
    escaper.reset(json::string_view(value.text.data(), value.text.size()));
    char buffer[256];
    while (!escaper.done()) {
      const json::string_view part = escaper.read(buffer, sizeof buffer);
      text.append(part.data(), part.size());
    }
  }

  // Starts the entry of key in the current scope (opening an element on its first).
  void BeginEntry(const Checked& key, unsigned int line) {
    Frame& top = frames.back();
    // Tested before any output, so a refused call leaves the text as it was.
    if (top.kind == Kind::Array)
      Fail(Exceptions::SerializerBadCallNumber, line,
           fmt::format("an entry \"{}\" directly in an array, outside its elements", key.text), Where());
    // The element is about to get content, so its held-back '{' is due, and Leave will no longer
    // write null for it.
    if (!top.open) {
      text += '{';
      top.open = true;
    }
    if (top.entries++ > 0) text += ',';
    // Each open frame adds two spaces: entries of the top scope stand at 2, those of a scope
    // inside it at 4.
    Indent(frames.size());
    AppendString(key);
    text += ": ";
  }

  void AppendNumber(std::int64_t value) {
    const fmt::format_int digits(value);
    text.append(digits.data(), digits.size());
  }

  // Ends the frame on top. After entries the bracket goes on a new line, one level further out:
  // with two frames open, entries stand at 4 spaces and the bracket at 2. Without entries it
  // follows at once, giving {} or [].
  void Close(char bracket) {
    const Frame& top = frames.back();
    if (top.entries > 0) Indent(frames.size() - 1);
    text += bracket;
    frames.pop_back();
    if (!steps.empty()) steps.pop_back();
  }

  JsonLimits limits;
  std::string text;
  std::vector<Frame> frames;
  std::vector<Step> steps;
  // Elements declared over all arrays of the document, nested ones included. It stays at or below
  // limits.maxElements, which the subtraction in BeginWriteArray relies on.
  std::uint64_t elements = 0;
  json::serializer escaper;
};

JsonWriter::JsonWriter(const JsonLimits& limits) : state_(std::make_unique<State>(limits)) {}
// Defined here, where State is complete, as destroying it through a smart pointer needs the full
// type.
JsonWriter::~JsonWriter() = default;

// Closes the top scope, hands out the text and starts afresh. Open scopes or arrays are refused
// before anything is added, so the caller can still close them and call again. A document without
// entries comes out as {} and a line break.
std::string JsonWriter::Take() {
  State& s = *state_;
  if (s.frames.size() != 1)
    Fail(Exceptions::SerializerBadCallNumber, __LINE__,
         fmt::format("{} scopes or arrays still open", s.frames.size() - 1), s.Where());
  if (s.frames.back().entries > 0) s.text += '\n';
  s.text += "}\n";
  if (s.text.size() > s.limits.maxTextBytes) {
    // Kept for the message, because Start empties the text. Starting over before the throw drops
    // the oversized document and leaves the writer ready for the next.
    const std::size_t size = s.text.size();
    s.Start();
    Fail(Exceptions::SerializerTooLongNumber, __LINE__,
         fmt::format("a document of {} bytes, more than the limit of {}", size, s.limits.maxTextBytes), "");
  }
  std::string document = std::move(s.text);
  s.Start();
  return document;
}

void JsonWriter::WriteText(const String& value, const char* key) {
  State& s = *state_;
  // Key and value are both checked before BeginEntry, so a refused value does not leave a key
  // without its value in the text.
  const Checked checkedKey = s.CheckKey(key, __LINE__);
  const Checked checkedValue = s.Check(value.Str(), __LINE__, "a text");
  s.BeginEntry(checkedKey, __LINE__);
  s.AppendString(checkedValue);
}

void JsonWriter::WriteNumber(std::int64_t value, const char* key) {
  State& s = *state_;
  s.BeginEntry(s.CheckKey(key, __LINE__), __LINE__);
  s.AppendNumber(value);
}

void JsonWriter::Enter(const char* key) {
  State& s = *state_;
  const Checked checkedKey = s.CheckKey(key, __LINE__);
  s.CheckDepth(s.frames.size() + 1, __LINE__);
  s.BeginEntry(checkedKey, __LINE__);
  s.text += '{';
  s.frames.push_back(State::Frame{State::Kind::Scope});
  s.steps.push_back(Step{key});
}

void JsonWriter::Leave() {
  State& s = *state_;
  const State::Frame& top = s.frames.back();
  // The top scope is closed by Take and an array by EndArray, so neither may end here.
  if (s.frames.size() == 1 || top.kind == State::Kind::Array)
    Fail(Exceptions::SerializerBadCallNumber, __LINE__,
         s.frames.size() == 1 ? "Leave with no scope open" : "Leave while an array is open", s.Where());
  // No '{' has been written for this element, so null can stand in its place; the reader takes
  // such a null as an element without keys.
  if (top.kind == State::Kind::Element && !top.open) {
    s.text += "null";
    s.frames.pop_back();
    s.steps.pop_back();
    return;
  }
  s.Close('}');
}

void JsonWriter::BeginWriteArray(std::uint32_t count, const char* key) {
  State& s = *state_;
  const Checked checkedKey = s.CheckKey(key, __LINE__);
  s.CheckDepth(s.frames.size() + 1, __LINE__);
  // Comparing with what is left avoids an overflowing sum. With a limit of 10 and 7 used, an array
  // of 3 passes and one of 4 is refused.
  if (count > s.limits.maxElements - s.elements)
    Fail(Exceptions::SerializerTooManyElementsNumber, __LINE__,
         fmt::format("an array of {} elements, beyond the limit of {} in a document", count, s.limits.maxElements),
         s.Where());
  s.elements += count;
  s.BeginEntry(checkedKey, __LINE__);
  s.text += '[';
  State::Frame array{State::Kind::Array};
  array.declared = count;
  s.frames.push_back(array);
  s.steps.push_back(Step{key});
}

void JsonWriter::EnterElement(std::uint32_t index) {
  State& s = *state_;
  State::Frame& top = s.frames.back();
  if (top.kind != State::Kind::Array)
    Fail(Exceptions::SerializerBadCallNumber, __LINE__, "EnterElement outside an array", s.Where());
  // Elements come in order, each once: after two of three, index 2 is accepted, but 1 or 3 is not.
  if (index != top.entries || index >= top.declared)
    Fail(Exceptions::SerializerBadCallNumber, __LINE__,
         fmt::format("element {} entered where element {} of {} comes next", index, top.entries, top.declared),
         s.Where());
  s.CheckDepth(s.frames.size() + 1, __LINE__);
  // top refers into frames, which the push_back below may move, so it must not be used after that.
  if (top.entries++ > 0) s.text += ',';
  s.Indent(s.frames.size());
  State::Frame element{State::Kind::Element};
  element.open = false;
  s.frames.push_back(element);
  s.steps.push_back(Step{{}, index});
}

void JsonWriter::EndArray() {
  State& s = *state_;
  const State::Frame& top = s.frames.back();
  if (top.kind != State::Kind::Array)
    Fail(Exceptions::SerializerBadCallNumber, __LINE__, "EndArray outside an array", s.Where());
  // Catches an array left short; EnterElement has already refused elements beyond the declared
  // number.
  if (top.entries != top.declared)
    Fail(Exceptions::SerializerBadCallNumber, __LINE__,
         fmt::format("an array of {} elements closed after {}", top.declared, top.entries), s.Where());
  s.Close(']');
}

// Writes the record on one line, for example "@version": { "type": 7, "version": 2, "class":
// "Shape" }. No frame is pushed, since the record opens and closes within this call.
void JsonWriter::WriteVersion(std::uint32_t typeId, int version, const char* className) {
  State& s = *state_;
  if (!className) Fail(Exceptions::SerializerBadCallNumber, __LINE__, "a version record without a class name", s.Where());
  const Checked checkedClass = s.Check(className, __LINE__, "a class name");
  if (s.frames.back().hasVersion)
    Fail(Exceptions::SerializerBadCallNumber, __LINE__,
         fmt::format("a second version record (class \"{}\") in one scope", className), s.Where());
  // The record is an object and takes a level of its own: with maxDepth 3, a scope on level 3
  // cannot hold one. The reader's parser counts that level too.
  s.CheckDepth(s.frames.size() + 1, __LINE__);
  s.BeginEntry(Checked{kVersionKey}, __LINE__);
  s.frames.back().hasVersion = true;
  s.text += "{ \"type\": ";
  s.AppendNumber(typeId);
  s.text += ", \"version\": ";
  s.AppendNumber(version);
  s.text += ", \"class\": ";
  s.AppendString(checkedClass);
  s.text += " }";
}

// This and the four methods after it belong to reading; they throw, so that code run in the wrong
// direction stops instead of going on with made-up values.
bool JsonWriter::HasKey(const char*) {
  Fail(Exceptions::SerializerBadCallNumber, __LINE__, "HasKey on a writer", state_->Where());
}
std::uint32_t JsonWriter::BeginReadArray(const char*) {
  Fail(Exceptions::SerializerBadCallNumber, __LINE__, "BeginReadArray on a writer", state_->Where());
}
int JsonWriter::ReadVersion(std::uint32_t) {
  Fail(Exceptions::SerializerBadCallNumber, __LINE__, "ReadVersion on a writer", state_->Where());
}
void JsonWriter::ReadText(String&, const char*) {
  Fail(Exceptions::SerializerBadCallNumber, __LINE__, "Read on a writer", state_->Where());
}
void JsonWriter::ReadNumber(std::int64_t&, const char*) {
  Fail(Exceptions::SerializerBadCallNumber, __LINE__, "Read on a writer", state_->Where());
}

// ---- reading ------------------------------------------------------------------------------

struct JsonReader::State {
  // One open level of the parsed tree. The pointers lead into document, which stays unchanged once
  // the constructor is done, so they remain valid as frames come and go.
  struct Frame {
    const json::object* scope = nullptr;  // null: an element that holds nothing
    const json::array* array = nullptr;   // set for an open array
  };

  // The document lives in `memory`: taking the parser's value then moves it, where a
  // value of other storage would copy it whole.
  explicit State(const JsonLimits& l) : limits(l), document(json::storage_ptr(&memory)) {}

  std::string Where() const { return PathOf(steps); }

  const Frame& Scope(const char* operation, unsigned int line) const {
    const Frame& top = frames.back();
    if (top.array)
      Fail(Exceptions::SerializerBadCallNumber, line, fmt::format("{} while an array is open", operation), Where());
    return top;
  }

  // Returns null both for an absent key and inside an element that was null. A key that holds a
  // JSON null is found, so HasKey is true for it while ReadText and ReadNumber fail on its type.
  const json::value* Member(const char* key, const char* operation, unsigned int line) const {
    if (!key) Fail(Exceptions::SerializerBadCallNumber, line, fmt::format("{} with a null key", operation), Where());
    const Frame& top = Scope(operation, line);
    return top.scope ? top.scope->if_contains(key) : nullptr;
  }

  [[noreturn]] void WrongType(const char* key, const json::value& found, const char* wanted,
                              unsigned int line) const {
    Fail(Exceptions::SerializerWrongTypeNumber, line,
         fmt::format("\"{}\" holds {}, not {}", key, KindOf(found), wanted), Where());
  }

  JsonLimits limits;
  // Declared before document and so destroyed after it: document's storage points here without
  // owning it.
  json::monotonic_resource memory;
  json::value document;
  std::vector<Frame> frames;
  std::vector<Step> steps;
  // Grows with each BeginReadArray, so an array opened twice counts twice against the limit.
  std::uint64_t elements = 0;
};

JsonReader::JsonReader(std::string_view text, const JsonLimits& limits) : state_(std::make_unique<State>(limits)) {
  State& s = *state_;
  if (text.size() > limits.maxTextBytes)
    Fail(Exceptions::SerializerTooLongNumber, __LINE__,
         fmt::format("a document of {} bytes, more than the limit of {}", text.size(), limits.maxTextBytes), "");
  json::parse_options options;
  options.max_depth = limits.maxDepth;
  // The storage given here serves the parser's own work; reset then names the one in which the
  // resulting value is built.
  json::parser parser(json::storage_ptr(), options);
  parser.reset(json::storage_ptr(&s.memory));
  json::error_code error;
  // write expects one complete document: empty or cut-off text, or more text after the end, comes
  // back as an error. used tells the message how far it got.
  const std::size_t used = parser.write(text.data(), text.size(), error);
  // Must come before the general test, which would report the same error as bad input.
  if (error == json::error::too_deep)
    Fail(Exceptions::SerializerTooDeepNumber, __LINE__,
         fmt::format("nesting deeper than the limit of {}, at byte {}", limits.maxDepth, used), "");
  if (error)
    Fail(Exceptions::SerializerBadInputNumber, __LINE__,
         fmt::format("no JSON text: {} at byte {}", error.message(), used), "");
  s.document = parser.release();
  if (!s.document.is_object())
    Fail(Exceptions::SerializerWrongTypeNumber, __LINE__,
         fmt::format("the document is {}, not an object", KindOf(s.document)), "");
  s.frames.push_back(State::Frame{&s.document.get_object()});
}

JsonReader::~JsonReader() = default;

bool JsonReader::HasKey(const char* key) {
  // Answered before Member, which would throw for a null key.
  if (!key) return false;
  return state_->Member(key, "HasKey", __LINE__) != nullptr;
}

void JsonReader::ReadText(String& value, const char* key) {
  const State& s = *state_;
  const json::value* found = s.Member(key, "Read", __LINE__);
  // An absent key leaves value as it was, so what the caller put there serves as the default.
  // ReadNumber does the same.
  if (!found) return;
  if (!found->is_string()) s.WrongType(key, *found, "a text", __LINE__);
  const json::string& text = found->get_string();
  if (text.size() > s.limits.maxStringBytes)
    Fail(Exceptions::SerializerTooLongNumber, __LINE__,
         fmt::format("\"{}\" holds a text of {} bytes, more than the limit of {}", key, text.size(),
                     s.limits.maxStringBytes),
         s.Where());
  value = String(std::string(text.data(), text.size()));
}

void JsonReader::ReadNumber(std::int64_t& value, const char* key) {
  const State& s = *state_;
  const json::value* found = s.Member(key, "Read", __LINE__);
  if (!found) return;
  // The parser yields int64 for a whole number that fits, uint64 for one above that range, and a
  // double for one with a fraction or exponent. So 9223372036854775808 is refused, and so is 3.0.
  if (found->is_int64()) {
    value = found->get_int64();
  } else if (found->is_uint64() && found->get_uint64() <= std::uint64_t{std::numeric_limits<std::int64_t>::max()}) {
    value = static_cast<std::int64_t>(found->get_uint64());
  } else {
    s.WrongType(key, *found, "a whole number of 64 bits", __LINE__);
  }
}

void JsonReader::Enter(const char* key) {
  State& s = *state_;
  const json::value* found = s.Member(key, "Enter", __LINE__);
  // Unlike a read, entering a scope needs the key to be there; a caller for whom it is optional
  // can ask HasKey first.
  if (!found) Fail(Exceptions::SerializerMissingKeyNumber, __LINE__, fmt::format("no scope \"{}\"", key), s.Where());
  if (!found->is_object()) s.WrongType(key, *found, "an object", __LINE__);
  s.frames.push_back(State::Frame{&found->get_object()});
  s.steps.push_back(Step{key});
}

void JsonReader::Leave() {
  State& s = *state_;
  if (s.frames.size() == 1)
    Fail(Exceptions::SerializerBadCallNumber, __LINE__, "Leave with no scope open", s.Where());
  // Called just for its refusal of an open array, which EndArray has to close. Entries left unread
  // do not matter.
  s.Scope("Leave", __LINE__);
  s.frames.pop_back();
  s.steps.pop_back();
}

std::uint32_t JsonReader::BeginReadArray(const char* key) {
  State& s = *state_;
  const json::value* found = s.Member(key, "BeginReadArray", __LINE__);
  if (!found) Fail(Exceptions::SerializerMissingKeyNumber, __LINE__, fmt::format("no array \"{}\"", key), s.Where());
  if (!found->is_array()) s.WrongType(key, *found, "an array", __LINE__);
  const json::array& array = found->get_array();
  if (array.size() > s.limits.maxElements - s.elements)
    Fail(Exceptions::SerializerTooManyElementsNumber, __LINE__,
         fmt::format("\"{}\" holds {} elements, beyond the limit of {} in a document", key, array.size(),
                     s.limits.maxElements),
         s.Where());
  s.elements += array.size();
  s.frames.push_back(State::Frame{nullptr, &array});
  s.steps.push_back(Step{key});
  // The element limit keeps the size far below 2^32.
  return static_cast<std::uint32_t>(array.size());
}

void JsonReader::EnterElement(std::uint32_t index) {
  State& s = *state_;
  const json::array* array = s.frames.back().array;
  if (!array) Fail(Exceptions::SerializerBadCallNumber, __LINE__, "EnterElement outside an array", s.Where());
  // The index need only lie inside the array: elements may be entered in any order, repeatedly or
  // not at all, where the writer insists on sequence.
  if (index >= array->size())
    Fail(Exceptions::SerializerBadCallNumber, __LINE__,
         fmt::format("element {} of an array of {}", index, array->size()), s.Where());
  const json::value& element = (*array)[index];
  if (!element.is_object() && !element.is_null())
    Fail(Exceptions::SerializerWrongTypeNumber, __LINE__,
         fmt::format("element {} holds {}, not an object", index, KindOf(element)), s.Where());
  // For a null element the frame has no scope, so reads in it leave their values alone, HasKey is
  // false and ReadVersion gives 0.
  s.frames.push_back(State::Frame{element.is_object() ? &element.get_object() : nullptr});
  s.steps.push_back(Step{{}, index});
}

void JsonReader::EndArray() {
  State& s = *state_;
  if (!s.frames.back().array) Fail(Exceptions::SerializerBadCallNumber, __LINE__, "EndArray outside an array", s.Where());
  s.frames.pop_back();
  s.steps.pop_back();
}

// Gives the recorded version if the record is of typeId, else 0. With a record of type 7 and
// version 2, ReadVersion(7) gives 2 and ReadVersion(8) gives 0; a scope without a record gives 0
// as well. The class name is not looked at.
int JsonReader::ReadVersion(std::uint32_t typeId) {
  const State& s = *state_;
  const json::value* found = s.Member(kVersionKey, "ReadVersion", __LINE__);
  if (!found) return 0;
  if (!found->is_object()) s.WrongType(kVersionKey, *found, "an object", __LINE__);
  const json::object& record = found->get_object();
  const json::value* type = record.if_contains("type");
  const json::value* version = record.if_contains("version");
  if (!type || !version)
    Fail(Exceptions::SerializerMissingKeyNumber, __LINE__,
         fmt::format("a version record without \"{}\"", type ? "version" : "type"), s.Where());
  const std::int64_t* recordedType = type->if_int64();
  // The range is tested before the cast below, which would otherwise cut 4294967303 down to 7 and
  // match the wrong type.
  if (!recordedType || *recordedType < 0 || *recordedType > std::numeric_limits<std::uint32_t>::max())
    s.WrongType("type", *type, "a type identifier of 32 bits", __LINE__);
  const std::int64_t* recordedVersion = version->if_int64();
  if (!recordedVersion || *recordedVersion < std::numeric_limits<int>::min() ||
      *recordedVersion > std::numeric_limits<int>::max())
    s.WrongType("version", *version, "a whole number that fits an int", __LINE__);
  // Compared last, so a malformed record is an error even when it belongs to another type.
  if (static_cast<std::uint32_t>(*recordedType) != typeId) return 0;
  return static_cast<int>(*recordedVersion);
}

// The counterpart of the writer's reading methods: this and the three after it throw on a reader.
void JsonReader::BeginWriteArray(std::uint32_t, const char*) {
  Fail(Exceptions::SerializerBadCallNumber, __LINE__, "BeginWriteArray on a reader", state_->Where());
}
void JsonReader::WriteVersion(std::uint32_t, int, const char*) {
  Fail(Exceptions::SerializerBadCallNumber, __LINE__, "WriteVersion on a reader", state_->Where());
}
void JsonReader::WriteText(const String&, const char*) {
  Fail(Exceptions::SerializerBadCallNumber, __LINE__, "Write on a reader", state_->Where());
}
void JsonReader::WriteNumber(std::int64_t, const char*) {
  Fail(Exceptions::SerializerBadCallNumber, __LINE__, "Write on a reader", state_->Where());
}

}  // namespace Vorlix::IO
