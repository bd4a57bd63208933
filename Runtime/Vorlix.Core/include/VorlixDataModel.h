// The core library's data model: the abstract base of every serializable class, and
// the factory that rebuilds an object from its class name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "VorlixMemory.h"
#include "VorlixSerializer.h"
#include "VorlixSharedPtr.h"
#include "VorlixString.h"

namespace Vorlix::DM {

// Objects of the data model live in Vorlix::Memory and in SharedPtrs. The virtual
// operations stand in this order in the object's table.
class IDataModel {
 public:
  IDataModel() = default;
  IDataModel(const IDataModel&) = delete;
  IDataModel& operator=(const IDataModel&) = delete;
  virtual ~IDataModel() = default;

  // The name under which the class is registered with the factory.
  virtual String GetClassName() const = 0;
  // Tags the class's version record.
  virtual std::uint32_t GetTypeId() const = 0;
  // The version that Serialize records.
  virtual int GetVersion() const = 0;
  virtual bool IsEqual(const IDataModel& other) const = 0;
  // Write or read the object inside the scope of key, or in the current scope when key
  // is null.
  virtual void Serialize(IO::ISerializer& serializer, const char* key) const = 0;
  virtual void Deserialize(IO::ISerializer& serializer, const char* key) = 0;

  static void* operator new(std::size_t size) { return Memory::Allocate(size); }
  static void operator delete(void* object) noexcept { Memory::Deallocate(object); }
};

class Factory {
 public:
  using Creator = SharedPtr<IDataModel> (*)();

  // Makes className known with its creator. Registering a name again with the same
  // creator changes nothing; a name already registered with another creator keeps the
  // first one. Gives whether className now creates through `creator`.
  static bool Register(const String& className, Creator creator);

  // A new object of the class registered under className (count 1), or an empty
  // pointer when no class is registered under that name.
  static SharedPtr<IDataModel> Create(const String& className);

  // The class name of every Register call so far, in the order of the calls.
  static std::vector<String> Registrations();
};

}  // namespace Vorlix::DM
