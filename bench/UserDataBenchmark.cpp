// Writing and reading a collection of user-data records through the JSON serializer,
// beside Boost.JSON's own serialize and parse of the same JSON text in the same run.
// Each record has a name and holds a small record of its own as user data.
//
// The writer writes indented text, Boost.JSON compact text of the same values (a third
// fewer bytes): the write's aim is on the CPU time per byte written, each into an output
// string reused from one iteration to the next; the time per text and the write into a
// new string each time stand beside it.
//
// The reader parses into an arena, so its baseline is Boost.JSON's parse into a
// monotonic arena; the parse with the default allocator stands beside it. Every
// benchmark checks what it timed: the text written against the text of the record form
// built here by hand (length and checksum), the records read back (count and a checksum
// of their names), the values parsed by Boost.JSON (the same checksum).
//
//   userdata_benchmark [--records=N] [benchmark flags]     (N defaults to 1000000)
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/serializer.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "DSV5UserData"
#include "Flags.h"
#include "MedianRatioReporter.h"
#include "VorlixJsonSerializer.h"

namespace {

using Vorlix::SharedPtr;
using Vorlix::DM::DUserData;
using Vorlix::DM::DUserDataCollection;

std::uint32_t records = 1000000;

Vorlix::IO::JsonLimits Limits() {
  Vorlix::IO::JsonLimits limits;
  limits.maxTextBytes = std::size_t{4} << 30;
  return limits;
}

std::string RecordName(std::uint32_t i) { return "record " + std::to_string(i); }
std::string TagName(std::uint32_t i) { return "tag " + std::to_string(i % 1000); }

// A checksum of bytes, continued from hash: FNV-1a's step over words of 8 bytes, then
// over the bytes left.
std::uint64_t Mix(std::uint64_t hash, std::string_view bytes) {
  constexpr std::uint64_t kPrime = 0x100000001b3ULL;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    hash = (hash ^ word) * kPrime;
  }
  for (; i < bytes.size(); ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * kPrime;
  return hash;
}
constexpr std::uint64_t kSeed = 0xcbf29ce484222325ULL;

// The checksum of the records' contents: each record's name and its user data's name,
// in order, each followed by a separator.
struct Contents {
  std::uint64_t count = 0;
  std::uint64_t hash = kSeed;
  void Add(std::string_view name, std::string_view tag) {
    ++count;
    hash = Mix(Mix(Mix(Mix(hash, name), "|"), tag), "|");
  }
  friend bool operator==(const Contents&, const Contents&) = default;
};

Contents ContentsOf(const DUserDataCollection& collection) {
  Contents contents;
  for (std::uint32_t i = 0; i < collection.Count(); ++i) {
    const SharedPtr<DUserData>& record = collection.Records()[i];
    if (!record) return {};
    const auto* tag = dynamic_cast<const DUserData*>(record->UserData().Get());
    contents.Add(record->Name().Str(), tag ? std::string_view(tag->Name().Str()) : std::string_view("-"));
  }
  return contents;
}

std::string_view View(const boost::json::string& text) { return {text.data(), text.size()}; }

Contents ContentsOf(const boost::json::value& document) {
  Contents contents;
  const boost::json::object* top = document.if_object();
  const boost::json::value* scope = top ? top->if_contains("Records") : nullptr;
  const boost::json::value* array =
      scope && scope->is_object() ? scope->get_object().if_contains("UserDataColection") : nullptr;
  if (!array || !array->is_array()) return {};
  for (const boost::json::value& element : array->get_array()) {
    const boost::json::object* record = element.if_object();
    const boost::json::value* name = record ? record->if_contains("Name") : nullptr;
    const boost::json::value* userData = record ? record->if_contains("UserData") : nullptr;
    const boost::json::value* tag =
        userData && userData->is_object() ? userData->get_object().if_contains("Name") : nullptr;
    if (!name || !name->is_string() || !tag || !tag->is_string()) return {};
    contents.Add(View(name->get_string()), View(tag->get_string()));
  }
  return contents;
}

Contents Expected() {
  Contents contents;
  for (std::uint32_t i = 0; i < records; ++i) contents.Add(RecordName(i), TagName(i));
  return contents;
}

// The text that the writer is to write for the collection, built from the record form.
std::string ReferenceText() {
  std::string text =
      "{\n  \"Records\": {\n"
      "    \"@version\": { \"type\": 826931430, \"version\": 1, \"class\": \"DUserDataCollection\" },\n"
      "    \"UserDataColection\": [";
  for (std::uint32_t i = 0; i < records; ++i) {
    text += i ? ",\n" : "\n";
    text += "      {\n";
    text += "        \"@version\": { \"type\": 76959359, \"version\": 1, \"class\": \"DUserData\" },\n";
    text += "        \"Name\": \"" + RecordName(i) + "\",\n";
    text += "        \"UserData\": {\n";
    text += "          \"ClassName\": \"DUserData\",\n";
    text += "          \"@version\": { \"type\": 76959359, \"version\": 1, \"class\": \"DUserData\" },\n";
    text += "          \"Name\": \"" + TagName(i) + "\"\n";
    text += "        }\n";
    text += "      }";
  }
  text += records ? "\n    ]\n  }\n}\n" : "]\n  }\n}\n";
  return text;
}

struct Data {
  Data() {
    collection.Resize(records);
    for (std::uint32_t i = 0; i < records; ++i) {
      SharedPtr<DUserData> tag(new DUserData());
      tag->Name() = Vorlix::String(TagName(i));
      SharedPtr<DUserData> record(new DUserData());
      record->Name() = Vorlix::String(RecordName(i));
      record->UserData() = tag;
      collection.Record(i) = record;
    }
    collection.SetCount(records);
    text = ReferenceText();
    textHash = Mix(kSeed, text);
    expected = Expected();
    dom = boost::json::parse(text);
    serialized = boost::json::serialize(dom);
    serializedHash = Mix(kSeed, serialized);
  }
  DUserDataCollection collection;
  std::string text;  // what the writer is to write, and what is read
  std::uint64_t textHash;
  Contents expected;
  boost::json::value dom;
  std::string serialized;  // what Boost.JSON's serialize writes of dom
  std::uint64_t serializedHash;
};

const Data& TheData() {
  static const Data data;
  return data;
}

// Fails state when the text is not the one wanted.
void CheckText(benchmark::State& state, const std::string& text, const std::string& wanted, std::uint64_t hash) {
  if (text.size() != wanted.size() || Mix(kSeed, text) != hash)
    state.SkipWithError(("wrote " + std::to_string(text.size()) + " bytes, not the " + std::to_string(wanted.size()) +
                         " bytes wanted (or other bytes)")
                            .c_str());
}

void CheckContents(benchmark::State& state, const Contents& got, const Contents& wanted) {
  if (got != wanted)
    state.SkipWithError(("read " + std::to_string(got.count) + " records, not the " + std::to_string(wanted.count) +
                         " records written (or other contents)")
                            .c_str());
}

// The CPU time of this thread, in nanoseconds.
double ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Reports the CPU time of the timed loop per byte written, as the counter kPerByte: the
// writer writes indented text, Boost.JSON's serialize compact text of the same values.
constexpr const char* kPerByte = "ns_per_byte";
class PerByte {
 public:
  PerByte() : start_(ThreadCpuNs()) {}
  void Report(benchmark::State& state, std::size_t bytes) const {
    const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters[kPerByte] = (ThreadCpuNs() - start_) / (iterations * static_cast<double>(bytes));
  }

 private:
  double start_;
};

// The writer and Boost.JSON each write into an output string that they are given again
// at every iteration, as a caller writing one document after another would; the timing
// starts once the output's memory is had.
constexpr int kWarmUps = 2;
void BM_WriteCollection(benchmark::State& state) {
  const Data& data = TheData();
  Vorlix::IO::JsonWriter writer(Limits());
  std::string text;
  const auto write = [&] {
    data.collection.Serialize(writer, "Records");
    writer.Take(text);
  };
  // The writer and its caller trade buffers at each Take: two documents before the
  // timing, so that both are had.
  for (int i = 0; i < kWarmUps; ++i) write();
  const PerByte perByte;
  for (auto _ : state) {
    write();
    benchmark::DoNotOptimize(text.data());
  }
  perByte.Report(state, data.text.size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.text.size()));
  CheckText(state, text, data.text, data.textHash);
}

void BM_BoostSerialize(benchmark::State& state) {
  const Data& data = TheData();
  boost::json::serializer serializer;
  std::string text;
  const auto write = [&] {
    serializer.reset(&data.dom);
    std::size_t used = 0;
    while (!serializer.done()) {
      if (used == text.size()) text.resize(std::max<std::size_t>(2 * text.size(), 4096));
      used += serializer.read(text.data() + used, text.size() - used).size();
    }
    text.resize(used);
  };
  for (int i = 0; i < kWarmUps; ++i) write();
  const PerByte perByte;
  for (auto _ : state) {
    write();
    benchmark::DoNotOptimize(text.data());
  }
  perByte.Report(state, data.serialized.size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.serialized.size()));
  CheckText(state, text, data.serialized, data.serializedHash);
}

// Each into a new output string every time: the writer of the moment and Boost.JSON's
// serialize, page faults and all.
void BM_WriteCollectionFresh(benchmark::State& state) {
  const Data& data = TheData();
  std::string text;
  for (auto _ : state) {
    Vorlix::IO::JsonWriter writer(Limits());
    data.collection.Serialize(writer, "Records");
    text = writer.Take();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.text.size()));
  CheckText(state, text, data.text, data.textHash);
}

void BM_BoostSerializeFresh(benchmark::State& state) {
  const Data& data = TheData();
  std::string text;
  for (auto _ : state) {
    text = boost::json::serialize(data.dom);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.serialized.size()));
  CheckText(state, text, data.serialized, data.serializedHash);
}

// Reading includes the destruction of what was read, as the baselines' parse includes
// the destruction of its value (and of its arena).
void BM_ReadCollection(benchmark::State& state) {
  const Data& data = TheData();
  Contents contents;
  for (auto _ : state) {
    Vorlix::IO::JsonReader reader(data.text, Limits());
    DUserDataCollection collection;
    collection.Deserialize(reader, "Records");
    state.PauseTiming();
    contents = ContentsOf(collection);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.text.size()));
  CheckContents(state, contents, data.expected);
}

void BM_BoostParseArena(benchmark::State& state) {
  const Data& data = TheData();
  Contents contents;
  for (auto _ : state) {
    boost::json::monotonic_resource memory;
    const boost::json::value value = boost::json::parse(data.text, &memory);
    state.PauseTiming();
    contents = ContentsOf(value);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.text.size()));
  CheckContents(state, contents, data.expected);
}

void BM_BoostParse(benchmark::State& state) {
  const Data& data = TheData();
  Contents contents;
  for (auto _ : state) {
    const boost::json::value value = boost::json::parse(data.text);
    state.PauseTiming();
    contents = ContentsOf(value);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.text.size()));
  CheckContents(state, contents, data.expected);
}

std::vector<vlx::bench::Pair> RegisterPairs() {
  for (const auto& [name, function] :
       {std::pair{"BM_WriteCollection", &BM_WriteCollection}, std::pair{"BM_BoostSerialize", &BM_BoostSerialize},
        std::pair{"BM_WriteCollectionFresh", &BM_WriteCollectionFresh},
        std::pair{"BM_BoostSerializeFresh", &BM_BoostSerializeFresh},
        std::pair{"BM_ReadCollection", &BM_ReadCollection}, std::pair{"BM_BoostParseArena", &BM_BoostParseArena},
        std::pair{"BM_BoostParse", &BM_BoostParse}})
    benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond);
  const std::string path = std::to_string(records) + " records";
  return {
      {"JSON serializer: write", path + ", per byte", "BM_WriteCollection", "BM_BoostSerialize", false, 1.2, kPerByte},
      {"JSON serializer: write", path + ", whole text", "BM_WriteCollection", "BM_BoostSerialize"},
      {"JSON serializer: write", path + ", new output", "BM_WriteCollectionFresh", "BM_BoostSerializeFresh"},
      {"JSON serializer: read", path, "BM_ReadCollection", "BM_BoostParseArena", false, 1.2},
      {"JSON serializer: read", path + ", default allocator", "BM_ReadCollection", "BM_BoostParse"},
  };
}

}  // namespace

int main(int argc, char** argv) {
  // --records=N, taken out before the benchmark library reads the flags.
  unsigned long asked = records;
  vlx::bench::Flags flags;
  flags.Number("records", 1ul, 100000000ul, asked);
  if (!flags.Take(argc, argv)) return 1;
  records = static_cast<std::uint32_t>(asked);
  Vorlix::DM::RegisterUserData();
  return vlx::bench::RunPairs(
      argc, argv, RegisterPairs,
      "The JSON serializer beside Boost.JSON's own serialize and parse of the same text (the read beside\n"
      "the parse into an arena, as the reader parses, and beside the parse with the default allocator):\n"
      "median CPU time per iteration (ns) of each and their ratio.");
}
