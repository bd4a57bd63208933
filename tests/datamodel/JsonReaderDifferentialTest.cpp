// The serializer's reader beside the reader it replaced (ReferenceJsonReader, built on
// Boost.JSON's own values): over the fuzz corpus and a table of edge cases, both give
// the same answers to the same calls and refuse with the same texts.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "DataModelTestSupport.h"
#include "RecordingSerializer.h"
#include "ReferenceJsonReader.h"
#include "VorlixException.h"

namespace vlx::test {
namespace {

using Vorlix::DM::DUserDataCollection;
using Vorlix::IO::ISerializer;
using Vorlix::IO::JsonLimits;
using Vorlix::IO::JsonReader;

// Turns each reading of a text into one string and compares the strings from the two readers.
// ExpectSameAnswers runs the entries of Readings under two sets of limits; for each, Outcome opens
// a reader, puts a RecordingSerializer around it and lets the reading make its calls. The log of
// calls followed by the way the reading ended is what gets compared, so a difference in either one
// fails. Expected results are not written down here: agreement is the whole check, and a new edge
// case needs only its text.
class JsonReaderDifferentialTest : public MemoryCheckedTest {};

// The parts one after the other.
std::string Join(std::initializer_list<std::string_view> parts) {
  // The characters are copied, so the views, and any temporary strings behind them, need to last
  // only for the call.
  std::string text;
  for (const std::string_view part : parts) text.append(part);
  return text;
}

// The fuzzer's limits, so that small texts reach them, and the defaults.
JsonLimits Small() {
  // The limit on the whole text keeps its default. The others have cases built around them below:
  // strings of 256 and 257 bytes, arrays of 2049 elements, and nesting of 24 and 25 levels.
  JsonLimits limits;
  limits.maxDepth = 24;
  limits.maxStringBytes = 256;
  limits.maxElements = 2048;
  return limits;
}

// What reading text gives: every call with its answer, then the refusal (which rule and
// its texts; the source line differs by design) or "done".
using Reading = std::function<void(ISerializer&)>;
// The reader is passed as a function that opens it, because the constructor may already refuse the
// text. Opening it inside the try block turns that refusal into an outcome too, one with no calls
// in front.
std::string Outcome(const std::function<std::unique_ptr<ISerializer>()>& open, const Reading& read) {
  std::vector<std::string> calls;
  std::string end = "done";
  try {
    const std::unique_ptr<ISerializer> reader = open();
    // The recorder works on a plain pointer to the reader, so it is declared second and destroyed
    // first.
    RecordingSerializer recorder(reader.get());
    try {
      read(recorder);
    } catch (...) {
      // The recorder is gone once the exception leaves this block, so its calls are saved before
      // the rethrow. Without this, a refused reading would be compared without the calls that led
      // up to it.
      calls = recorder.calls;
      throw;
    }
    calls = recorder.calls;
  } catch (const Vorlix::Exception& error) {
    // Applied to a reference, typeid gives the class actually thrown, so two different exception
    // classes with equal texts still count as a difference. Exceptions not derived from
    // Vorlix::Exception are not caught here and fail the test.
    end = fmt::format("{} {}/{} #{} [{}] [{}] [{}]", typeid(error).name(), error.Category().Str(), error.Name().Str(),
                      error.Number(), error.Text1().Str(), error.Text2().Str(), error.Text3().Str());
  }
  std::string outcome;
  for (const std::string& call : calls) outcome += call + '\n';
  return outcome + end;
}

// The readings compared: the fuzzer's (a pointer under "UserData"), a collection under
// "C", and single reads of each kind at the top.
const std::vector<std::pair<const char*, Reading>>& Readings() {
  // Built once and handed out by reference, as the list is walked again for each text and each set
  // of limits. The functions capture nothing, so they can be run any number of times.
  static const std::vector<std::pair<const char*, Reading>> readings = {
      {"pointer",
       [](ISerializer& s) {
         // The object is dropped afterwards; what is compared is the calls made while it was read.
         ModelPtr object;
         Vorlix::DM::ReadDataModelPtr(s, object, "UserData");
       }},
      {"collection",
       [](ISerializer& s) {
         DUserDataCollection collection;
         collection.Deserialize(s, "C");
       }},
      {"text",
       [](ISerializer& s) {
         // A starting text that is not empty tells an untouched value from one read as empty. The
         // 7 below does the same for a number read as 0.
         Vorlix::String text("kept");
         s.Read(text, "X");
       }},
      {"number",
       [](ISerializer& s) {
         std::int64_t number = 7;
         s.Read(number, "X");
       }},
      {"version", [](ISerializer& s) { s.ReadVersion(4242); }},
      {"array", [](ISerializer& s) { s.BeginReadArray("X"); }},
  };
  return readings;
}

void ExpectSameAnswers(const std::string& what, const std::string& text) {
  // Two sets of limits and six readings make twelve comparisons for one text. Both readers are
  // opened anew for each, so no state carries over from one reading to the next.
  for (const JsonLimits& limits : {Small(), JsonLimits{}}) {
    for (const auto& [name, read] : Readings()) {
      const std::string got = Outcome([&] { return std::make_unique<JsonReader>(text, limits); }, read);
      const std::string want = Outcome([&] { return std::make_unique<ReferenceJsonReader>(text, limits); }, read);
      EXPECT_EQ(got, want) << what << ", reading " << name << ", depth limit " << limits.maxDepth;
    }
  }
}

TEST_F(JsonReaderDifferentialTest, TheFuzzCorpusReadsAlike) {
  const std::filesystem::path corpus = std::filesystem::path(VLX_SOURCE_DIR) / "fuzz/corpus/userdata_read_fuzzer";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    // Binary mode keeps the bytes as they are, with no translation of line ends.
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    ExpectSameAnswers(entry.path().filename().string(), bytes.str());
    ++files;
  }
  // An empty directory would otherwise pass without a single comparison. A missing one already
  // throws when the iterator is made.
  EXPECT_GT(files, 0) << "no corpus at " << corpus;
}

TEST_F(JsonReaderDifferentialTest, EdgeCasesReadAlike) {
  // The same value is placed twice, as the X of a TestPoint and as a top-level "X", so the pointer
  // reading and the single reads all meet it.
  const auto point = [](const std::string& x) {
    return R"({ "UserData": { "ClassName": "TestPoint", "X": )" + x + R"( }, "X": )" + x + " }";
  };
  // The same doubling for texts: once as a record's name, once at the top.
  const auto name = [](const std::string& text) {
    return R"({ "UserData": { "ClassName": "DUserData", "Name": )" + text + R"( }, "X": )" + text + " }";
  };
  // Two objects are open before the loop, the loop opens depth more, and the final {} is one
  // further, which makes depth + 3 levels. So nested(21) reaches exactly the 24 levels of Small,
  // and nested(22) goes one past them.
  const auto nested = [](int depth) {
    std::string text = R"({ "UserData": { "ClassName": "DUserData", "UserData": )";
    for (int i = 0; i < depth; ++i) text += R"({ "ClassName": "DUserData", "UserData": )";
    text += "{}";
    for (int i = 0; i < depth; ++i) text += " }";
    return text + " } }";
  };
  // Raw literals hand a backslash on for the JSON parser to interpret, while ordinary literals put
  // the bytes themselves into the text, as the UTF-8 cases need. A real zero byte would end such a
  // literal early, so that case is written as an escape.
  std::vector<std::string> texts = {
      // Not a document, or not an object.
      "", " ", "{", "}", "{} {}", "{},", "[]", "1", "\"x\"", "null", "true", "\xEF\xBB\xBF{}", "{} // c", "/* c */ {}",
      "{ \"a\": 1, }", "[1,]", "{ 'a': 1 }", "{ \"a\" 1 }", "{ \"a\": 1 \"b\": 2 }", " \t\r\n{}\r\n ",
      // Duplicate keys, at every level that is read.
      R"({ "UserData": 1, "UserData": { "ClassName": "DUserData", "Name": "last" } })",
      R"({ "UserData": { "ClassName": "DUserData", "Name": "a", "Name": "b" } })",
      R"({ "UserData": { "ClassName": "Nothing", "ClassName": "TestPoint", "X": 1, "X": 2 } })",
      R"({ "C": { "@version": 1, "@version": { "type": 826931430, "version": 1 }, "UserDataColection": [] } })",
      R"({ "C": { "@version": { "type": 826931430, "version": 1, "version": 2 }, "UserDataColection": [] } })",
      R"({ "C": { "UserDataColection": [], "UserDataColection": [ null, { "Name": "x" } ] } })",
      R"({ "X": [ 1 ], "X": { "type": 4242, "version": 3 }, "@version": { "type": 4242, "version": 3 } })",
      // Keys and texts with escapes, split by the parser into parts.
      R"({ "User\u0044ata": { "Class\u004Eame": "DUserData", "N\u0061me": "\u00e9\ud834\udd1e\n\t\"\\\/" } })",
      name(R"("\u0000nul")"), name(R"("\ud800")"), name(R"("\udc00\ud800")"), name(R"("\uD834\uDD1E")"),
      name(R"("\x")"), name(R"("\u12")"), name("\"tab\tinside\""), name("\"a\nb\""), name("\"\xC3\xA9\""),
      name("\"\xC0\xAF\""), name("\"\xED\xA0\x80\""), name("\"\xF4\x8F\xBF\xBF\""), name("\"\xF4\x90\x80\x80\""),
      name("\"\xFF\""), name(Join({"\"", std::string(256, 'a'), "\""})),
      name(Join({"\"", std::string(257, 'a'), "\""})),
      name(Join({"\"", std::string(250, 'a'), R"(\u00e9\u00e9\u00e9\u00e9")"})), name(R"("")"),
      R"({ "": { "ClassName": "DUserData" }, "UserData": { "": 1, "ClassName": "DUserData" } })",
      "{ \"UserData\": { \"Class\xFFName\": 1 } }",
      // Numbers of every kind and edge.
      point("0"), point("-0"), point("-0.0"), point("1"), point("-1"), point("9223372036854775807"),
      point("-9223372036854775808"), point("9223372036854775808"), point("-9223372036854775809"),
      point("18446744073709551615"), point("18446744073709551616"), point("123456789012345678901234567890"),
      point("1e2"), point("1E2"), point("1e+2"), point("1.0"), point("-1.5e-3"), point("1e400"), point("-1e400"),
      point("0.0000"), point("01"), point("1."), point(".5"), point("+1"), point("-"), point("NaN"), point("Infinity"),
      point("1e"), point("0x10"), point("true"), point("null"), point("\"1\""), point("[]"), point("{}"),
      // Version records.
      R"({ "@version": { "type": 4242, "version": 1 } })", R"({ "@version": { "type": 4242.0, "version": 1 } })",
      R"({ "@version": { "type": 4242, "version": 1e0 } })", R"({ "@version": { "type": -0, "version": -1 } })",
      R"({ "@version": { "type": 4242, "version": -2147483649 } })",
      R"({ "@version": { "type": 18446744073709551615, "version": 1 } })", R"({ "@version": { "version": 1 } })",
      R"({ "@version": [] })",
      // Collections: elements of every kind, nested collections.
      R"({ "C": { "UserDataColection": [ null, {}, 1, "x", [], true ] } })",
      R"({ "C": { "UserDataColection": [ { "UserData": { "ClassName": "DUserDataCollection",
           "UserDataColection": [ { "Name": "inner" } ] } } ] } })",
      R"({ "C": { "UserDataColection": { "0": {} } } })", R"({ "C": [] })", R"({ "X": [ 1, 2, 3 ] })",
      Join({R"({ "C": { "UserDataColection": [)", std::string(2049 * 5, ' '), "] } }"}),
      // Nesting at and beyond the limits.
      nested(10), nested(11), nested(12), nested(20), nested(21), nested(22), nested(60), nested(61), nested(62)};
  // 2049 elements are one more than Small allows. The first has no comma in front, which keeps the
  // array valid, so the JSON itself gives no reason to refuse.
  std::string elements;
  for (int i = 0; i < 2049; ++i) elements += i ? ", null" : "null";
  texts.push_back(R"({ "C": { "UserDataColection": [ )" + elements + " ] } }");
  texts.push_back(R"({ "X": [ )" + elements + " ] }");
  // Only the label is cut to 120 characters; the whole text is read. A shorter text, even an empty
  // one, is used as it is.
  for (const std::string& text : texts) ExpectSameAnswers(text.substr(0, 120), text);
}

}  // namespace
}  // namespace vlx::test
