// The fault seam: the one choke point that every host and runtime operation passes.
//
// An operation is an object of static storage, defined once at namespace scope in the
// component that owns it and registered under its name, with a one-line description of
// what it does, when that component loads (the registry is the one list of operations):
//
//     vlx::seam::Operation gDocReadOnly{"CATDocument::DocReadOnly", "whether a document may be saved"};
//     ...
//     if (gDocReadOnly.Enter(serial) != vlx::seam::Outcome::Proceed) return <failure or null>;
//
// Enter counts the call and, only when something is planned for the operation, looks
// for a plan that matches the call's object (by its serial number, which is never
// reused) and applies it: Fail or Null for the caller to act on, or a raise through the
// raiser that the host installs. With nothing planned an operation costs a counter and
// one predictable branch; a trace (VLXTrace.h) takes the same branch. Arguments are kept
// only for operations whose recording is switched on (or while a trace is written), so
// nothing is allocated for them otherwise.
//
// Plans also come from outside the program: VLX_FAULTS holds plans as text (ParsePlans),
// and VLX_TRACE names a file for the call trace (VLXTrace.h); both are read once, when
// the session starts (StartSession), which is when the host's session is made or the
// first operation is entered, whichever comes first. So that the first operation can
// start it at no cost to a program that sets neither, each operation carries a marker
// plan while one of them is set and the session has not started: calls count from the
// session's start, in the plans and in the trace alike.
//
// Threading: host thread only. Nothing here locks; operations, plans and counts must
// be used from the one thread that calls the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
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
inline constexpr Fault kFaults[] = {Fault::Fail, Fault::Null, Fault::RaiseHostError, Fault::RaiseOther,
                                    Fault::RaiseNothing};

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
  // Registers the operation under name with its description (one line: what the
  // operation does or gives); both must stay valid (literals). The name must be unique:
  // a second operation of the same name, or a description that is empty or more than a
  // line, ends the process with a message at load.
  Operation(const char* name, const char* description) noexcept;
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // A call on no particular object.
  [[nodiscard]] Outcome Enter() { return Enter([] { return Serial{0}; }); }
  // A call on an object; serialOf() gives its serial and is asked only when a plan exists.
  template <class SerialOf>
  [[nodiscard]] Outcome Enter(SerialOf&& serialOf) {
    ++calls_;
    if (!armed_) [[likely]]
      return Outcome::Proceed;
    return Apply(serialOf());
  }

  // Keeps the arguments of the current call when recording is on; make() builds them
  // and is not called otherwise.
  template <class Make>
  void Record(Make&& make) {
    if (keeping_) [[unlikely]]
      Keep(make());
  }

  const char* Name() const noexcept { return name_; }
  const char* Description() const noexcept { return description_; }
  std::uint64_t Calls() const noexcept { return calls_; }
  bool Recording() const noexcept { return recording_; }

 private:
  friend struct Control;
  friend struct Arming;
  struct ActivePlan {
    Plan plan;
    long matched = 0;  // calls that matched the plan so far
  };

  Outcome Apply(Serial target);
  void Keep(std::vector<std::string> arguments);

  const char* name_;
  std::uint64_t calls_ = 0;
  // Several at once, in the order planned: PlanFault keeps one per object serial (0: any
  // object), InstallPlans adds any.
  std::vector<ActivePlan> plans_;
  bool armed_ = false;  // something planned, or a trace on: Enter takes Apply
  bool recording_ = false;
  bool keeping_ = false;           // recording, or a trace on: Record builds the arguments
  std::deque<std::vector<std::string>> arguments_;  // the latest recorded calls, oldest first
  const char* description_;  // after what Enter touches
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

// A registered operation: its name and its one-line description.
struct OperationInfo {
  std::string_view name;
  std::string_view description;
};
// Every registered operation, sorted by name.
VLXSEAM_API std::vector<OperationInfo> Operations();

// ---- plans as text ------------------------------------------------------------------------
// The text of plans is plans separated by ';', each OPERATION[@N][:KIND][#SERIAL]:
// OPERATION a registered name ("CATIProduct::GetChildren"; a "::" belongs to the name,
// a single ':' begins the kind), @N the nth matching call (every call when absent), KIND
// one of FaultName's (fail by default), #SERIAL only calls on the object of that serial.
// Blanks around a plan are ignored; an empty or blank text plans nothing.

// A plan for an operation named in the text.
struct NamedPlan {
  std::string operation;
  Plan plan;
};

// Why a text of plans was refused: the place (a byte offset into the text), what stands
// there, why, and for an unknown operation the nearest registered names.
struct PlansError {
  std::size_t offset = 0;
  std::string there;  // the text from offset to the end of its plan, shortened, control bytes as \xNN
  std::string reason;
  std::vector<std::string> nearest;
  // One line: at byte 12 ("GetChilren@1"): no operation is named "GetChilren"; nearest: ...
  VLXSEAM_API std::string Message() const;
};

struct ParsedPlans {
  std::vector<NamedPlan> plans;     // in the order of the text
  std::optional<PlansError> error;  // set when the text is refused: then plans is empty
};

// At most this many bytes and plans in one text.
inline constexpr std::size_t kMaxPlansText = 64 * 1024;
inline constexpr std::size_t kMaxPlans = 1024;

// Reads a text of plans against the operations registered now. Refuses a malformed text,
// an unknown operation or kind, a call number or serial of 0 or out of range, and a plan
// that an earlier one of the text leaves nothing to act on (the same operation, object
// and call, or every call of it).
VLXSEAM_API ParsedPlans ParsePlans(std::string_view text);

// A plan as the text that ParsePlans reads back into it.
VLXSEAM_API std::string PlanText(const NamedPlan& plan);

// A fault kind's name in the text: "fail", "null", "raise-host-error", "raise-other",
// "raise-nothing"; and the kind of a name (none when it is no kind's).
VLXSEAM_API std::string_view FaultName(Fault fault) noexcept;
VLXSEAM_API std::optional<Fault> FaultNamed(std::string_view name) noexcept;

// Adds the plans after what is planned, in their order, each counting its calls from now.
// Unlike PlanFault it replaces nothing: of several plans of one operation and object, the
// first whose call it is acts (so "Op@1;Op@3" fails the first and the third call). Throws
// std::invalid_argument for an unknown operation, planning none of them.
VLXSEAM_API void InstallPlans(const std::vector<NamedPlan>& plans);

// Starts the session once; later calls do nothing. Reads VLX_FAULTS and VLX_TRACE:
// VLX_FAULTS unset plans nothing; a text that ParsePlans refuses prints "VLX_FAULTS: "
// and its message to standard error and ends the process with exit status 2 before any
// operation proceeds; else its plans are installed. VLX_TRACE unset or empty writes no
// trace; a file that cannot be opened for writing prints "VLX_TRACE: " and the reason,
// and ends the process with exit status 2 likewise; else the trace starts (its start
// line names the plans text). Both are then removed from the process's environment, so
// that the processes it starts inherit neither; a process whose session never starts
// passes them on. The host calls it when its session is made, the first operation entered
// calls it, and so do the functions of the control above.
VLXSEAM_API void StartSession();
VLXSEAM_API bool SessionStarted() noexcept;

// What ends the session when the process exits, as a real host ends its session when it
// shuts down: a component that holds objects for the session (the host: its documents)
// installs end, and at the normal exit of a process whose session started the installed
// functions run, the last installed first, before the trace's exit line is written. That
// line then counts what the program itself still holds. end must not throw; at most 8.
VLXSEAM_API void AtSessionEnd(void (*end)() noexcept) noexcept;
// The VLX_FAULTS text the session started with; none when it was unset.
VLXSEAM_API std::optional<std::string> SessionFaults();

}  // namespace vlx::seam
