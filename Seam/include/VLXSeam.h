// The fault seam: the one choke point that every host and runtime operation passes.
//
// An operation is an object of static storage, defined once at namespace scope in the
// component that owns it and registered under its name when that component loads:
//
//     vlx::seam::Operation gDocReadOnly{"CATDocument::DocReadOnly"};
//     ...
//     if (gDocReadOnly.Enter(serial) != vlx::seam::Outcome::Proceed) return <failure or null>;
//
// Enter counts the call and, only when something is planned for the operation, looks
// for a plan that matches the call's object (by its serial number, which is never
// reused) and applies it: Fail or Null for the caller to act on, or a raise through the
// raiser that the host installs. With nothing planned an operation costs a counter and
// one predictable branch. Arguments are kept only for operations whose recording is
// switched on, so nothing is allocated for them otherwise.
//
// Threading: host thread only. Nothing here locks; operations, plans and counts must
// be used from the one thread that calls the host.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VLXSeamExport.h"

namespace vlx::seam {

// A host object's serial number; 0 stands for no object.
using Serial = std::uint64_t;

// What a planned fault does to a call.
enum class Fault {
  Fail,            // the operation reports failure (negative result, or null where it has no result code)
  Null,            // the operation succeeds but gives null or empty
  RaiseHostError,  // a host error is raised
  RaiseOther,      // an object that is no host error is raised
  RaiseNothing,    // a raise without an object
};

enum class Outcome { Proceed, Fail, Null };

// Which calls a plan acts on.
struct Plan {
  Fault fault = Fault::Fail;
  int nthCall = 0;    // 0: every matching call; n: only the nth matching call from now
  Serial only = 0;    // 0: a call on any object; else only calls on the object of that serial
};

// Raises for a fault of the Raise kinds; installed by the host, which owns what is raised.
using Raiser = void (*)(Fault fault, std::string_view operation);
VLXSEAM_API void InstallRaiser(Raiser raiser) noexcept;

class VLXSEAM_API Operation {
 public:
  // Registers the operation under name, which must stay valid (a literal) and be unique:
  // a second operation of the same name ends the process with a message at load.
  explicit Operation(const char* name) noexcept;
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // A call on no particular object.
  [[nodiscard]] Outcome Enter() { return Enter([] { return Serial{0}; }); }
  // A call on an object; serialOf() gives its serial and is asked only when a plan exists.
  template <class SerialOf>
  [[nodiscard]] Outcome Enter(SerialOf&& serialOf) {
    ++calls_;
    if (plans_.empty()) [[likely]]
      return Outcome::Proceed;
    return Apply(serialOf());
  }

  // Keeps the arguments of the current call when recording is on; make() builds them
  // and is not called otherwise.
  template <class Make>
  void Record(Make&& make) {
    if (recording_) [[unlikely]]
      Keep(make());
  }

  const char* Name() const noexcept { return name_; }
  std::uint64_t Calls() const noexcept { return calls_; }
  bool Recording() const noexcept { return recording_; }

 private:
  friend struct Control;
  struct ActivePlan {
    Plan plan;
    long matched = 0;  // calls that matched the plan so far
  };

  Outcome Apply(Serial target);
  void Keep(std::vector<std::string> arguments);

  const char* name_;
  std::uint64_t calls_ = 0;
  std::vector<ActivePlan> plans_;  // several at once, one per object serial (0: any object)
  bool recording_ = false;
  std::deque<std::vector<std::string>> arguments_;  // the latest recorded calls, oldest first
};

// ---- control, for tests and tools ---------------------------------------------------------
// Every function that takes an operation's name throws std::invalid_argument when no
// operation of that name is registered, so a misspelt name never plans nothing silently.

// Plans a fault for the operation; replaces the plan of the same object (or of any
// object), keeps the plans of other objects. Counting for the nth call starts now.
VLXSEAM_API void PlanFault(std::string_view operation, Plan plan);
// Ends every plan of every operation.
VLXSEAM_API void ClearFaults() noexcept;
// Calls of the operation since the last ResetCalls.
VLXSEAM_API std::uint64_t CallCount(std::string_view operation);
// Switches argument recording of the operation on or off; off forgets what was kept.
VLXSEAM_API void RecordArguments(std::string_view operation, bool on = true);
// The recorded arguments of its latest calls (at most 64 are kept), oldest first.
VLXSEAM_API std::vector<std::vector<std::string>> RecordedArguments(std::string_view operation);
// Zeroes every call count, switches every recording off and forgets recorded arguments.
VLXSEAM_API void ResetCalls() noexcept;
// Every registered operation's name, sorted.
VLXSEAM_API std::vector<std::string> OperationNames();
// True when an operation of that name is registered.
VLXSEAM_API bool IsOperation(std::string_view operation) noexcept;

}  // namespace vlx::seam
