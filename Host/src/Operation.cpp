/*
 * Keeps the state behind every named operation and decides what a planned fault does to a call. An
 * Operation looks up its state by name once, when constructed, so operations sharing a name share
 * plan, counts and recorded arguments. PlanFault writes the plan that Apply later checks, while
 * the counts and arguments are read and reset by name.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "HostControl.h"

namespace vlx::host {
namespace {

// With 64 sets kept, the 65th call to Record drops the oldest.
constexpr std::size_t kKeptArgumentSets = 64;

// Together with equal_to<> this lets find take a string_view without building a string.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Every operation name ever entered or planned. Nodes never move, so an Operation
// keeps a plain pointer to its state. Never destroyed: operations are function-local
// statics that may run during static destruction.
std::unordered_map<std::string, OperationState, StringHash, std::equal_to<>>& Registry() {
  static auto* registry = new std::unordered_map<std::string, OperationState, StringHash, std::equal_to<>>();
  return *registry;
}

// Creates the state on first use, so a fault can be planned before the operation exists. The read
// functions use find instead, and asking for an unknown name adds nothing to OperationNames.
OperationState& StateOf(std::string_view name) {
  auto& registry = Registry();
  auto it = registry.find(name);
  if (it == registry.end()) {
    it = registry.emplace(std::string(name), OperationState{}).first;
    it->second.name = it->first;
  }
  return it->second;
}

[[noreturn]] void RaiseFor(Fault fault, const std::string& operation) {
  switch (fault) {
    case Fault::RaiseHostError: {
      Ref<HostError> error = NewError("InjectedFault", "fault injected into " + operation);
      CATRaise(error->Self());
    }
    case Fault::RaiseOther: {
      Ref<PlainObject> object = NewPlainObject("CATInjectedObject");
      CATRaise(object->Self());
    }
    default:
      CATRaise(nullptr);
  }
}

}  // namespace

Operation::Operation(const char* name) : state_(&StateOf(name)) {}

Outcome Operation::Apply(const CATBaseUnknown* target) {
  OperationState& s = *state_;
  // The planned object is compared by the identity taken when planning, so a plan that
  // outlives its object never touches it again.
  if (s.onlyIdentity && Identity(target) != s.onlyIdentity) return Outcome::Proceed;
  ++s.matched;
  // With nthCall 2 and a plan for A, the calls A, B, A count 1, skip, 2, so the third one faults
  // and later ones proceed. With nthCall 0 each matching call faults.
  if (s.plan.nthCall > 0 && s.matched != s.plan.nthCall) return Outcome::Proceed;
  switch (s.plan.fault) {
    case Fault::Fail:
      return Outcome::Fail;
    case Fault::Null:
      return Outcome::Null;
    default:
      RaiseFor(s.plan.fault, s.name);
  }
}

void Operation::Record(std::vector<std::string> arguments) {
  auto& kept = state_->arguments;
  if (kept.size() == kKeptArgumentSets) kept.pop_front();
  kept.push_back(std::move(arguments));
}

// The cast gives the address of the complete object, so pointers to different interfaces of one
// object compare equal.
const void* Identity(const CATBaseUnknown* object) { return object ? dynamic_cast<const void*>(object) : nullptr; }

void PlanFault(std::string_view operation, FaultPlan plan) {
  OperationState& s = StateOf(operation);
  s.planned = true;
  s.plan = plan;
  s.onlyIdentity = Identity(plan.onlyObject);
  // A new plan counts its calls from the start.
  s.matched = 0;
}

void ClearFaults() {
  for (auto& [name, state] : Registry()) {
    // Entries are reset, not erased, because Operations point at them; call counts and arguments
    // stay.
    state.planned = false;
    state.plan = FaultPlan{};
    state.onlyIdentity = nullptr;
    state.matched = 0;
  }
}

long CallCount(std::string_view operation) {
  auto& registry = Registry();
  auto it = registry.find(operation);
  return it == registry.end() ? 0 : it->second.calls;
}

std::vector<std::vector<std::string>> RecordedArguments(std::string_view operation) {
  auto& registry = Registry();
  auto it = registry.find(operation);
  if (it == registry.end()) return {};
  return {it->second.arguments.begin(), it->second.arguments.end()};
}

void ResetCalls() {
  for (auto& [name, state] : Registry()) {
    state.calls = 0;
    state.arguments.clear();
  }
}

std::vector<std::string> OperationNames() {
  std::vector<std::string> names;
  names.reserve(Registry().size());
  for (const auto& [name, state] : Registry()) names.push_back(name);
  // The map has no order to rely on.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vlx::host
