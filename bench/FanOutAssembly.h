// The benchmarks' wide assembly, built in the host's session through its control surface.
#pragma once

#include <string>

#include "HostControl.h"

namespace vlx::bench {

// A product document (root part number `rootPartNumber`, stored as `path`) whose root has
// `fanOut` children each, level by level, until the assembly holds `products` products
// (its root and the instances below it). An instance with children is one of a component
// of the document, made as a reader makes it: the component with its children first, then
// its instance. An instance without children is one of the root of a part document
// ("Bolt", stored as partPath), which every such instance shares.
host::Document* BuildFanOutAssembly(long products, int fanOut, const std::string& rootPartNumber,
                                    const std::string& path, const std::string& partPath = "/data/Bolt.CATPart");

}  // namespace vlx::bench
