#include "VLXSeam.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "SeamInternal.h"
#include "VLXTrace.h"

namespace vlx::seam {
namespace {

constexpr std::size_t kKeptArgumentSets = 64;

// Every registered operation by name. Never destroyed: operations of other components
// may still be entered during static destruction.
std::unordered_map<std::string_view, Operation*>& Registry() {
  static auto* registry = new std::unordered_map<std::string_view, Operation*>();
  return *registry;
}

Raiser gRaiser = nullptr;

[[noreturn]] void Raise(Fault fault, std::string_view operation) {
  if (gRaiser) gRaiser(fault, operation);
  // No host to raise through: a raise fault is a misuse of the seam itself.
  throw std::logic_error("no raiser installed for a raise planned on " + std::string(operation));
}

}  // namespace

// The flags that send Enter and Record off their fast path.
struct Arming {
  static void Update(Operation& op) noexcept {
    op.armed_ = !op.plans_.empty() || trace::On();
    op.keeping_ = op.recording_ || trace::On();
  }
};

namespace detail {
void ArmAll() noexcept {
  for (auto& [name, op] : Registry()) Arming::Update(*op);
}
}  // namespace detail

struct Control {
  static Operation& Find(std::string_view name) {
    auto& registry = Registry();
    const auto it = registry.find(name);
    if (it == registry.end()) throw std::invalid_argument("no host or runtime operation is named \"" + std::string(name) + "\"");
    return *it->second;
  }
  static void Plan(Operation& op, seam::Plan plan) {
    auto same = std::find_if(op.plans_.begin(), op.plans_.end(),
                             [&](const Operation::ActivePlan& p) { return p.plan.only == plan.only; });
    if (same == op.plans_.end()) same = op.plans_.insert(op.plans_.end(), Operation::ActivePlan{});
    *same = Operation::ActivePlan{plan, 0};
    Arming::Update(op);
  }
  static void Clear(Operation& op) noexcept {
    op.plans_.clear();
    Arming::Update(op);
  }
  static void Reset(Operation& op) noexcept {
    op.calls_ = 0;
    op.recording_ = false;
    op.arguments_.clear();
    Arming::Update(op);
  }
  static void Recording(Operation& op, bool on) {
    op.recording_ = on;
    if (!on) op.arguments_.clear();
    Arming::Update(op);
  }
  static const std::deque<std::vector<std::string>>& Arguments(const Operation& op) { return op.arguments_; }
};

Operation::Operation(const char* name) noexcept : name_(name) {
  if (!Registry().emplace(name_, this).second) {
    std::fprintf(stderr, "fault seam: the operation \"%s\" is defined twice\n", name_);
    std::abort();
  }
  Arming::Update(*this);
}

namespace {
const char* OutcomeText(const Plan* plan) noexcept {
  if (!plan) return "proceed";
  switch (plan->fault) {
    case Fault::Fail: return "fail";
    case Fault::Null: return "null";
    case Fault::RaiseHostError: return "raise-host-error";
    case Fault::RaiseOther: return "raise-other";
    case Fault::RaiseNothing: return "raise-nothing";
  }
  return "proceed";
}
}  // namespace

Outcome Operation::Apply(Serial target) {
  // Every matching plan counts the call; the first (oldest) plan whose call it is acts.
  const ActivePlan* acting = nullptr;
  for (ActivePlan& p : plans_) {
    if (p.plan.only != 0 && p.plan.only != target) continue;
    ++p.matched;
    if (!acting && (p.plan.nthCall <= 0 || p.matched == p.plan.nthCall)) acting = &p;
  }
  if (trace::On()) [[unlikely]]
    trace::OperationEntered(name_, target, calls_, OutcomeText(acting ? &acting->plan : nullptr));
  if (!acting) return Outcome::Proceed;
  switch (acting->plan.fault) {
    case Fault::Fail:
      return Outcome::Fail;
    case Fault::Null:
      return Outcome::Null;
    case Fault::RaiseHostError:
    case Fault::RaiseOther:
    case Fault::RaiseNothing:
      break;
  }
  Raise(acting->plan.fault, name_);
}

void Operation::Keep(std::vector<std::string> arguments) {
  if (trace::On()) trace::OperationArguments(name_, arguments);
  if (!recording_) return;
  if (arguments_.size() == kKeptArgumentSets) arguments_.pop_front();
  arguments_.push_back(std::move(arguments));
}

void InstallRaiser(Raiser raiser) noexcept { gRaiser = raiser; }

void PlanFault(std::string_view operation, Plan plan) { Control::Plan(Control::Find(operation), plan); }

void ClearFaults() noexcept {
  for (auto& [name, op] : Registry()) Control::Clear(*op);
}

std::uint64_t CallCount(std::string_view operation) { return Control::Find(operation).Calls(); }

void RecordArguments(std::string_view operation, bool on) { Control::Recording(Control::Find(operation), on); }

std::vector<std::vector<std::string>> RecordedArguments(std::string_view operation) {
  const auto& kept = Control::Arguments(Control::Find(operation));
  return {kept.begin(), kept.end()};
}

void ResetCalls() noexcept {
  for (auto& [name, op] : Registry()) Control::Reset(*op);
}

std::vector<std::string> OperationNames() {
  std::vector<std::string> names;
  names.reserve(Registry().size());
  for (const auto& [name, op] : Registry()) names.emplace_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

bool IsOperation(std::string_view operation) noexcept { return Registry().count(operation) != 0; }

}  // namespace vlx::seam
