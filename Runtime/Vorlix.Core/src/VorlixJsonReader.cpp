// The JSON reader: the text parsed once into its own compact nodes, then walked.
#include "VorlixJsonReader.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include "VorlixException.h"
#include "VorlixJsonCommon.h"

namespace Vorlix::IO {
namespace {

namespace json = boost::json;
using namespace json_detail;

// Recorded as the source file in every exception that Fail raises.
constexpr const char* kSourceFile = "Runtime/Vorlix.Core/src/VorlixJsonReader.cpp";

// The line comes in as an argument, so that helpers such as Member and WrongType report the line
// of the operation that called them and not their own.
[[noreturn]] void Fail(SerializerNumber number, unsigned int line, std::string why, std::string where) {
  FailIn(kSourceFile, number, line, std::move(why), std::move(where));
}

// A parsed value. The members of an object (a key and its value, one after the other) and
// the elements of an array lie side by side in one block of the reader's memory; a text
// of up to 8 bytes lies in its node, a longer one in that memory too.
struct Node {
  // Eight bytes is the size of the union's other members, so a short text takes no extra room in
  // the node.
  static constexpr std::size_t kInline = 8;
  enum class Kind : std::uint8_t { Null, Bool, Int64, Uint64, Double, String, Array, Object };
  Kind kind = Kind::Null;
  // For an object this counts members, so its children block holds twice as many nodes: key,
  // value, key, value.
  std::uint32_t size = 0;  // bytes of a text, elements of an array, members of an object
  union {
    std::int64_t int64;
    std::uint64_t uint64;
    double real;
    const char* chars;
    char inlined[kInline];
    const Node* children;
  };

  // Holds for String nodes, which include the keys. A short text is viewed inside the node itself,
  // so the view lasts only while the node stays at its address; the bytes have no terminating
  // zero.
  std::string_view Text() const noexcept { return {size <= kInline ? inlined : chars, size}; }
  // The value of key in an object; the last of duplicate keys counts, as Boost.JSON's
  // own objects keep the last.
  const Node* Find(std::string_view key) const noexcept {
    // Walking from the end makes the last duplicate win. The test comes before the decrement, so
    // the unsigned counter stops at 0 without wrapping: size 3 visits 2, 1, 0.
    for (std::uint32_t i = size; i-- > 0;) {
      const Node& k = children[2 * i];
      if (k.size != key.size()) continue;
      const char* text = k.Text().data();
      // The sizes are equal here, so an empty key matches at once, before any first byte is read.
      // Comparing that byte rules out most other keys without a call to memcmp.
      if (key.empty() || (text[0] == key[0] && std::memcmp(text, key.data(), key.size()) == 0))
        return &children[2 * i + 1];
    }
    return nullptr;
  }
};
static_assert(sizeof(Node) == 16);

const char* KindOf(const Node& value) {
  switch (value.kind) {
    case Node::Kind::Null:
      return "null";
    case Node::Kind::Bool:
      return "a boolean";
    case Node::Kind::Int64:
    case Node::Kind::Uint64:
    case Node::Kind::Double:
      return "a number";
    case Node::Kind::String:
      return "a text";
    case Node::Kind::Array:
      return "an array";
    case Node::Kind::Object:
      return "an object";
  }
  return "a value";
}

// Builds the nodes from Boost.JSON's parser, as its own parser builds values: finished
// values wait on a stack until their object or array ends, which then moves them into
// a block of its own. The limits are those of Boost.JSON's own values, so that the
// parser refuses exactly the texts that its value parser refuses.
struct NodeBuilder {
  // basic_parser requires these four constants of its handler. They also keep each length and
  // count within the 32 bits of Node::size.
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  explicit NodeBuilder(json::monotonic_resource& m) : memory(m) {}

  // Clears all eight bytes of the union, so a null and the unused bytes behind a short text hold
  // zeros.
  void Push(Node::Kind kind) {
    Node& node = stack.emplace_back();
    node.kind = kind;
    node.uint64 = 0;
  }

  // A text in parts: the parts so far wait in `part`.
  bool Part(json::string_view s) {
    // The parser's view is only good during the call, so the bytes are copied.
    part.append(s.data(), s.size());
    return true;
  }
  // Finishes a key or a string alike. One buffer serves both, because a key is complete before its
  // value begins. "Name" (4 bytes) stays in the node, while "UserDataColection" (17 bytes) goes to
  // the reader's memory.
  bool Text(json::string_view s) {
    const char* data = s.data();
    std::size_t size = s.size();
    if (!part.empty()) {
      part.append(s.data(), s.size());
      data = part.data();
      size = part.size();
    }
    Push(Node::Kind::String);
    Node& node = stack.back();
    node.size = static_cast<std::uint32_t>(size);
    if (size <= Node::kInline) {
      if (size) std::memcpy(node.inlined, data, size);
    } else {
      char* chars = static_cast<char*>(memory.allocate(size, 1));
      std::memcpy(chars, data, size);
      node.chars = chars;
    }
    // Without this the next text would start with the parts of this one. The buffer keeps its
    // storage for reuse.
    part.clear();
    return true;
  }
  // Replaces the topmost `values` nodes by one node that owns them as children. For {"a":1,"b":2}
  // the stack ends in a, 1, b, 2; with n = 2 and values = 4, those four nodes (64 bytes) move into
  // a block and one Object node of size 2 takes their place. Inner containers were closed earlier
  // and their blocks do not move, so copying their nodes keeps the child pointers valid.
  bool Close(Node::Kind kind, std::size_t n, std::size_t values) {
    Node* block = nullptr;
    if (values) {
      block = static_cast<Node*>(memory.allocate(values * sizeof(Node), alignof(Node)));
      std::memcpy(static_cast<void*>(block), stack.data() + stack.size() - values, values * sizeof(Node));
      stack.resize(stack.size() - values);
    }
    // An empty object or array gets a null block; its size of 0 keeps Find and EnterElement from
    // touching it.
    Push(kind);
    stack.back().size = static_cast<std::uint32_t>(n);
    stack.back().children = block;
    return true;
  }

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) { return true; }
  // Keys are pushed as nodes of their own, hence two nodes for each member.
  bool on_object_end(std::size_t n, json::error_code&) { return Close(Node::Kind::Object, n, 2 * n); }
  bool on_array_begin(json::error_code&) { return true; }
  bool on_array_end(std::size_t n, json::error_code&) { return Close(Node::Kind::Array, n, n); }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) { return Part(s); }
  bool on_key(json::string_view s, std::size_t, json::error_code&) { return Text(s); }
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) { return Part(s); }
  bool on_string(json::string_view s, std::size_t, json::error_code&) { return Text(s); }
  // Parts of a number can be ignored, since the closing event brings the finished value.
  bool on_number_part(json::string_view, json::error_code&) { return true; }
  bool on_int64(std::int64_t i, json::string_view, json::error_code&) {
    Push(Node::Kind::Int64);
    stack.back().int64 = i;
    return true;
  }
  bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) {
    Push(Node::Kind::Uint64);
    stack.back().uint64 = u;
    return true;
  }
  bool on_double(double d, json::string_view, json::error_code&) {
    Push(Node::Kind::Double);
    stack.back().real = d;
    return true;
  }
  bool on_bool(bool b, json::error_code&) {
    Push(Node::Kind::Bool);
    stack.back().uint64 = b ? 1 : 0;
    return true;
  }
  bool on_null(json::error_code&) {
    Push(Node::Kind::Null);
    return true;
  }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

  json::monotonic_resource& memory;
  // Once a document is parsed, exactly one node is left: its root.
  std::vector<Node> stack;
  std::string part;
};

}  // namespace

// The parsed tree and the place reached in it. Enter, EnterElement and BeginReadArray push one
// entry on both frames and steps, Leave and EndArray pop one from both, so frames always has one
// entry more than steps: the top object, which has no step. A change that moves one of them must
// move the other too.
struct JsonReader::State {
  struct Frame {
    const Node* scope = nullptr;  // an object; null: an element that holds nothing
    const Node* array = nullptr;  // set for an open array
  };

  explicit State(const JsonLimits& l) : limits(l) {}

  std::string Where() const { return PathOf(steps); }

  // Guards every keyed operation: while an array is the innermost thing open, there are no keys to
  // look up. The reference is good until frames next changes.
  const Frame& Scope(const char* operation, unsigned int line) const {
    const Frame& top = frames.back();
    if (top.array)
      Fail(Exceptions::SerializerBadCallNumber, line, fmt::format("{} while an array is open", operation), Where());
    return top;
  }

  // The value of key in the current scope; its key node stands just before it.
  const Node* Member(const char* key, const char* operation, unsigned int line) const {
    // Must come before Find, whose string_view cannot be built from a null pointer.
    if (!key) Fail(Exceptions::SerializerBadCallNumber, line, fmt::format("{} with a null key", operation), Where());
    const Frame& top = Scope(operation, line);
    // An element that holds nothing has no scope and answers like an object without the key, so
    // callers need not tell the two apart.
    return top.scope ? top.scope->Find(key) : nullptr;
  }

  [[noreturn]] void WrongType(const char* key, const Node& found, const char* wanted, unsigned int line) const {
    Fail(Exceptions::SerializerWrongTypeNumber, line,
         fmt::format("\"{}\" holds {}, not {}", key, KindOf(found), wanted), Where());
  }

  JsonLimits limits;
  // Holds the child blocks and the long texts, and frees them all together when the state goes.
  // Nodes, frames and steps point into it.
  json::monotonic_resource memory;
  // The bottom frame points at this member, so the state must not move; the reader holds it
  // through a pointer.
  Node document;
  std::vector<Frame> frames;
  // The keys are views of the document's own key nodes, not of the caller's strings.
  std::vector<Step> steps;
  // Elements of all arrays opened so far; an array opened twice counts twice.
  std::uint64_t elements = 0;
};

JsonReader::JsonReader(std::string_view text, const JsonLimits& limits) : state_(std::make_unique<State>(limits)) {
  State& s = *state_;
  if (text.size() > limits.maxTextBytes)
    Fail(Exceptions::SerializerTooLongNumber, __LINE__,
         fmt::format("a document of {} bytes, more than the limit of {}", text.size(), limits.maxTextBytes), "");
  json::parse_options options;
  options.max_depth = limits.maxDepth;
  json::basic_parser<NodeBuilder> parser(options, s.memory);
  json::error_code error;
  // The false says that no more text follows, so a document cut short is an error. The parser
  // stops after the first complete value; for "{} x" it leaves the x, which the next line turns
  // into an error.
  const std::size_t used = parser.write_some(false, text.data(), text.size(), error);
  if (!error && used < text.size()) error = json::error::extra_data;
  if (error == json::error::too_deep)
    Fail(Exceptions::SerializerTooDeepNumber, __LINE__,
         fmt::format("nesting deeper than the limit of {}, at byte {}", limits.maxDepth, used), "");
  if (error)
    Fail(Exceptions::SerializerBadInputNumber, __LINE__,
         fmt::format("no JSON text: {} at byte {}", error.message(), used), "");
  // The parser and its stack end with this constructor, so the root is copied out; what it points
  // to lives in s.memory and stays.
  s.document = parser.handler().stack.back();
  if (s.document.kind != Node::Kind::Object)
    Fail(Exceptions::SerializerWrongTypeNumber, __LINE__,
         fmt::format("the document is {}, not an object", KindOf(s.document)), "");
  // Leave refuses to remove this frame, so frames.back() is valid in every operation.
  s.frames.push_back(State::Frame{&s.document});
}

JsonReader::~JsonReader() = default;

// A key whose value is null counts as present, though reading it as a text or number throws. With
// an array open this throws too, unless the key is null.
bool JsonReader::HasKey(const char* key) {
  if (!key) return false;
  return state_->Member(key, "HasKey", __LINE__) != nullptr;
}

void JsonReader::ReadText(String& value, const char* key) {
  const State& s = *state_;
  const Node* found = s.Member(key, "Read", __LINE__);
  if (!found) return;
  if (found->kind != Node::Kind::String) s.WrongType(key, *found, "a text", __LINE__);
  // The limit is tested when a text is read, not while parsing, so an overlong text that no one
  // asks for does not stop the reading.
  if (found->size > s.limits.maxStringBytes)
    Fail(Exceptions::SerializerTooLongNumber, __LINE__,
         fmt::format("\"{}\" holds a text of {} bytes, more than the limit of {}", key, found->size,
                     s.limits.maxStringBytes),
         s.Where());
  value.Assign(found->Text());
}

void JsonReader::ReadNumber(std::int64_t& value, const char* key) {
  const State& s = *state_;
  const Node* found = s.Member(key, "Read", __LINE__);
  if (!found) return;
  // The parser gives Uint64 for whole numbers above the signed range, so 9223372036854775808 is
  // refused below and not wrapped to a negative. Numbers written with a fraction or exponent, such
  // as 3.0, arrive as Double and are refused as well.
  if (found->kind == Node::Kind::Int64) {
    value = found->int64;
  } else if (found->kind == Node::Kind::Uint64 &&
             found->uint64 <= std::uint64_t{std::numeric_limits<std::int64_t>::max()}) {
    value = static_cast<std::int64_t>(found->uint64);
  } else {
    s.WrongType(key, *found, "a whole number of 64 bits", __LINE__);
  }
}

void JsonReader::Enter(const char* key) {
  State& s = *state_;
  const Node* found = s.Member(key, "Enter", __LINE__);
  if (!found) Fail(Exceptions::SerializerMissingKeyNumber, __LINE__, fmt::format("no scope \"{}\"", key), s.Where());
  if (found->kind != Node::Kind::Object) s.WrongType(key, *found, "an object", __LINE__);
  s.frames.push_back(State::Frame{found});
  // Find returns the value node of a key and value pair, so the node before it is the key. Its
  // text outlives the step, which the caller's key need not do.
  s.steps.push_back(Step{(found - 1)->Text()});
}

void JsonReader::Leave() {
  State& s = *state_;
  if (s.frames.size() == 1)
    Fail(Exceptions::SerializerBadCallNumber, __LINE__, "Leave with no scope open", s.Where());
  // Called only for its refusal: an open array must be closed with EndArray, not Leave.
  s.Scope("Leave", __LINE__);
  s.frames.pop_back();
  s.steps.pop_back();
}

std::uint32_t JsonReader::BeginReadArray(const char* key) {
  State& s = *state_;
  const Node* found = s.Member(key, "BeginReadArray", __LINE__);
  if (!found) Fail(Exceptions::SerializerMissingKeyNumber, __LINE__, fmt::format("no array \"{}\"", key), s.Where());
  if (found->kind != Node::Kind::Array) s.WrongType(key, *found, "an array", __LINE__);
  const std::uint32_t size = found->size;
  // Subtracting cannot wrap, because elements never passes the limit. With a limit of 100 and 95
  // elements counted, an array of 6 is refused and one of 5 still fits.
  if (size > s.limits.maxElements - s.elements)
    Fail(Exceptions::SerializerTooManyElementsNumber, __LINE__,
         fmt::format("\"{}\" holds {} elements, beyond the limit of {} in a document", key, size, s.limits.maxElements),
         s.Where());
  s.elements += size;
  s.frames.push_back(State::Frame{nullptr, found});
  s.steps.push_back(Step{(found - 1)->Text()});
  // The element limit keeps the size far below 2^32.
  return size;
}

void JsonReader::EnterElement(std::uint32_t index) {
  State& s = *state_;
  // Elements may be entered in any order, more than once or not at all; only the index is tested.
  const Node* array = s.frames.back().array;
  if (!array) Fail(Exceptions::SerializerBadCallNumber, __LINE__, "EnterElement outside an array", s.Where());
  if (index >= array->size)
    Fail(Exceptions::SerializerBadCallNumber, __LINE__, fmt::format("element {} of an array of {}", index, array->size),
         s.Where());
  const Node& element = array->children[index];
  if (element.kind != Node::Kind::Object && element.kind != Node::Kind::Null)
    Fail(Exceptions::SerializerWrongTypeNumber, __LINE__,
         fmt::format("element {} holds {}, not an object", index, KindOf(element)), s.Where());
  // A null element still gets a frame, so that Leave pairs with it as with any other; in it reads
  // change nothing and ReadVersion answers 0.
  s.frames.push_back(State::Frame{element.kind == Node::Kind::Object ? &element : nullptr});
  // The empty key makes PathOf print the index, as in "A/List/3".
  s.steps.push_back(Step{{}, index});
}

void JsonReader::EndArray() {
  State& s = *state_;
  // This also refuses while an element is still open, since the element's frame then lies on top
  // of the array's.
  if (!s.frames.back().array) Fail(Exceptions::SerializerBadCallNumber, __LINE__, "EndArray outside an array", s.Where());
  s.frames.pop_back();
  s.steps.pop_back();
}

// The record is checked in full before its type is compared, so a malformed one throws even when
// it belongs to another type. Its "class" entry is not looked at.
int JsonReader::ReadVersion(std::uint32_t typeId) {
  const State& s = *state_;
  const Node* found = s.Member(kVersionKey, "ReadVersion", __LINE__);
  if (!found) return 0;
  if (found->kind != Node::Kind::Object) s.WrongType(kVersionKey, *found, "an object", __LINE__);
  const Node* type = found->Find("type");
  const Node* version = found->Find("version");
  if (!type || !version)
    Fail(Exceptions::SerializerMissingKeyNumber, __LINE__,
         fmt::format("a version record without \"{}\"", type ? "version" : "type"), s.Where());
  // The kind is tested first, because int64 is the union's active member only for that kind. The
  // range test makes the later cast exact: 4294967295 passes, 4294967296 and -1 do not.
  if (type->kind != Node::Kind::Int64 || type->int64 < 0 || type->int64 > std::numeric_limits<std::uint32_t>::max())
    s.WrongType("type", *type, "a type identifier of 32 bits", __LINE__);
  if (version->kind != Node::Kind::Int64 || version->int64 < std::numeric_limits<int>::min() ||
      version->int64 > std::numeric_limits<int>::max())
    s.WrongType("version", *version, "a whole number that fits an int", __LINE__);
  if (static_cast<std::uint32_t>(type->int64) != typeId) return 0;
  return static_cast<int>(version->int64);
}

// The interface covers both directions; on a reader the four writing operations refuse every call
// and leave the position as it was.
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
