// What the data-model tests share: a fixture that ends every test with no live block
// of Vorlix::Memory, a small registered class to hold as user data, and helpers that
// write and read through the JSON serializer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "DSV5UserData"
#include "LeakCheckedTest.h"
#include "VorlixJsonSerializer.h"
#include "VorlixMemory.h"

namespace Vorlix {
inline void PrintTo(const String& text, std::ostream* out) { *out << '"' << text.Str() << '"'; }
}  // namespace Vorlix

namespace vlx::test {

// A point with a label: user data of a class other than the model's own.
class TestPoint : public Vorlix::DM::IDataModel {
 public:
  static constexpr std::uint32_t kTypeId = 4242;

  static Vorlix::SharedPtr<Vorlix::DM::IDataModel> Create() {
    return Vorlix::SharedPtr<Vorlix::DM::IDataModel>(new TestPoint());
  }
  static Vorlix::SharedPtr<Vorlix::DM::IDataModel> Make(std::int64_t x, std::int64_t y) {
    auto point = Create();
    static_cast<TestPoint*>(point.Get())->x = x;
    static_cast<TestPoint*>(point.Get())->y = y;
    return point;
  }

  Vorlix::String GetClassName() const override { return "TestPoint"; }
  std::uint32_t GetTypeId() const override { return kTypeId; }
  int GetVersion() const override { return 1; }
  bool IsEqual(const IDataModel& other) const override {
    if (other.GetTypeId() != kTypeId) return false;
    const auto& point = static_cast<const TestPoint&>(other);
    return x == point.x && y == point.y;
  }
  void Serialize(Vorlix::IO::ISerializer& serializer, const char* key) const override {
    if (key) serializer.Enter(key);
    serializer.WriteVersion(kTypeId, 1, "TestPoint");
    serializer.Write(x, "X");
    serializer.Write(y, "Y");
    if (key) serializer.Leave();
  }
  void Deserialize(Vorlix::IO::ISerializer& serializer, const char* key) override {
    if (key) serializer.Enter(key);
    serializer.Read(x, "X");
    serializer.Read(y, "Y");
    if (key) serializer.Leave();
  }

  std::int64_t x = 0;
  std::int64_t y = 0;
};

// The shared leak check (no block of Vorlix::Memory left live among the rest), with the
// user-data classes and a test class registered.
class MemoryCheckedTest : public vlx::test::LeakCheckedTest {
 protected:
  MemoryCheckedTest() {
    Vorlix::DM::RegisterUserData();
    Vorlix::DM::Factory::Register("TestPoint", &TestPoint::Create);
  }
  ~MemoryCheckedTest() override {
    EXPECT_EQ(Vorlix::Memory::LiveBytes(), 0u) << "bytes of Vorlix::Memory left live";
  }
};

using RecordPtr = Vorlix::SharedPtr<Vorlix::DM::DUserData>;
using ModelPtr = Vorlix::SharedPtr<Vorlix::DM::IDataModel>;

inline RecordPtr MakeRecord(const char* name, const ModelPtr& userData = ModelPtr()) {
  RecordPtr record(new Vorlix::DM::DUserData());
  record->Name() = name;
  record->UserData() = userData;
  return record;
}

// The JSON text of object written under key.
inline std::string WriteJson(const Vorlix::DM::IDataModel& object, const char* key) {
  Vorlix::IO::JsonWriter writer;
  object.Serialize(writer, key);
  return writer.Take();
}

// Reads object from text under key.
inline void ReadJson(Vorlix::DM::IDataModel& object, std::string_view text, const char* key) {
  Vorlix::IO::JsonReader reader(text);
  object.Deserialize(reader, key);
}

}  // namespace vlx::test
