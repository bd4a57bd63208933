#include "FanOutAssembly.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace vlx::bench {

host::Document* BuildFanOutAssembly(long products, int fanOut, const std::string& rootPartNumber,
                                    const std::string& path, const std::string& partPath) {
  host::Session& session = host::CurrentSession();
  host::Product* part =
      dynamic_cast<host::Product*>(session.NewPartDocument("Bolt", CATUnicodeString(partPath))->Roots().at(0).get());
  host::Document* document = session.NewProductDocument(rootPartNumber, CATUnicodeString(path));
  host::Product* root = dynamic_cast<host::Product*>(document->Roots().at(0).get());
  // How many products each level holds: the root, then fanOut times the level above.
  std::vector<long> widths{1};
  for (long made = 1; made < products; made += widths.back())
    widths.push_back(std::min(widths.back() * fanOut, products - made));
  // The reference of each product of a level, from the deepest level up: the children of
  // product j of a level are products fanOut * j to fanOut * j + fanOut - 1 of the next.
  const auto fan = static_cast<std::size_t>(fanOut);
  std::vector<host::Product*> below;
  for (std::size_t level = widths.size() - 1; level > 0; --level) {
    std::vector<host::Product*> references;
    for (long j = 0; j < widths[level]; ++j) {
      const auto first = static_cast<std::size_t>(j) * fan;
      if (first >= below.size()) {
        references.push_back(part);
        continue;
      }
      host::Product* component = document->NewProduct(fmt::format("C{}.{}", level, j + 1));
      for (std::size_t k = first; k < std::min(first + fan, below.size()); ++k)
        component->AddInstance(fmt::format("I{}.{}", level + 1, k + 1), below[k]);
      references.push_back(component);
    }
    below.swap(references);
  }
  for (std::size_t k = 0; k < below.size(); ++k) root->AddInstance(fmt::format("I1.{}", k + 1), below[k]);
  return document;
}

}  // namespace vlx::bench
