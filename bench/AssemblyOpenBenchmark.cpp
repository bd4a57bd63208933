// Opening an assembly of n files (a root product file with n - 1 instances, each of a part
// file of its own) beside Boost.JSON's parse of the same files into a monotonic arena, in the
// same run, at n = 10, 100 and 1000. Two ways in: the root's open, which opens every file it
// names, and each file opened on its own before the root (as a plug-in that opens the files
// of an assembly one by one), where the session's look-up of the files already open is what
// grows with n. The growth per file is a pair of its own: one iteration of the assembly of
// 1000 files beside 100 of the assembly of 10 (the same number of files read), so its ratio
// is the cost per file at 1000 over that at 10. The files are written by the host's writer
// into a temporary folder in the setup, removed after.
//
//   assembly_open_benchmark [--files=10,100,1000] [--features=F] [benchmark flags]
//   (F, the features of each part file, defaults to 20)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HostControl.h"
#include "HostDocumentFile.h"
#include "Flags.h"
#include "MedianRatioReporter.h"

namespace vlx::bench {
namespace {

namespace fs = std::filesystem;
namespace host = vlx::host;

std::vector<long> gFiles = {10, 100, 1000};
long gFeatures = 20;

// An assembly's files on disk: root.json first, then part<i>.json.
struct Assembly {
  fs::path folder;
  std::vector<std::string> files;
  long products = 0;  // the products of all its documents, roots and instances
};

void RemoveAssemblies() {
  for (long files : gFiles) {
    std::error_code error;
    fs::remove_all(fs::temp_directory_path() / fmt::format("vlx-assembly-open-{}-{}", ::getpid(), files), error);
  }
}

// Ends the run, the assemblies' folders removed.
void Fail(const std::string& what) {
  std::fprintf(stderr, "assembly_open_benchmark: %s\n", what.c_str());
  RemoveAssemblies();
  std::exit(1);
}

Assembly Write(long files) {
  Assembly assembly;
  assembly.folder = fs::temp_directory_path() / fmt::format("vlx-assembly-open-{}-{}", ::getpid(), files);
  fs::remove_all(assembly.folder);
  fs::create_directories(assembly.folder);
  host::Session& session = host::CurrentSession();
  std::string diagnostic;
  const fs::path rootPath = assembly.folder / "root.json";
  host::Document* root = session.NewProductDocument("Root", CATUnicodeString(rootPath.string()));
  auto* rootProduct = dynamic_cast<host::Product*>(root->Roots().at(0).get());
  assembly.files.push_back(rootPath.string());
  assembly.products = 1;
  for (long i = 1; i < files; ++i) {
    const std::string name = fmt::format("part{}.json", i);
    const std::string partNumber = fmt::format("P{}", i);
    host::Document* part = session.NewPartDocument(partNumber, CATUnicodeString((assembly.folder / name).string()));
    for (long f = 0; f < gFeatures; ++f) part->NewFeature(fmt::format("Pad.{}", f + 1), "Pad");
    if (!host::file::Store(*part, (assembly.folder / name).string(), diagnostic)) Fail(diagnostic);
    host::Product* instance = rootProduct->AddInstance(partNumber + ".1", nullptr, partNumber);
    instance->SetReferenceFile(name);
    assembly.files.push_back((assembly.folder / name).string());
    assembly.products += 2;  // the instance and the part's root
  }
  if (!host::file::Store(*root, rootPath.string(), diagnostic)) Fail(diagnostic);
  session.Clear();
  return assembly;
}

const Assembly& TheAssembly(long files) {
  static std::map<long, Assembly> made;
  auto found = made.find(files);
  if (found == made.end()) found = made.emplace(files, Write(files)).first;
  return found->second;
}

// The products the session holds: every document's tree, through children and not
// through references (each document's own products once).
long SessionProducts() {
  long products = 0;
  for (const host::Ref<host::Document>& document : host::CurrentSession().Documents()) {
    std::vector<const host::Product*> pending;
    for (const CATBaseUnknown_var& root : document->Roots())
      if (const auto* product = dynamic_cast<const host::Product*>(root.get())) pending.push_back(product);
    while (!pending.empty()) {
      const host::Product* product = pending.back();
      pending.pop_back();
      ++products;
      for (const host::Ref<host::Product>& child : product->Children()) pending.push_back(child.get());
    }
  }
  return products;
}

// Opens the assembly: its root only (which opens the rest), or each file first.
bool Open(const Assembly& assembly, bool eachFile, std::string& reason) {
  host::Session& session = host::CurrentSession();
  if (eachFile)
    for (std::size_t i = assembly.files.size(); i-- > 1;)
      if (!session.OpenFile(assembly.files[i])) {
        reason = session.LastOpenDiagnostic();
        return false;
      }
  if (!session.OpenFile(assembly.files.front())) {
    reason = session.LastOpenDiagnostic();
    return false;
  }
  return true;
}

// Whether the session holds the whole assembly, once: its files and their products.
bool Complete(const Assembly& assembly, std::string& reason) {
  const std::size_t documents = host::CurrentSession().Documents().size();
  const long products = SessionProducts();
  if (documents == assembly.files.size() && products == assembly.products) return true;
  reason = fmt::format("the session holds {} documents and {} products, not {} and {}", documents, products,
                       assembly.files.size(), assembly.products);
  return false;
}

// state.range(0) files, opened and released state.range(1) times an iteration (the release
// timed too, as the baseline's arenas go in its time). What the last open made is checked
// before its release, outside the time.
template <bool kEachFile>
void MeasureOpen(benchmark::State& state) {
  const Assembly& assembly = TheAssembly(state.range(0));
  const long times = state.range(1);
  host::Session& session = host::CurrentSession();
  session.Clear();
  std::string reason;
  for (auto _ : state) {
    for (long t = 0; t < times && reason.empty(); ++t) {
      if (!Open(assembly, kEachFile, reason)) break;
      if (t + 1 == times) {
        state.PauseTiming();
        Complete(assembly, reason);
        state.ResumeTiming();
      }
      session.Clear();
    }
    if (!reason.empty()) break;
  }
  session.Clear();
  if (!reason.empty()) state.SkipWithError(reason.c_str());
  state.counters["files"] = static_cast<double>(assembly.files.size() * static_cast<std::size_t>(times));
}

// Reads the file into text; false when it cannot.
bool ReadFile(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text.clear();
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return n == 0;
}

// The objects with a "partNumber" member in a parsed file: its products.
long ProductsIn(const boost::json::value& value) {
  long products = 0;
  std::vector<const boost::json::value*> pending{&value};
  while (!pending.empty()) {
    const boost::json::value* at = pending.back();
    pending.pop_back();
    if (const boost::json::object* object = at->if_object()) {
      if (object->contains("partNumber")) ++products;
      for (const auto& member : *object) pending.push_back(&member.value());
    } else if (const boost::json::array* array = at->if_array()) {
      for (const boost::json::value& element : *array) pending.push_back(&element);
    }
  }
  return products;
}

// Every file of the assembly read and parsed into an arena of its own, the values held until
// all are parsed (as the session holds its documents), state.range(1) times an iteration; the
// products of the last parse counted outside the time.
void MeasureParse(benchmark::State& state) {
  const Assembly& assembly = TheAssembly(state.range(0));
  const long times = state.range(1);
  std::string text;
  long products = 0;
  bool failed = false;
  for (auto _ : state) {
    for (long t = 0; t < times && !failed; ++t) {
      std::vector<std::unique_ptr<boost::json::monotonic_resource>> arenas;
      std::vector<boost::json::value> values;
      arenas.reserve(assembly.files.size());
      values.reserve(assembly.files.size());
      for (const std::string& file : assembly.files) {
        if (!ReadFile(file, text)) {
          failed = true;
          break;
        }
        arenas.push_back(std::make_unique<boost::json::monotonic_resource>());
        values.push_back(boost::json::parse(text, arenas.back().get()));
      }
      if (t + 1 == times) {
        state.PauseTiming();
        products = 0;
        for (const boost::json::value& value : values) products += ProductsIn(value);
        state.ResumeTiming();
      }
    }
    if (failed) break;
  }
  if (failed) {
    state.SkipWithError("a file of the assembly cannot be read");
    return;
  }
  // Every product of the session's count is an object with a part number in the files.
  if (products < assembly.products) {
    state.SkipWithError(fmt::format("the parse found {} products, not {}", products, assembly.products).c_str());
    return;
  }
  state.counters["files"] = static_cast<double>(assembly.files.size() * static_cast<std::size_t>(times));
}

std::vector<Pair> RegisterPairs() {
  std::vector<Pair> pairs;
  // The open of a document aims at 1.5 times the arena parse of its bytes; the growth per file at
  // 1.5 from the smallest assembly to the largest (the look-ups stay O(1) a file).
  constexpr double kOpenAim = 1.5;
  constexpr double kGrowthAim = 1.5;
  for (long files : gFiles) {
    const std::string parse = fmt::format("parse/{}", files);
    benchmark::RegisterBenchmark(parse.c_str(), &MeasureParse)->Args({files, 1})->Unit(benchmark::kMicrosecond);
    for (const bool each : {false, true}) {
      const std::string open = fmt::format("{}/{}", each ? "open_each" : "open_root", files);
      if (each)
        benchmark::RegisterBenchmark(open.c_str(), &MeasureOpen<true>)->Args({files, 1})->Unit(benchmark::kMicrosecond);
      else
        benchmark::RegisterBenchmark(open.c_str(), &MeasureOpen<false>)
            ->Args({files, 1})
            ->Unit(benchmark::kMicrosecond);
      pairs.push_back({each ? "open each file, then the root" : "open the root", fmt::format("{} files", files), open,
                       parse, false, kOpenAim});
    }
  }
  // Growth: the largest assembly once beside the smallest as many times as make as many files.
  const long smallest = gFiles.front(), largest = gFiles.back();
  if (largest > smallest && largest % smallest == 0) {
    const long times = largest / smallest;
    for (const bool each : {false, true}) {
      const std::string same = fmt::format("{}/{}x{}", each ? "open_each" : "open_root", smallest, times);
      if (each)
        benchmark::RegisterBenchmark(same.c_str(), &MeasureOpen<true>)
            ->Args({smallest, times})
            ->Unit(benchmark::kMicrosecond);
      else
        benchmark::RegisterBenchmark(same.c_str(), &MeasureOpen<false>)
            ->Args({smallest, times})
            ->Unit(benchmark::kMicrosecond);
      pairs.push_back({fmt::format("growth per file, {} -> {} files", smallest, largest),
                       each ? "open each file, then the root" : "open the root",
                       fmt::format("{}/{}", each ? "open_each" : "open_root", largest), same, false, kGrowthAim});
    }
    const std::string parseSame = fmt::format("parse/{}x{}", smallest, times);
    benchmark::RegisterBenchmark(parseSame.c_str(), &MeasureParse)
        ->Args({smallest, times})
        ->Unit(benchmark::kMicrosecond);
    pairs.push_back({fmt::format("growth per file, {} -> {} files", smallest, largest), "the arena parse (for scale)",
                     fmt::format("parse/{}", largest), parseSame, false, std::nullopt});
  }
  return pairs;
}

}  // namespace
}  // namespace vlx::bench

int main(int argc, char** argv) {
  // --files=A,B,C and --features=F, taken out before the benchmark library reads the flags.
  vlx::bench::Flags flags;
  flags.Numbers("files", 2, 100000, vlx::bench::gFiles, "files", true);
  flags.Number("features", 0, 100000, vlx::bench::gFeatures);
  if (!flags.Take(argc, argv)) return 1;
  const int status = vlx::bench::RunPairs(
      argc, argv, vlx::bench::RegisterPairs,
      "Opening an assembly of n files beside Boost.JSON's parse of the same files into an arena: median CPU time\n"
      "per iteration (ns) of each and their ratio; the growth pairs compare the cost per file at the largest n\n"
      "with that at the smallest.");
  vlx::bench::RemoveAssemblies();
  return status;
}
