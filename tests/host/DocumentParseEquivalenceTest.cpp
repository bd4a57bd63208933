// The reader's two parses read every text alike: simdjson's fast parse (with the exact
// parser standing in wherever the fast one would read otherwise) and the exact parser
// alone. Over the fuzz corpus and a table of edge cases (numbers at and beyond the ends of
// their kinds, negative zeros, escapes and bad bytes, nesting about the limit, a member
// named twice in objects of few and many members, texts that are no JSON), under the
// default limits and small ones, both give a document of the same text and counts, or
// both refuse with the same diagnostic. A plain document is read by the fast parse; a
// text that it would read otherwise is given to the exact parser.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "HostControl.h"
#include "HostDocumentFile.h"
#include "LeakCheckedTest.h"
#include "VLXPlatform.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
using host::file::Parse;

// Limits well below the defaults (as the fuzz target's), so that small texts reach them.
host::file::Limits SmallLimits() {
  // Fields not set here keep their defaults. Texts below go past these values on purpose: a string
  // of 300 bytes against 256, nesting up to 80 and more against 24, and a document of over a
  // million bytes against the 1048576 of maxFileBytes.
  host::file::Limits limits;
  limits.maxFileBytes = std::size_t{1} << 20;
  limits.maxDepth = 24;
  limits.maxStringBytes = 256;
  limits.maxElements = 2048;
  return limits;
}

// What one parse made of a text: the document's text and counts, or the diagnostic.
struct Reading {
  bool read = false;
  std::string text;  // the document's text, or the diagnostic
  std::size_t objects = 0;
  std::size_t references = 0;
  // Which parser gave the reading in the end. ReadWith sets it through a pointer, so after a
  // request for the fast parse it tells whether the exact parser had to stand in.
  Parse parsed = Parse::Exact;

  // Leaves out parsed, since a fast and an exact reading of one text must compare equal although
  // different parsers made them. Tests that care about the parser check parsed on its own.
  bool operator==(const Reading& other) const {
    return read == other.read && text == other.text && objects == other.objects && references == other.references;
  }
};

// GoogleTest finds this operator through the namespace of Reading and uses it to print both sides
// of a failed EXPECT_EQ. Without it a mismatch would show as raw bytes.
std::ostream& operator<<(std::ostream& out, const Reading& reading) {
  return out << (reading.read ? "read, " : "refused, ") << reading.objects << " objects, " << reading.references
             << " references: " << reading.text;
}

// Reads text once with the parse asked for and gathers all that the tests compare. The assembly
// and the diagnostic are new for each call, so nothing carries over from one reading to the next.
Reading ReadThrough(Parse parse, const std::string& text, const host::file::Limits& limits) {
  host::file::Assembly assembly;
  Reading reading;
  std::string diagnostic;
  const host::Ref<host::Document> document =
      host::file::ReadWith(parse, text, "text", {}, diagnostic, limits, &assembly, &reading.parsed);
  reading.read = static_cast<bool>(document);
  reading.text = document ? host::file::Text(*document) : diagnostic;
  // The counts are taken after a refusal too. As the comparison includes them, two parses that
  // refuse with the same words must also have counted the same up to that point.
  reading.objects = assembly.objects;
  reading.references = assembly.references.size();
  // Holds for each reading, whichever parser made it: a document comes with an empty diagnostic,
  // and a refusal comes with one that says something.
  EXPECT_EQ(document ? diagnostic.empty() : !diagnostic.empty(), true) << diagnostic;
  return reading;
}

// Reads text both ways under the default limits and small ones, and expects the same; the
// fast reading under the default limits.
Reading ExpectReadAlike(const std::string& text, const std::string& name) {
  // Holds the fast reading of the first round. The list below must keep the default limits first,
  // because callers check parsed and the counts for those limits and not for the small ones.
  std::optional<Reading> first;
  for (const host::file::Limits& limits : {host::file::Limits{}, SmallLimits()}) {
    const Reading fast = ReadThrough(Parse::Fast, text, limits);
    const Reading exact = ReadThrough(Parse::Exact, text, limits);
    // A failed expectation doesn't stop the loop, so one run reports a mismatch under both sets of
    // limits. The depth in the message tells which set it was.
    EXPECT_EQ(fast, exact) << name << " (max depth " << limits.maxDepth << ")";
    // A request for the exact parser must be served by it. If it were not, the comparison above
    // could set the fast parse against itself and prove nothing.
    EXPECT_EQ(exact.parsed, Parse::Exact) << name;
    if (!first) first = fast;
  }
  return *first;
}

// The root is any JSON value, put in as it stands. The text in more lands after it, inside the
// document's own object, so it must bring its own leading comma, as the replays in WithSample do.
std::string Document(const std::string& root, const std::string& more = "") {
  return R"({"format": "vlx-document", "version": 1, "class": "CATProduct", "root": )" + root + more + "}";
}

// Puts numbers, a list already separated by commas, into the position array of a single child. The
// callers pass twelve, with the number under test among them. Nothing is checked or quoted here,
// so a malformed number reaches the parsers as written.
std::string WithPosition(const std::string& numbers) {
  return Document(R"({"partNumber": "Cell", "children": [{"instance": "A.1", "file": "A.json", "position": [)" +
                  numbers + "]}]}");
}

// Builds one replay with one channel and one sample. The callers pass thirteen numbers: one, then
// twelve laid out as in a position. The channel's productMove repeats the instance name A.1 of the
// child in the root, so the two must change together.
std::string WithSample(const std::string& numbers) {
  return Document(
      R"({"partNumber": "Cell", "children": [{"instance": "A.1", "component": {"partNumber": "A"}}]})",
      R"(, "replays": [{"alias": "R", "channels": [{"productMove": "A.1", "samples": [[)" + numbers + "]]}]}]");
}

// Takes the version as raw JSON text, so a caller can pass a fraction, a string or something
// malformed. The document has no root, which leaves the version as the one thing that varies.
std::string WithVersion(const std::string& version) {
  return R"({"format": "vlx-document", "version": )" + version + R"(, "class": "CATProduct"})";
}

// Components inside components, depth objects and arrays deep in all.
std::string Nested(std::size_t depth) {
  // Depth grows in steps of three, so the text is as deep as the largest 2 + 3k that is not above
  // depth. Nested(5), Nested(6) and Nested(7) are all 5 deep; Nested(24) is 23 deep and Nested(26)
  // is 26.
  std::string open = R"({"format": "vlx-document", "version": 1, "class": "CATProduct", "root": {"partNumber": "P")";
  std::string close = "}}";
  // The document's object and the root: 2; each level adds the children array, the child
  // and its component: 3.
  for (std::size_t d = 2; d + 3 <= depth; d += 3) {
    open += R"(, "children": [{"instance": "I", "component": {"partNumber": "P")";
    // The new closers go in front, because the innermost level closes first: the component, then
    // its child, then the children array.
    close = "}}]" + close;
  }
  return open + close;
}

// An object of count members named m0, m1, ..., with the name of member twin again at the end.
std::string ManyMembers(std::size_t count, std::size_t twin) {
  // A twin below count repeats a name: ManyMembers(3, 1) has m0, m1, m2 and m1 again. A twin equal
  // to count is a new name, so that text has no repeat. Either way the root holds count + 1
  // members.
  std::string text = R"({"format": "vlx-document", "version": 1, "class": "CATProduct", "root": {)";
  for (std::size_t i = 0; i < count; ++i) text += "\"m" + std::to_string(i) + "\": 0, ";
  return text + "\"m" + std::to_string(twin) + "\": 1}}";
}

class DocumentParseEquivalenceTest : public LeakCheckedTest {};

TEST_F(DocumentParseEquivalenceTest, EveryInputOfTheFuzzCorpusIsReadAlike) {
  const fs::path corpus = fs::path(VLX_SOURCE_DIR) / "fuzz" / "corpus" / "document_reader_fuzzer";
  std::size_t inputs = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(corpus)) {
    // Binary mode keeps line ends and control bytes as they are in the file. An input with no
    // bytes leaves the string stream empty and is read as the empty text.
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    ExpectReadAlike(bytes.str(), entry.path().filename().string());
    ++inputs;
  }
  // Without this an empty corpus directory would let the test pass with nothing compared.
  EXPECT_GT(inputs, 0u);
}

TEST_F(DocumentParseEquivalenceTest, NumbersAtTheEndsOfTheirKindsAreReadAlike) {
  // Several entries sit in pairs around a rounding edge. 1.7976931348623158e308 still rounds down
  // to the largest double, while the same with a last digit 9 overflows. 2.4703282292062328e-324
  // lies just above half the smallest subnormal and rounds up to it; with a last digit 7 it falls
  // to zero. The integers stand at and next to the ends of signed and unsigned 64 bits. Those from
  // 01 on are no JSON numbers, or are values of other kinds.
  const std::vector<std::string> numbers{"0",
                                         "-0",
                                         "0.0",
                                         "-0.0",
                                         "-0e0",
                                         "0e-5",
                                         "-0E+3",
                                         "1",
                                         "-1",
                                         "1.5",
                                         "1E22",
                                         "1e-300",
                                         "9223372036854775807",
                                         "9223372036854775808",
                                         "-9223372036854775808",
                                         "-9223372036854775809",
                                         "18446744073709551615",
                                         "18446744073709551616",
                                         "123456789012345678901234567890",
                                         "-123456789012345678901234567890",
                                         "1e999",
                                         "-1e999",
                                         "1.7976931348623157e308",
                                         "1.7976931348623158e308",
                                         "1.7976931348623159e308",
                                         "4.9e-324",
                                         "5e-324",
                                         "2.4703282292062328e-324",
                                         "2.4703282292062327e-324",
                                         "2e-324",
                                         "1e-400",
                                         "-1e-400",
                                         "2.2250738585072011e-308",
                                         "2.2250738585072014e-308",
                                         "0.30000000000000004",
                                         "3.0000000000000004",
                                         "0.1000000000000000055511151231257827021181583404541015625",
                                         "1.00000000000000011102230246251565404236316680908203125",
                                         "1.00000000000000011102230246251565404236316680908203124",
                                         "7.2057594037927933e16",
                                         "0.000000000000000000000000000000000000000000000000000000000000001e63",
                                         "1e0000000000000000000001",
                                         "0e2202222222222222222222",
                                         "0e2147483647",
                                         "0e2147483648",
                                         "0.0e999999999",
                                         "-0e99999999999",
                                         "0e-2147483649",
                                         "1e-99999999999",
                                         "0.000e+000000000000000000001",
                                         "1e-100000000",
                                         "0E-12345678",
                                         "01",
                                         "1.",
                                         ".5",
                                         "+1",
                                         "-",
                                         "1e",
                                         "0x10",
                                         "NaN",
                                         "Infinity",
                                         "-Infinity",
                                         "true",
                                         "null",
                                         "\"1\""};
  // Eleven numbers and a trailing separator; the number under test, put after it, makes the
  // twelfth.
  const std::string twelve = "1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, ";
  for (const std::string& number : numbers) {
    ExpectReadAlike(WithPosition(twelve + number), "position " + number);
    // Now the number comes first, and the cut of two characters drops the trailing comma and
    // space, which would otherwise make the array malformed for every number.
    ExpectReadAlike(WithPosition(number + ", " + twelve.substr(0, twelve.size() - 2)), "position " + number);
    // The number stands at both ends of the thirteen, so it is tried as the leading value of the
    // sample and as the last of the twelve after it.
    ExpectReadAlike(WithSample(number + ", 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, " + number), "sample " + number);
    ExpectReadAlike(WithVersion(number), "version " + number);
  }
}

TEST_F(DocumentParseEquivalenceTest, StringsEscapesAndBadBytesAreReadAlike) {
  // A doubled backslash in the source is a JSON escape for the parser to decode, while \xC3 and
  // the like are raw bytes in the text. The raw ones include cut, overlong and surrogate encodings
  // and a code point above U+10FFFF. The string with the NUL gives its length of 8, since it would
  // otherwise end at the NUL.
  const std::vector<std::string> names{"plain",
                                       "\\\"quoted\\\"",
                                       "\\\\",
                                       "\\/",
                                       "\\b\\f\\n\\r\\t",
                                       "\\u0041",
                                       "\\u00e9",
                                       "\\u20ac",
                                       "\\ud83d\\ude00",
                                       "\\u0000",
                                       "a\\u0000b",
                                       "\\ud83d",
                                       "\\ude00",
                                       "\\ud83dx",
                                       "\\uD83D\\uDE00",
                                       "\\u12",
                                       "\\x",
                                       "\xC3\xA9",
                                       "\xE2\x82\xAC",
                                       "\xF0\x9F\x98\x80",
                                       "\xC3",
                                       "\xC0\x80",
                                       "\xED\xA0\x80",
                                       "\xF4\x90\x80\x80",
                                       "\xFF",
                                       "\x80",
                                       "\xEF\xBF\xBF",
                                       "0e1234567890",
                                       "tab\there",
                                       "new\nline",
                                       std::string("nul\0byte", 8),
                                       std::string(300, 'x')};
  for (const std::string& name : names) {
    ExpectReadAlike(Document("{\"partNumber\": \"" + name + "\"}"), "part number " + name);
    // The same bytes as a member's name, since names are decoded as values are. The valid
    // partNumber before it leaves this member as the only thing that can differ.
    ExpectReadAlike(Document("{\"partNumber\": \"P\", \"" + name + "\": 1}"), "member " + name);
  }
}

TEST_F(DocumentParseEquivalenceTest, TextsThatAreNoJsonOrNoDocumentAreRefusedAlike) {
  const std::string good = Document(R"({"partNumber": "P"})");
  // The vertical tab and the no-break space count as blank elsewhere but are not JSON whitespace,
  // unlike the space, tab, return and newline in other entries. The NUL is made with a count
  // because a literal holding just a NUL would append nothing.
  const std::vector<std::string> texts{"",
                                       " ",
                                       "\n\t\r ",
                                       "{",
                                       "}",
                                       "[]",
                                       "{}",
                                       "null",
                                       "1",
                                       "\"text\"",
                                       "\xEF\xBB\xBF" + good,
                                       good + " ",
                                       good + "\n",
                                       " \n" + good,
                                       good + "x",
                                       good + "{}",
                                       good + std::string(1, '\0'),
                                       std::string(1, '\0') + good,
                                       good.substr(0, good.size() - 1),
                                       "{\"format\": \"vlx-document\",}",
                                       "{\"format\": \"vlx-document\" \"version\": 1}",
                                       "[1, 2,]",
                                       "{\"a\" 1}",
                                       "/* comment */" + good,
                                       "{'format': 'vlx-document'}",
                                       "\x0B" + good,
                                       "\xC2\xA0" + good};
  for (const std::string& text : texts) ExpectReadAlike(text, "text " + text);
}

TEST_F(DocumentParseEquivalenceTest, NestingAboutTheLimitIsReadAlike) {
  // The range runs through the small limit of 24 and past the 64 levels that a later test uses as
  // the default edge, so each limit is met from below, exactly and from above.
  for (std::size_t depth = 2; depth <= 80; ++depth) {
    ExpectReadAlike(Nested(depth), "depth " + std::to_string(depth));
    // One array fewer than depth: inside the document's object the whole is depth levels deep, and
    // alone it is depth - 1. The same brackets thus meet a limit one round apart.
    const std::string arrays = std::string(depth - 1, '[') + std::string(depth - 1, ']');
    ExpectReadAlike(R"({"format": "vlx-document", "version": 1, "class": "C", "x": )" + arrays + "}",
                    std::to_string(depth - 1) + " arrays in a document");
    ExpectReadAlike(arrays, std::to_string(depth - 1) + " arrays");
  }
  // Beyond simdjson's own limit of depth.
  ExpectReadAlike(std::string(1500, '[') + std::string(1500, ']'), "1500 arrays");
  // With the document's object this is 1201 levels, above the 1024 that simdjson allows by
  // default. Here the deep part starts inside an object and not at the top of the text.
  ExpectReadAlike(R"({"format": "vlx-document", "version": 1, "class": "C", "x": )" + std::string(1200, '[') +
                      std::string(1200, ']') + "}",
                  "1200 arrays in a document");
}

TEST_F(DocumentParseEquivalenceTest, AMemberNamedTwiceIsRefusedAlikeInObjectsOfFewAndManyMembers) {
  // The extra member at the end makes the objects one larger than count: 15 to 18 give 16 to 19
  // members. The others are a very small object and one well beyond that range.
  for (const std::size_t count : {1u, 2u, 15u, 16u, 17u, 18u, 40u}) {
    // Repeats the first, the middle and the last name. For a count of 16 these are m0, m8 and m15,
    // so the two equal names stand far apart, halfway, and side by side.
    for (const std::size_t twin : {std::size_t{0}, count / 2, count - 1})
      ExpectReadAlike(ManyMembers(count, twin),
                      std::to_string(count) + " members, the twin of " + std::to_string(twin));
    ExpectReadAlike(ManyMembers(count, count), std::to_string(count) + " members, none named twice");
  }
  ExpectReadAlike(Document(R"({"partNumber": "P", "part\u004Eumber": "Q"})"), "named twice through an escape");
  ExpectReadAlike(Document(R"({"partNumber": "P", "children": [{"instance": "I", "instance": "J"}]})"),
                  "named twice in a child");
  ExpectReadAlike(Document(R"({"partNumber": "P", "children": [{"a": 1}, {"a": 2}]})"),
                  "one name in two objects, each once");
  // A name may recur in an object inside the one that has it. A check that kept a single set of
  // names for the whole text would wrongly see a repeat here.
  ExpectReadAlike(Document(R"({"partNumber": "P", "children": [{"a": {"a": {"a": 1}}}]})"), "one name at three depths");
  ExpectReadAlike(R"({"format": "vlx-document", "format": "vlx-document", "version": 1})", "the format twice");
}

// Guards the other tests against passing for nothing: if the fast parse always handed over to the
// exact parser, both readings would agree everywhere, and only the checks of parsed here and in
// the test of the large text would fail.
TEST_F(DocumentParseEquivalenceTest, APlainDocumentIsReadByTheFastParse) {
  const std::string text = WithSample("0.5, 1, 0, 0, 0, 1, 0, 0, 0, 1, 10.25, -20, 3e-5");
  EXPECT_EQ(ExpectReadAlike(text, "plain").parsed, Parse::Fast);
  // This text is sound JSON with no repeated name; what is wrong is a member that the reader
  // doesn't know. The refusal therefore comes after parsing, and the fast parse's result is enough
  // for it.
  const Reading refused = ExpectReadAlike(Document(R"({"partNumber": "P", "unknown": 1})"), "unknown member");
  EXPECT_FALSE(refused.read);
  EXPECT_EQ(refused.parsed, Parse::Fast) << "a refusal of the reader itself needs no second parse";
}

TEST_F(DocumentParseEquivalenceTest, ATextTheFastParseWouldReadOtherwiseIsGivenToTheExactParser) {
  // Each text gives the exact parser a different cause to stand in. The nested one has 63 arrays
  // inside the document's object, which makes 64 levels.
  const std::vector<std::string> texts{
      WithPosition("1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1e999"),                // refused by simdjson, read there
      WithPosition("1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1e999"),                 // refused by simdjson, read there
      WithPosition("1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 18446744073709551616"),  // beyond 64 bits
      ManyMembers(3, 1),                                                      // a member named twice
      ManyMembers(20, 7),                                                     // the same in an object of many
      "\xEF\xBB\xBF" + Document(R"({"partNumber": "P"})"),                    // a byte-order mark
      R"({"format": "vlx-document", "version": 1, "class": "C", "x": )" + std::string(63, '[') + std::string(63, ']') +
          "}",                                                                    // at the limit of depth
      WithPosition("1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0e2202222222222222222222"),  // an exponent beyond its range
      "{",                                                                        // no JSON
  };
  // Besides the agreement of both readings, this asks that the exact parser made the one requested
  // as fast. Agreement alone would not show whether the handover took place.
  for (const std::string& text : texts) EXPECT_EQ(ExpectReadAlike(text, text).parsed, Parse::Exact) << text;
}

TEST_F(DocumentParseEquivalenceTest, ATextLargerThanTheKeptParserTakesIsReadAlikeBetweenSmallOnes) {
  std::string containers;
  // An entry is 91 bytes of fixed text, up to 5 digits and a separator of 2, so 12000 of them come
  // to about 1.16 million bytes, over the 1048576 asked for below. Shorter names or fewer entries
  // could drop the text under that size.
  for (std::size_t c = 0; c < 12000; ++c)
    containers += std::string(c ? ", " : "") + R"({"name": "Container.)" + std::to_string(c) +
                  R"(", "type": "T", "features": [{"alias": "Member", "type": "VLXMember"}]})";
  const std::string large = Document(R"({"partNumber": "P"})", ", \"containers\": [" + containers + "]");
  // Stops the test if the text is not over 1 MiB, since the rest would then say nothing about
  // large texts.
  ASSERT_GT(large.size(), std::size_t{1} << 20);
  const std::string small = WithSample("0.5, 1, 0, 0, 0, 1, 0, 0, 0, 1, 10.25, -20, 3e-5");
  const Reading before = ExpectReadAlike(small, "small, before");
  const Reading read = ExpectReadAlike(large, "large");
  // The result is the one under the default limits; the small ones are exceeded by this text in
  // bytes and in elements. The cut keeps a failure message short.
  EXPECT_TRUE(read.read) << read.text.substr(0, 200);
  EXPECT_EQ(read.parsed, Parse::Fast);
  // 12000 containers with one feature each, and one object more for the rest of the document:
  // 24001.
  EXPECT_EQ(read.objects, 1 + 12000 + 12000u);
  // Reading the large text must leave nothing behind that changes a later small one, so the same
  // text has to give the same document and counts as before.
  EXPECT_EQ(ExpectReadAlike(small, "small, after"), before);
}

TEST_F(DocumentParseEquivalenceTest, AReadFromAFileIsTheFastReadOfItsBytes) {
  // The process id keeps test processes that run at the same time from writing over each other's
  // file.
  const fs::path path = fs::temp_directory_path() / ("parse-equivalence-" + std::to_string(platform::ProcessId()) + ".json");
  // A plain document, a repeated name, an unfinished text and a negative zero, so both outcomes of
  // a load are covered. The literal is wrapped in std::string because the elements of the list
  // must share one type.
  for (const std::string& text : {WithSample("0.5, 1, 0, 0, 0, 1, 0, 0, 0, 1, 10.25, -20, 3e-5"), ManyMembers(20, 7),
                                  std::string("{\"format\": 1"), WithPosition("1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -0")}) {
    {
      // The inner scope closes the stream, and so flushes it, before Load opens the file. Binary
      // mode makes the file's bytes equal to text, which is read directly below.
      std::ofstream out(path, std::ios::binary);
      out << text;
    }
    std::string loaded;
    const host::Ref<host::Document> document = host::file::Load(path.string(), {}, loaded);
    std::string diagnostic;
    // Passes the file's path where other tests pass a plain label, because the diagnostics of both
    // ways are compared word for word below.
    const host::Ref<host::Document> read = host::file::ReadWith(Parse::Exact, text, path.string(), {}, diagnostic);
    // Must be an ASSERT: the branch below looks at document alone and then dereferences both.
    ASSERT_EQ(static_cast<bool>(document), static_cast<bool>(read)) << text;
    if (document)
      EXPECT_EQ(host::file::Text(*document), host::file::Text(*read));
    else
      EXPECT_EQ(loaded, diagnostic);
  }
  fs::remove(path);
}

TEST_F(DocumentParseEquivalenceTest, InstancesNamingOneFileShareItsTextAndTheirPartNumbers) {
  const std::string text = R"({"format": "vlx-document", "version": 1, "class": "CATProduct",
      "root": {"partNumber": "Cell", "children": [
        {"instance": "Bolt.1", "file": "parts/Bolt.json", "partNumber": "Bolt"},
        {"instance": "Bolt.2", "file": "parts/Bolt.json", "partNumber": "Bolt"},
        {"instance": "Nut.1", "file": "parts/Nut.json", "partNumber": "Bolt"},
        {"instance": "Bolt.3", "file": "parts/Bolt.json"}]}})";
  for (const Parse parse : {Parse::Fast, Parse::Exact}) {
    host::file::Assembly assembly;
    std::string diagnostic;
    const host::Ref<host::Document> document = host::file::ReadWith(parse, text, "text", {}, diagnostic, {}, &assembly);
    ASSERT_TRUE(document) << diagnostic;
    const std::vector<host::Product*>& read = assembly.references;
    // Four children name a file, and the assembly lists them in the order of the text. The checks
    // below index by that order, so the size has to be right first.
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[0]->ReferenceFile(), "parts/Bolt.json");
    // Compares addresses, not contents: both instances must refer to one and the same string. Two
    // equal copies would pass an ordinary comparison and fail here.
    EXPECT_EQ(&read[0]->ReferenceFile(), &read[1]->ReferenceFile());
    EXPECT_EQ(read[2]->ReferenceFile(), "parts/Nut.json");
    EXPECT_EQ(read[3]->ReferenceFile(), "parts/Bolt.json");
    EXPECT_EQ(read[0]->PartNumber(), "Bolt");
    // Part numbers are shared by their text and not by their file: Bolt.1 and Nut.1 name different
    // files but have the same part number, and so the same bytes.
    EXPECT_EQ(&read[0]->PartNumber().Bytes(), &read[2]->PartNumber().Bytes());
    // Bolt.3 gives no part number. It stays null, and is not filled in from the other instances of
    // the same file.
    EXPECT_TRUE(read[3]->PartNumber().IsNull());
    EXPECT_EQ(read[1]->InstanceName(), "Bolt.2");
    // The text written back is the one read.
    const std::string written = host::file::Text(*document);
    // Compares with written and not with the text above, whose line breaks and spacing need not
    // survive. What is asked is that reading the written text and writing it again changes
    // nothing, whichever parser read the first one.
    EXPECT_EQ(host::file::Text(*host::file::ReadWith(Parse::Exact, written, "text", {}, diagnostic)), written);
  }
}

}  // namespace
}  // namespace vlx::test
