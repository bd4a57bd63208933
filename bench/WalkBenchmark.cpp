// What a walk of a whole assembly costs: every product's children asked with
// VLXGetChildrenProduct, beside the same walk made with BareVLXGetChildrenProduct (its
// steps without the frame, as in the frame benchmark), at 10^3, 10^4 and 10^5 products,
// in the same run. The table's times are per walk; divided by the number of products
// they give the cost per product. The assembly is also timed as it is built.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AllocationCount.h"
#include "HostControl.h"
#include "MedianRatioReporter.h"
#include "VLXCommonDocumentBare.h"
#include "VLXCommonDocumentStructure.h"
#include "VLXErrorKernel.h"

namespace vlx::bench {
namespace {

namespace host = vlx::host;

constexpr int kFanOut = 10;

// A product document whose root has kFanOut children each, level by level, until the
// assembly holds `products` products.
host::Document* BuildAssembly(long products) {
  host::Document* document = host::CurrentSession().NewProductDocument("Cell", "/data/Cell.CATProduct");
  std::vector<host::Product*> level{dynamic_cast<host::Product*>(document->Roots().at(0).get())};
  long made = 1;
  while (made < products) {
    std::vector<host::Product*> next;
    for (host::Product* father : level) {
      for (int i = 0; i < kFanOut && made < products; ++i, ++made)
        next.push_back(father->AddInstance(fmt::format("P{}.1", made), nullptr, fmt::format("P{}", made)));
    }
    level.swap(next);
  }
  return document;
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
  host::CurrentSession().Clear();
  vlx::runtime::KernelClear();
  const CATBaseUnknown_var root = BuildAssembly(products)->Roots().at(0);
  // The premise: both walks reach every product.
  if (Walk(root, kExported ? Exported : BareWalk) != products) {
    state.SkipWithError("the walk does not reach every product");
    return;
  }
  const std::uint64_t start = Allocations();
  for (auto _ : state) {
    long reached = Walk(root, kExported ? Exported : BareWalk);
    benchmark::DoNotOptimize(reached);
  }
  state.counters[kAllocationsCounter] =
      benchmark::Counter(static_cast<double>(Allocations() - start), benchmark::Counter::kAvgIterations);
  state.counters["ns_per_product"] = benchmark::Counter(
      static_cast<double>(products), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  host::CurrentSession().Clear();
}

void MeasureBuild(benchmark::State& state) {
  for (auto _ : state) {
    host::Document* document = BuildAssembly(state.range(0));
    benchmark::DoNotOptimize(document);
    state.PauseTiming();
    host::CurrentSession().Clear();
    state.ResumeTiming();
  }
}

std::vector<Pair> RegisterPairs() {
  std::vector<Pair> pairs;
  for (long products : {1000L, 10000L, 100000L}) {
    const std::string path = fmt::format("walk_{}", products);
    const Pair& pair = pairs.emplace_back(Pair{"VLXGetChildrenProduct", path, "VLXGetChildrenProduct/" + path + "/call",
                                               "VLXGetChildrenProduct/" + path + "/bare", false});
    benchmark::RegisterBenchmark(pair.call.c_str(), &MeasureWalk<true>)->Arg(products)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(pair.baseline.c_str(), &MeasureWalk<false>)
        ->Arg(products)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("BuildAssembly", &MeasureBuild)->Arg(100000)->Unit(benchmark::kMillisecond);
  return pairs;
}

}  // namespace
}  // namespace vlx::bench

int main(int argc, char** argv) {
  return vlx::bench::RunPairs(
      argc, argv, vlx::bench::RegisterPairs,
      "A walk of a whole assembly: median CPU time per walk (ns) with VLXGetChildrenProduct and with the bare\n"
      "host calls, their ratio, and allocations per walk.");
}
