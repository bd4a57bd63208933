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

// An assembly of about n products: the root holds n/10 sub-assemblies of 9 parts each,
// every sub-assembly and part a reference of its own document (so each is extracted),
// each document with one replay of one sample; the maker's model mirrors it.
struct Assembly {
  explicit Assembly(long n) {
    host::Session& session = host::CurrentSession();
    session.Clear();
    host::Document* top = session.NewProductDocument("Top", "/data/Top.CATProduct");
    root = dynamic_cast<host::Product*>(top->Roots().at(0).get());
    rootHandle = root->Self();
    kin::Product* topModel = system.AddProduct(u"Top");
    AddReplay(top, root, topModel);
    const long subs = n / 10;
    for (long s = 0; s < subs; ++s) {
      const std::string subName = "Sub" + std::to_string(s);
      host::Document* subDoc = session.NewProductDocument(subName, ("/data/" + subName).c_str());
      auto* sub = dynamic_cast<host::Product*>(subDoc->Roots().at(0).get());
      kin::Product* subModel = system.AddProduct(CVlxString(subName.c_str()));
      AddReplay(subDoc, sub, subModel);
      root->AddInstance(subName + ".1", sub);
      topModel->AddInstance(CVlxString((subName + ".1").c_str()), subModel);
      for (int p = 0; p < 9; ++p) {
        const std::string partName = subName + "P" + std::to_string(p);
        host::Document* partDoc = session.NewProductDocument(partName, ("/data/" + partName).c_str());
        auto* part = dynamic_cast<host::Product*>(partDoc->Roots().at(0).get());
        kin::Product* partModel = system.AddProduct(CVlxString(partName.c_str()));
        AddReplay(partDoc, part, partModel);
        sub->AddInstance(partName + ".1", part);
        subModel->AddInstance(CVlxString((partName + ".1").c_str()), partModel);
      }
    }
    products = 1 + subs * 10;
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
BENCHMARK(vlx::bench::Walk)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
