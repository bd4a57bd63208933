// What a walk of a whole assembly costs: every product's children asked with
// VLXGetChildrenProduct, beside the same walk made with BareVLXGetChildrenProduct (its
// steps without the frame, as in the frame benchmark), at 10^3, 10^4, 10^5 and 10^6
// products, in the same run. The assembly is built as files hold it: each instance is one
// of a component (a reference product of the assembly's document holding the next level)
// or, at the leaves, of the root of a part document. Every iteration visits 10^6 products
// (a smaller assembly is walked as many times), so that the times of two sizes compare
// directly: their ratio is the growth of the cost per product, beside its aim. The
// assembly is also timed as it is built.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AllocationCount.h"
#include "FanOutAssembly.h"
#include "HostControl.h"
#include "MedianRatioReporter.h"
#include "VLXCommonDocumentBare.h"
#include "VLXCommonDocumentStructure.h"
#include "VLXErrorKernel.h"

namespace vlx::bench {
namespace {

namespace host = vlx::host;

constexpr int kFanOut = 10;
// Products visited per iteration, whatever the assembly's size.
constexpr long kVisits = 1000000;

host::Document* BuildAssembly(long products) {
  return BuildFanOutAssembly(products, kFanOut, "Cell", "/data/Cell.CATProduct");
}

// Walks the assembly from its root through `children`, which asks one product for its
// children; gives the number of products reached, or -1 when a call fails.
template <class Children>
long Walk(const CATBaseUnknown_var& root, Children&& children) {
  std::vector<CATBaseUnknown_var> pending{root};
  std::vector<CATBaseUnknown_var> found;
  long reached = 0;
  while (!pending.empty()) {
    const CATBaseUnknown_var product = std::move(pending.back());
    pending.pop_back();
    ++reached;
    if (!children(product, found)) return -1;
    for (CATBaseUnknown_var& child : found) pending.push_back(std::move(child));
  }
  return reached;
}

bool Exported(const CATBaseUnknown_var& product, std::vector<CATBaseUnknown_var>& children) {
  return VLXGetChildrenProduct(product, children).IsNull();
}

bool BareWalk(const CATBaseUnknown_var& product, std::vector<CATBaseUnknown_var>& children) {
  return BareVLXGetChildrenProduct(product, children).IsNull();
}

template <bool kExported>
void MeasureWalk(benchmark::State& state) {
  const long products = state.range(0);
  const long walks = std::max(1L, kVisits / products);
  host::CurrentSession().Clear();
  vlx::runtime::KernelClear();
  const CATBaseUnknown_var root = BuildAssembly(products)->Roots().at(0);
  const std::uint64_t start = Allocations();
  long reached = 0;
  long iterations = 0;
  for (auto _ : state) {
    for (long w = 0; w < walks; ++w) reached += Walk(root, kExported ? Exported : BareWalk);
    ++iterations;
  }
  const auto allocations = static_cast<double>(Allocations() - start);
  // Every walk reached every product once, with no call failing.
  if (reached != iterations * walks * products) {
    const std::string error =
        fmt::format("the walks reached {} products instead of {}", reached, iterations * walks * products);
    state.SkipWithError(error.c_str());
    host::CurrentSession().Clear();
    return;
  }
  state.counters[kAllocationsCounter] = benchmark::Counter(allocations, benchmark::Counter::kAvgIterations);
  state.counters["ns_per_product"] =
      benchmark::Counter(static_cast<double>(walks * products),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  host::CurrentSession().Clear();
}

// The products below product as the host holds them, product included: an instance
// stands for its reference's children.
long Count(const host::Product* product) {
  if (!product) return 0;
  const host::Product* reference = product->Reference();
  const host::Product* source = product->Children().empty() && reference ? reference : product;
  long count = 1;
  for (const host::Ref<host::Product>& child : source->Children()) count += Count(child.get());
  return count;
}

void MeasureBuild(benchmark::State& state) {
  const long products = state.range(0);
  bool complete = true;
  for (auto _ : state) {
    host::Document* document = BuildAssembly(products);
    benchmark::DoNotOptimize(document);
    state.PauseTiming();
    complete = complete && Count(dynamic_cast<host::Product*>(document->Roots().at(0).get())) == products;
    host::CurrentSession().Clear();
    state.ResumeTiming();
  }
  if (!complete) state.SkipWithError("the assembly built does not hold the products asked for");
}

std::string WalkName(long products, bool exported) {
  return fmt::format("VLXGetChildrenProduct/walk_{}/{}", products, exported ? "call" : "bare");
}

std::vector<Pair> RegisterPairs() {
  // The frame's aim for every exported function beside its bare calls, and the walk's:
  // the cost per product flat within 1.5 times from 10^3 to 10^6 products.
  constexpr double kFrameAim = 1.10;
  constexpr double kGrowthAim = 1.5;
  constexpr long kSmallest = 1000;
  const std::vector<long> sizes{kSmallest, 10000L, 100000L, 1000000L};
  std::vector<Pair> pairs;
  for (long products : sizes) {
    pairs.push_back(Pair{"VLXGetChildrenProduct", fmt::format("walk_{}", products), WalkName(products, true),
                         WalkName(products, false), false, kFrameAim});
    benchmark::RegisterBenchmark(WalkName(products, true).c_str(), &MeasureWalk<true>)
        ->Arg(products)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(WalkName(products, false).c_str(), &MeasureWalk<false>)
        ->Arg(products)
        ->Unit(benchmark::kMillisecond);
  }
  // The growth of the cost per product: the same 10^6 visits in an assembly of n products
  // beside an assembly of 10^3.
  for (bool exported : {true, false})
    for (long products : sizes)
      if (products != kSmallest)
        pairs.push_back(Pair{exported ? "growth per product" : "growth per product (bare)",
                             fmt::format("walk_{} / walk_{}", products, kSmallest), WalkName(products, exported),
                             WalkName(kSmallest, exported), false, kGrowthAim});
  benchmark::RegisterBenchmark("BuildAssembly", &MeasureBuild)->Arg(100000)->Unit(benchmark::kMillisecond);
  return pairs;
}

}  // namespace
}  // namespace vlx::bench

int main(int argc, char** argv) {
  return vlx::bench::RunPairs(
      argc, argv, vlx::bench::RegisterPairs,
      "A walk of a whole assembly: median CPU time of 10^6 products visited (ns) with VLXGetChildrenProduct and\n"
      "with the bare host calls, their ratio, and allocations; then the growth of that cost from 10^3 products.");
}
