// The user-data classes themselves: what the factory makes, equality by identity, the
// order of the virtual operations, and the core exception.
#include <gmock/gmock.h>

#include <cstddef>
#include <cstring>

#include "DataModelTestSupport.h"
#include "VorlixException.h"

namespace vlx::test {
namespace {

using Vorlix::DM::DUserData;
using Vorlix::DM::DUserDataCollection;
using Vorlix::DM::Factory;
using Vorlix::DM::IDataModel;
using Vorlix::IO::ISerializer;

// Builds user-data objects directly and compares what their accessors return, with no serializer
// taking part. The fixture's constructor registers the classes before a test body runs, so the
// factory can resolve their names there. Its destructor expects no live bytes of Vorlix::Memory,
// so a test has to let go of its objects by the end of its body. Two tests need no model objects:
// one reads vtable slots out of member pointers, the other copies an exception.
class DataModelTest : public MemoryCheckedTest {};

TEST_F(DataModelTest, FactoryMakesNewEmptyObjectsOfTheRegisteredClasses) {
  const ModelPtr record = Factory::Create("DUserData");
  ASSERT_TRUE(record);
  // A count of one shows that the factory keeps no reference of its own: dropping this pointer
  // frees the record.
  EXPECT_EQ(record.UseCount(), 1u);
  EXPECT_EQ(record->GetClassName(), "DUserData");
  // This number also stands in the "@version" record of the written JSON, so changing it changes
  // the format.
  EXPECT_EQ(record->GetTypeId(), 76959359u);
  EXPECT_EQ(record->GetVersion(), 1);
  EXPECT_EQ(static_cast<const DUserData&>(*record).Name(), "");
  EXPECT_FALSE(static_cast<const DUserData&>(*record).UserData());

  const ModelPtr collection = Factory::Create("DUserDataCollection");
  ASSERT_TRUE(collection);
  EXPECT_EQ(collection->GetClassName(), "DUserDataCollection");
  EXPECT_EQ(collection->GetTypeId(), 826931430u);
  EXPECT_EQ(collection->GetVersion(), 1);
  EXPECT_EQ(static_cast<const DUserDataCollection&>(*collection).Count(), 0u);
  EXPECT_EQ(static_cast<const DUserDataCollection&>(*collection).Records().Size(), 0u);

  // The temporary lives until the end of the statement while record still holds the first object,
  // so the two addresses cannot match through reuse of freed memory.
  EXPECT_NE(Factory::Create("DUserData").Get(), record.Get());
  EXPECT_FALSE(Factory::Create("NoSuchClass"));
  EXPECT_FALSE(Factory::Create(""));
}

TEST_F(DataModelTest, RegisteringANameAgainKeepsItsFirstCreator) {
  // Registering the same creator again counts as success; only a different creator for a taken
  // name is refused.
  EXPECT_TRUE(Factory::Register("DUserData", &Vorlix::DM::CreateDUserData));
  EXPECT_FALSE(Factory::Register("DUserData", &TestPoint::Create));
  // A null creator is refused and leaves the name unknown, as the empty result of Create below
  // confirms.
  EXPECT_FALSE(Factory::Register("NullCreator", nullptr));
  EXPECT_EQ(Factory::Create("DUserData")->GetClassName(), "DUserData");
  EXPECT_FALSE(Factory::Create("NullCreator"));
}

TEST_F(DataModelTest, RecordsAreEqualWithTheSameNameAndTheVerySameUserData) {
  // TestPoint::IsEqual would call these two equal, so the row that pairs them shows that records
  // compare user data by address and not by content.
  const ModelPtr shared = TestPoint::Make(1, 2);
  const ModelPtr twin = TestPoint::Make(1, 2);
  const struct {
    const char* name;
    RecordPtr a;
    RecordPtr b;
    bool equal;
  } rows[] = {
      {"same name, shared user data", MakeRecord("r", shared), MakeRecord("r", shared), true},
      {"same name, no user data", MakeRecord("r"), MakeRecord("r"), true},
      {"equal content, distinct objects", MakeRecord("r", shared), MakeRecord("r", twin), false},
      {"one without user data", MakeRecord("r", shared), MakeRecord("r"), false},
      {"other name", MakeRecord("r", shared), MakeRecord("s", shared), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.a->IsEqual(*row.b), row.equal);
    // Comparing the other way round also puts the record without user data on the calling side.
    EXPECT_EQ(row.b->IsEqual(*row.a), row.equal);
  }
  EXPECT_FALSE(MakeRecord("r")->IsEqual(*twin));  // another type
}

TEST_F(DataModelTest, CollectionsAreEqualWithTheSameRecordsInTheSameOrder) {
  const RecordPtr r0 = MakeRecord("a");
  const RecordPtr r1 = MakeRecord("b");
  // The size is the number of slots, while the count is how many records were placed: make(5, {r0,
  // r1}) has five slots and a count of 2. Resize goes first because Record throws for an index
  // beyond the slots.
  auto make = [](std::uint32_t size, std::initializer_list<RecordPtr> records) {
    auto collection = Vorlix::SharedPtr<DUserDataCollection>(new DUserDataCollection());
    collection->Resize(size);
    std::uint32_t i = 0;
    for (const RecordPtr& record : records) collection->Record(i++) = record;
    collection->SetCount(i);
    return collection;
  };
  const auto base = make(2, {r0, r1});
  const struct {
    const char* name;
    Vorlix::SharedPtr<DUserDataCollection> other;
    bool equal;
  } rows[] = {
      {"same records, same order", make(2, {r0, r1}), true},
      {"same records, more room", make(5, {r0, r1}), true},
      {"other order", make(2, {r1, r0}), false},
      {"equal content, distinct records", make(2, {r0, MakeRecord("b")}), false},
      {"fewer records", make(2, {r0}), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(base->IsEqual(*row.other), row.equal);
  }
  EXPECT_FALSE(base->IsEqual(*r0));
}

TEST_F(DataModelTest, CountNeverPassesTheRecords) {
  DUserDataCollection collection;
  collection.Resize(3);
  // A count equal to the number of slots is still allowed; 4 is the first value refused.
  collection.SetCount(3);
  EXPECT_THROW(collection.SetCount(4), std::out_of_range);
  EXPECT_THROW(collection.Record(3), std::out_of_range);
  // Shrinking below the count pulls the count down with it, here from 3 to 1.
  collection.Resize(1);
  EXPECT_EQ(collection.Count(), 1u);
}

// The slot of a virtual operation in its class's table, from the Itanium C++ ABI form
// of a pointer to a virtual member function (the slot's byte offset plus one).
template <class Member>
std::ptrdiff_t SlotOf(Member member) {
  // A member function pointer takes two words in this ABI, the slot word and the adjustment of
  // this. With another layout the build stops here.
  static_assert(sizeof(member) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t words[2];
  std::memcpy(words, &member, sizeof words);
  // With 8-byte pointers slot 2 is stored as 2 * 8 + 1 = 17, so the remainder is 1 and (17 - 1) /
  // 8 gives 2 again. The expectation does not stop the function, so after a failure the returned
  // number means nothing.
  EXPECT_EQ(words[0] % static_cast<std::ptrdiff_t>(sizeof(void*)), 1) << "not a virtual function";
  return (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

TEST_F(DataModelTest, VirtualOperationsStandInTheirSlots) {
  // The two destructor entries come first.
  EXPECT_EQ(SlotOf(&IDataModel::GetClassName), 2);
  // Adding, removing or moving a virtual function ahead of one of these shifts its slot and fails
  // the test.
  EXPECT_EQ(SlotOf(&IDataModel::GetTypeId), 3);
  EXPECT_EQ(SlotOf(&IDataModel::GetVersion), 4);
  EXPECT_EQ(SlotOf(&IDataModel::IsEqual), 5);
  EXPECT_EQ(SlotOf(&IDataModel::Serialize), 6);
  EXPECT_EQ(SlotOf(&IDataModel::Deserialize), 7);

  // Nine consecutive slots, after those of the destructor and the values.
  const std::ptrdiff_t first = SlotOf(&ISerializer::HasKey);
  // Slots 0 and 1 belong to the destructor, so this asks for at least one more slot before HasKey
  // without fixing how many.
  EXPECT_GT(first, 2);
  EXPECT_EQ(SlotOf(&ISerializer::EnterElement), first + 1);
  EXPECT_EQ(SlotOf(&ISerializer::Enter), first + 2);
  EXPECT_EQ(SlotOf(&ISerializer::Leave), first + 3);
  EXPECT_EQ(SlotOf(&ISerializer::BeginReadArray), first + 4);
  EXPECT_EQ(SlotOf(&ISerializer::BeginWriteArray), first + 5);
  EXPECT_EQ(SlotOf(&ISerializer::EndArray), first + 6);
  EXPECT_EQ(SlotOf(&ISerializer::WriteVersion), first + 7);
  EXPECT_EQ(SlotOf(&ISerializer::ReadVersion), first + 8);
}

TEST_F(DataModelTest, ExceptionKeepsItsPartsAndReadsWellWhenCopied) {
  const Vorlix::Exception original("Serializer", "SerializerUnknownVersion", Vorlix::Exception::Error,
                                   "Libraries/DataModel/Include/DSV5UserData", 97, 2, "DUserData", "2", "");
  // The copy has to be a real one, since its parts are what the test reads.
  const Vorlix::Exception copy(original);  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(copy.Category(), "Serializer");
  EXPECT_EQ(copy.Name(), "SerializerUnknownVersion");
  EXPECT_EQ(copy.GetSeverity(), 0);
  EXPECT_EQ(copy.File(), "Libraries/DataModel/Include/DSV5UserData");
  EXPECT_EQ(copy.Line(), 97u);
  EXPECT_EQ(copy.Number(), 2u);
  EXPECT_EQ(copy.Text1(), "DUserData");
  EXPECT_EQ(copy.Text2(), "2");
  EXPECT_EQ(copy.Text3(), "");
  // The non-empty texts are joined with "; ", so the empty third text leaves no separator at the
  // end.
  EXPECT_EQ(copy.Message(),
            "Serializer/SerializerUnknownVersion (error 2) at Libraries/DataModel/Include/DSV5UserData:97: "
            "DUserData; 2");
  EXPECT_STREQ(copy.what(), copy.Message().Ptr());
}

}  // namespace
}  // namespace vlx::test
