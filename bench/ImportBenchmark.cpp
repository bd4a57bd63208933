// What the STEP import costs: a generated assembly of 10^4 instances (a root with 100
// sub-assemblies of 99 part instances each, over 10 shared parts), written once as STEP.
// The import beside Open CASCADE's own read of the same file (its XDE reader, with its
// default modes and with the import's: names and colours, no layers or properties), and a
// full walk of the imported documents through the library (children, instance names,
// part numbers, placements) beside a full walk of the XCAF tree through XCAF (free
// shapes, components, referred shapes, names, locations), in the same run.
// The import reads the file in a child process, so the pairs of the import compare the
// CPU time of both processes (this one's and the reader child's, from getrusage of the
// children waited for: the counter cpu_ns) with the CPU time of Open CASCADE's read, and
// their wall times (wall_ns). The counters own_ms (this process's share: the message read
// back and the documents written), reader_cpu_ms (the child's) and tessellate_ms (the
// child's tessellation of the parts, from its transfer's end to its last part meshed) tell
// where the time goes.
// What the reader sets up on its first use in a process: three imports of a small file in
// a fresh process (this program run again), the third after PrepareStepReader. Each
// reader child is forked from the calling process, so what that process has not set up
// every child sets up again: the second import costs the child what the first did.
// The host's headers before Open CASCADE's, whose Handle macro would rewrite their names.
#include "HostControl.h"
#include "MedianRatioReporter.h"
#include "ReaderModes.h"
#include "ReaderSetUp.h"
#include "VLXCommonDocumentStructure.h"
#include "VLXErrorKernel.h"
#include "VLXImport.h"
#include "XcafAssembly.h"

#include <IFSelect_ReturnStatus.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopLoc_Location.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <benchmark/benchmark.h>
#include <boost/json.hpp>
#include <fmt/format.h>
#include <gp_Trsf.hxx>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace vlx::bench {
namespace {

namespace fs = std::filesystem;
namespace host = vlx::host;

constexpr int kParts = 10;
constexpr int kSubAssemblies = 100;
constexpr int kPerSubAssembly = 99;
constexpr long kInstances = kSubAssemblies + long{kSubAssemblies} * kPerSubAssembly;

fs::path Folder() {
  static const fs::path folder = [] {
    fs::path made = fs::temp_directory_path() / fmt::format("vlx-import-benchmark-{}", ::getpid());
    fs::create_directories(made);
    return made;
  }();
  return folder;
}

gp_Trsf Shift(double x, double y, double z) {
  gp_Trsf trsf;
  trsf.SetTranslation(gp_Vec(x, y, z));
  return trsf;
}

double ProcessCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Of the child processes that ended and were waited for.
double ChildrenCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The CPU time of this process and of its children waited for, and the wall time, from
// its making to Elapsed.
class Stopwatch {
 public:
  Stopwatch()
      : process_(ProcessCpuSeconds()), children_(ChildrenCpuSeconds()), wall_(std::chrono::steady_clock::now()) {}
  double Cpu() const { return ProcessCpuSeconds() - process_ + ChildrenCpuSeconds() - children_; }
  double Children() const { return ChildrenCpuSeconds() - children_; }
  double Wall() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count(); }

 private:
  double process_;
  double children_;
  std::chrono::steady_clock::time_point wall_;
};

// The counters of the CPU and wall time the pairs compare, in nanoseconds per iteration.
void SetTimes(benchmark::State& state, double cpuSeconds, double wallSeconds) {
  state.counters["cpu_ns"] = benchmark::Counter(cpuSeconds * 1e9, benchmark::Counter::kAvgIterations);
  state.counters["wall_ns"] = benchmark::Counter(wallSeconds * 1e9, benchmark::Counter::kAvgIterations);
}

// The generated assembly's STEP file, written on first use; empty when it cannot be.
const fs::path& StepFile() {
  static const fs::path step = []() -> fs::path {
    xcaf::Builder builder;
    std::vector<TDF_Label> parts;
    for (int p = 0; p < kParts; ++p) parts.push_back(builder.Part(fmt::format("PART-{}", p), 5 + p, 5, 5));
    const TDF_Label root = builder.Assembly("CELL");
    for (int s = 0; s < kSubAssemblies; ++s) {
      const TDF_Label sub = builder.Assembly(fmt::format("SUB-{}", s));
      for (int i = 0; i < kPerSubAssembly; ++i)
        builder.Add(sub, parts[static_cast<std::size_t>(i % kParts)], Shift(i * 10.5, s * 0.25, 1.0 / (i + 1)),
                    fmt::format("PART-{}_{}", i % kParts, i / kParts + 1));
      builder.Add(root, sub, Shift(0, s * 100.0, 0), fmt::format("SUB-{}_1", s));
    }
    const fs::path path = Folder() / "generated.stp";
    std::string why;
    if (!builder.Write(path, why)) return {};
    return path;
  }();
  return step;
}

void MeasureImport(benchmark::State& state) {
  const fs::path& step = StepFile();
  if (step.empty()) return state.SkipWithError("the STEP file cannot be written");
  int serial = 0;
  // The import's own part: from the end of the child's work (its last progress report
  // before the writing) to the end, the message read back and the files written.
  using Clock = std::chrono::steady_clock;
  Clock::time_point transferred;
  Clock::time_point tessellated;
  import::Options options;
  options.progress = [&](const import::Progress& progress) {
    if (progress.stage == import::Progress::Stage::Writing) return;
    if (progress.stage != import::Progress::Stage::Tessellating) transferred = Clock::now();
    tessellated = Clock::now();
  };
  double tessellateSeconds = 0;
  double ownSeconds = 0;
  double readerSeconds = 0;
  double cpuSeconds = 0;
  double wallSeconds = 0;
  for (auto _ : state) {
    const fs::path out = Folder() / fmt::format("out-{}", ++serial);
    const Stopwatch stopwatch;
    const import::Result result = import::ImportStep(step, out, options);
    cpuSeconds += stopwatch.Cpu();
    wallSeconds += stopwatch.Wall();
    readerSeconds += stopwatch.Children();
    ownSeconds += std::chrono::duration<double>(Clock::now() - tessellated).count();
    tessellateSeconds += std::chrono::duration<double>(tessellated - transferred).count();
    state.PauseTiming();
    // What was timed: the whole assembly, each part with its mesh.
    if (!result.ok || result.counts.instances != static_cast<std::size_t>(kInstances) ||
        result.counts.assemblies != static_cast<std::size_t>(kSubAssemblies + 1) ||
        result.counts.parts != static_cast<std::size_t>(kParts) ||
        result.counts.representations != static_cast<std::size_t>(kParts) || result.counts.triangles == 0) {
      state.SkipWithError(("the import failed or wrote less: " + result.reason).c_str());
      break;
    }
    fs::remove_all(out);
    state.ResumeTiming();
  }
  SetTimes(state, cpuSeconds, wallSeconds);
  state.counters["own_ms"] = benchmark::Counter(ownSeconds * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["reader_cpu_ms"] = benchmark::Counter(readerSeconds * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["tessellate_ms"] = benchmark::Counter(tessellateSeconds * 1e3, benchmark::Counter::kAvgIterations);
}

// Open CASCADE's own read: the file into an XCAF document.
template <bool kImportModes>
void MeasureOcctRead(benchmark::State& state) {
  const fs::path& step = StepFile();
  if (step.empty()) return state.SkipWithError("the STEP file cannot be written");
  Message::DefaultMessenger()->ChangePrinters().Clear();
  double cpuSeconds = 0;
  double wallSeconds = 0;
  for (auto _ : state) {
    const Stopwatch stopwatch;
    STEPCAFControl_Reader reader;
    if (kImportModes)
      import::SetImportModes(reader);
    else
      reader.SetNameMode(true);
    Handle(TDocStd_Document) document;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
    if (reader.ReadFile(step.c_str()) != IFSelect_RetDone || !reader.Transfer(document)) {
      state.SkipWithError("Open CASCADE cannot read the file");
      break;
    }
    benchmark::DoNotOptimize(document);
    cpuSeconds += stopwatch.Cpu();
    wallSeconds += stopwatch.Wall();
    state.PauseTiming();
    // What was timed: one root of the 100 sub-assemblies.
    const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
    TDF_LabelSequence free;
    shapes->GetFreeShapes(free);
    TDF_LabelSequence components;
    if (free.Length() == 1) XCAFDoc_ShapeTool::GetComponents(free.First(), components, false);
    xcaf::Close(document);
    if (components.Length() != kSubAssemblies) {
      state.SkipWithError("Open CASCADE's read holds less than the file");
      break;
    }
    state.ResumeTiming();
  }
  SetTimes(state, cpuSeconds, wallSeconds);
}

// ---- the reader's set-up: imports of a small file in a fresh process -------------------

// A small assembly: a cell of a plate and a bracket used twice, which holds a bolt twice.
const fs::path& SmallStepFile() {
  static const fs::path step = []() -> fs::path {
    xcaf::Builder builder;
    const TDF_Label bolt = builder.Part("BOLT", 5, 5, 40);
    const TDF_Label plate = builder.Part("PLATE", 200, 100, 5);
    const TDF_Label bracket = builder.Assembly("BRACKET");
    builder.Add(bracket, bolt, Shift(10, 0, 0), "BOLT_1");
    builder.Add(bracket, bolt, Shift(30, 0, 0), "BOLT_2");
    const TDF_Label cell = builder.Assembly("CELL");
    builder.Add(cell, plate, Shift(0, 0, 0), "PLATE_1");
    builder.Add(cell, bracket, Shift(10, 0, 0), "BRACKET_1");
    builder.Add(cell, bracket, Shift(150, 0, 0), "BRACKET_2");
    const fs::path path = Folder() / "small.stp";
    std::string why;
    if (!builder.Write(path, why)) return {};
    return path;
  }();
  return step;
}

constexpr const char* kSmallImportsFlag = "--vlx_small_imports";
constexpr std::size_t kSmallImports = 3;

// In the fresh process: the small file imported twice, then PrepareStepReader (its cost
// told apart), then once more; each import's CPU time (with its reader child's) and wall
// time, as JSON into the file answer. The second import beside the first shows what the
// first use costs this process; the third beside the second what PrepareStepReader saves
// each reader child. Returns main's exit code.
int SmallImports(const fs::path& step, const fs::path& folder, const fs::path& answer) {
  boost::json::object out;
  boost::json::array imports;
  for (std::size_t i = 0; i < kSmallImports; ++i) {
    if (i + 1 == kSmallImports) {
      const Stopwatch preparing;
      vlx::import::PrepareStepReader();
      out["prepare_cpu_ns"] = preparing.Cpu() * 1e9;
    }
    const fs::path written = folder / fmt::format("small-{}-{}", ::getpid(), i);
    const Stopwatch stopwatch;
    const import::Result result = import::ImportStep(step, written);
    const double cpu = stopwatch.Cpu();
    const double wall = stopwatch.Wall();
    std::error_code ignored;
    fs::remove_all(written, ignored);
    if (!result.ok || result.counts.instances != 5 || result.counts.representations != 2) {
      out["error"] = "the import failed or wrote less: " + result.reason;
      break;
    }
    imports.push_back(boost::json::object{{"cpu_ns", cpu * 1e9}, {"wall_ns", wall * 1e9}});
  }
  out["imports"] = std::move(imports);
  std::ofstream(answer) << boost::json::serialize(out);
  return out.contains("error") ? 1 : 0;
}

// Runs this program again for its small imports; takes the import of index kWhich (0 the
// first) and, for the last, the cost of the preparation before it.
template <std::size_t kWhich>
void MeasureSmallImport(benchmark::State& state) {
  const fs::path& step = SmallStepFile();
  if (step.empty()) return state.SkipWithError("the STEP file cannot be written");
  const fs::path answer = Folder() / "small-imports.json";
  double cpuSeconds = 0;
  double wallSeconds = 0;
  double prepareSeconds = 0;
  for (auto _ : state) {
    std::vector<std::string> words{"/proc/self/exe", kSmallImportsFlag, step.string(), Folder().string(),
                                   answer.string()};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (const int spawned = ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ); spawned != 0)
      return state.SkipWithError(fmt::format("this program cannot be run again: {}", std::strerror(spawned)).c_str());
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
      if (errno != EINTR) return state.SkipWithError("the process of the small imports was lost");
    std::ifstream in(answer);
    std::stringstream text;
    text << in.rdbuf();
    boost::system::error_code error;
    const boost::json::value read = boost::json::parse(text.str(), error);
    const boost::json::object* object = read.if_object();
    const boost::json::array* imports = object && object->contains("imports") ? object->at("imports").if_array() : nullptr;
    if (error || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !imports || imports->size() != kSmallImports)
      return state.SkipWithError(("the small imports failed: " + text.str()).c_str());
    const boost::json::object& taken = imports->at(kWhich).as_object();
    cpuSeconds += taken.at("cpu_ns").to_number<double>() * 1e-9;
    wallSeconds += taken.at("wall_ns").to_number<double>() * 1e-9;
    prepareSeconds += object->at("prepare_cpu_ns").to_number<double>() * 1e-9;
  }
  SetTimes(state, cpuSeconds, wallSeconds);
  if (kWhich + 1 == kSmallImports)
    state.counters["prepare_ms"] = benchmark::Counter(prepareSeconds * 1e3, benchmark::Counter::kAvgIterations);
}

// The library's walk: every product's children, instance name, part number and placement.
long LibraryWalk(const CATBaseUnknown_var& root) {
  std::vector<CATBaseUnknown_var> pending{root};
  std::vector<CATBaseUnknown_var> found;
  CVlxString name;
  CVlxString partNumber;
  long reached = 0;
  while (!pending.empty()) {
    const CATBaseUnknown_var product = std::move(pending.back());
    pending.pop_back();
    if (!VLXProductGetInstanceName(product, name).IsNull() || !VLXProductPartNumber(product, partNumber).IsNull() ||
        !VLXGetChildrenProduct(product, found).IsNull())
      return -1;
    benchmark::DoNotOptimize(dynamic_cast<host::Product&>(*product.get()).Placement());
    ++reached;
    for (CATBaseUnknown_var& child : found) pending.push_back(std::move(child));
  }
  return reached;
}

// The same through XCAF: every occurrence's referred shape, name, location and components.
long XcafWalk(const Handle(XCAFDoc_ShapeTool)& shapes) {
  TDF_LabelSequence free;
  shapes->GetFreeShapes(free);
  std::vector<TDF_Label> pending(free.begin(), free.end());
  TDF_LabelSequence components;
  long reached = 0;
  while (!pending.empty()) {
    const TDF_Label label = pending.back();
    pending.pop_back();
    TDF_Label referred = label;
    if (XCAFDoc_ShapeTool::IsReference(label)) {
      XCAFDoc_ShapeTool::GetReferredShape(label, referred);
      benchmark::DoNotOptimize(XCAFDoc_ShapeTool::GetLocation(label).Transformation());
    }
    Handle(TDataStd_Name) name;
    TCollection_ExtendedString instanceName;
    if (label.FindAttribute(TDataStd_Name::GetID(), name)) instanceName = name->Get();
    TCollection_ExtendedString partNumber;
    if (referred.FindAttribute(TDataStd_Name::GetID(), name)) partNumber = name->Get();
    benchmark::DoNotOptimize(instanceName);
    benchmark::DoNotOptimize(partNumber);
    ++reached;
    if (XCAFDoc_ShapeTool::IsAssembly(referred)) {
      components.Clear();
      XCAFDoc_ShapeTool::GetComponents(referred, components, false);
      for (const TDF_Label& component : components) pending.push_back(component);
    }
  }
  return reached;
}

void MeasureLibraryWalk(benchmark::State& state) {
  const fs::path& step = StepFile();
  if (step.empty()) return state.SkipWithError("the STEP file cannot be written");
  const fs::path out = Folder() / "walked";
  fs::remove_all(out);
  const import::Result result = import::ImportStep(step, out);
  if (!result.ok) return state.SkipWithError(("the import failed: " + result.reason).c_str());
  host::CurrentSession().Clear();
  vlx::runtime::KernelClear();
  host::Document* document = host::CurrentSession().OpenFile(result.files.front().string());
  if (!document) return state.SkipWithError(host::CurrentSession().LastOpenDiagnostic().c_str());
  const CATBaseUnknown_var root = document->Roots().at(0);
  if (LibraryWalk(root) != kInstances + 1) return state.SkipWithError("the walk does not reach every product");
  long reached = 0;
  for (auto _ : state) {
    reached = LibraryWalk(root);
    benchmark::DoNotOptimize(reached);
  }
  if (reached != kInstances + 1) state.SkipWithError("the timed walk did not reach every product");
  state.counters["ns_per_product"] = benchmark::Counter(
      static_cast<double>(kInstances + 1), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  host::CurrentSession().Clear();
}

void MeasureXcafWalk(benchmark::State& state) {
  const fs::path& step = StepFile();
  if (step.empty()) return state.SkipWithError("the STEP file cannot be written");
  std::string why;
  Handle(TDocStd_Document) document = xcaf::Read(step, why);
  if (document.IsNull()) return state.SkipWithError(why.c_str());
  const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  if (XcafWalk(shapes) != kInstances + 1) return state.SkipWithError("the walk does not reach every occurrence");
  long reached = 0;
  for (auto _ : state) {
    reached = XcafWalk(shapes);
    benchmark::DoNotOptimize(reached);
  }
  if (reached != kInstances + 1) state.SkipWithError("the timed walk did not reach every occurrence");
  state.counters["ns_per_product"] = benchmark::Counter(
      static_cast<double>(kInstances + 1), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  xcaf::Close(document);
}

std::vector<Pair> RegisterPairs() {
  // The import's CPU time counts its reader child's too: at most 1.2 times Open CASCADE's
  // read, which the import does, and tessellates and writes besides.
  constexpr double kImportAim = 1.2;
  std::vector<Pair> pairs{
      {"ImportStep", "10^4 instances, CPU, beside the default read", "ImportStep/import", "ImportStep/occt_read_default",
       false, kImportAim, "cpu_ns"},
      {"ImportStep", "10^4 instances, CPU, beside the read in its modes", "ImportStep/import",
       "ImportStep/occt_read_modes", false, kImportAim, "cpu_ns"},
      {"ImportStep", "10^4 instances, wall, beside the read in its modes", "ImportStep/import",
       "ImportStep/occt_read_modes", false, std::nullopt, "wall_ns"},
      // Every reader child sets up what its parent did not: PrepareStepReader has the
      // parent do it once, before.
      {"ImportStep", "small file, CPU, 2nd import beside the 1st", "SmallImport/second", "SmallImport/first", false,
       std::nullopt, "cpu_ns"},
      {"ImportStep", "small file, CPU, prepared 3rd beside the 2nd", "SmallImport/prepared", "SmallImport/second", false,
       std::nullopt, "cpu_ns"},
      {"ImportStep", "small file, wall, prepared 3rd beside the 2nd", "SmallImport/prepared", "SmallImport/second",
       false, std::nullopt, "wall_ns"},
      {"walk", "10^4 instances", "Walk/library", "Walk/xcaf"},
  };
  // The flag --benchmark_repetitions, when given, replaces each benchmark's own count.
  benchmark::RegisterBenchmark("ImportStep/import", &MeasureImport)
      ->Iterations(1)
      ->Repetitions(RepetitionsOr(3))
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ImportStep/occt_read_default", &MeasureOcctRead<false>)
      ->Iterations(1)->Repetitions(RepetitionsOr(3))->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ImportStep/occt_read_modes", &MeasureOcctRead<true>)
      ->Iterations(1)->Repetitions(RepetitionsOr(3))->Unit(benchmark::kMillisecond);
  const auto small = [](const char* name, void (*measure)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, measure)
        ->Iterations(1)
        ->Repetitions(RepetitionsOr(15))
        ->Unit(benchmark::kMillisecond);
  };
  small("SmallImport/first", &MeasureSmallImport<0>);
  small("SmallImport/second", &MeasureSmallImport<1>);
  small("SmallImport/prepared", &MeasureSmallImport<2>);
  benchmark::RegisterBenchmark("Walk/library", &MeasureLibraryWalk)
      ->Repetitions(RepetitionsOr(5))
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Walk/xcaf", &MeasureXcafWalk)->Repetitions(RepetitionsOr(5))->Unit(benchmark::kMicrosecond);
  return pairs;
}

}  // namespace
}  // namespace vlx::bench

int main(int argc, char** argv) {
  // This program run again for the small imports, in a process of their own.
  if (argc == 5 && std::strcmp(argv[1], vlx::bench::kSmallImportsFlag) == 0)
    return vlx::bench::SmallImports(argv[2], argv[3], argv[4]);
  const int status = vlx::bench::RunPairs(
      argc, argv, vlx::bench::RegisterPairs,
      "The STEP import of 10^4 instances beside Open CASCADE's own read of the file (CPU time per import, of\n"
      "this process and the reader's child process; wall time), three imports of a small file in a fresh process\n"
      "(the third after PrepareStepReader), and a walk of the imported documents\n"
      "through the library beside a walk of the XCAF tree (CPU time per walk).");
  std::error_code ignored;
  std::filesystem::remove_all(vlx::bench::Folder(), ignored);
  return status;
}
