// What the call frame costs: an exported function against the same host calls made
// bare, on the success path and on a failure path, each reported as a ratio to its
// baseline measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "CATDocument.h"
#include "CATILinkableObject.h"
#include "HostControl.h"
#include "VLXCommonDocumentAccess.h"
#include "VLXErrorKernel.h"

namespace {

namespace host = vlx::host;

struct Fixture {
  host::Document* doc = host::CurrentSession().NewDocument("CATPart", "/data/Bracket.CATPart");
  CATBaseUnknown_var feature{doc->NewFeature("Pad.1")->Self()};
  ~Fixture() {
    feature = NULL_var;
    host::CurrentSession().Clear();
    vlx::runtime::KernelClear();
  }
};

// Baseline: the host calls that VLXDocumentIsReadOnly makes, without the frame.
void BM_BareHostCalls(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    CATILinkableObject_var linkable(f.feature);
    CATDocument* document = linkable->GetDocument();
    benchmark::DoNotOptimize(document->DocReadOnly() != 0);
  }
}
BENCHMARK(BM_BareHostCalls);

void BM_DocumentIsReadOnly(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    bool readOnly = false;
    VORLIX_ERROR result = VLXDocumentIsReadOnly(f.feature, readOnly);
    benchmark::DoNotOptimize(readOnly);
    benchmark::DoNotOptimize(result.get());
  }
}
BENCHMARK(BM_DocumentIsReadOnly);

// Baseline of the failure path: making the one record directly.
void BM_BareRecord(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    VORLIX_ERROR record = VLXErrorKernelAdd1(u"VLXNULLPointer", "unit.cpp", 1, CVlxError::VlxSeverityError,
                                             u"ispBaseUnknownOnDocument");
    benchmark::DoNotOptimize(record.get());
  }
}
BENCHMARK(BM_BareRecord);

void BM_DocumentIsReadOnlyFailure(benchmark::State& state) {
  Fixture f;
  const CATBaseUnknown_var empty;
  for (auto _ : state) {
    bool readOnly = false;
    VORLIX_ERROR result = VLXDocumentIsReadOnly(empty, readOnly);
    benchmark::DoNotOptimize(result.get());
  }
}
BENCHMARK(BM_DocumentIsReadOnlyFailure);

// Prints each measured function's time as a ratio to its baseline after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        perIteration_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    Ratio("BM_DocumentIsReadOnly", "BM_BareHostCalls");
    Ratio("BM_DocumentIsReadOnlyFailure", "BM_BareRecord");
  }

 private:
  void Ratio(const std::string& measured, const std::string& baseline) {
    const auto m = perIteration_.find(measured);
    const auto b = perIteration_.find(baseline);
    if (m == perIteration_.end() || b == perIteration_.end() || b->second <= 0) return;
    std::printf("ratio %s / %s = %.2f\n", measured.c_str(), baseline.c_str(), m->second / b->second);
  }
  std::map<std::string, double> perIteration_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
