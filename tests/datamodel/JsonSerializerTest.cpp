// The JSON serializer on its own: the text it writes, and its answers to untrusted
// input and to calls out of order.
#include <gmock/gmock.h>

#include <functional>

#include "DataModelTestSupport.h"
#include "VorlixException.h"

namespace vlx::test {
namespace {

using Vorlix::DM::DUserData;
using Vorlix::DM::DUserDataCollection;
using Vorlix::IO::JsonLimits;
using Vorlix::IO::JsonReader;
using Vorlix::IO::JsonWriter;

// Drives JsonWriter and JsonReader both through the data model's Serialize and Deserialize and by
// direct calls. Most refusals are checked in tables: a row holds an input or a series of calls,
// ErrorOf turns the exception into its name, and an empty name means success. A reader checks the
// syntax of its text when it is constructed, and a writer gives up its text through Take, so both
// steps belong inside the checked action. Scopes, arrays and elements must be opened and closed in
// matching order on both sides.
class JsonSerializerTest : public MemoryCheckedTest {};

// The name of the serializer error that action throws; empty when it throws none.
std::string ErrorOf(const std::function<void()>& action) {
  // Only serializer errors are turned into a name. Any other exception passes through and fails
  // the test, so an empty result means that nothing was thrown.
  try {
    action();
  } catch (const Vorlix::Exceptions::SerializerError& error) {
    return error.Name().Str();
  }
  return "";
}

TEST_F(JsonSerializerTest, WritesOneEntryALineIndented) {
  DUserDataCollection collection;
  collection.Resize(2);
  collection.Record(0) = MakeRecord("first", TestPoint::Make(1, 2));
  // The count takes in slot 1, which was never filled; it is written as null, so the positions of
  // the records are kept.
  collection.SetCount(2);
  // The comparison is exact, down to the spaces and the final line end. "ClassName" does not come
  // from TestPoint::Serialize, which starts with the version record, but from the code that writes
  // the user-data pointer.
  EXPECT_EQ(WriteJson(collection, "Records"), R"({
  "Records": {
    "@version": { "type": 826931430, "version": 1, "class": "DUserDataCollection" },
    "UserDataColection": [
      {
        "@version": { "type": 76959359, "version": 1, "class": "DUserData" },
        "Name": "first",
        "UserData": {
          "ClassName": "TestPoint",
          "@version": { "type": 4242, "version": 1, "class": "TestPoint" },
          "X": 1,
          "Y": 2
        }
      },
      null
    ]
  }
}
)");
  // A writer starts inside the top-level object, so taking the text without a single call still
  // gives a complete document.
  JsonWriter writer;
  EXPECT_EQ(writer.Take(), "{}\n");
}

TEST_F(JsonSerializerTest, UntrustedInputGetsADefinedAnswer) {
  // The reader is built inside the action, so a refusal by its constructor and one during
  // Deserialize are reported alike.
  const auto readCollection = [](const std::string& text, const JsonLimits& limits = {}) {
    return ErrorOf([&] {
      JsonReader reader(text, limits);
      DUserDataCollection collection;
      collection.Deserialize(reader, "C");
    });
  };
  // The array ends up at depth 3: the document is level 1 and "C" is level 2.
  const auto inC = [](const std::string& array) { return R"({ "C": { "UserDataColection": )" + array + " } }"; };
  const auto limits = [](std::size_t text, std::size_t string, std::size_t depth, std::uint64_t elements) {
    JsonLimits l;
    l.maxTextBytes = text;
    l.maxStringBytes = string;
    l.maxDepth = depth;
    l.maxElements = elements;
    return l;
  };
  const JsonLimits defaults;
  // The string limit applies to values and not to keys: "UserDataColection" has 17 bytes and still
  // passes with a limit of 4. The row with "abcd" makes a document of 56 bytes, within the 64,
  // while the one with 40 spaces comes to 76.
  const JsonLimits shortText = limits(64, 4, defaults.maxDepth, defaults.maxElements);
  // In the rows for this limit an element is at level 4 and its "UserData" at level 5, which is
  // still allowed; the "X" object inside would be level 6.
  const JsonLimits shallow = limits(defaults.maxTextBytes, defaults.maxStringBytes, 5, defaults.maxElements);
  const JsonLimits few = limits(defaults.maxTextBytes, defaults.maxStringBytes, defaults.maxDepth, 2);
  // A missing scope or array is an error, while a missing "Name" is not. The oversized numbers are
  // picked to catch silent narrowing: 4294967297 cut to 32 bits would pass as version 1, and
  // 4294967296 as type 0. A version record of another type is passed over, whatever its version.
  const struct {
    const char* name;
    std::string text;
    JsonLimits limits;
    const char* error;  // empty: read without error
  } rows[] = {
      {"empty text", "", {}, "SerializerBadInput"},
      {"cut short", R"({ "C": { )", {}, "SerializerBadInput"},
      {"text after the document", "{} {}", {}, "SerializerBadInput"},
      {"comment", "{} // note", {}, "SerializerBadInput"},
      {"invalid UTF-8", "{ \"C\": \"\xC3\" }", {}, "SerializerBadInput"},
      {"document not an object", "[]", {}, "SerializerWrongType"},
      {"missing scope", "{}", {}, "SerializerMissingKey"},
      {"scope not an object", R"({ "C": 1 })", {}, "SerializerWrongType"},
      {"missing array", R"({ "C": {} })", {}, "SerializerMissingKey"},
      {"array not an array", inC("{}"), {}, "SerializerWrongType"},
      {"element a number", inC("[ 1 ]"), {}, "SerializerWrongType"},
      {"element that holds nothing", inC("[ null, {} ]"), {}, ""},
      {"name a number", inC(R"([ { "Name": 1 } ])"), {}, "SerializerWrongType"},
      {"missing name", inC(R"([ { "Other": 1 } ])"), {}, ""},
      {"user data not an object", inC(R"([ { "UserData": [] } ])"), {}, "SerializerWrongType"},
      {"class name not a text", inC(R"([ { "UserData": { "ClassName": null } } ])"), {}, "SerializerWrongType"},
      {"number not whole", inC(R"([ { "UserData": { "ClassName": "TestPoint", "X": 0.5 } } ])"), {},
       "SerializerWrongType"},
      {"number past 64 bits", inC(R"([ { "UserData": { "ClassName": "TestPoint", "X": 18446744073709551615 } } ])"),
       {}, "SerializerWrongType"},
      {"version record not an object", R"({ "C": { "@version": 1, "UserDataColection": [] } })", {},
       "SerializerWrongType"},
      {"version record without version", R"({ "C": { "@version": { "type": 826931430 }, "UserDataColection": [] } })",
       {}, "SerializerMissingKey"},
      {"version past an int", R"({ "C": { "@version": { "type": 826931430, "version": 4294967297 },
                                          "UserDataColection": [] } })",
       {}, "SerializerWrongType"},
      {"type past 32 bits", R"({ "C": { "@version": { "type": 4294967296, "version": 1 }, "UserDataColection": [] } })",
       {}, "SerializerWrongType"},
      {"version of another type", R"({ "C": { "@version": { "type": 1, "version": 9 }, "UserDataColection": [] } })",
       {}, ""},
      {"text longer than the limit", inC(R"([ { "Name": "abcde" } ])"), shortText, "SerializerTooLong"},
      {"text at the limit", inC(R"([ { "Name": "abcd" } ])"), shortText, ""},
      {"document longer than the limit", inC("[" + std::string(40, ' ') + "]"), shortText, "SerializerTooLong"},
      {"nesting deeper than the limit", inC(R"([ { "UserData": { "X": {} } } ])"), shallow, "SerializerTooDeep"},
      {"nesting at the limit", inC(R"([ { "UserData": {} } ])"), shallow, ""},
      {"more elements than the limit", inC("[ null, null, null ]"), few, "SerializerTooManyElements"},
      {"elements at the limit", inC("[ null, null ]"), few, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(readCollection(row.text, row.limits), row.error);
  }
}

// No input can make the reader, or the classes over it, recurse without end.
TEST_F(JsonSerializerTest, DeepNestingIsRefusedBeforeItIsRead) {
  // Scopes in scopes, and user data in user data.
  constexpr int kLevels = 100000;
  std::string scopes;
  std::string userData;
  for (int i = 0; i < kLevels; ++i) {
    scopes += R"({ "ClassName": "DUserData", "UserData": { "X": )";
    userData += R"({ "ClassName": "DUserData", "UserData": )";
  }
  // A step of the first loop opens two objects in scopes but only one in userData, hence the
  // different numbers of closing braces. Both texts are well formed, so depth is the only reason
  // left to refuse them.
  scopes += "{}" + std::string(2 * kLevels, '}');
  userData += "{}" + std::string(kLevels, '}');
  // Going through pointers avoids copying the two large strings into the list.
  for (const std::string* input : {&scopes, &userData}) {
    EXPECT_EQ(ErrorOf([&] {
                JsonReader reader(*input);
                ModelPtr object;
                // With a null key the object is read from the current scope, here the document
                // itself.
                Vorlix::DM::ReadDataModelPtr(reader, object, nullptr);
              }),
              "SerializerTooDeep");
  }
}

TEST_F(JsonSerializerTest, WriterRefusesWhatTheReaderWouldRefuse) {
  JsonLimits limits;
  limits.maxDepth = 4;
  limits.maxStringBytes = 12;
  // Builds a chain of that many records from the inside out, so nested(1) is the leaf alone. An
  // outer record shares ownership of the inner one, which keeps it alive when the variable is
  // assigned again.
  const auto nested = [](int levels) {
    RecordPtr record = MakeRecord("leaf");
    for (int i = 1; i < levels; ++i) record = MakeRecord("node", ModelPtr(record));
    return record;
  };
  const struct {
    const char* name;
    // The third record of nested(3) would be at depth 4 and its version record at 5, past the
    // limit of 4. The long name has 13 bytes against a limit of 12.
    std::function<void(JsonWriter&)> write;
    const char* error;
  } rows[] = {
      // Record at depth 2, its version record at 3, its user data at 3 and the inner version record at 4.
      {"nesting at the limit", [&](JsonWriter& w) { nested(2)->Serialize(w, "R"); }, ""},
      {"nesting past the limit", [&](JsonWriter& w) { nested(3)->Serialize(w, "R"); }, "SerializerTooDeep"},
      {"text past the limit", [&](JsonWriter& w) { MakeRecord("1234567890123")->Serialize(w, "R"); }, "SerializerTooLong"},
      {"text not UTF-8", [&](JsonWriter& w) { MakeRecord("\xFF")->Serialize(w, "R"); }, "SerializerBadText"},
      {"key of the serializer's own", [&](JsonWriter& w) { w.Write(Vorlix::String("x"), "@version"); },
       "SerializerBadCall"},
      {"null key", [&](JsonWriter& w) { w.Enter(nullptr); }, "SerializerBadCall"},
      {"leave at the top", [&](JsonWriter& w) { w.Leave(); }, "SerializerBadCall"},
      {"scope left open", [&](JsonWriter& w) { w.Enter("A"); }, "SerializerBadCall"},
      {"second version record", [&](JsonWriter& w) {
         w.WriteVersion(1, 1, "A");
         w.WriteVersion(2, 1, "B");
       }, "SerializerBadCall"},
      {"array closed early", [&](JsonWriter& w) {
         // Two elements are announced and none is entered, so the array may not be closed yet.
         w.BeginWriteArray(2, "A");
         w.EndArray();
       }, "SerializerBadCall"},
      {"element out of order", [&](JsonWriter& w) {
         // Elements have to be entered from index 0 upwards.
         w.BeginWriteArray(2, "A");
         w.EnterElement(1);
       }, "SerializerBadCall"},
      {"entry directly in an array", [&](JsonWriter& w) {
         // A keyed entry needs an object around it, and no element has been entered yet.
         w.BeginWriteArray(1, "A");
         w.Write(std::int64_t{1}, "B");
       }, "SerializerBadCall"},
      {"reading from a writer", [&](JsonWriter& w) { w.ReadVersion(1); }, "SerializerBadCall"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text;
    EXPECT_EQ(ErrorOf([&] {
                JsonWriter writer(limits);
                row.write(writer);
                // Take is part of the action because a scope left open shows only when the text is
                // taken.
                text = writer.Take();
              }),
              row.error);
    // What the writer accepted must also be readable under the same limits. The text is filled
    // only when Take succeeded, so refused rows skip this part.
    if (*row.error == '\0') {
      DUserData copy;
      EXPECT_EQ(ErrorOf([&] {
                  JsonReader reader(text, limits);
                  copy.Deserialize(reader, "R");
                }),
                "");
    }
  }
}

// A record whose user data holds the collection that holds the record: writing it
// ends at the depth limit instead of exhausting the stack.
TEST_F(JsonSerializerTest, WritingACycleEndsAtTheDepthLimit) {
  auto collection = ModelPtr(new DUserDataCollection());
  auto& records = static_cast<DUserDataCollection&>(*collection);
  records.Resize(1);
  // The record and the collection now hold references to each other, so neither count can reach
  // zero by itself.
  records.Record(0) = MakeRecord("loop", collection);
  records.SetCount(1);
  // Each round of the cycle adds three levels, for the collection, its array and the record, so
  // any finite depth limit is reached.
  EXPECT_EQ(ErrorOf([&] { WriteJson(*collection, "C"); }), "SerializerTooDeep");
  records.Record(0)->UserData().Reset();  // break the cycle so that both are freed
}

TEST_F(JsonSerializerTest, ErrorsTellWhereAndWhy) {
  try {
    JsonReader reader(R"({ "C": { "UserDataColection": [ null, { "Name": true } ] } })");
    DUserDataCollection collection;
    collection.Deserialize(reader, "C");
    FAIL() << "no exception";
  } catch (const Vorlix::Exceptions::SerializerError& error) {
    EXPECT_EQ(error.Number(), Vorlix::Exceptions::SerializerWrongTypeNumber);
    EXPECT_EQ(error.Text1(), "\"Name\" holds a boolean, not a text");
    EXPECT_EQ(error.Text2(), "C/UserDataColection/1");
    EXPECT_EQ(error.File(), "Runtime/Vorlix.Core/src/VorlixJsonReader.cpp");
  }
  try {
    JsonReader reader("{ \"A\": 1,\n  oops }");
    FAIL() << "no exception";
  } catch (const Vorlix::Exceptions::SerializerError& error) {
    EXPECT_EQ(error.Name(), "SerializerBadInput");
    EXPECT_THAT(error.Text1().Str(), ::testing::HasSubstr("at byte 12"));
  }
}

TEST_F(JsonSerializerTest, ReadingAMissingEntryLeavesTheValue) {
  JsonReader reader(R"({ "List": [ null ] })");
  Vorlix::String text("kept");
  std::int64_t number = 7;
  reader.Read(text, "Absent");
  reader.Read(number, "Absent");
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(number, 7);
  EXPECT_FALSE(reader.HasKey("Absent"));
  EXPECT_TRUE(reader.HasKey("List"));
  // Without a version record in the current scope the answer is 0, not an error.
  EXPECT_EQ(reader.ReadVersion(1), 0);
  // Stops the test when it fails, since the calls below depend on the array being open with its
  // one element.
  ASSERT_EQ(reader.BeginReadArray("List"), 1u);
  // A null element can be entered and then behaves like an object without entries.
  reader.EnterElement(0);
  // Only the current scope is searched: "List" exists in the document but not in this element.
  EXPECT_FALSE(reader.HasKey("List"));
  reader.Read(text, "Name");
  EXPECT_EQ(text, "kept");
  // A refused Enter leaves the position unchanged, so the Leave that follows closes the element.
  EXPECT_EQ(ErrorOf([&] { reader.Enter("Name"); }), "SerializerMissingKey");
  reader.Leave();
  // The array has one element, so index 1 is past its end.
  EXPECT_EQ(ErrorOf([&] { reader.EnterElement(1); }), "SerializerBadCall");
  // Inside an array but outside an element there is no scope to leave; the array is closed by
  // EndArray.
  EXPECT_EQ(ErrorOf([&] { reader.Leave(); }), "SerializerBadCall");
  reader.EndArray();
  // Back at the top level nothing is open any more, so leaving is refused again.
  EXPECT_EQ(ErrorOf([&] { reader.Leave(); }), "SerializerBadCall");
  // A reader refuses to write, just as the writer above refuses ReadVersion.
  EXPECT_EQ(ErrorOf([&] { reader.Write(text, "X"); }), "SerializerBadCall");
}

}  // namespace
}  // namespace vlx::test
