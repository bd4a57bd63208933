// The JSON writer of the core library's serializer (the format: VorlixJsonSerializer.h).
// The writer keeps to the reader's limits, so that what it writes can be read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "VorlixJsonLimits.h"
#include "VorlixSerializer.h"

namespace Vorlix::IO {

class JsonWriter final : public ISerializer {
 public:
  explicit JsonWriter(const JsonLimits& limits = {});
  ~JsonWriter() override;

  // The document written, once every scope and array is closed; the writer then
  // starts a new, empty document.
  std::string Take();
  // The same, into document; the writer keeps document's storage for the next document,
  // so that a caller who hands the same string each time writes into memory it already
  // has (the two buffers change places at each Take).
  void Take(std::string& document);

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
