// Opening a large host document file beside parses of the same bytes in the same run:
// Boost.JSON's into a monotonic arena (the scheme of the host's reader, and the aim's
// baseline), Boost.JSON's with the default allocator, and simdjson's DOM parse; and beside
// the host's own building of the same document in memory. The document (N applicative
// containers of M members each) is written once to a temporary file by the setup. After
// timing, each benchmark checks what it read: the containers and members counted and a
// checksum of their names, against the document that was written.
//
//   document_file_benchmark [--containers=N] [--members=M] [benchmark flags]
//   (N defaults to 10000, M to 10)
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <unistd.h>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "AllocationCount.h"
#include "HostControl.h"
#include "HostDocumentFile.h"
#include "HostExactJson.h"
#include "Flags.h"
#include "MedianRatioReporter.h"

namespace {

namespace host = vlx::host;
namespace file = vlx::host::file;

unsigned long containers = 10000;
unsigned long members = 10;

// What a benchmark read of the document: its containers, their members, and a checksum
// of the names of both in the order of the file.
struct Content {
  std::uint64_t containers = 0;
  std::uint64_t members = 0;
  std::uint64_t checksum = 14695981039346656037ull;

  void Name(std::string_view name) {
    for (const char c : name) checksum = (checksum ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    checksum = (checksum ^ 0xFF) * 1099511628211ull;  // the end of the name
  }
  bool operator==(const Content&) const = default;
};

// The document of the benchmark, built in memory.
host::Ref<host::Document> Build() {
  const host::Ref<host::Document> document = host::Make<host::Document>("CATProduct", CATUnicodeString());
  document->AddRootProduct("Cell");
  for (unsigned long c = 0; c < containers; ++c) {
    host::Container* container = document->NewContainer("Container." + std::to_string(c), "VLXSorvikCont");
    for (unsigned long m = 0; m < members; ++m) container->NewFeature("Member." + std::to_string(m), "VLXMember");
  }
  return document;
}

Content Of(const host::Document& document) {
  Content content;
  for (const auto& container : document.Containers()) {
    ++content.containers;
    content.Name(container->Name());
    for (const auto& feature : container->Features()) {
      ++content.members;
      content.Name(feature->Alias());
    }
  }
  return content;
}

Content Of(const boost::json::value& value) {
  Content content;
  const boost::json::value* list = value.is_object() ? value.get_object().if_contains("containers") : nullptr;
  if (!list || !list->is_array()) return content;
  for (const boost::json::value& container : list->get_array()) {
    ++content.containers;
    content.Name(container.at("name").as_string());
    if (const boost::json::value* features = container.as_object().if_contains("features"))
      for (const boost::json::value& feature : features->as_array()) {
        ++content.members;
        content.Name(feature.at("alias").as_string());
      }
  }
  return content;
}

Content Of(simdjson::dom::element value) {
  Content content;
  simdjson::dom::array list;
  if (value["containers"].get(list) != simdjson::SUCCESS) return content;
  for (simdjson::dom::element container : list) {
    ++content.containers;
    std::string_view name;
    if (container["name"].get(name) == simdjson::SUCCESS) content.Name(name);
    simdjson::dom::array features;
    if (container["features"].get(features) != simdjson::SUCCESS) continue;
    for (simdjson::dom::element feature : features) {
      ++content.members;
      std::string_view alias;
      if (feature["alias"].get(alias) == simdjson::SUCCESS) content.Name(alias);
    }
  }
  return content;
}

struct Data {
  Data()
      : path((std::filesystem::temp_directory_path() /
              ("vlx-document-benchmark-" + std::to_string(::getpid()) + ".json"))
                 .string()) {
    const host::Ref<host::Document> document = Build();
    expected = Of(*document);
    std::string diagnostic;
    if (!file::Store(*document, path, diagnostic)) {
      std::fprintf(stderr, "%s\n", diagnostic.c_str());
      std::exit(1);
    }
    text.resize(std::filesystem::file_size(path));
    std::ifstream(path, std::ios::binary).read(text.data(), static_cast<std::streamsize>(text.size()));
    padded = simdjson::padded_string(text);
  }
  ~Data() { std::filesystem::remove(path); }
  std::string path;
  std::string text;
  simdjson::padded_string padded;  // simdjson reads a few bytes past the text's end
  Content expected;
};

const Data& TheData() {
  static const Data data;
  return data;
}

// Fails the benchmark when what it read is not the document that was written.
void Check(benchmark::State& state, const Content& read) {
  const Content& expected = TheData().expected;
  if (read == expected) return;
  const std::string what = "read " + std::to_string(read.containers) + " containers and " +
                           std::to_string(read.members) + " members (checksum " + std::to_string(read.checksum) +
                           "), written " + std::to_string(expected.containers) + " and " +
                           std::to_string(expected.members) + " (checksum " + std::to_string(expected.checksum) + ")";
  state.SkipWithError(what.c_str());
}

void Report(benchmark::State& state, std::uint64_t allocationsBefore) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(TheData().text.size()));
  state.counters[vlx::bench::kAllocationsCounter] = benchmark::Counter(
      static_cast<double>(vlx::bench::Allocations() - allocationsBefore), benchmark::Counter::kAvgIterations);
}

// The session's open of the file (read, parse, build, read-only probe) and the release
// of the document, as the baselines' parses include the destruction of their values.
void BM_OpenDocument(benchmark::State& state) {
  const Data& data = TheData();
  host::Session& session = host::CurrentSession();
  const std::uint64_t before = vlx::bench::Allocations();
  for (auto _ : state) {
    host::Document* document = session.OpenFile(data.path);
    if (!document) {
      state.SkipWithError(session.LastOpenDiagnostic().c_str());
      return;
    }
    session.Remove(document);
  }
  Report(state, before);
  host::Document* document = session.OpenFile(data.path);
  if (!document) {
    state.SkipWithError(session.LastOpenDiagnostic().c_str());
    return;
  }
  Check(state, Of(*document));
  session.Remove(document);
}
BENCHMARK(BM_OpenDocument)->Unit(benchmark::kMillisecond);

// The reader alone, from the bytes in memory.
void BM_ReadDocument(benchmark::State& state) {
  const Data& data = TheData();
  std::string diagnostic;
  const std::uint64_t before = vlx::bench::Allocations();
  Content read;
  for (auto _ : state) {
    const host::Ref<host::Document> document = file::Read(data.text, data.path, {}, diagnostic);
    if (!document) {
      state.SkipWithError(diagnostic.c_str());
      return;
    }
    benchmark::DoNotOptimize(document.get());
    state.PauseTiming();
    read = Of(*document);
    state.ResumeTiming();
  }
  Report(state, before);
  Check(state, read);
}
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond);

// The host's own cost of the same document: building it in memory and releasing it.
// What the reader adds to that is the file, the parse and the checks.
void BM_BuildDocument(benchmark::State& state) {
  TheData();
  const std::uint64_t before = vlx::bench::Allocations();
  Content built;
  for (auto _ : state) {
    const host::Ref<host::Document> document = Build();
    benchmark::DoNotOptimize(document.get());
    state.PauseTiming();
    built = Of(*document);
    state.ResumeTiming();
  }
  Report(state, before);
  Check(state, built);
}
BENCHMARK(BM_BuildDocument)->Unit(benchmark::kMillisecond);

// Boost.JSON's parse into a monotonic arena, freed with the value: the scheme of the
// host's reader.
void BM_BoostParseArena(benchmark::State& state) {
  const Data& data = TheData();
  const std::uint64_t before = vlx::bench::Allocations();
  Content read;
  for (auto _ : state) {
    boost::json::monotonic_resource memory;
    const boost::json::value value = boost::json::parse(data.text, &memory);
    benchmark::DoNotOptimize(&value);
    state.PauseTiming();
    read = Of(value);
    state.ResumeTiming();
  }
  Report(state, before);
  Check(state, read);
}
BENCHMARK(BM_BoostParseArena)->Unit(benchmark::kMillisecond);

// The reader's own parse alone: simdjson's DOM parse, with a parser per parse as the reader
// has for a text of this size, of the bytes with their padding behind them (as a file is
// read), and the check that the exact parser would read them alike.
void BM_ReaderParse(benchmark::State& state) {
  const Data& data = TheData();
  const std::uint64_t before = vlx::bench::Allocations();
  const std::size_t maxDepth = file::Limits{}.maxDepth;
  Content read;
  for (auto _ : state) {
    simdjson::dom::parser parser;
    simdjson::dom::element value;
    if (const auto error = parser.parse(data.padded).get(value)) {
      state.SkipWithError(simdjson::error_message(error));
      return;
    }
    if (!file::ReadsAlike(value, data.text, maxDepth)) {
      state.SkipWithError("the exact parser would read the text otherwise");
      return;
    }
    benchmark::DoNotOptimize(&value);
    state.PauseTiming();
    read = Of(value);
    state.ResumeTiming();
  }
  Report(state, before);
  Check(state, read);
}
BENCHMARK(BM_ReaderParse)->Unit(benchmark::kMillisecond);

// The exact parser alone (exact numbers, a member named twice refused), into a monotonic
// arena as the reader does: the reader's parse of a text that the fast parse gives way on.
void BM_ExactParse(benchmark::State& state) {
  const Data& data = TheData();
  const std::uint64_t before = vlx::bench::Allocations();
  Content read;
  for (auto _ : state) {
    boost::json::monotonic_resource memory;
    file::ExactParser parser({});
    parser.reset(&memory);
    boost::json::error_code error;
    parser.write(data.text.data(), data.text.size(), error);
    if (error) {
      state.SkipWithError(error.message().c_str());
      return;
    }
    const boost::json::value value = parser.release();
    benchmark::DoNotOptimize(&value);
    state.PauseTiming();
    read = Of(value);
    state.ResumeTiming();
  }
  Report(state, before);
  Check(state, read);
}
BENCHMARK(BM_ExactParse)->Unit(benchmark::kMillisecond);

// Boost.JSON's parse with the default allocator.
void BM_BoostParse(benchmark::State& state) {
  const Data& data = TheData();
  const std::uint64_t before = vlx::bench::Allocations();
  Content read;
  for (auto _ : state) {
    const boost::json::value value = boost::json::parse(data.text);
    benchmark::DoNotOptimize(&value);
    state.PauseTiming();
    read = Of(value);
    state.ResumeTiming();
  }
  Report(state, before);
  Check(state, read);
}
BENCHMARK(BM_BoostParse)->Unit(benchmark::kMillisecond);

// simdjson's DOM parse (a parser per parse, as an arena per parse above), from the text
// padded once by the setup.
void BM_SimdjsonParse(benchmark::State& state) {
  const Data& data = TheData();
  const std::uint64_t before = vlx::bench::Allocations();
  Content read;
  for (auto _ : state) {
    simdjson::dom::parser parser;
    simdjson::dom::element value;
    if (const auto error = parser.parse(data.padded).get(value)) {
      state.SkipWithError(simdjson::error_message(error));
      return;
    }
    benchmark::DoNotOptimize(&value);
    state.PauseTiming();
    read = Of(value);
    state.ResumeTiming();
  }
  Report(state, before);
  Check(state, read);
}
BENCHMARK(BM_SimdjsonParse)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // --containers=N and --members=M, taken out before the benchmark library reads the flags.
  vlx::bench::Flags flags;
  flags.Number("containers", 0ul, 10000000ul, containers);
  flags.Number("members", 0ul, 100000ul, members);
  if (!flags.Take(argc, argv)) return 1;
  const std::string size = std::to_string(containers) + " containers x " + std::to_string(members);
  return vlx::bench::RunPairs(
      argc, argv,
      [&]() -> std::vector<vlx::bench::Pair> {
        return {{"open the file", size, "BM_OpenDocument", "BM_BoostParseArena", false, 1.5},
                {"open, beside the default allocator", size, "BM_OpenDocument", "BM_BoostParse"},
                {"open, beside simdjson DOM", size, "BM_OpenDocument", "BM_SimdjsonParse"},
                {"read from memory", size, "BM_ReadDocument", "BM_BoostParseArena", false, 1.5},
                {"the reader's parse alone", size, "BM_ReaderParse", "BM_BoostParseArena"},
                {"the exact parser alone", size, "BM_ExactParse", "BM_BoostParseArena"},
                {"build in memory, no parse", size, "BM_BuildDocument", "BM_BoostParseArena"},
                {"default allocator", size, "BM_BoostParse", "BM_BoostParseArena"},
                {"simdjson DOM", size, "BM_SimdjsonParse", "BM_BoostParseArena"}};
      },
      "A document's open beside parses of the same bytes (Boost.JSON into an arena unless named): median CPU\n"
      "time per iteration (ns) of each and their ratio.");
}
