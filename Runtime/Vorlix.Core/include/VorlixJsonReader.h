// The JSON reader of the core library's serializer (the format: VorlixJsonSerializer.h).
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
// std::bad_alloc.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "VorlixJsonLimits.h"
#include "VorlixSerializer.h"

namespace Vorlix::IO {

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
