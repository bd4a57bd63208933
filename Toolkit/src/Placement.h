// The placements that the glTF export and the clash share: the assembly's tree walked
// into a node per product (every instance expanded), the replays' moves gathered at each
// occurrence of their documents, and an animation's nodes placed at a time as glTF
// evaluates them. Metres, in glTF's frame (the root turned from z up to y up).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "HostDocument.h"
#include "VLXCommonDocumentStructure.h"
#include "VLXToolkitExtraction.h"
#include "VLXToolkitGltfPose.h"

namespace vlxdoc::placement {

using gltf::Matrix;

struct Node {
  std::string name;
  std::string partNumber;
  std::string file;  // a reference's file, or the file named for one not loaded
  const char* kind = "root";
  int parent = -1;
  int level = 0;
  std::vector<int> children;
  gltf::Trs rest;  // its placement in its parent, as written
  bool scaled = false;
  const vlx::host::Product* reference = nullptr;  // the loaded reference product; null when not loaded
  std::string shape;                              // its representation's file; empty when none
  int mesh = -1;                                  // the glTF mesh; -1: none
  bool marker = false;                            // the export shows the marker for it
};


struct Scene {
  std::vector<Node> nodes;  // in the tree's order, depth first (the root first)
  std::vector<std::string> warnings;
};


// A moved product's path: its samples, the node they place and the node of their frame
// (the root of the document that holds the replay, where this occurrence of it lies).
struct Move {
  int node;
  int frame;
  const vlx::kin::Track* track;
  std::string name;    // the plot's label of the path
  std::size_t colour;  // the plot's index of the path
};


// One animation's nodes placed at their samples' times, each from its parent's world
// placement as a viewer evaluates it then.
class Animator {
 public:
  Animator(const Scene& scene) : scene_(scene) {}

  // The world matrix of node at time, with the channels made so far.
  Matrix WorldAt(int node, double time) const {
    Matrix world = gltf::kIdentity;
    std::vector<int> chain;
    for (int at = node; at >= 0; at = scene_.nodes[static_cast<std::size_t>(at)].parent) chain.push_back(at);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const Node& n = scene_.nodes[static_cast<std::size_t>(*it)];
      const auto found = channels_.find(*it);
      const gltf::Trs local = found == channels_.end() ? n.rest : gltf::Evaluate(found->second, n.rest, time);
      world = gltf::Multiply(world, gltf::MatrixOf(local));
    }
    return world;
  }

  // Every node's world matrix at time, in one pass down the tree (a parent comes before
  // its children in the scene's order), into world (resized to the nodes).
  void WorldOfAll(double time, std::vector<Matrix>& world) const {
    world.resize(scene_.nodes.size());
    for (std::size_t i = 0; i < scene_.nodes.size(); ++i) {
      const Node& n = scene_.nodes[i];
      const auto found = channels_.find(static_cast<int>(i));
      const gltf::Trs local = found == channels_.end() ? n.rest : gltf::Evaluate(found->second, n.rest, time);
      world[i] = n.parent < 0 ? gltf::MatrixOf(local)
                              : gltf::Multiply(world[static_cast<std::size_t>(n.parent)], gltf::MatrixOf(local));
    }
  }

  bool Has(int node) const { return channels_.count(node) != 0; }

  // The node's channel from its samples: the keys kept, and the number of samples left
  // out (a time negative, or not after the one before once stored as a float).
  std::size_t Add(const Move& move) {
    gltf::Channel channel;
    const Node& node = scene_.nodes[static_cast<std::size_t>(move.node)];
    std::size_t dropped = 0;
    float last = -1;
    for (std::size_t s = 0; s < move.track->Size(); ++s) {
      const double time = move.track->Time(s);
      const float stored = static_cast<float>(time);
      if (!(time >= 0) || !(stored > last)) {
        ++dropped;
        continue;
      }
      last = stored;
      const Matrix target = gltf::Multiply(WorldAt(move.frame, time), gltf::MatrixOfPosition(move.track->Values(s)));
      const Matrix parent = node.parent < 0 ? gltf::kIdentity : WorldAt(node.parent, time);
      const gltf::Decomposition local = gltf::Decompose(gltf::Multiply(gltf::InverseAffine(parent), target));
      channel.times.push_back(time);
      channel.translations.push_back(local.trs.translation);
      channel.rotations.push_back(channel.rotations.empty()
                                      ? local.trs.rotation
                                      : gltf::SameSide(local.trs.rotation, channel.rotations.back()));
    }
    if (!channel.times.empty()) channels_.emplace(move.node, std::move(channel));
    return dropped;
  }

  const std::map<int, gltf::Channel>& Channels() const { return channels_; }

 private:
  const Scene& scene_;
  std::map<int, gltf::Channel> channels_;
};


// The replays' moves, each at every occurrence of the document that holds its replay.
struct Moves {
  Extraction extraction;             // the tracks that the moves point into
  std::vector<std::string> aliases;  // the animations, in the order of the plot's paths
  std::map<std::string, std::vector<Move>> byAlias;
};


// The assembly's tree, every instance expanded (a node per product of the tree), through
// the library's exported functions; the placements and representations from the host.
// Throws Failure past maxNodes products or 1024 levels.
Scene Walk(const CATBaseUnknown_var& document, std::size_t maxNodes);

Matrix RestMatrix(const Node& node);
// Every node's world matrix at rest (the root's turn included).
std::vector<Matrix> WorldAtRest(const Scene& scene);

// The moves of the replays (only replay's when it names one), from the library's walk of
// the replays, run only when a replay moves a product. Throws Failure when replay names
// no replay that moves a product, or when the moves hold more than 2^24 keys.
Moves GatherMoves(const std::string& file, const Scene& scene, const std::string& replay, std::ostream* progress,
                  std::vector<std::string>& warnings);

// One replay's moves added to animator, ancestors first (so that a node's parent is placed
// before the node), a node moved twice keeping its first path, samples left out warned;
// added is called with each move that gave its node a channel.
void Animate(const Scene& scene, const std::string& alias, std::vector<Move>& list, Animator& animator,
             std::vector<std::string>& warnings, const std::function<void(const Move&)>& added);

}  // namespace vlxdoc::placement
