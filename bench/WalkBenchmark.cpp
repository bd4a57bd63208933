// What a walk of a whole assembly costs: every product's children asked with
// VLXGetChildrenProduct, beside the same walk made with BareVLXGetChildrenProduct (its
// steps without the frame, as in the frame benchmark), at 10^3, 10^4, 10^5 and 10^6
// products, in the same run. The assembly is built as files hold it: each instance is one
// of a component (a reference product of the assembly's document holding the next level)
// or, at the leaves, of the root of a part document. Every iteration visits 10^6 products
// (a smaller assembly is walked as many times), so that the times of two sizes compare
// directly: their ratio is the growth of the cost per product, beside its aim. The
// assembly is also timed as it is built.
//
// With --cache-misses, each size's exported walk is first run again in a process of its
// own under callgrind's cache simulation, with the caches given (the machine's hardware
// counters are not read: a virtual machine often has none), and its D1 and LL misses per
// product visited are reported beside ns_per_product, then in a table of their own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "AllocationCount.h"
#include "FanOutAssembly.h"
#include "Flags.h"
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

// ---- cache misses, simulated by callgrind ------------------------------------------------------

// The caches callgrind simulates: its own guess of the last level is the host's whole
// cache (hundreds of megabytes on some machines), so they are given.
constexpr const char* kCaches[] = {"--I1=32768,8,64", "--D1=49152,12,64", "--LL=33554432,16,64"};

struct CacheMisses {
  double instructions = 0;  // per product visited
  double d1 = 0;            // D1 misses (reads and writes) per product visited
  double ll = 0;            // LL misses (instructions and data) per product visited
};
// By size: the figures of --cache-misses, reported by the exported walk's benchmark.
std::map<long, CacheMisses> gCacheMisses;

// The child under callgrind (--vlx_callgrind_walk=N): builds the assembly of N products
// without instrumentation, walks it once to fill the simulated caches, then collects the
// events of the walks of one benchmark iteration (10^6 products visited). Exit code 0
// when every walk reached every product.
int CallgrindWalk(long products) {
  if (!RUNNING_ON_VALGRIND) {
    std::cerr << "--vlx_callgrind_walk runs under callgrind only (see --cache-misses)\n";
    return 2;
  }
  const long walks = std::max(1L, kVisits / products);
  const CATBaseUnknown_var root = BuildAssembly(products)->Roots().at(0);
  CALLGRIND_START_INSTRUMENTATION;
  long reached = Walk(root, Exported);
  CALLGRIND_ZERO_STATS;
  CALLGRIND_TOGGLE_COLLECT;
  for (long w = 0; w < walks; ++w) reached += Walk(root, Exported);
  CALLGRIND_TOGGLE_COLLECT;
  CALLGRIND_DUMP_STATS_AT("vlx-walk");
  CALLGRIND_STOP_INSTRUMENTATION;
  host::CurrentSession().Clear();
  return reached == (walks + 1) * products ? 0 : 1;
}

// The totals of the dump that CallgrindWalk made, read from callgrind's file: its
// "events:" line names the columns of its "totals:" (or "summary:") line.
bool ReadDump(const std::filesystem::path& file, std::map<std::string, double>& totals) {
  std::ifstream in(file);
  std::string line;
  std::vector<std::string> events;
  bool ours = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string head;
    words >> head;
    if (head == "desc:" && line.find("vlx-walk") != std::string::npos) ours = true;
    if (head == "events:")
      for (std::string event; words >> event;) events.push_back(event);
    if ((head == "totals:" || head == "summary:") && ours && !events.empty()) {
      for (const std::string& event : events) words >> totals[event];
      return static_cast<bool>(words);
    }
  }
  return false;
}

// Runs the walk of each size under callgrind and keeps its misses in gCacheMisses; false
// with the reason in why when it cannot (no valgrind, a build it cannot run, a failure).
bool MeasureCacheMisses(const std::vector<long>& sizes, std::string& why) {
#if defined(__SANITIZE_ADDRESS__)
  (void)sizes;
  why = "this build uses the address sanitizer, which valgrind cannot run";
  return false;
#else
  if (RUNNING_ON_VALGRIND) {
    why = "the program already runs under valgrind";
    return false;
  }
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path(error) / fmt::format("vlx-walk-callgrind-{}", ::getpid());
  if (error || !std::filesystem::create_directories(folder, error)) {
    why = "no folder for callgrind's files: " + error.message();
    return false;
  }
  // This program's own file: valgrind runs it by name, where /proc/self/exe would be valgrind.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    why = "this program's file is not known: " + error.message();
    return false;
  }
  bool measured = true;
  for (long products : sizes) {
    std::cerr << fmt::format("cache misses: the walk of {} products under callgrind...\n", products);
    const std::filesystem::path out = folder / fmt::format("walk.{}", products);
    const std::filesystem::path log = folder / fmt::format("log.{}", products);
    std::vector<std::string> words{"valgrind",
                                   "--tool=callgrind",
                                   "--cache-sim=yes",
                                   kCaches[0],
                                   kCaches[1],
                                   kCaches[2],
                                   "--instr-atstart=no",
                                   "--collect-atstart=no",
                                   "--callgrind-out-file=" + out.string(),
                                   self.string(),
                                   fmt::format("--vlx_callgrind_walk={}", products)};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      why = spawned == ENOENT ? "valgrind is not installed"
                              : fmt::format("valgrind cannot be run: {}", std::strerror(spawned));
      measured = false;
      break;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Callgrind names the dump the client asked for after the file given, with its number.
    std::map<std::string, double> totals;
    const bool read = ReadDump(out.string() + ".1", totals) || ReadDump(out, totals);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !read) {
      why = fmt::format("the walk of {} products failed under callgrind (see {})", products, log.string());
      measured = false;
      break;
    }
    const auto visits = static_cast<double>(std::max(1L, kVisits / products) * products);
    gCacheMisses[products] = CacheMisses{totals["Ir"] / visits, (totals["D1mr"] + totals["D1mw"]) / visits,
                                         (totals["ILmr"] + totals["DLmr"] + totals["DLmw"]) / visits};
  }
  if (measured) std::filesystem::remove_all(folder, error);
  return measured;
#endif
}

void PrintCacheMisses(std::ostream& out) {
  out << "\nCache misses per product visited, simulated by callgrind (I1 32 KB 8-way, D1 48 KB 12-way, LL 32 MB\n"
         "16-way, lines of 64 B), in the exported walk of 10^6 products visited after one walk that fills the "
         "caches:\n";
  out << fmt::format("{:>10} {:>14} {:>12} {:>12}\n", "products", "instructions", "D1 misses", "LL misses");
  for (const auto& [products, misses] : gCacheMisses)
    out << fmt::format("{:>10} {:>14.1f} {:>12.3f} {:>12.3f}\n", products, misses.instructions, misses.d1, misses.ll);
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
  if (const auto found = gCacheMisses.find(products); kExported && found != gCacheMisses.end()) {
    state.counters["D1_miss_per_product"] = found->second.d1;
    state.counters["LL_miss_per_product"] = found->second.ll;
  }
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

const std::vector<long>& Sizes() {
  static const std::vector<long> sizes{1000L, 10000L, 100000L, 1000000L};
  return sizes;
}

std::vector<Pair> RegisterPairs() {
  // The frame's aim for every exported function beside its bare calls, and the walk's:
  // the cost per product flat within 1.5 times from 10^3 to 10^6 products.
  constexpr double kFrameAim = 1.10;
  constexpr double kGrowthAim = 1.5;
  constexpr long kSmallest = 1000;
  const std::vector<long>& sizes = Sizes();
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
  // --cache-misses, and the child's --vlx_callgrind_walk=N, taken out before the
  // benchmark library reads the flags.
  bool cacheMisses = false;
  long callgrindWalk = 0;
  vlx::bench::Flags flags;
  flags.Switch("cache-misses", cacheMisses);
  flags.Number("vlx_callgrind_walk", 1, 10000000, callgrindWalk);
  if (!flags.Take(argc, argv)) return 1;
  if (callgrindWalk > 0) return vlx::bench::CallgrindWalk(callgrindWalk);
  std::string why;
  const bool measured = cacheMisses && vlx::bench::MeasureCacheMisses(vlx::bench::Sizes(), why);
  if (cacheMisses && !measured) std::cerr << "cache misses not measured: " << why << "\n";
  const int status = vlx::bench::RunPairs(
      argc, argv, vlx::bench::RegisterPairs,
      "A walk of a whole assembly: median CPU time of 10^6 products visited (ns) with VLXGetChildrenProduct and\n"
      "with the bare host calls, their ratio, and allocations; then the growth of that cost from 10^3 products.");
  if (measured) vlx::bench::PrintCacheMisses(std::cout);
  return status;
}
