// The assembly tree of a document, read through the library, drawn as text or JSON.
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
};

const char* KindName(TreeNode::Kind kind);

// The tree under the document's root product, maxDepth levels below the root (-1: all).
TreeNode ReadTree(const CATBaseUnknown_var& document, int maxDepth);

// Box-drawing text, one product a line, like tree(1).
void PrintTree(const TreeNode& root, std::ostream& out);
// The same as a JSON object (one line, then a newline).
void PrintTreeJson(const TreeNode& root, std::ostream& out);

}  // namespace vlxdoc
