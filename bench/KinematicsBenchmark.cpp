// Kinematics at scale: the extraction of 10^6 samples (100 channels of 10^4) beside a
// plain loop that copies the same samples from the host's storage into the same track
// storage; the walk of a wide root (n children of n different products, n = 10^3 and
// 10^4), whose n listings and n^2 name reads are its cost, beside the same visits made in
// plain C++ over the same names, with the cost per instance-child pair printed beside its
// aim; and the walk with extraction over assemblies of 10^3, 10^4 and 10^5 products,
// reported per product. Both sides of each ratio run in the same program.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "HostControl.h"
#include "MedianRatioReporter.h"
#include "VLXCommonDocumentCinematic.h"
#include "VLXErrorKernel.h"
#include "VLXKinematicsModel.h"

namespace vlx::bench {
namespace {

namespace host = vlx::host;

constexpr int kChannels = 100;
constexpr int kSamples = 10000;

// A cell whose one replay moves 100 arms, 10^4 samples each, and the maker's model of it.
struct Replays {
  Replays() {
    host::CurrentSession().Clear();
    document = host::CurrentSession().NewProductDocument("Cell", "/data/Cell.CATProduct");
    auto* root = dynamic_cast<host::Product*>(document->Roots().at(0).get());
    rootHandle = root->Self();
    host::Replay* replay = document->AddReplay("Replay.1");
    cell = system.AddProduct(u"Cell");
    kin::Replay* modelReplay = cell->AddReplay(u"Replay.1");
    for (int c = 0; c < kChannels; ++c) {
      const std::string name = "Arm." + std::to_string(c + 1);
      host::ReplayChannel* channel = replay->AddProductMove(root->AddInstance(name, document->NewProduct("Arm")));
      channel->Reserve(kSamples);
      for (int k = 0; k < kSamples; ++k)
        channel->AddSample(k * 1e-3, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5 * k, 0.25 * c, -0.0});
      channels.push_back(channel);
      kin::Track* track = modelReplay->AddTrack(cell->AddCounterpart(CVlxString(name.c_str())));
      track->Reserve(kSamples);
      tracks.push_back(track);
    }
  }
  ~Replays() {
    rootHandle = NULL_var;
    host::CurrentSession().Clear();
    vlx::runtime::KernelClear();
  }
  void Clear() {
    for (kin::Track* track : tracks) track->Clear();
  }
  host::Document* document = nullptr;
  CATBaseUnknown_var rootHandle;
  kin::System system;
  kin::Product* cell = nullptr;
  std::vector<host::ReplayChannel*> channels;
  std::vector<kin::Track*> tracks;
};

void Extraction(benchmark::State& state) {
  Replays r;
  for (auto _ : state) {
    state.PauseTiming();
    r.Clear();
    state.ResumeTiming();
    VORLIX_ERROR result = VLXExtractCinematicData(r.rootHandle, r.cell);
    benchmark::DoNotOptimize(result);
    if (!result.IsNull() || r.tracks.back()->Size() != kSamples) state.SkipWithError("the extraction failed");
  }
  state.SetItemsProcessed(state.iterations() * kChannels * kSamples);
}

// The same samples copied from the host's storage into the same tracks, nothing else.
void PlainCopy(benchmark::State& state) {
  Replays r;
  for (auto _ : state) {
    state.PauseTiming();
    r.Clear();
    state.ResumeTiming();
    for (std::size_t c = 0; c < r.channels.size(); ++c) {
      const std::vector<double>& from = r.channels[c]->Samples();
      kin::Track& to = *r.tracks[c];
      for (std::size_t s = 0; s < from.size(); s += 13) {
        const double* v = from.data() + s;
        to.AddSample(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12]);
      }
    }
    benchmark::DoNotOptimize(r.tracks.back()->Data().data());
  }
  state.SetItemsProcessed(state.iterations() * kChannels * kSamples);
}

// An assembly of about n products, ten under each product down to the depth that
// gives n (the walk lists a product's children once per instance, so a fixed fan-out
// keeps the work per product the same at every size). Every product is the root of a
// document of its own (so each is extracted) with one replay of one sample; the maker's
// model mirrors it.
struct Assembly {
  explicit Assembly(long n) {
    host::CurrentSession().Clear();
    int depth = 0;
    for (long size = 1; size < n; size *= 10) ++depth;
    kin::Product* model = nullptr;
    root = Build("P", depth, model);
    rootHandle = root->Self();
  }
  host::Product* Build(const std::string& name, int depth, kin::Product*& model) {
    host::Document* document = host::CurrentSession().NewProductDocument(name, ("/data/" + name).c_str());
    auto* product = dynamic_cast<host::Product*>(document->Roots().at(0).get());
    model = system.AddProduct(CVlxString(name.c_str()));
    AddReplay(document, product, model);
    ++products;
    if (depth == 0) return product;
    for (int c = 0; c < 10; ++c) {
      const std::string child = name + "_" + std::to_string(c);
      kin::Product* childModel = nullptr;
      product->AddInstance(child + ".1", Build(child, depth - 1, childModel));
      model->AddInstance(CVlxString((child + ".1").c_str()), childModel);
    }
    return product;
  }
  ~Assembly() {
    rootHandle = NULL_var;
    host::CurrentSession().Clear();
    vlx::runtime::KernelClear();
  }
  // A replay moving the product itself, and its track in the model.
  void AddReplay(host::Document* document, host::Product* product, kin::Product* model) {
    document->AddReplay("Replay.1")->AddProductMove(product)->AddSample(1, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    tracks.push_back(model->AddReplay(u"Replay.1")->AddTrack(model->AddCounterpart(model->Name())));
  }
  host::Product* root = nullptr;
  CATBaseUnknown_var rootHandle;
  kin::System system;
  std::vector<kin::Track*> tracks;
  long products = 0;
};

void Walk(benchmark::State& state) {
  Assembly a(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    for (kin::Track* track : a.tracks) track->Clear();
    a.system.ForgetLists();
    state.ResumeTiming();
    VORLIX_ERROR result = VLXTraverseAndExtractCinematicData(a.rootHandle, &a.system);
    benchmark::DoNotOptimize(result);
    if (!result.IsNull() || a.tracks.back()->Size() != 1) state.SkipWithError("the walk failed");
  }
  state.counters["products"] = static_cast<double>(a.products);
  state.counters["ns_per_product"] =
      benchmark::Counter(static_cast<double>(a.products) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A wide root: n children, each an instance of the root product of a document of its
// own (as files hold a wide layout of parts), each of those with one replay of one
// sample moving it; the maker's model mirrors it. The walk lists the root's children
// once per instance and reads every child's instance name each time.
struct Wide {
  explicit Wide(long n) {
    host::CurrentSession().Clear();
    host::Document* document = host::CurrentSession().NewProductDocument("Wide", "/data/Wide.CATProduct");
    auto* root = dynamic_cast<host::Product*>(document->Roots().at(0).get());
    rootHandle = root->Self();
    kin::Product* rootModel = system.AddProduct(u"Wide");
    plain.reserve(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) {
      const std::string part = fmt::format("Part{}", i);
      const std::string instance = part + ".1";
      host::Document* partDocument =
          host::CurrentSession().NewProductDocument(part, fmt::format("/data/{}.CATPart", part).c_str());
      auto* partProduct = dynamic_cast<host::Product*>(partDocument->Roots().at(0).get());
      root->AddInstance(instance, partProduct);
      partDocument->AddReplay("Replay.1")
          ->AddProductMove(partProduct)
          ->AddSample(Time(i), {1, 0, 0, 0, 1, 0, 0, 0, 1, static_cast<double>(i), 0, 0});
      kin::Product* partModel = system.AddProduct(CVlxString(part.c_str()));
      rootModel->AddInstance(CVlxString(instance.c_str()), partModel);
      tracks.push_back(partModel->AddReplay(u"Replay.1")->AddTrack(partModel->AddCounterpart(partModel->Name())));
      // The baseline's copy of the same names and samples.
      plain.push_back({CVlxString(instance.c_str()).Wide(), tracks.back(), Time(i), static_cast<double>(i)});
    }
    for (const Plain& child : plain) children.push_back(&child);
    for (std::size_t i = 0; i < plain.size(); ++i) instances.push_back(&rootModel->Instances()[i]->GetName().Wide());
  }
  ~Wide() {
    rootHandle = NULL_var;
    host::CurrentSession().Clear();
    vlx::runtime::KernelClear();
  }
  static double Time(long i) { return 1.0 + static_cast<double>(i) * 1e-3; }
  void Clear() {
    for (kin::Track* track : tracks) track->Clear();
    system.ForgetLists();
  }
  // Every track holds its one sample, read back as it was recorded.
  bool Filled() const {
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      const kin::Track& track = *tracks[i];
      const auto at = static_cast<long>(i);
      if (track.Size() != 1 || track.Time(0) != Time(at) || track.Values(0)[0] != 1 ||
          track.Values(0)[9] != static_cast<double>(at))
        return false;
    }
    return true;
  }
  // A child as the plain walk holds it: its instance name in UTF-16, its track, its sample.
  struct Plain {
    std::u16string name;
    kin::Track* track;
    double time;
    double x;
  };
  CATBaseUnknown_var rootHandle;
  kin::System system;
  std::vector<kin::Track*> tracks;
  std::vector<Plain> plain;
  std::vector<const Plain*> children;
  std::vector<const std::u16string*> instances;
};

// The nanoseconds of thread CPU time per instance-child pair of each run of the wide
// walk, by n, printed after the table beside the aim.
std::map<long, std::vector<double>>& PairNs() {
  static std::map<long, std::vector<double>> figures;
  return figures;
}
constexpr double kPairAimNs = 15;
// The same aim as a ratio to the plain walk, whose visits cost about 3 ns per pair on an
// idle core (more on a loaded machine, which the ratio then reads in its favour: the
// cost per pair printed after the table is the figure to hold).
constexpr double kPairRatioAim = 5;

double ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

void WideWalk(benchmark::State& state) {
  const long n = state.range(0);
  Wide w(n);
  double ns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.Clear();
    state.ResumeTiming();
    const double start = ThreadCpuNs();
    VORLIX_ERROR result = VLXTraverseAndExtractCinematicData(w.rootHandle, &w.system);
    ns += ThreadCpuNs() - start;
    benchmark::DoNotOptimize(result);
    if (!result.IsNull()) state.SkipWithError("the walk failed");
  }
  if (!w.Filled()) state.SkipWithError("the walk did not fill every track with its sample");
  const double pairs = static_cast<double>(n) * static_cast<double>(n);
  PairNs()[n].push_back(ns / static_cast<double>(state.iterations()) / pairs);
  state.counters["pairs"] = pairs;
}

// The same visits in plain C++: the children listed anew for each instance, every
// child's name compared, the sample of a match delivered to its track.
void WidePlain(benchmark::State& state) {
  Wide w(state.range(0));
  std::vector<const Wide::Plain*> listed;
  for (auto _ : state) {
    state.PauseTiming();
    w.Clear();
    state.ResumeTiming();
    std::set<const std::u16string*> done;
    for (const std::u16string* instance : w.instances) {
      if (done.count(instance) != 0) continue;
      listed.assign(w.children.begin(), w.children.end());
      for (const Wide::Plain* child : listed) {
        if (!(child->name == *instance)) continue;
        done.insert(instance);
        child->track->AddSample(child->time, 1, 0, 0, 0, 1, 0, 0, 0, 1, child->x, 0, 0);
      }
    }
    benchmark::DoNotOptimize(listed.data());
  }
  if (!w.Filled()) state.SkipWithError("the plain walk did not fill every track with its sample");
  state.counters["pairs"] = static_cast<double>(state.range(0)) * static_cast<double>(state.range(0));
}

}  // namespace
}  // namespace vlx::bench

namespace vlx::bench {
namespace {

std::vector<Pair> RegisterPairs() {
  std::vector<Pair> pairs;
  pairs.push_back({"VLXExtractCinematicData", "10^6 samples", "Extraction", "PlainCopy"});
  benchmark::RegisterBenchmark("Extraction", &Extraction)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("PlainCopy", &PlainCopy)->Unit(benchmark::kMillisecond);
  for (const long n : {1000L, 10000L}) {
    const std::string path = fmt::format("wide root, {} children", n);
    const Pair& pair =
        pairs.emplace_back(Pair{"VLXTraverseAndExtractCinematicData", path, fmt::format("WideWalk/{}", n),
                                fmt::format("WidePlain/{}", n), false, kPairRatioAim});
    benchmark::RegisterBenchmark(pair.call.c_str(), &WideWalk)->Arg(n)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark(pair.baseline.c_str(), &WidePlain)
        ->Arg(n)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  benchmark::RegisterBenchmark("Walk", &Walk)
      ->Arg(1000)
      ->Arg(10000)
      ->Arg(100000)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  return pairs;
}

// The wide walk's cost per instance-child pair (the median of its runs) beside the aim.
void PrintPairCosts() {
  fmt::print("\nVLXTraverseAndExtractCinematicData on a wide root: thread CPU time per instance-child pair\n");
  for (auto& [n, figures] : PairNs()) {
    std::sort(figures.begin(), figures.end());
    const double median = figures[figures.size() / 2];
    fmt::print("  {:>6} children: {:7.2f} ns per pair (median of {} runs), aim {:.0f} ns{}\n", n, median,
               figures.size(), kPairAimNs, median > kPairAimNs ? "  MISSED" : "");
  }
}

}  // namespace
}  // namespace vlx::bench

int main(int argc, char** argv) {
  const int code = vlx::bench::RunPairs(
      argc, argv, vlx::bench::RegisterPairs,
      "Kinematics: median CPU time of the extraction beside a plain copy of the same samples, and of the walk of a\n"
      "wide root beside the same visits in plain C++ over the same names, their ratio.");
  vlx::bench::PrintPairCosts();
  return code;
}
