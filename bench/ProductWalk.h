// The calls that the Python module's Product.walk() makes, in C++: the C++ side of the
// Python walk's pairs, the same work in the same order.
#pragma once

#include <cstddef>
#include <unordered_set>
#include <vector>

#include "VLXCommonDocumentStructure.h"

namespace vlx::bench {

// Depth first, children in order; each product asked for its reference and, unless that
// reference's children were walked at an earlier instance, its children (a reference is
// taken as walked once it has listed children). Returns the products visited, the start
// included, or -1 when a call fails.
inline long ProductWalk(const CATBaseUnknown_var& start) {
  struct Pending {
    CATBaseUnknown_var product;
    int depth;
  };
  std::vector<Pending> pending{{start, 0}};
  std::unordered_set<const CATBaseUnknown*> expanded;
  std::vector<CATBaseUnknown_var> held;
  long visited = 0;
  while (!pending.empty()) {
    Pending at = std::move(pending.back());
    pending.pop_back();
    ++visited;
    CATBaseUnknown_var reference;
    if (!VLXProductGetReferenceProduct(at.product, reference).IsNull()) return -1;
    if (reference.IsNull() || expanded.count(reference.get())) continue;
    std::vector<CATBaseUnknown_var> children;
    if (!VLXGetChildrenProduct(at.product, children).IsNull()) return -1;
    if (children.empty()) continue;
    expanded.insert(reference.get());
    held.push_back(reference);
    for (std::size_t i = children.size(); i-- > 0;) pending.push_back({std::move(children[i]), at.depth + 1});
  }
  return visited;
}

}  // namespace vlx::bench
