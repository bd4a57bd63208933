// What a trace costs: a walk of the example cell's products through the library (its
// children, instance names and part numbers), traced into a file beside the same walk
// untraced, in the same program. The aim is at most 300 ns more per host operation
// written: the untraced walk's figure is its time plus 300 ns for each operation that the
// traced walk writes (the "budget" counter), and the pair aims at a ratio of 1.00.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "HostControl.h"
#include "MedianRatioReporter.h"
#include "VLXCommonDocumentAccess.h"
#include "VLXCommonDocumentStructure.h"
#include "VLXTrace.h"

namespace {

constexpr double kNsPerOperation = 300.0;
const std::string kCell = std::string(VLX_SOURCE_DIR) + "/examples/robot-cell/RobotCell.json";

std::uint64_t TotalCalls() {
  std::uint64_t calls = 0;
  for (const std::string& name : vlx::host::OperationNames()) calls += static_cast<std::uint64_t>(vlx::host::CallCount(name));
  return calls;
}

void Walk(const CATBaseUnknown_var& product, int& visited) {
  std::vector<CATBaseUnknown_var> children;
  if (!VLXGetChildrenProduct(product, children).IsNull()) return;
  for (const CATBaseUnknown_var& child : children) {
    CVlxString name;
    (void)VLXProductGetInstanceName(child, name);
    ++visited;
    Walk(child, visited);
  }
}

void WalkBenchmark(benchmark::State& state, bool traced) {
  CATBaseUnknown_var document;
  CATBaseUnknown_var root;
  if (!VLXDocumentOpen(CVlxString(kCell), document, false).IsNull() ||
      !VLXGetProduct(document, root, false, false, false).IsNull() || !root) {
    state.SkipWithError("the example cell does not open");
    return;
  }
  // The operations one walk reaches, counted untraced.
  vlx::host::ResetCalls();
  int visited = 0;
  Walk(root, visited);
  const double operations = static_cast<double>(TotalCalls());
  const std::string file = (std::filesystem::temp_directory_path() / ("vlx-trace-benchmark-" + std::to_string(::getpid()) + ".jsonl")).string();
  if (traced) {
    std::string error;
    if (!vlx::seam::trace::Start(file, nullptr, error, {.lines = ~0ull, .bytes = ~0ull})) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    visited = 0;
    Walk(root, visited);
    benchmark::DoNotOptimize(visited);
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(state.iterations());
  if (traced) {
    vlx::seam::trace::Finish();
    std::filesystem::remove(file);
  }
  state.counters["operations"] = operations;
  state.counters["budget"] = traced ? ns : ns + kNsPerOperation * operations;
  root = NULL_var;
  document = NULL_var;
  vlx::host::CurrentSession().Clear();
}

std::vector<vlx::bench::Pair> RegisterPairs() {
  benchmark::RegisterBenchmark("BM_WalkTraced", [](benchmark::State& s) { WalkBenchmark(s, true); });
  benchmark::RegisterBenchmark("BM_WalkUntraced", [](benchmark::State& s) { WalkBenchmark(s, false); });
  return {{"trace", "cell walk, per walk against untraced + 300 ns per operation", "BM_WalkTraced",
           "BM_WalkUntraced", false, 1.0, "budget"}};
}

}  // namespace

int main(int argc, char** argv) {
  return vlx::bench::RunPairs(argc, argv, RegisterPairs,
                              "A trace written to a file beside the same walk untraced: median time per walk (ns);\n"
                              "the baseline's budget is its time plus 300 ns per host operation written.");
}
