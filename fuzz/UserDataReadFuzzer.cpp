// Reads user data from any bytes through the JSON serializer. Whatever the input, the
// reading either gives an object or throws the core exception, and leaves no block of
// Vorlix::Memory behind. An object that was read writes a text that reads back to an
// object writing the very same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "DSV5UserData"
#include "VorlixJsonSerializer.h"

namespace {

using Vorlix::SharedPtr;
using Vorlix::DM::IDataModel;

[[maybe_unused]] const bool registered = Vorlix::DM::RegisterUserData();

[[noreturn]] void Broken(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "broken: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// Limits well below the defaults, so that inputs of a few kilobytes reach them.
Vorlix::IO::JsonLimits Limits() {
  Vorlix::IO::JsonLimits limits;
  limits.maxDepth = 24;
  limits.maxStringBytes = 256;
  limits.maxElements = 2048;
  return limits;
}

SharedPtr<IDataModel> Read(std::string_view text) {
  SharedPtr<IDataModel> object;
  Vorlix::IO::JsonReader reader(text, Limits());
  Vorlix::DM::ReadDataModelPtr(reader, object, "UserData");
  return object;
}

// The text of object; empty when it is nested too deep to be written (what was read
// without version records gains them, one level down, when written).
std::string Write(const SharedPtr<IDataModel>& object) {
  try {
    Vorlix::IO::JsonWriter writer(Limits());
    Vorlix::DM::WriteDataModelPtr(writer, object, "UserData");
    return writer.Take();
  } catch (const Vorlix::Exceptions::SerializerError& error) {
    if (error.Number() != Vorlix::Exceptions::SerializerTooDeepNumber) Broken("writing what was read", error.what());
  }
  return {};
}

void ReadWriteRead(std::string_view input) {
  std::string written;
  try {
    const SharedPtr<IDataModel> object = Read(input);
    if (!object) return;
    written = Write(object);
  } catch (const Vorlix::Exception&) {
    return;  // refused input
  }
  if (written.empty()) return;
  try {
    const SharedPtr<IDataModel> again = Read(written);
    if (!again) Broken("reading what was written gives nothing", written);
    if (Write(again) != written) Broken("written twice, two texts", written);
  } catch (const Vorlix::Exception& error) {
    Broken(error.what(), written);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ReadWriteRead(std::string_view(reinterpret_cast<const char*>(data), size));
  if (Vorlix::Memory::LiveBlocks() != 0) Broken("blocks of Vorlix::Memory left live");
  return 0;
}
