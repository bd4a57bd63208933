// What a document is: its class, storage name, state, root, part and containers.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "CATBaseUnknown.h"

namespace vlxdoc {

struct ContainerInfo {
  std::string name;
  std::string type;
  std::string superType;
  std::size_t members = 0;
};

struct DocumentInfo {
  std::string documentClass;
  std::string storageName;
  bool readOnly = false;
  bool modified = false;
  std::string root;  // "product <part number>", "part", or empty when the document has none
  bool hasPart = false;
  std::vector<ContainerInfo> containers;
};

DocumentInfo ReadInfo(const CATBaseUnknown_var& document);
// The document's applicative containers, each reached through the library by its name.
std::vector<ContainerInfo> ReadContainers(const CATBaseUnknown_var& document);
void PrintInfo(const std::string& file, const DocumentInfo& info, std::ostream& out);

}  // namespace vlxdoc
