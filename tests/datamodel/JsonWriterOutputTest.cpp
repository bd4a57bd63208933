// The JSON writer's bytes over documents large enough to grow its buffer many times,
// against the text of the record form built here by hand; and a writer used for one
// document after another.
#include <gmock/gmock.h>

#include <string>
#include <utility>

#include "DataModelTestSupport.h"
#include "VorlixException.h"

namespace vlx::test {
namespace {

using Vorlix::DM::DUserDataCollection;
using Vorlix::IO::JsonWriter;

class JsonWriterOutputTest : public MemoryCheckedTest {};

// A name of i's own length and bytes: plain, UTF-8, and with bytes that JSON escapes.
std::string NameOf(int i) {
  std::string name(static_cast<std::size_t>(i % 300), static_cast<char>('a' + i % 26));
  if (i % 7 == 0) name += "\xC3\xA9";
  if (i % 11 == 0) name += "\"q\" \\ \n\t";
  return name;
}
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '"')
      out += "\\\"";
    else if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

// A collection of n records, every third slot empty and every other record holding a
// point, and the text it is written as under "Records".
struct Sample {
  explicit Sample(int n) {
    collection.Resize(static_cast<std::uint32_t>(n));
    text =
        "{\n  \"Records\": {\n    \"@version\": { \"type\": 826931430, \"version\": 1, \"class\": "
        "\"DUserDataCollection\" },\n    \"UserDataColection\": [";
    for (int i = 0; i < n; ++i) {
      text += i ? ",\n      " : "\n      ";
      if (i % 3 == 2) {
        text += "null";
        continue;
      }
      const bool point = i % 2 == 0;
      collection.Record(static_cast<std::uint32_t>(i)) =
          MakeRecord(NameOf(i).c_str(), point ? TestPoint::Make(i, -i) : ModelPtr());
      text += "{\n        \"@version\": { \"type\": 76959359, \"version\": 1, \"class\": \"DUserData\" },\n";
      text += "        \"Name\": \"" + Escaped(NameOf(i)) + "\"";
      if (point)
        text +=
            ",\n        \"UserData\": {\n          \"ClassName\": \"TestPoint\",\n"
            "          \"@version\": { \"type\": 4242, \"version\": 1, \"class\": \"TestPoint\" },\n"
            "          \"X\": " +
            std::to_string(i) + ",\n          \"Y\": " + std::to_string(-i) + "\n        }";
      text += "\n      }";
    }
    text += n ? "\n    ]\n  }\n}\n" : "]\n  }\n}\n";
    collection.SetCount(static_cast<std::uint32_t>(n));
  }
  DUserDataCollection collection;
  std::string text;
};

TEST_F(JsonWriterOutputTest, LargeDocumentsAreWrittenByteForByte) {
  for (const int n : {0, 1, 2, 3, 500, 4000}) {
    const Sample sample(n);
    const std::string written = WriteJson(sample.collection, "Records");
    EXPECT_EQ(written.size(), sample.text.size()) << n << " records";
    EXPECT_TRUE(written == sample.text) << n << " records: the texts differ";
  }
}

TEST_F(JsonWriterOutputTest, OneWriterWritesDocumentAfterDocument) {
  const Sample large(4000);
  const Sample small(2);
  JsonWriter writer;
  large.collection.Serialize(writer, "Records");
  EXPECT_TRUE(writer.Take() == large.text);
  small.collection.Serialize(writer, "Records");
  EXPECT_EQ(writer.Take(), small.text);
  EXPECT_EQ(writer.Take(), "{}\n");
  large.collection.Serialize(writer, "Records");
  EXPECT_TRUE(writer.Take() == large.text);
}

// A byte that JSON escapes, or one beside those that it does not, at every place of a
// name longer than a word of eight bytes: written escaped, or as it is.
TEST_F(JsonWriterOutputTest, EachByteIsEscapedWhereverItStands) {
  const std::pair<char, std::string> cases[] = {{'"', "\\\""}, {'\\', "\\\\"}, {'\x01', "\\u0001"}, {'\x1f', "\\u001f"},
                                                {'\n', "\\n"}, {' ', " "},     {'!', "!"},          {'#', "#"},
                                                {'[', "["},    {']', "]"},     {'\x7f', "\x7f"},    {'A', "A"}};
  for (const auto& [byte, written] : cases) {
    for (std::size_t at = 0; at < 19; ++at) {
      std::string name(19, 'a');
      name[at] = byte;
      std::string wanted(19, 'a');
      wanted.replace(at, 1, written);
      const std::string text = WriteJson(*MakeRecord(name.c_str()), "Rec");
      EXPECT_NE(text.find("\"Name\": \"" + wanted + "\""), std::string::npos)
          << "byte " << int(byte) << " at " << at << ": " << text;
    }
  }
}

// Taken into the same string each time, documents long and short come out whole, over
// whatever the string held before.
TEST_F(JsonWriterOutputTest, DocumentsTakenIntoOneString) {
  const Sample large(4000);
  const Sample small(2);
  JsonWriter writer;
  std::string document(large.text.size() + 100, '#');
  for (const Sample* sample : {&large, &small, &small, &large, &large, &small}) {
    sample->collection.Serialize(writer, "Records");
    writer.Take(document);
    EXPECT_TRUE(document == sample->text)
        << "a document of " << sample->text.size() << " bytes came out as " << document.size() << " bytes";
  }
  writer.Take(document);
  EXPECT_EQ(document, "{}\n");
  EXPECT_TRUE(writer.Take() == "{}\n");
}

// Room is made for an array's elements from the length of its first, within the limit
// of a document: a first element far longer than the rest, or an array that would pass
// the limit, change nothing of what is written or refused.
TEST_F(JsonWriterOutputTest, ArraysOfUnevenElementsAndBeyondTheLimit) {
  DUserDataCollection uneven;
  uneven.Resize(1000);
  uneven.Record(0) = MakeRecord(std::string(5000, 'x').c_str());
  uneven.Record(999) = MakeRecord("last");
  uneven.SetCount(1000);
  const auto record = [](const std::string& name) {
    return "{\n        \"@version\": { \"type\": 76959359, \"version\": 1, \"class\": \"DUserData\" },\n"
           "        \"Name\": \"" +
           name + "\"\n      }";
  };
  std::string wanted =
      "{\n  \"Records\": {\n    \"@version\": { \"type\": 826931430, \"version\": 1, \"class\": "
      "\"DUserDataCollection\" },\n    \"UserDataColection\": [\n      " +
      record(std::string(5000, 'x'));
  for (int i = 1; i < 999; ++i) wanted += ",\n      null";
  wanted += ",\n      " + record("last") + "\n    ]\n  }\n}\n";
  EXPECT_EQ(WriteJson(uneven, "Records"), wanted);

  Vorlix::IO::JsonLimits limits;
  limits.maxTextBytes = 4096;
  JsonWriter writer(limits);
  const Sample large(100);
  large.collection.Serialize(writer, "Records");
  try {
    writer.Take();
    ADD_FAILURE() << "a document past the limit was taken";
  } catch (const Vorlix::Exceptions::SerializerError& error) {
    EXPECT_EQ(error.Name(), "SerializerTooLong");
  }
  const Sample small(2);
  small.collection.Serialize(writer, "Records");
  EXPECT_EQ(writer.Take(), small.text);
}

}  // namespace
}  // namespace vlx::test
