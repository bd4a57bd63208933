// What the STEP import costs: a generated assembly of 10^4 instances (a root with 100
// sub-assemblies of 99 part instances each, over 10 shared parts), written once as STEP.
// The import beside Open CASCADE's own read of the same file (its XDE reader, with its
// default modes and with the import's: names and colours, no layers or properties), and a
// full walk of the imported documents through the library (children, instance names,
// part numbers, placements) beside a full walk of the XCAF tree through XCAF (free
// shapes, components, referred shapes, names, locations), in the same run. The import
// reads the file in a child process: its CPU time is this process's share (the message
// read back and the documents written), the child's is the counter reader_cpu_ms; the
// child's tessellation of the parts (from its transfer's end to its last part meshed) is
// the counter tessellate_ms.
// The host's headers before Open CASCADE's, whose Handle macro would rewrite their names.
#include "HostControl.h"
#include "MedianRatioReporter.h"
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
#include <fmt/format.h>
#include <gp_Trsf.hxx>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>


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
  const auto childrenSeconds = [] {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  };
  for (auto _ : state) {
    const fs::path out = Folder() / fmt::format("out-{}", ++serial);
    const double before = childrenSeconds();
    const import::Result result = import::ImportStep(step, out, options);
    ownSeconds += std::chrono::duration<double>(Clock::now() - tessellated).count();
    tessellateSeconds += std::chrono::duration<double>(tessellated - transferred).count();
    readerSeconds += childrenSeconds() - before;
    state.PauseTiming();
    if (!result.ok || result.counts.instances != static_cast<std::size_t>(kInstances) ||
        result.counts.representations != static_cast<std::size_t>(kParts)) {
      state.SkipWithError(("the import failed: " + result.reason).c_str());
      break;
    }
    fs::remove_all(out);
    state.ResumeTiming();
  }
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
  for (auto _ : state) {
    STEPCAFControl_Reader reader;
    reader.SetNameMode(true);
    if (kImportModes) {
      reader.SetLayerMode(false);
      reader.SetPropsMode(false);
      reader.SetGDTMode(false);
      reader.SetMatMode(false);
      reader.SetViewMode(false);
      reader.SetSHUOMode(false);
    }
    Handle(TDocStd_Document) document;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
    if (reader.ReadFile(step.c_str()) != IFSelect_RetDone || !reader.Transfer(document)) {
      state.SkipWithError("Open CASCADE cannot read the file");
      break;
    }
    benchmark::DoNotOptimize(document);
    state.PauseTiming();
    xcaf::Close(document);
    state.ResumeTiming();
  }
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
  std::vector<Pair> pairs{
      {"ImportStep", "10^4 instances, beside the default read", "ImportStep/import", "ImportStep/occt_read_default"},
      {"ImportStep", "10^4 instances, beside the read in its modes", "ImportStep/import", "ImportStep/occt_read_modes"},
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
  benchmark::RegisterBenchmark("Walk/library", &MeasureLibraryWalk)
      ->Repetitions(RepetitionsOr(5))
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Walk/xcaf", &MeasureXcafWalk)->Repetitions(RepetitionsOr(5))->Unit(benchmark::kMicrosecond);
  return pairs;
}

}  // namespace
}  // namespace vlx::bench

int main(int argc, char** argv) {
  const int status = vlx::bench::RunPairs(
      argc, argv, vlx::bench::RegisterPairs,
      "The STEP import of 10^4 instances beside Open CASCADE's own read of the file (CPU time per import, in\n"
      "the calling process: the reader's child process is not counted), and\n"
      "a walk of the imported documents through the library beside a walk of the XCAF tree (CPU time per walk).");
  std::error_code ignored;
  std::filesystem::remove_all(vlx::bench::Folder(), ignored);
  return status;
}
