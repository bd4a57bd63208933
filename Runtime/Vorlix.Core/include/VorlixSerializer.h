// The core library's serializer interface: keyed values inside nested scopes and
// arrays, and a version record per scope. A null key means the current scope. An
// implementation reports what it refuses by throwing Vorlix::Exceptions::SerializerError;
// after that it is left mid-way and is only fit to be destroyed.
#pragma once

#include <cstdint>

#include "VorlixString.h"

namespace Vorlix::IO {

class ISerializer {
 public:
  ISerializer() = default;
  ISerializer(const ISerializer&) = delete;
  ISerializer& operator=(const ISerializer&) = delete;
  virtual ~ISerializer() = default;

  // The text under key in the current scope.
  void Read(String& value, const char* key) { ReadText(value, key); }
  void Write(const String& value, const char* key) { WriteText(value, key); }
  // A whole number under key in the current scope.
  void Read(std::int64_t& value, const char* key) { ReadNumber(value, key); }
  void Write(std::int64_t value, const char* key) { WriteNumber(value, key); }

 protected:
  // The slots of the values come first; the nine operations below follow them in
  // consecutive slots, in this order.
  virtual void ReadText(String& value, const char* key) = 0;
  virtual void WriteText(const String& value, const char* key) = 0;
  virtual void ReadNumber(std::int64_t& value, const char* key) = 0;
  virtual void WriteNumber(std::int64_t value, const char* key) = 0;

 public:
  // Whether the current scope holds an entry of that key.
  virtual bool HasKey(const char* key) = 0;
  // Opens element i of the current array.
  virtual void EnterElement(std::uint32_t index) = 0;
  // Opens the scope of that key.
  virtual void Enter(const char* key) = 0;
  // Closes the scope or element opened last.
  virtual void Leave() = 0;
  // Opens the array of that key for reading; gives its number of elements.
  virtual std::uint32_t BeginReadArray(const char* key) = 0;
  // Opens an array of count elements under that key.
  virtual void BeginWriteArray(std::uint32_t count, const char* key) = 0;
  // Closes the current array.
  virtual void EndArray() = 0;
  // Records the version of the object being written in the current scope.
  virtual void WriteVersion(std::uint32_t typeId, int version, const char* className) = 0;
  // The version recorded for typeId in the current scope.
  virtual int ReadVersion(std::uint32_t typeId) = 0;
};

}  // namespace Vorlix::IO
