// The JSON writer: one scope, array or element at a time, straight into its buffer.
#include "VorlixJsonWriter.h"

#include <fmt/format.h>
#include <utf8.h>

#include <algorithm>
#include <array>
#include <boost/json/serializer.hpp>
#include <boost/json/string_view.hpp>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "VorlixException.h"
#include "VorlixJsonCommon.h"

namespace Vorlix::IO {
namespace {

namespace json = boost::json;
using namespace json_detail;

constexpr const char* kSourceFile = "Runtime/Vorlix.Core/src/VorlixJsonWriter.cpp";

[[noreturn]] void Fail(SerializerNumber number, unsigned int line, std::string why, std::string where) {
  FailIn(kSourceFile, number, line, std::move(why), std::move(where));
}

// The document being written: a buffer of which the first size() bytes are written.
// Small writes go straight into the buffer.
class Output {
 public:
  void clear() noexcept { used_ = 0; }
  std::size_t size() const noexcept { return used_; }
  std::string_view View() const noexcept { return std::string_view(buffer_).substr(0, used_); }
  Output& operator+=(char c) {
    *Room(1) = c;
    ++used_;
    return *this;
  }
  Output& operator+=(std::string_view s) {
    append(s.data(), s.size());
    return *this;
  }
  void append(const char* data, std::size_t n) {
    if (n == 0) return;
    std::memcpy(Room(n), data, n);
    used_ += n;
  }
  void append(std::string_view s) { append(s.data(), s.size()); }
  // Room for n bytes in all, made now.
  void reserve(std::size_t n) {
    if (n > buffer_.capacity()) buffer_.reserve(n);
  }
  void append(std::size_t n, char c) {
    if (n == 0) return;
    std::memset(Room(n), c, n);
    used_ += n;
  }
  // n bytes to write, at once, after the bytes written.
  char* Extend(std::size_t n) {
    char* at = Room(n);
    used_ += n;
    return at;
  }
  // Room for n bytes after the bytes written, of which Commit then takes some as written.
  char* Reserve(std::size_t n) { return Room(n); }
  void Commit(std::size_t n) noexcept { used_ += n; }
  // The bytes written, into into; into's storage (all of its size writable) becomes the
  // buffer, which then starts empty.
  void TakeInto(std::string& into) {
    buffer_.resize(used_);
    used_ = 0;
    buffer_.swap(into);
  }

 private:
  char* Room(std::size_t n) {
    if (buffer_.size() - used_ < n) Grow(n);
    return buffer_.data() + used_;
  }
  // The capacity doubles; the size (the bytes made writable) grows by steps, so that
  // memory is touched only as far as it is written.
  [[gnu::noinline]] void Grow(std::size_t n) {
    const std::size_t size = std::max(used_ + n, buffer_.size() + kStep);
    if (size > buffer_.capacity()) buffer_.reserve(std::max(2 * buffer_.capacity(), size));
    buffer_.resize(size);
  }

  static constexpr std::size_t kStep = std::size_t{64} << 10;
  std::string buffer_;
  std::size_t used_ = 0;
};

// A text to write, looked through once: whether JSON needs some of it escaped.
struct Checked {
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
    std::uint32_t entries = 0;
    std::uint32_t declared = 0;  // an array's number of elements
    std::size_t firstAt = 0;     // where an array's first element begins in the text
  };

  explicit State(const JsonLimits& l) : limits(l) { Start(); }

  void Start() {
    text.clear();
    text += '{';
    frames.assign(1, Frame{Kind::Scope});
    steps.clear();
    keys.clear();
    elements = 0;
  }

  // The keys of the steps lie one after the other in `keys`.
  struct KeyStep {
    std::size_t keyBegin = 0;
    std::size_t keyLength = 0;  // 0 for an element
    std::uint32_t index = 0;
  };

  std::string Where() const {
    std::vector<Step> path;
    for (const KeyStep& step : steps)
      path.push_back(Step{std::string_view(keys).substr(step.keyBegin, step.keyLength), step.index});
    return PathOf(path);
  }

  void PushStep(std::string_view key, std::uint32_t index = 0) {
    steps.push_back(KeyStep{keys.size(), key.size(), index});
    keys.append(key);
  }
  void PopStep() {
    keys.resize(steps.back().keyBegin);
    steps.pop_back();
  }

  // A line break and the indentation of depth, copied from a line of spaces by blocks
  // of a fixed size (a copy of a varying size costs more than the bytes it copies).
  void Indent(std::size_t depth) {
    static constexpr std::size_t kBlock = 32;
    static constexpr std::size_t kSpaces = 128;
    static constexpr auto kLine = [] {
      std::array<char, 1 + kSpaces + kBlock> line{};
      line.fill(' ');
      line[0] = '\n';
      return line;
    }();
    const std::size_t n = 1 + 2 * depth;
    if (n > 1 + kSpaces) {
      text += '\n';
      text.append(2 * depth, ' ');
      return;
    }
    char* at = text.Reserve(n + kBlock);
    for (std::size_t done = 0; done < n; done += kBlock) std::memcpy(at + done, kLine.data() + done, kBlock);
    text.Commit(n);
  }

  // Looks value through; refuses it when it is too long or not valid UTF-8.
  Checked Check(std::string_view value, unsigned int line, const char* what) const {
    if (value.size() > limits.maxStringBytes)
      Fail(Exceptions::SerializerTooLongNumber, line,
           fmt::format("{} of {} bytes, more than the limit of {}", what, value.size(), limits.maxStringBytes),
           Where());
    Checked checked{value};
    bool ascii = true;
    std::size_t i = 0;
    // Eight bytes at a time: whether any is 0x80 or more, below 0x20, '"' or '\\'.
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const auto zeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    for (; i + 8 <= value.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, value.data() + i, 8);
      if (word & kHighs) ascii = false;
      const std::uint64_t special =
          ((word - 0x20 * kOnes) & ~word) | zeroByte(word ^ ('"' * kOnes)) | zeroByte(word ^ ('\\' * kOnes));
      if (special & kHighs & ~word) checked.escape = true;
    }
    for (; i < value.size(); ++i) {
      const auto byte = static_cast<unsigned char>(value[i]);
      if (byte >= 0x80)
        ascii = false;
      else if (byte < 0x20 || byte == '"' || byte == '\\')
        checked.escape = true;
    }
    if (!ascii && !utf8::is_valid(value.begin(), value.end()))
      Fail(Exceptions::SerializerBadTextNumber, line, fmt::format("{} that is not valid UTF-8", what), Where());
    return checked;
  }

  Checked CheckKey(const char* key, unsigned int line) const {
    if (!key) Fail(Exceptions::SerializerBadCallNumber, line, "a null key", Where());
    if (key[0] == '@')
      Fail(Exceptions::SerializerBadCallNumber, line, fmt::format("the key \"{}\" begins with '@'", key), Where());
    return Check(key, line, "a key");
  }

  void CheckDepth(std::size_t depth, unsigned int line) const {
    if (depth > limits.maxDepth)
      Fail(Exceptions::SerializerTooDeepNumber, line,
           fmt::format("nesting of {} levels, more than the limit of {}", depth, limits.maxDepth), Where());
  }

  // A JSON string of value; Boost.JSON escapes what needs it.
  void AppendString(const Checked& value) {
    if (!value.escape) {
      char* at = text.Extend(value.text.size() + 2);
      at[0] = '"';
      std::memcpy(at + 1, value.text.data(), value.text.size());
      at[value.text.size() + 1] = '"';
      return;
    }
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
    if (top.kind == Kind::Array)
      Fail(Exceptions::SerializerBadCallNumber, line,
           fmt::format("an entry \"{}\" directly in an array, outside its elements", key.text), Where());
    if (!top.open) {
      text += '{';
      top.open = true;
    }
    if (top.entries++ > 0) text += ',';
    Indent(frames.size());
    AppendString(key);
    text += ": ";
  }

  // Room for `count` more pieces of `each` bytes, as far as a document may grow. Only a
  // hint: when the room cannot be had, the text grows as it is written.
  void MakeRoom(std::size_t each, std::size_t count) noexcept {
    const std::size_t limit = limits.maxTextBytes;
    const std::size_t left = limit - std::min(limit, text.size());
    const std::size_t wanted = count != 0 && each > left / count ? limit : text.size() + each * count;
    try {
      text.reserve(wanted);
    } catch (const std::exception&) {
    }
  }

  void AppendNumber(std::int64_t value) {
    const fmt::format_int digits(value);
    text.append(digits.data(), digits.size());
  }

  void Close(char bracket) {
    const Frame& top = frames.back();
    if (top.entries > 0) Indent(frames.size() - 1);
    text += bracket;
    frames.pop_back();
    if (!steps.empty()) PopStep();
  }

  // A version record as written, and what it was written of.
  struct VersionText {
    bool valid = false;
    std::uint32_t typeId = 0;
    int version = 0;
    std::string className;
    std::string text;
  };

  JsonLimits limits;
  Output text;
  VersionText lastVersion;
  std::vector<Frame> frames;
  std::vector<KeyStep> steps;
  std::string keys;
  std::uint64_t elements = 0;
  json::serializer escaper;
};

JsonWriter::JsonWriter(const JsonLimits& limits) : state_(std::make_unique<State>(limits)) {}
JsonWriter::~JsonWriter() = default;

std::string JsonWriter::Take() {
  std::string document;
  Take(document);
  return document;
}

void JsonWriter::Take(std::string& document) {
  State& s = *state_;
  if (s.frames.size() != 1)
    Fail(Exceptions::SerializerBadCallNumber, __LINE__,
         fmt::format("{} scopes or arrays still open", s.frames.size() - 1), s.Where());
  if (s.frames.back().entries > 0) s.text += '\n';
  s.text += "}\n";
  if (s.text.size() > s.limits.maxTextBytes) {
    const std::size_t size = s.text.size();
    s.Start();
    Fail(Exceptions::SerializerTooLongNumber, __LINE__,
         fmt::format("a document of {} bytes, more than the limit of {}", size, s.limits.maxTextBytes), "");
  }
  s.text.TakeInto(document);
  s.Start();
}

void JsonWriter::WriteText(const String& value, const char* key) {
  State& s = *state_;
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
  s.PushStep(checkedKey.text);
}

void JsonWriter::Leave() {
  State& s = *state_;
  const State::Frame& top = s.frames.back();
  if (s.frames.size() == 1 || top.kind == State::Kind::Array)
    Fail(Exceptions::SerializerBadCallNumber, __LINE__,
         s.frames.size() == 1 ? "Leave with no scope open" : "Leave while an array is open", s.Where());
  if (top.kind == State::Kind::Element && !top.open) {
    s.text += "null";
    s.frames.pop_back();
    s.PopStep();
    return;
  }
  s.Close('}');
}

void JsonWriter::BeginWriteArray(std::uint32_t count, const char* key) {
  State& s = *state_;
  const Checked checkedKey = s.CheckKey(key, __LINE__);
  s.CheckDepth(s.frames.size() + 1, __LINE__);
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
  s.PushStep(checkedKey.text);
}

void JsonWriter::EnterElement(std::uint32_t index) {
  State& s = *state_;
  State::Frame& top = s.frames.back();
  if (top.kind != State::Kind::Array)
    Fail(Exceptions::SerializerBadCallNumber, __LINE__, "EnterElement outside an array", s.Where());
  if (index != top.entries || index >= top.declared)
    Fail(Exceptions::SerializerBadCallNumber, __LINE__,
         fmt::format("element {} entered where element {} of {} comes next", index, top.entries, top.declared),
         s.Where());
  s.CheckDepth(s.frames.size() + 1, __LINE__);
  if (index == 0) top.firstAt = s.text.size();
  // The elements to come are taken to be as long as the first: room for them all is
  // made at once (within the limit of a document), not by doubling as they come.
  if (index == 1 && top.declared > 2) s.MakeRoom(s.text.size() - top.firstAt, std::size_t{top.declared} - 1);
  if (top.entries++ > 0) s.text += ',';
  s.Indent(s.frames.size());
  State::Frame element{State::Kind::Element};
  element.open = false;
  s.frames.push_back(element);
  s.PushStep({}, index);
}

void JsonWriter::EndArray() {
  State& s = *state_;
  const State::Frame& top = s.frames.back();
  if (top.kind != State::Kind::Array)
    Fail(Exceptions::SerializerBadCallNumber, __LINE__, "EndArray outside an array", s.Where());
  if (top.entries != top.declared)
    Fail(Exceptions::SerializerBadCallNumber, __LINE__,
         fmt::format("an array of {} elements closed after {}", top.declared, top.entries), s.Where());
  s.Close(']');
}

void JsonWriter::WriteVersion(std::uint32_t typeId, int version, const char* className) {
  State& s = *state_;
  if (!className)
    Fail(Exceptions::SerializerBadCallNumber, __LINE__, "a version record without a class name", s.Where());
  // The record of the class written last is kept as text: a collection writes the same
  // one for each of its elements.
  State::VersionText& last = s.lastVersion;
  const std::string_view name(className);
  const bool again = last.valid && last.typeId == typeId && last.version == version && last.className == name;
  const Checked checkedClass = again ? Checked{name} : s.Check(name, __LINE__, "a class name");
  if (s.frames.back().hasVersion)
    Fail(Exceptions::SerializerBadCallNumber, __LINE__,
         fmt::format("a second version record (class \"{}\") in one scope", className), s.Where());
  s.CheckDepth(s.frames.size() + 1, __LINE__);
  s.BeginEntry(Checked{kVersionKey}, __LINE__);
  s.frames.back().hasVersion = true;
  if (!again) {
    const std::size_t from = s.text.size();
    s.text += "{ \"type\": ";
    s.AppendNumber(typeId);
    s.text += ", \"version\": ";
    s.AppendNumber(version);
    s.text += ", \"class\": ";
    s.AppendString(checkedClass);
    s.text += " }";
    last.valid = false;
    last.className.assign(name);
    last.text.assign(s.text.View().substr(from));
    last.typeId = typeId;
    last.version = version;
    last.valid = true;
    return;
  }
  s.text.append(last.text);
}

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

}  // namespace Vorlix::IO
