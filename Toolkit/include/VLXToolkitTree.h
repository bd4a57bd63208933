// The assembly tree of a document, read through the library, drawn as text or JSON (as
// `vlxdoc tree` and Python's tree show it).
//
// A product shared by several instances (a sub-assembly that two files name, a part used
// twice) is expanded once: where it comes again, its node is marked `asAbove` and has no
// children, so that the walk and the output stay as large as the files are, however
// often a product is shared. expandAll repeats the expansion at every instance, bounded
// by maxNodes.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "CATBaseUnknown.h"

namespace vlxdoc {

struct TreeNode {
  enum class Kind { Root, Reference, Component, NotLoaded };
  Kind kind = Kind::Root;
  std::string instance;  // empty for the root
  std::string partNumber;
  // The file of the reference's document (relative to the root document's folder when
  // it lies beneath it): the root's own file, a reference's file, or the file named for
  // a reference not loaded; empty for a component.
  std::string file;
  std::vector<TreeNode> children;
  std::size_t childrenNotShown = 0;  // children below the depth asked for
  bool asAbove = false;              // its children were shown at an earlier node of the same product
};

const char* KindName(TreeNode::Kind kind);

// The node's line of the text tree, without the branches before it: e.g.
// "Robot.1  Robot  [reference, Robot.json]".
std::string Label(const TreeNode& node);

// The most products that `vlxdoc tree` shows unless told otherwise.
inline constexpr std::size_t kDefaultMaxNodes = 100000;

struct TreeOptions {
  int maxDepth = -1;         // levels below the root (-1: all)
  bool expandAll = false;    // expand a shared product at every instance of it
  std::size_t maxNodes = 0;  // the most nodes, the root included, before the walk is refused (0: no bound)
};

// The tree under the document's root product. Throws Failure when it would hold more
// than options.maxNodes nodes, before anything is shown.
TreeNode ReadTree(const CATBaseUnknown_var& document, const TreeOptions& options);
// The same, maxDepth levels below the root (-1: all), shared products expanded once.
inline TreeNode ReadTree(const CATBaseUnknown_var& document, int maxDepth) {
  return ReadTree(document, TreeOptions{maxDepth});
}

// The references not loaded below the document's root product, in the tree's order, as
// ReadTree(document, -1) has them, without the tree (the same library calls are made).
std::vector<TreeNode> NotLoadedReferences(const CATBaseUnknown_var& document);

// Box-drawing text, one product a line, like tree(1); a node expanded before ends in
// "(as above)".
void PrintTree(const TreeNode& root, std::ostream& out);
// The same as a JSON object (one line, then a newline); a node expanded before has the
// member "asAbove": true.
void PrintTreeJson(const TreeNode& root, std::ostream& out);

}  // namespace vlxdoc
