#include "VorlixDataModel.h"

#include <string>
#include <unordered_map>

namespace Vorlix::DM {
namespace {

// Reached through a function so that registrations made while other libraries load
// find it built, whatever the order of loading.
struct Registry {
  std::unordered_map<std::string, Factory::Creator> creators;
  std::vector<String> calls;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

bool Factory::Register(const String& className, Creator creator) {
  Registry& registry = TheRegistry();
  registry.calls.push_back(className);
  if (!creator) return false;
  const auto [entry, added] = registry.creators.emplace(className.Str(), creator);
  return added || entry->second == creator;
}

SharedPtr<IDataModel> Factory::Create(const String& className) {
  const Registry& registry = TheRegistry();
  const auto entry = registry.creators.find(className.Str());
  if (entry == registry.creators.end()) return SharedPtr<IDataModel>();
  return entry->second();
}

std::vector<String> Factory::Registrations() { return TheRegistry().calls; }

}  // namespace Vorlix::DM
