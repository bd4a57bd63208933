#include "Placement.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <unordered_map>

#include "VLXToolkitEnvironment.h"
#include "VLXToolkitFailure.h"

namespace vlxdoc::placement {
namespace {

namespace fs = std::filesystem;

// Deeper assemblies are refused rather than walked (as `vlxdoc tree` does).
constexpr int kMaxLevels = 1024;
// The most keys of all the animations together (a key: a time, a translation and a
// rotation of one node), past which the export is refused.
constexpr std::size_t kMaxKeys = std::size_t{1} << 24;

// The CAD frame (z up) turned into glTF's (y up): a quarter turn about x.
const gltf::Quaternion kUpright{-std::sqrt(0.5), 0, 0, std::sqrt(0.5)};



std::string Text(const CVlxString& text) { return Narrow(text); }

// The host's own product behind a handle: the library exports no placement and no shape
// representation, which the host's control surface gives.
const vlx::host::Product* HostProduct(const CATBaseUnknown_var& product) {
  return dynamic_cast<const vlx::host::Product*>(product.get());
}

std::string Representation(const vlx::host::Product* reference) {
  if (!reference) return {};
  const vlx::host::Document* document = reference->OwnerDocument();
  return document ? document->ShapeRepresentation(reference) : std::string();
}

}  // namespace

Scene Walk(const CATBaseUnknown_var& document, std::size_t maxNodes) {
  CATBaseUnknown_var root;
  Require(VLXGetProduct(document, root, true, false, false), "VLXGetProduct");
  CVlxString storage;
  Require(VLXGetDocumentStorageName(document, storage), "VLXGetDocumentStorageName");
  const fs::path file(Narrow(storage));
  RelativeFiles files(file.parent_path().string());  // the references' files, as the nodes show them

  Scene scene;
  Node& top = scene.nodes.emplace_back();
  CVlxString partNumber;
  Require(VLXProductPartNumber(root, partNumber), "VLXProductPartNumber");
  top.name = top.partNumber = Text(partNumber);
  top.file = file.filename().string();
  top.rest.rotation = kUpright;
  top.reference = HostProduct(root);
  top.shape = Representation(top.reference);

  struct Pending {
    CATBaseUnknown_var product;
    int parent;
  };
  std::size_t listed = 1;
  auto expand = [&](const CATBaseUnknown_var& product, int index, std::vector<Pending>& pending) {
    std::vector<CATBaseUnknown_var> children;
    Require(VLXGetChildrenProduct(product, children), "VLXGetChildrenProduct");
    if (children.empty()) return;
    if (scene.nodes[static_cast<std::size_t>(index)].level >= kMaxLevels)
      throw Failure(fmt::format("the assembly is deeper than {} levels", kMaxLevels));
    if (children.size() > maxNodes - listed)
      throw Failure(
          fmt::format("the assembly has more than {} products, the most it exports (--max-nodes N exports "
                      "up to N)",
                      maxNodes));
    listed += children.size();
    for (std::size_t i = children.size(); i-- > 0;) pending.push_back({children[i], index});
  };

  std::vector<Pending> pending;
  expand(root, 0, pending);
  while (!pending.empty()) {
    const Pending at = std::move(pending.back());
    pending.pop_back();
    const int index = static_cast<int>(scene.nodes.size());
    Node& node = scene.nodes.emplace_back();
    Node& parent = scene.nodes[static_cast<std::size_t>(at.parent)];
    parent.children.push_back(index);
    node.parent = at.parent;
    node.level = parent.level + 1;

    CVlxString instance, number;
    Require(VLXProductGetInstanceName(at.product, instance), "VLXProductGetInstanceName");
    Require(VLXProductPartNumber(at.product, number), "VLXProductPartNumber");
    node.name = Text(instance);
    node.partNumber = Text(number);
    const vlx::host::Product* hostChild = HostProduct(at.product);
    if (hostChild) {
      const gltf::Decomposition placement = gltf::Decompose(gltf::MatrixOfPosition(hostChild->Placement().data()));
      node.rest = placement.trs;
      node.scaled = placement.scaled;
      if (!placement.exact)
        scene.warnings.push_back(fmt::format(
            "the placement of {} is no rotation (with a scale along its axes): it is written as its axes made "
            "orthonormal and their lengths",
            Printable(node.name)));
    }
    CATBaseUnknown_var reference;
    Require(VLXProductGetReferenceProduct(at.product, reference), "VLXProductGetReferenceProduct");
    if (reference.IsNull()) {
      node.kind = "notLoaded";
      // The library tells only that the reference is not loaded; the file that the
      // assembly names for it is the host's.
      if (hostChild) node.file = hostChild->ReferenceFile();
      continue;
    }
    bool component = false;
    Require(VLXProductIsComponent(at.product, component), "VLXProductIsComponent");
    if (component) {
      node.kind = "component";
    } else {
      node.kind = "reference";
      CVlxString referenceStorage;
      Require(VLXGetDocumentStorageName(reference, referenceStorage), "VLXGetDocumentStorageName");
      node.file = files.Of(Narrow(referenceStorage));
    }
    node.reference = HostProduct(reference);
    node.shape = Representation(node.reference);
    expand(at.product, index, pending);
  }
  return scene;
}

Matrix RestMatrix(const Node& node) { return gltf::MatrixOf(node.rest); }

std::vector<Matrix> WorldAtRest(const Scene& scene) {
  std::vector<Matrix> world(scene.nodes.size());
  for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
    const Node& node = scene.nodes[i];
    world[i] = node.parent < 0 ? RestMatrix(node)
                               : gltf::Multiply(world[static_cast<std::size_t>(node.parent)], RestMatrix(node));
  }
  return world;
}


namespace {

// The first product of the frame's document with that alias, depth first in the file's
// order: the frame itself by its part number, an instance by its name, inside components
// but not inside other files; -1 when there is none.
int FindMoved(const Scene& scene, int frame, const std::string& alias) {
  if (scene.nodes[static_cast<std::size_t>(frame)].partNumber == alias) return frame;
  std::vector<int> pending(scene.nodes[static_cast<std::size_t>(frame)].children.rbegin(),
                           scene.nodes[static_cast<std::size_t>(frame)].children.rend());
  while (!pending.empty()) {
    const int index = pending.back();
    pending.pop_back();
    const Node& node = scene.nodes[static_cast<std::size_t>(index)];
    if (node.name == alias) return index;
    if (std::strcmp(node.kind, "component") == 0)
      pending.insert(pending.end(), node.children.rbegin(), node.children.rend());
  }
  return -1;
}

// The host's reference product of each model product: the model mirrors the loaded
// references reached from the root, a model instance per child whose reference is
// loaded, in the children's order (the host's control surface gives the children).
std::unordered_map<const vlx::kin::Product*, const vlx::host::Product*> HostOfModel(
    const vlx::kin::AssemblyModel& model, const vlx::host::Product* root) {
  std::unordered_map<const vlx::kin::Product*, const vlx::host::Product*> hostOf;
  std::vector<std::pair<const vlx::kin::Product*, const vlx::host::Product*>> pending{{model.root, root}};
  while (!pending.empty()) {
    const auto [product, host] = pending.back();
    pending.pop_back();
    if (!product || !host || !hostOf.emplace(product, host).second) continue;
    std::size_t next = 0;
    for (const auto& child : host->Children()) {
      const vlx::host::Product* target = child->Reference();
      if (!target) continue;
      if (next >= product->Instances().size()) break;
      const vlx::kin::Instance* instance = product->Instances()[next++];
      if (instance) pending.emplace_back(instance->Target(), target);
    }
  }
  return hostOf;
}

// Whether a document of the session has a replay that moves a product: the library's
// walk of the replays (whose cost is bounded, see Extraction.cpp) runs only then. The
// library tells nothing of replays before that walk; the host's control surface does.
bool SessionMovesProducts() {
  for (const auto& document : vlx::host::CurrentSession().Documents())
    for (const auto& replay : document->Replays())
      for (const auto& channel : replay->Channels())
        if (channel->IsProductMove()) return true;
  return false;
}



}  // namespace

Moves GatherMoves(const std::string& file, const Scene& scene, const std::string& only, std::ostream* progress,
                  std::vector<std::string>& warnings) {
  Moves moves;
  if (!SessionMovesProducts()) {
    if (!only.empty())
      throw Failure(
          fmt::format("{} has no replay {} that moves a product", Printable(file), Printable(only)));
    return moves;
  }
  moves.extraction = Extract(file, progress);
  std::set<std::string> replays;
  for (const Table& table : moves.extraction.tables) replays.insert(table.replay);
  if (!only.empty() && !replays.count(only)) {
    std::string known;
    for (const std::string& r : replays) known += (known.empty() ? "" : ", ") + Printable(r);
    throw Failure(fmt::format("{} has no replay {} that moves a product{}", Printable(file), Printable(only),
                              known.empty() ? "" : " (its replays: " + known + ")"));
  }
  const bool several = only.empty() && replays.size() > 1;
  const auto* hostRoot = scene.nodes.front().reference;
  const auto hostOf = HostOfModel(moves.extraction.model, hostRoot);
  std::unordered_multimap<const vlx::host::Product*, int> occurrences;
  for (std::size_t i = 0; i < scene.nodes.size(); ++i)
    if (scene.nodes[i].reference) occurrences.emplace(scene.nodes[i].reference, static_cast<int>(i));
  std::size_t path = 0;
  for (const vlx::kin::Product* product : moves.extraction.model.system->Products()) {
    if (!product) continue;
    const auto host = hostOf.find(product);
    for (const auto& replay : product->Replays()) {
      const std::string alias = Narrow(replay->Alias());
      for (const auto& [counterpart, track] : replay->Tracks()) {
        if (!only.empty() && alias != only) continue;
        const std::string moved = Narrow(counterpart->alias);
        const std::string name = several ? alias + ": " + moved : moved;
        const std::size_t colour = path++;
        if (std::find(moves.aliases.begin(), moves.aliases.end(), alias) == moves.aliases.end())
          moves.aliases.push_back(alias);
        if (host == hostOf.end()) continue;
        auto [first, last] = occurrences.equal_range(host->second);
        std::vector<int> frames;
        for (auto it = first; it != last; ++it) frames.push_back(it->second);
        std::sort(frames.begin(), frames.end());
        for (const int frame : frames) {
          const int node = FindMoved(scene, frame, moved);
          if (node < 0) {
            warnings.push_back(fmt::format("replay {}: no product {} below {}", Printable(alias), Printable(moved),
                                           Printable(scene.nodes[static_cast<std::size_t>(frame)].name)));
            continue;
          }
          moves.byAlias[alias].push_back({node, frame, track.get(), name, colour});
        }
      }
    }
  }

  std::size_t keys = 0;
  for (const auto& [alias, list] : moves.byAlias)
    for (const Move& move : list) keys += move.track->Size();
  if (keys > kMaxKeys)
    throw Failure(
        fmt::format("the replays would place products at {} keys, more than the limit of {}", keys, kMaxKeys));
  return moves;
}

void Animate(const Scene& scene, const std::string& alias, std::vector<Move>& list, Animator& animator,
             std::vector<std::string>& warnings, const std::function<void(const Move&)>& added) {
  std::stable_sort(list.begin(), list.end(), [&](const Move& a, const Move& b) {
    return scene.nodes[static_cast<std::size_t>(a.node)].level < scene.nodes[static_cast<std::size_t>(b.node)].level;
  });
  for (const Move& move : list) {
    if (animator.Has(move.node)) {
      warnings.push_back(fmt::format("replay {}: {} is moved twice; its first path is kept", Printable(alias),
                                     Printable(scene.nodes[static_cast<std::size_t>(move.node)].name)));
      continue;
    }
    if (const std::size_t dropped = animator.Add(move))
      warnings.push_back(
          fmt::format("replay {}: {} samples of {} left out (a negative time, or one not after the time before)",
                      Printable(alias), dropped, Printable(move.name)));
    if (animator.Has(move.node)) added(move);
  }
}

}  // namespace vlxdoc::placement
