// Opening a large host document file beside Boost.JSON's own parse of the same bytes in
// the same run, and beside the host's own building of the same document in memory. The
// document (N applicative containers of M members each) is written once to a temporary
// file by the setup.
//
//   document_file_benchmark [--containers=N] [--members=M] [benchmark flags]
//   (N defaults to 10000, M to 10)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "HostControl.h"
#include "HostDocumentFile.h"
#include "MedianRatioReporter.h"

namespace {

namespace host = vlx::host;
namespace file = vlx::host::file;

unsigned long containers = 10000;
unsigned long members = 10;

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

struct Data {
  Data() : path((std::filesystem::temp_directory_path() /
                 ("vlx-document-benchmark-" + std::to_string(::getpid()) + ".json")).string()) {
    const host::Ref<host::Document> document = Build();
    std::string diagnostic;
    if (!file::Store(*document, path, diagnostic)) {
      std::fprintf(stderr, "%s\n", diagnostic.c_str());
      std::exit(1);
    }
    text.resize(std::filesystem::file_size(path));
    std::ifstream(path, std::ios::binary).read(text.data(), static_cast<std::streamsize>(text.size()));
  }
  ~Data() { std::filesystem::remove(path); }
  std::string path;
  std::string text;
};

const Data& TheData() {
  static const Data data;
  return data;
}

// The session's open of the file (read, parse, build, read-only probe) and the release
// of the document, as the baseline's parse includes the destruction of its value.
void BM_OpenDocument(benchmark::State& state) {
  const Data& data = TheData();
  host::Session& session = host::CurrentSession();
  for (auto _ : state) {
    host::Document* document = session.OpenFile(data.path);
    if (!document) {
      state.SkipWithError(session.LastOpenDiagnostic().c_str());
      break;
    }
    session.Remove(document);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.text.size()));
}
BENCHMARK(BM_OpenDocument)->Unit(benchmark::kMillisecond);

// The reader alone, from the bytes in memory.
void BM_ReadDocument(benchmark::State& state) {
  const Data& data = TheData();
  std::string diagnostic;
  for (auto _ : state) {
    const host::Ref<host::Document> document = file::Read(data.text, data.path, {}, diagnostic);
    benchmark::DoNotOptimize(document.get());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.text.size()));
}
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond);

// The host's own cost of the same document: building it in memory and releasing it.
// What the reader adds to that is the parse and the checks.
void BM_BuildDocument(benchmark::State& state) {
  TheData();
  for (auto _ : state) {
    const host::Ref<host::Document> document = Build();
    benchmark::DoNotOptimize(document.get());
  }
}
BENCHMARK(BM_BuildDocument)->Unit(benchmark::kMillisecond);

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
  // --containers=N and --members=M, taken out before the benchmark library reads the flags.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--containers=", 13) == 0)
      containers = std::strtoul(argv[i] + 13, nullptr, 10);
    else if (std::strncmp(argv[i], "--members=", 10) == 0)
      members = std::strtoul(argv[i] + 10, nullptr, 10);
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::string size = std::to_string(containers) + " containers x " + std::to_string(members);
  vlx::bench::MedianRatioReporter reporter(
      benchmark::ConsoleReporter::OO_Tabular,
      {{"open the file", size, "BM_OpenDocument", "BM_BoostParse"},
       {"read from memory", size, "BM_ReadDocument", "BM_BoostParse"},
       {"build in memory, no parse", size, "BM_BuildDocument", "BM_BoostParse"}},
      "A document's open beside Boost.JSON's own parse of the same bytes: median CPU time per iteration (ns)\n"
      "of each and their ratio.");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.Failed() ? 1 : 0;
}
