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
// Beside them, the nested shape: ONE file of N products (--nested, 10^5 by default), a root
// whose instances are of components of 10 children each, level by level, the last level's of
// one part file that they all share (bench/FanOutAssembly.h). Its open beside the arena parse
// of the same two files, and the memory that the open holds after it (the heap's bytes in
// use, from mallinfo2, per product) beside the file's bytes per product, with the arena
// parse's for scale: taken on the one file, whose parse's buffers the reader holds at once.
//
//   assembly_open_benchmark [--files=10,100,1000] [--features=F] [--nested=100000] [benchmark flags]
//   (F, the features of each part file, defaults to 20)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <malloc.h>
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
#include "FanOutAssembly.h"
#include "Flags.h"
#include "HostDocumentFile.h"
#include "MedianRatioReporter.h"

namespace vlx::bench {
namespace {

namespace fs = std::filesystem;
namespace host = vlx::host;

std::vector<long> gFiles = {10, 100, 1000};
long gFeatures = 20;
long gNested = 100000;  // the products of the nested shape's file
constexpr int kFanOut = 10;

// An assembly's files on disk: root.json first, then part<i>.json.
struct Assembly {
  fs::path folder;
  std::vector<std::string> files;
  long products = 0;  // the products of all its documents, roots and instances
  std::uintmax_t bytes = 0;  // of its files
};

// The folder of the assembly of `files` files; a key below 0 is the nested shape's.
fs::path FolderOf(long files) {
  return fs::temp_directory_path() /
         (files < 0 ? fmt::format("vlx-assembly-open-{}-nested", ::getpid())
                    : fmt::format("vlx-assembly-open-{}-{}", ::getpid(), files));
}

void RemoveAssemblies() {
  std::vector<long> keys = gFiles;
  keys.push_back(-1);
  for (long files : keys) {
    std::error_code error;
    fs::remove_all(FolderOf(files), error);
  }
}

// Ends the run, the assemblies' folders removed.
void Fail(const std::string& what) {
  std::fprintf(stderr, "assembly_open_benchmark: %s\n", what.c_str());
  RemoveAssemblies();
  std::exit(1);
}

// The nested shape's files: the assembly of gNested products, then its part.
Assembly WriteNested() {
  Assembly assembly;
  assembly.folder = FolderOf(-1);
  fs::remove_all(assembly.folder);
  fs::create_directories(assembly.folder);
  host::Session& session = host::CurrentSession();
  std::string diagnostic;
  assembly.files = {(assembly.folder / "nested.json").string(), (assembly.folder / "bolt.json").string()};
  BuildFanOutAssembly(gNested, kFanOut, "Nest", assembly.files[0], assembly.files[1]);
  for (const host::Ref<host::Document>& document : session.Documents())
    if (!host::file::Store(*document, document->Storage().Bytes(), diagnostic)) Fail(diagnostic);
  session.Clear();
  assembly.products = gNested + 1;  // the products of the file, and the part's root
  return assembly;
}

Assembly Write(long files) {
  if (files < 0) return WriteNested();
  Assembly assembly;
  assembly.folder = FolderOf(files);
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
  if (found == made.end()) {
    Assembly assembly = Write(files);
    for (const std::string& file : assembly.files) assembly.bytes += fs::file_size(file);
    found = made.emplace(files, std::move(assembly)).first;
  }
  return found->second;
}

// The products the session holds: every document's tree, through children, and through
// the references of instances only to the components of the same document (the instances
// below them), not to other files' roots (each document's own products once).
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
      const host::Product* reference = product->Reference();
      if (reference && reference != product && reference->OwnerDocument() == document.get())
        for (const host::Ref<host::Product>& child : reference->Children()) pending.push_back(child.get());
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

// The heap's bytes in use.
double HeapInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

// The bytes per product that the open of the nested shape's file holds after it (its
// documents checked before their release), in bytes_per_product.
void MeasureOpenMemory(benchmark::State& state) {
  const Assembly& assembly = TheAssembly(-1);
  host::Session& session = host::CurrentSession();
  session.Clear();
  std::string reason;
  double held = 0;
  for (auto _ : state) {
    const double before = HeapInUse();
    if (!Open(assembly, false, reason)) break;
    held = HeapInUse() - before;
    if (!Complete(assembly, reason)) break;
    session.Clear();
  }
  session.Clear();
  if (!reason.empty()) {
    state.SkipWithError(reason.c_str());
    return;
  }
  state.counters["bytes_per_product"] = held / static_cast<double>(assembly.products);
}

// The same of the arena parse of the same files: its values and arenas, the text released.
void MeasureParseMemory(benchmark::State& state) {
  const Assembly& assembly = TheAssembly(-1);
  double held = 0;
  long products = 0;
  for (auto _ : state) {
    const double before = HeapInUse();
    std::vector<std::unique_ptr<boost::json::monotonic_resource>> arenas;
    std::vector<boost::json::value> values;
    for (const std::string& file : assembly.files) {
      std::string text;
      if (!ReadFile(file, text)) break;
      arenas.push_back(std::make_unique<boost::json::monotonic_resource>());
      values.push_back(boost::json::parse(text, arenas.back().get()));
    }
    held = HeapInUse() - before;
    products = 0;
    for (const boost::json::value& value : values) products += ProductsIn(value);
  }
  if (products < assembly.products) {
    state.SkipWithError(fmt::format("the parse found {} products, not {}", products, assembly.products).c_str());
    return;
  }
  state.counters["bytes_per_product"] = held / static_cast<double>(assembly.products);
}

// The file's own bytes per product, in bytes_per_product.
void MeasureFileBytes(benchmark::State& state) {
  const Assembly& assembly = TheAssembly(-1);
  for (auto _ : state) benchmark::DoNotOptimize(assembly.bytes);
  state.counters["bytes_per_product"] =
      static_cast<double>(assembly.bytes) / static_cast<double>(assembly.products);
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
  // The nested shape: one file of gNested products (and the part its leaves share).
  constexpr double kMemoryAim = 3.0;
  const std::string nested = fmt::format("{} products, one file", gNested);
  benchmark::RegisterBenchmark("parse/nested", &MeasureParse)->Args({-1, 1})->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("open_root/nested", &MeasureOpen<false>)->Args({-1, 1})->Unit(benchmark::kMillisecond);
  pairs.push_back({"open the nested root", nested, "open_root/nested", "parse/nested", false, kOpenAim});
  benchmark::RegisterBenchmark("memory_open/nested", &MeasureOpenMemory)->Iterations(1);
  benchmark::RegisterBenchmark("memory_parse/nested", &MeasureParseMemory)->Iterations(1);
  benchmark::RegisterBenchmark("file_bytes/nested", &MeasureFileBytes)->Iterations(1);
  pairs.push_back({"memory after the open, B/product", nested + ", over the file's", "memory_open/nested",
                   "file_bytes/nested", false, kMemoryAim, "bytes_per_product"});
  pairs.push_back({"memory after the parse, B/product", nested + ", over the file's", "memory_parse/nested",
                   "file_bytes/nested", false, std::nullopt, "bytes_per_product"});
  return pairs;
}

}  // namespace
}  // namespace vlx::bench

int main(int argc, char** argv) {
  // --files=A,B,C and --features=F, taken out before the benchmark library reads the flags.
  vlx::bench::Flags flags;
  flags.Numbers("files", 2, 100000, vlx::bench::gFiles, "files", true);
  flags.Number("features", 0, 100000, vlx::bench::gFeatures);
  flags.Number("nested", 2, 1000000, vlx::bench::gNested);
  if (!flags.Take(argc, argv)) return 1;
  const int status = vlx::bench::RunPairs(
      argc, argv, vlx::bench::RegisterPairs,
      "Opening an assembly of n files beside Boost.JSON's parse of the same files into an arena: median CPU time\n"
      "per iteration (ns) of each and their ratio; the growth pairs compare the cost per file at the largest n\n"
      "with that at the smallest.");
  vlx::bench::RemoveAssemblies();
  return status;
}
