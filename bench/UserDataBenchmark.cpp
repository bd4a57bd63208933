// Writing and reading a collection of user-data records through the JSON serializer,
// beside Boost.JSON's own serialize and parse of the same JSON text in the same run.
// Each record has a name and holds a small record of its own as user data.
//
//   userdata_benchmark [--records=N] [benchmark flags]     (N defaults to 1000000)
#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DSV5UserData"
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

struct Data {
  Data() {
    collection.Resize(records);
    for (std::uint32_t i = 0; i < records; ++i) {
      SharedPtr<DUserData> tag(new DUserData());
      tag->Name() = Vorlix::String("tag " + std::to_string(i % 1000));
      SharedPtr<DUserData> record(new DUserData());
      record->Name() = Vorlix::String("record " + std::to_string(i));
      record->UserData() = tag;
      collection.Record(i) = record;
    }
    collection.SetCount(records);
    Vorlix::IO::JsonWriter writer(Limits());
    collection.Serialize(writer, "Records");
    text = writer.Take();
    dom = boost::json::parse(text);
  }
  DUserDataCollection collection;
  std::string text;
  boost::json::value dom;
};

const Data& TheData() {
  static const Data data;
  return data;
}

void BM_WriteCollection(benchmark::State& state) {
  const Data& data = TheData();
  for (auto _ : state) {
    Vorlix::IO::JsonWriter writer(Limits());
    data.collection.Serialize(writer, "Records");
    const std::string text = writer.Take();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.text.size()));
}
BENCHMARK(BM_WriteCollection)->Unit(benchmark::kMillisecond);

void BM_BoostSerialize(benchmark::State& state) {
  const Data& data = TheData();
  for (auto _ : state) {
    const std::string text = boost::json::serialize(data.dom);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_BoostSerialize)->Unit(benchmark::kMillisecond);

// Reading includes the destruction of what was read, as the baseline's parse includes
// the destruction of its value.
void BM_ReadCollection(benchmark::State& state) {
  const Data& data = TheData();
  for (auto _ : state) {
    Vorlix::IO::JsonReader reader(data.text, Limits());
    DUserDataCollection collection;
    collection.Deserialize(reader, "Records");
    benchmark::DoNotOptimize(collection.Count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.text.size()));
}
BENCHMARK(BM_ReadCollection)->Unit(benchmark::kMillisecond);

void BM_BoostParse(benchmark::State& state) {
  const Data& data = TheData();
  for (auto _ : state) {
    const boost::json::value value = boost::json::parse(data.text);
    benchmark::DoNotOptimize(&value);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.text.size()));
}
BENCHMARK(BM_BoostParse)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // --records=N, taken out before the benchmark library reads the flags.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--records=", 10) == 0)
      records = static_cast<std::uint32_t>(std::strtoul(argv[i] + 10, nullptr, 10));
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  Vorlix::DM::RegisterUserData();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::string path = std::to_string(records) + " records";
  vlx::bench::MedianRatioReporter reporter(
      benchmark::ConsoleReporter::OO_Tabular,
      {{"JSON serializer: write", path, "BM_WriteCollection", "BM_BoostSerialize"},
       {"JSON serializer: read", path, "BM_ReadCollection", "BM_BoostParse"}},
      "The JSON serializer beside Boost.JSON's own serialize and parse of the same text: median CPU time\n"
      "per iteration (ns) of each and their ratio.");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.Failed() ? 1 : 0;
}
