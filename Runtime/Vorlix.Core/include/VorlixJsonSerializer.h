// The core library's JSON serializer. A document is one JSON object, the top scope:
//
//   {
//     "Records": {                                   Enter("Records")
//       "@version": { "type": 826931430, "version": 1, "class": "DUserDataCollection" },
//       "UserDataColection": [                       BeginWriteArray(2, "UserDataColection")
//         {                                          EnterElement(0)
//           "@version": { "type": 76959359, "version": 1, "class": "DUserData" },
//           "Name": "first",                         Write(name, "Name")
//           "Count": 3                               Write(std::int64_t{3}, "Count")
//         },
//         null                                       an element that holds nothing
//       ]
//     }
//   }
//
// A scope is an object, an array is an array of elements, an element is an object or
// null, a version record is the member "@version" of its scope. Keys beginning with '@'
// are the serializer's own. The writer indents by two spaces, one entry a line.
//
// Reading treats the text as untrusted. What it answers:
// - a missing text or number: Read leaves the value as it was; HasKey answers false;
// - a missing scope or array: Enter and BeginReadArray throw (SerializerMissingKey);
// - an entry of another kind than asked for: throws (SerializerWrongType);
// - an element that holds nothing (null): an empty scope, in which every key is missing;
// - no version record for the type asked (none in the scope, or one of another type):
//   ReadVersion answers 0, the version of data written before its class recorded one;
// - a text, nesting or element count beyond its limit (JsonLimits): throws.
// Every refusal is a Vorlix::Exceptions::SerializerError; nothing else is thrown but
// std::bad_alloc. The writer keeps to the same limits, so what it writes can be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "VorlixSerializer.h"

namespace Vorlix::IO {

struct JsonLimits {
  std::size_t maxTextBytes = std::size_t{256} << 20;  // the whole document
  std::size_t maxStringBytes = std::size_t{1} << 20;  // one text or key
  std::size_t maxDepth = 64;                           // objects and arrays, the top object counting 1
  std::uint64_t maxElements = std::uint64_t{1} << 24;  // array elements in the whole document
};

class JsonWriter final : public ISerializer {
 public:
  explicit JsonWriter(const JsonLimits& limits = {});
  ~JsonWriter() override;

  // The document written, once every scope and array is closed; the writer then
  // starts a new, empty document.
  std::string Take();

  bool HasKey(const char* key) override;
  void EnterElement(std::uint32_t index) override;
  void Enter(const char* key) override;
  void Leave() override;
  std::uint32_t BeginReadArray(const char* key) override;
  void BeginWriteArray(std::uint32_t count, const char* key) override;
  void EndArray() override;
  void WriteVersion(std::uint32_t typeId, int version, const char* className) override;
  int ReadVersion(std::uint32_t typeId) override;

 protected:
  void ReadText(String& value, const char* key) override;
  void WriteText(const String& value, const char* key) override;
  void ReadNumber(std::int64_t& value, const char* key) override;
  void WriteNumber(std::int64_t value, const char* key) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class JsonReader final : public ISerializer {
 public:
  // Parses text; throws SerializerError when it is too long, too deep, no JSON, or
  // not an object.
  explicit JsonReader(std::string_view text, const JsonLimits& limits = {});
  ~JsonReader() override;

  bool HasKey(const char* key) override;
  void EnterElement(std::uint32_t index) override;
  void Enter(const char* key) override;
  void Leave() override;
  std::uint32_t BeginReadArray(const char* key) override;
  void BeginWriteArray(std::uint32_t count, const char* key) override;
  void EndArray() override;
  void WriteVersion(std::uint32_t typeId, int version, const char* className) override;
  int ReadVersion(std::uint32_t typeId) override;

 protected:
  void ReadText(String& value, const char* key) override;
  void WriteText(const String& value, const char* key) override;
  void ReadNumber(std::int64_t& value, const char* key) override;
  void WriteNumber(std::int64_t value, const char* key) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace Vorlix::IO
