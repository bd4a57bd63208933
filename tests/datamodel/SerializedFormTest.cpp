// The exact sequence of keyed values, scopes, arrays and version records that the
// classes give a serializer, written and read.
#include <gmock/gmock.h>

#include "DataModelTestSupport.h"
#include "RecordingSerializer.h"

namespace vlx::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Vorlix::DM::DUserData;
using Vorlix::DM::DUserDataCollection;

// Pins down the order in which a collection, its records and their user data call the serializer.
// The fixture builds a small collection; the writing tests record its calls directly, and the
// reading test first turns it into JSON, then reads that back through a recorder placed in front
// of a real reader. Because whole call lists are compared, an added, dropped or reordered call
// fails a test.
class SerializedFormTest : public MemoryCheckedTest {
 protected:
  // Three slots in use: a record with a point, an empty slot, a record without user data.
  SerializedFormTest() {
    // The slots must exist before records are put in them; slot 1 is left untouched to stay empty.
    collection.Resize(3);
    collection.Record(0) = MakeRecord("first", TestPoint::Make(1, 2));
    collection.Record(2) = MakeRecord("third");
    collection.SetCount(3);
  }
  DUserDataCollection collection;
};

// An empty slot is an EnterElement and Leave with nothing between, while a record without user
// data omits the UserData scope altogether. Keys are matched letter for letter,
// "UserDataColection" included.
const char* const kCollectionForm[] = {
    "Enter Records",
    "WriteVersion 826931430 1 DUserDataCollection",
    "BeginWriteArray 3 UserDataColection",
    "EnterElement 0",
    "WriteVersion 76959359 1 DUserData",
    "Write Name=first",
    "Enter UserData",
    "Write ClassName=TestPoint",
    "WriteVersion 4242 1 TestPoint",
    "Write X=1",
    "Write Y=2",
    "Leave",
    "Leave",
    "EnterElement 1",
    "Leave",
    "EnterElement 2",
    "WriteVersion 76959359 1 DUserData",
    "Write Name=third",
    "Leave",
    "EndArray",
    "Leave",
};

TEST_F(SerializedFormTest, CollectionWritesEachRecordInUseAndAnEmptySlotAsAnEmptyElement) {
  RecordingSerializer recorder;
  collection.Serialize(recorder, "Records");
  EXPECT_THAT(recorder.calls, ElementsAreArray(kCollectionForm));
}

TEST_F(SerializedFormTest, RecordAloneAndEmptyCollectionWithAndWithoutKey) {
  RecordingSerializer recorder;
  MakeRecord("alone")->Serialize(recorder, "Rec");
  // A null key writes into the current scope, so no Enter or Leave surrounds these calls.
  DUserDataCollection().Serialize(recorder, nullptr);
  EXPECT_THAT(recorder.calls, ElementsAre("Enter Rec", "WriteVersion 76959359 1 DUserData", "Write Name=alone",
                                          "Leave", "WriteVersion 826931430 1 DUserDataCollection",
                                          "BeginWriteArray 0 UserDataColection", "EndArray"));
}

TEST_F(SerializedFormTest, ReadingAsksForTheSameEntriesInTheSameOrder) {
  // Declared before the recorder, which keeps only a pointer to it.
  Vorlix::IO::JsonReader reader(WriteJson(collection, "Records"));
  RecordingSerializer recorder(&reader);
  DUserDataCollection copy;
  copy.Deserialize(recorder, "Records");
  // HasKey decides whether UserData is entered. The point's own version record is written but not
  // asked for here.
  EXPECT_THAT(recorder.calls,
              ElementsAre("Enter Records", "ReadVersion 826931430=1", "BeginReadArray UserDataColection=3",
                          "EnterElement 0", "ReadVersion 76959359=1", "Read Name=first", "HasKey UserData=true",
                          "Enter UserData", "Read ClassName=TestPoint", "Read X=1", "Read Y=2", "Leave", "Leave",
                          // The empty element: a new record, read from nothing.
                          "EnterElement 1", "ReadVersion 76959359=0", "Read Name=", "HasKey UserData=false",
                          "Leave", "EnterElement 2", "ReadVersion 76959359=1", "Read Name=third",
                          "HasKey UserData=false", "Leave", "EndArray", "Leave"));
}

}  // namespace
}  // namespace vlx::test
