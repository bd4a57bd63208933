// Kinematics at scale: the extraction of 10^6 samples (100 channels of 10^4) beside a
// plain loop that copies the same samples from the host's storage into the same track
// storage; and the walk with extraction over assemblies of 10^3, 10^4 and 10^5 products,
// reported per product. Both sides of each ratio run in the same program.
#include <benchmark/benchmark.h>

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
  state.counters["ns_per_product"] = benchmark::Counter(static_cast<double>(a.products) * static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace
}  // namespace vlx::bench

BENCHMARK(vlx::bench::Extraction)->Unit(benchmark::kMillisecond);
BENCHMARK(vlx::bench::PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(vlx::bench::Walk)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
