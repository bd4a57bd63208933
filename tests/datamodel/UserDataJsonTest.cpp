// The user-data classes written to and read from JSON: round trips, reading in place,
// unknown classes and versions.
#include <gmock/gmock.h>

#include "DataModelTestSupport.h"
#include "RecordingSerializer.h"
#include "SourceLine.h"
#include "VorlixException.h"

namespace vlx::test {
namespace {

using Vorlix::DM::DUserData;
using Vorlix::DM::DUserDataCollection;
using Vorlix::Exceptions::SerializerUnknownVersion;

class UserDataJsonTest : public MemoryCheckedTest {
 protected:
  // The cast is unchecked and the pointer is dereferenced, so the record must hold a TestPoint.
  // Callers first establish that there is user data.
  static const TestPoint& PointOf(const DUserData& record) {
    return static_cast<const TestPoint&>(*record.UserData());
  }
};

TEST_F(UserDataJsonTest, RoundTripGivesNewObjectsOfTheSameContent) {
  DUserDataCollection original;
  original.Resize(3);
  // Slot 1 is skipped, so the text has to carry a gap between two real records. The array's size
  // and the count are set separately, and both are 3 here.
  original.Record(0) = MakeRecord("first", TestPoint::Make(1, -2));
  // The name mixes a two-byte UTF-8 letter with a quote, a backslash and a tab, which JSON must
  // escape, so an error in either direction shows when the names are compared.
  original.Record(2) = MakeRecord("Caf\xC3\xA9 \"quoted\" \\ tab\t");
  original.SetCount(3);
  const std::string text = WriteJson(original, "Records");

  DUserDataCollection copy;
  ReadJson(copy, text, "Records");
  ASSERT_EQ(copy.Count(), 3u);
  // Different addresses show that reading made its own objects and does not share those of the
  // original.
  EXPECT_NE(copy.Record(0).Get(), original.Record(0).Get());
  EXPECT_EQ(copy.Record(0)->Name(), "first");
  ASSERT_TRUE(copy.Record(0)->UserData());
  EXPECT_NE(copy.Record(0)->UserData().Get(), original.Record(0)->UserData().Get());
  EXPECT_EQ(copy.Record(0)->UserData()->GetClassName(), "TestPoint");
  EXPECT_EQ(PointOf(*copy.Record(0)).x, 1);
  EXPECT_EQ(PointOf(*copy.Record(0)).y, -2);
  // The empty slot comes back as a new record of nothing.
  ASSERT_TRUE(copy.Record(1));
  EXPECT_EQ(copy.Record(1)->Name(), "");
  EXPECT_FALSE(copy.Record(1)->UserData());
  EXPECT_EQ(copy.Record(2)->Name(), original.Record(2)->Name());
  EXPECT_FALSE(copy.Record(2)->UserData());
}

TEST_F(UserDataJsonTest, CollectionAsUserDataOfARecordRoundTrips) {
  auto inner = ModelPtr(new DUserDataCollection());
  // A second view of the same object: inner keeps the base type that a record's user data takes,
  // while this reference gives access to the collection's own methods.
  auto& innerCollection = static_cast<DUserDataCollection&>(*inner);
  innerCollection.Resize(1);
  innerCollection.Record(0) = MakeRecord("leaf");
  innerCollection.SetCount(1);
  const RecordPtr outer = MakeRecord("outer", inner);

  DUserData copy;
  ReadJson(copy, WriteJson(*outer, "Rec"), "Rec");
  ASSERT_TRUE(copy.UserData());
  // This has to be an assertion that stops the test, because the cast below is unchecked and
  // relies on the class name.
  ASSERT_EQ(copy.UserData()->GetClassName(), "DUserDataCollection");
  const auto& copied = static_cast<const DUserDataCollection&>(*copy.UserData());
  ASSERT_EQ(copied.Count(), 1u);
  EXPECT_EQ(copied.Records()[0]->Name(), "leaf");
}

TEST_F(UserDataJsonTest, RecordWithoutUserDataWritesNoUserDataScope) {
  const std::string text = WriteJson(*MakeRecord("plain"), "Rec");
  // The closing quote is part of the search, so a longer key that merely begins with UserData
  // would not match.
  EXPECT_EQ(text.find("\"UserData\""), std::string::npos) << text;

  DUserData fresh;
  ReadJson(fresh, text, "Rec");
  EXPECT_EQ(fresh.Name(), "plain");
  EXPECT_FALSE(fresh.UserData());

  // A missing "UserData" entry leaves what the record held.
  DUserData holding;
  holding.UserData() = TestPoint::Make(5, 6);
  const auto* before = holding.UserData().Get();
  ReadJson(holding, text, "Rec");
  // The address is compared, not the content: the record must still hold the very object, not an
  // equal one made anew.
  EXPECT_EQ(holding.UserData().Get(), before);
}

TEST_F(UserDataJsonTest, ClassNameThatTheFactoryDoesNotKnowEmptiesTheUserData) {
  const struct {
    const char* name;
    const char* userData;
  } rows[] = {
      {"unregistered class", R"({ "ClassName": "NoSuchClass", "X": 1 })"},
      {"no class name", R"({ "X": 1 })"},
      {"empty user data", "{}"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    DUserData record;
    // The record starts with a point, so that user data emptied by the reading can be told from
    // user data left alone. An entry that is present but names no known class empties it, whereas
    // a missing entry keeps it.
    record.UserData() = TestPoint::Make(5, 6);
    // Doubled braces are fmt's way to write a single one. The row's text is an argument and is not
    // parsed, so its braces stay single: the last row gives { "Rec": { "Name": "n", "UserData": {}
    // } }.
    ReadJson(record, fmt::format(R"({{ "Rec": {{ "Name": "n", "UserData": {} }} }})", row.userData), "Rec");
    EXPECT_FALSE(record.UserData());
    EXPECT_EQ(record.Name(), "n");
  }
}

TEST_F(UserDataJsonTest, VersionBelowTwoReadsAlikeAndTwoOrMoreThrows) {
  // The expected line of the error is looked up in this header's text, so the test follows the
  // check when lines are added or removed above it.
  const std::string header = std::string(VLX_SOURCE_DIR) + "/Libraries/DataModel/Include/DSV5UserData";
  const struct {
    const char* name;
    const char* className;
    std::uint32_t typeId;
    // Kept as text so that it can be pasted unchanged into the JSON, compared with the error's
    // second text, and be null for no record at all.
    const char* version;  // null: no version record
    bool throws;
  } rows[] = {
      {"record, version 1", "DUserData", 76959359, "1", false},
      {"record, version 0", "DUserData", 76959359, "0", false},
      {"record, version -1", "DUserData", 76959359, "-1", false},
      {"record, no version record", "DUserData", 76959359, nullptr, false},
      {"record, version 2", "DUserData", 76959359, "2", true},
      {"record, version 17", "DUserData", 76959359, "17", true},
      {"collection, version 0", "DUserDataCollection", 826931430, "0", false},
      {"collection, version 2", "DUserDataCollection", 826931430, "2", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The fragment ends in a comma because "Name" follows it. With a null version it is empty, and
    // the surrounding text is still valid JSON.
    const std::string version =
        row.version ? fmt::format(R"("@version": {{ "type": {}, "version": {}, "class": "{}" }},)", row.typeId,
                                  row.version, row.className)
                    : std::string();
    // One text serves both classes: "Name" is there for the record and "UserDataColection" for the
    // collection. The key has to be spelled just as the collection writes it.
    const std::string text = fmt::format(
        R"({{ "X": {{ {} "Name": "n", "UserDataColection": [ {{ "Name": "inner" }} ] }} }})", version);
    ModelPtr object = Vorlix::DM::Factory::Create(row.className);
    Vorlix::IO::JsonReader reader(text);
    // The recorder stands between the object and the reader and logs the calls, so the test can
    // tell how far the reading came.
    RecordingSerializer recorder(&reader);
    if (!row.throws) {
      object->Deserialize(recorder, "X");
      EXPECT_EQ(recorder.calls.back(), "Leave");
      continue;
    }
    // Caught by hand because the fields of the exception are checked one by one, which
    // EXPECT_THROW would not allow.
    try {
      object->Deserialize(recorder, "X");
      ADD_FAILURE() << "no exception";
    } catch (const SerializerUnknownVersion& error) {
      EXPECT_EQ(error.Category(), "Serializer");
      EXPECT_EQ(error.Name(), "SerializerUnknownVersion");
      EXPECT_EQ(error.GetSeverity(), 0);
      EXPECT_EQ(error.File(), "Libraries/DataModel/Include/DSV5UserData");
      const std::string check = fmt::format("ThrowUnknownVersion(\"{}\"", row.className);
      EXPECT_EQ(static_cast<int>(error.Line()), LineOf(header, check));
      // The number is 2 for the row of version 17 as well, so it is not the version that was read;
      // that one is in the second text.
      EXPECT_EQ(error.Number(), 2u);
      EXPECT_EQ(error.Text1(), row.className);
      EXPECT_EQ(error.Text2(), row.version);
      EXPECT_EQ(error.Text3(), "");
      EXPECT_THAT(error.Message().Str(), ::testing::HasSubstr(row.className));
      // Nothing more was read, and the scope entered is not closed.
      EXPECT_EQ(recorder.calls.back(), fmt::format("ReadVersion {}={}", row.typeId, row.version));
      EXPECT_EQ(recorder.calls.front(), "Enter X");
    }
  }
  // The base type catches it too.
  DUserData record;
  // With a null name no scope is entered, so the version record stands at the top level of the
  // text.
  EXPECT_THROW(ReadJson(record, R"({ "@version": { "type": 76959359, "version": 2, "class": "DUserData" } })", nullptr),
               Vorlix::Exception);
}

TEST_F(UserDataJsonTest, CollectionIsReadInPlace) {
  DUserDataCollection collection;
  collection.Resize(3);
  // A second owner for each record: it gives the address to compare after the reading, and its
  // count shows whether the collection has let the record go.
  const RecordPtr kept[] = {MakeRecord("a"), MakeRecord("b"), MakeRecord("c")};
  for (std::uint32_t i = 0; i < 3; ++i) collection.Record(i) = kept[i];
  collection.SetCount(3);

  DUserDataCollection source;
  source.Resize(2);
  source.Record(0) = MakeRecord("new a");
  source.Record(1) = MakeRecord("new b", TestPoint::Make(3, 4));
  source.SetCount(2);
  // Three records read from a text of two: the array shrinks to 2, the first two records are
  // filled again at their old addresses, and the third is dropped unchanged.
  ReadJson(collection, WriteJson(source, nullptr), nullptr);

  EXPECT_EQ(collection.Count(), 2u);
  EXPECT_EQ(collection.Records().Size(), 2u);
  EXPECT_EQ(collection.Record(0).Get(), kept[0].Get());
  EXPECT_EQ(collection.Record(1).Get(), kept[1].Get());
  EXPECT_EQ(kept[0]->Name(), "new a");
  EXPECT_EQ(kept[1]->Name(), "new b");
  EXPECT_TRUE(kept[1]->UserData());
  EXPECT_EQ(kept[2].UseCount(), 1u);  // released by the collection
  EXPECT_EQ(kept[2]->Name(), "c");

  DUserDataCollection empty;
  const std::string text = WriteJson(empty, "Empty");
  EXPECT_THAT(text, ::testing::HasSubstr(R"("UserDataColection": [])"));
  // An empty collection writes an explicit empty list, and reading that takes the count from 2 to
  // 0.
  ReadJson(collection, text, "Empty");
  EXPECT_EQ(collection.Count(), 0u);
}

// A record that throws ends the reading: the records before it are read again, the
// array keeps its new size, and the count stays as it was, though never past the array.
TEST_F(UserDataJsonTest, RecordThatThrowsLeavesWhatWasReadBeforeIt) {
  const struct {
    const char* name;
    int elements;  // the last one records version 2
    // The smaller of the old count, 3, and the new array size: 3 for four elements, 2 for two.
    std::uint32_t count;
    std::uint32_t size;
  } rows[] = {
      {"array of 4 over 3 records", 4, 3, 4},
      {"array of 2 over 3 records", 2, 2, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    DUserDataCollection collection;
    collection.Resize(3);
    for (std::uint32_t i = 0; i < 3; ++i) collection.Record(i) = MakeRecord("old");
    collection.SetCount(3);
    std::string elements;
    for (int i = 0; i < row.elements; ++i) {
      // Only the last element gets version 2. With four elements, indexes 0 to 2 are read and
      // index 3 throws.
      const int version = i + 1 == row.elements ? 2 : 1;
      elements += fmt::format(R"({}{{ "@version": {{ "type": 76959359, "version": {}, "class": "DUserData" }}, )"
                              R"("Name": "new {}" }})",
                              i ? ", " : "", version, i);
    }
    EXPECT_THROW(ReadJson(collection, fmt::format(R"({{ "UserDataColection": [ {} ] }})", elements), nullptr),
                 SerializerUnknownVersion);
    // The array already has the size of the text when the record throws, so it must have been
    // resized before the elements were read.
    EXPECT_EQ(collection.Records().Size(), row.size);
    EXPECT_EQ(collection.Count(), row.count);
    // The loop stops short of the last element, the one whose reading threw. With four elements it
    // expects "new 0" to "new 2".
    for (int i = 0; i + 1 < row.elements; ++i)
      EXPECT_EQ(collection.Records()[static_cast<std::uint32_t>(i)]->Name().Str(), fmt::format("new {}", i));
  }
}

}  // namespace
}  // namespace vlx::test
