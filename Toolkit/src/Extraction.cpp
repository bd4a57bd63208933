#include "VLXToolkitExtraction.h"

#include <fmt/ostream.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "VLXToolkitEnvironment.h"
#include "VLXToolkitFailure.h"
#include "VLXToolkitProgress.h"
#include "VLXCommonDocumentCinematic.h"
#include "VLXCommonDocumentStructure.h"

namespace vlxdoc {
namespace {

// Counts the samples delivered and redraws the progress bar now and then.
class Progress {
 public:
  Progress(std::ostream& out, std::size_t total) : bar_(out), total_(total) {}
  void Tick() {
    ++done_;
    if (done_ % kStep == 0) Draw();
  }
  // The last count drawn, and the line kept.
  void Finish() {
    Draw();
    bar_.Finish();
  }

 private:
  static constexpr std::size_t kStep = 1024;
  void Draw() {
    const double fraction = total_ ? static_cast<double>(done_) / static_cast<double>(total_) : 1.0;
    bar_.Show("vlxdoc: extracting", fraction, fmt::format("{} of {} samples", done_, total_));
  }
  ProgressBar bar_;
  std::size_t total_;
  std::size_t done_ = 0;
};

// The model seen through counting wrappers: the library walks these, each call is
// passed on to the model, and every sample delivered to a track is counted. A wrapper
// is made once per model object, so that the walk's identity of products holds.
class Counting {
 public:
  explicit Counting(Progress& progress) : progress_(progress) {}

  class Track final : public CVlxTrackItf {
   public:
    Track(CVlxTrackItf* inner, Progress& progress) : inner_(inner), progress_(progress) {}
    void AddSample(double time, double v0, double v1, double v2, double v3, double v4, double v5, double v6, double v7,
                   double v8, double v9, double v10, double v11) override {
      inner_->AddSample(time, v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11);
      progress_.Tick();
    }

   private:
    CVlxTrackItf* inner_;
    Progress& progress_;
  };

  class Replay final : public CVlxReplayItf {
   public:
    Replay(CVlxReplayItf* inner, Counting& owner) : inner_(inner), owner_(owner) {}
    CVlxTrackItf* GetTrack(void* counterpart) override { return owner_.Wrap(inner_->GetTrack(counterpart)); }

   private:
    CVlxReplayItf* inner_;
    Counting& owner_;
  };

  class List final : public CVlxListItf {
   public:
    List(CVlxListItf* inner, std::vector<void*> items) : inner_(inner), items_(std::move(items)) {}
    void Release() override { inner_->Release(); }
    void*& At(std::uint64_t index) override { return items_.at(static_cast<std::size_t>(index)); }
    std::uint64_t Size() override { return items_.size(); }

   private:
    CVlxListItf* inner_;
    std::vector<void*> items_;
  };

  class Instance final : public CVlxInstanceItf {
   public:
    Instance(CVlxInstanceItf* inner, Counting& owner) : inner_(inner), owner_(owner) {}
    const CVlxString& GetName() override { return inner_->GetName(); }
    CVlxProductItf* GetProduct() override { return owner_.Wrap(inner_->GetProduct()); }

   private:
    CVlxInstanceItf* inner_;
    Counting& owner_;
  };

  class Product final : public CVlxProductItf {
   public:
    Product(CVlxProductItf* inner, Counting& owner) : inner_(inner), owner_(owner) {}
    const CVlxString& GetName() override { return inner_->GetName(); }
    CVlxListItf* GetInstanceList() override { return owner_.WrapInstances(inner_->GetInstanceList()); }
    void* FindByAlias(const CVlxString& alias) override { return inner_->FindByAlias(alias); }
    CVlxReplayItf* FindReplayByAlias(const CVlxString& alias) override {
      return owner_.Wrap(inner_->FindReplayByAlias(alias));
    }

   private:
    CVlxProductItf* inner_;
    Counting& owner_;
  };

  class System final : public CVlxSystemItf {
   public:
    System(CVlxSystemItf* inner, Counting& owner) : inner_(inner), owner_(owner) {}
    CVlxListItf* GetProductList() override { return owner_.WrapProducts(inner_->GetProductList()); }

   private:
    CVlxSystemItf* inner_;
    Counting& owner_;
  };

  System* Wrap(CVlxSystemItf* inner) { return &systems_.emplace_back(inner, *this); }

 private:
  template <class Wrapper, class Inner>
  Wrapper* Find(std::unordered_map<Inner*, std::unique_ptr<Wrapper>>& made, Inner* inner) {
    if (!inner) return nullptr;
    std::unique_ptr<Wrapper>& slot = made[inner];
    if (!slot) {
      if constexpr (std::is_same_v<Wrapper, Track>)
        slot = std::make_unique<Wrapper>(inner, progress_);
      else
        slot = std::make_unique<Wrapper>(inner, *this);
    }
    return slot.get();
  }
  Track* Wrap(CVlxTrackItf* inner) { return Find(tracks_, inner); }
  Replay* Wrap(CVlxReplayItf* inner) { return Find(replays_, inner); }
  Product* Wrap(CVlxProductItf* inner) { return Find(products_, inner); }
  Instance* Wrap(CVlxInstanceItf* inner) { return Find(instances_, inner); }

  // A list of wrappers in place of the model's list; its Release releases the model's.
  template <class Element>
  CVlxListItf* WrapList(CVlxListItf* inner) {
    if (!inner) return nullptr;
    std::vector<void*> items;
    const std::uint64_t size = inner->Size();
    items.reserve(static_cast<std::size_t>(size));
    for (std::uint64_t i = 0; i < size; ++i) items.push_back(Wrap(static_cast<Element*>(inner->At(i))));
    return &lists_.emplace_back(inner, std::move(items));
  }
  CVlxListItf* WrapProducts(CVlxListItf* inner) { return WrapList<CVlxProductItf>(inner); }
  CVlxListItf* WrapInstances(CVlxListItf* inner) { return WrapList<CVlxInstanceItf>(inner); }

  Progress& progress_;
  std::deque<System> systems_;
  std::deque<List> lists_;
  std::unordered_map<CVlxTrackItf*, std::unique_ptr<Track>> tracks_;
  std::unordered_map<CVlxReplayItf*, std::unique_ptr<Replay>> replays_;
  std::unordered_map<CVlxProductItf*, std::unique_ptr<Product>> products_;
  std::unordered_map<CVlxInstanceItf*, std::unique_ptr<Instance>> instances_;
};

// The samples that the session's replays hold, for the progress line's total.
std::size_t SamplesInSession() {
  std::size_t total = 0;
  for (const auto& document : vlx::host::CurrentSession().Documents())
    for (const auto& replay : document->Replays())
      for (const auto& channel : replay->Channels()) total += channel->SampleCount();
  return total;
}

std::string Text(const CVlxString& text) { return Narrow(text); }

// The library's walk lists a product's children again for every instance of another
// product that it holds, and compares their names: a product with n children of n
// different products costs it n^2 steps (10^4 such children take about ten seconds).
// An assembly whose walk would take more steps than this is refused before it starts.
constexpr double kMaxWalkSteps = 1e8;

// The steps of that walk at most: for each product reached from root, once each, the
// distinct products of its loaded children times all its children (the walk lists the
// children for an instance of a product it has not walked yet, and skips the others).
double WalkSteps(const vlx::host::Product& root) {
  std::unordered_set<const vlx::host::Product*> seen{&root};
  std::vector<const vlx::host::Product*> pending{&root};
  std::unordered_set<const vlx::host::Product*> targets;
  double steps = 0;
  while (!pending.empty()) {
    const vlx::host::Product* product = pending.back();
    pending.pop_back();
    targets.clear();
    for (const auto& child : product->Children()) {
      const vlx::host::Product* target = child->Reference();
      if (!target) continue;
      targets.insert(target);
      if (seen.insert(target).second) pending.push_back(target);
    }
    steps += static_cast<double>(targets.size()) * static_cast<double>(product->Children().size());
  }
  return steps;
}

}  // namespace

Extraction Extract(const std::string& file, std::ostream* progress) {
  return ExtractDocument(OpenDocument(file), file, progress);
}

Extraction ExtractDocument(const CATBaseUnknown_var& document, const std::string& file, std::ostream* progress) {
  CATBaseUnknown_var root;
  Require(VLXGetProduct(document, root, true, false, false), "VLXGetProduct");
  const auto* hostRoot = dynamic_cast<const vlx::host::Product*>(root.get());
  if (!hostRoot) throw Failure(fmt::format("{} holds no product assembly", file));

  Extraction extraction;
  try {
    extraction.model = vlx::kin::ModelOfAssembly(*hostRoot);
  } catch (const std::invalid_argument& e) {
    throw Failure(fmt::format("{}: no kinematics model of its assembly: {}", file, e.what()));
  }

  if (const double steps = WalkSteps(*hostRoot); steps > kMaxWalkSteps)
    throw Failure(
        fmt::format("{}: the walk of its replays would take about {:.3g} steps, more than the limit of {:g} "
                    "(a product with many children of different products is listed once per child)",
                    file, steps, kMaxWalkSteps));
  if (progress) {
    Progress shown(*progress, SamplesInSession());
    Counting counting(shown);
    const VORLIX_ERROR result = VLXTraverseAndExtractCinematicData(root, counting.Wrap(extraction.model.system.get()));
    shown.Finish();
    Require(result, "VLXTraverseAndExtractCinematicData");
  } else {
    // Nothing to show: the walk fills the model directly.
    Require(VLXTraverseAndExtractCinematicData(root, extraction.model.system.get()),
            "VLXTraverseAndExtractCinematicData");
  }

  for (const vlx::kin::Product* product : extraction.model.system->Products()) {
    if (!product) continue;
    for (const auto& replay : product->Replays())
      for (const auto& [counterpart, track] : replay->Tracks())
        extraction.tables.push_back(
            {Text(product->Name()), Text(replay->Alias()), Text(counterpart->alias), track.get()});
  }
  return extraction;
}

}  // namespace vlxdoc
