#include "VLXKinematicsAssembly.h"

#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "HostDocument.h"

namespace vlx::kin {
namespace {

CVlxString Text(const CATUnicodeString& text) { return CVlxString(std::string_view(text.Bytes())); }

// The model products of the references reached from root, made once each.
class Builder {
 public:
  explicit Builder(System& system) : system_(system) {}

  Product* Reference(const host::Product& reference) {
    if (const auto it = made_.find(&reference); it != made_.end()) return it->second;
    Product* product = system_.AddProduct(Text(reference.PartNumber()));
    made_.emplace(&reference, product);
    AddReplays(reference, *product);
    for (const host::Ref<host::Product>& child : reference.Children()) {
      // An instance without children of its own stands for its loaded reference.
      const host::Product* target = child->Reference();
      if (!target) continue;  // not loaded: nothing to pair it with
      product->AddInstance(Text(child->InstanceName()), Reference(*target));
    }
    return product;
  }

 private:
  // The replays of the document that holds reference. A component's reference shares
  // its father's document, whose samples go to the father: it gets the replays (the
  // host does not take a component's reference for a component, so they are read for
  // it too) but no counterparts, and receives nothing.
  static void AddReplays(const host::Product& reference, Product& product) {
    const host::Document* document = reference.OwnerDocument();
    if (!document) return;
    const bool root = !document->Roots().empty() && document->Roots().front().get() == reference.Self();
    for (const host::Ref<host::Replay>& replay : document->Replays()) {
      Replay* modelReplay = product.AddReplay(CVlxString(std::string_view(replay->Alias())));
      if (!root) continue;
      for (const host::Ref<host::ReplayChannel>& channel : replay->Channels()) {
        const host::Product* moved = channel->IsProductMove() ? channel->Moved() : nullptr;
        if (!moved) continue;
        Track* track = modelReplay->AddTrack(product.AddCounterpart(Text(moved->Alias())));
        track->Reserve(track->Size() + channel->SampleCount());
      }
    }
  }

  System& system_;
  std::unordered_map<const host::Product*, Product*> made_;
};

}  // namespace

AssemblyModel ModelOfAssembly(const host::Product& root) {
  if (!root.IsReferenceProduct()) throw std::invalid_argument("the root of an assembly model is a reference product");
  AssemblyModel model{std::make_unique<System>(), nullptr};
  Builder builder(*model.system);
  model.root = builder.Reference(root);
  return model;
}

}  // namespace vlx::kin
