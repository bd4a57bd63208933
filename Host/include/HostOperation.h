// The one choke point of host and runtime operations.
//
// Every operation that the library can call begins with
//
//     static vlx::host::Operation op{"CATDocument::DocReadOnly"};
//     if (op.Enter(this) != vlx::host::Outcome::Proceed) return <failure or null>;
//
// Enter counts the call and applies the fault planned for the operation (see
// HostControl.h): it returns Fail or Null for the operation to act on, or raises.
#pragma once

#include <deque>
#include <string>
#include <vector>

class CATBaseUnknown;

namespace vlx::host {

// What a planned fault does to a call.
enum class Fault {
  Fail,            // the operation reports failure (negative result, or null where it has no result code)
  Null,            // the operation succeeds but gives null or empty
  RaiseHostError,  // a CATError is raised
  RaiseOther,      // an object that is no CATError is raised
  RaiseNothing,    // a raise without an object
};

enum class Outcome { Proceed, Fail, Null };

struct FaultPlan {
  Fault fault = Fault::Fail;
  int nthCall = 0;                           // 0: every call; n: only the nth matching call from now
  const CATBaseUnknown* onlyObject = nullptr;  // null: any object; else only calls on that object
};

// The shared state of one operation name.
struct OperationState {
  std::string name;
  long calls = 0;
  bool planned = false;
  FaultPlan plan;
  const void* onlyIdentity = nullptr;  // identity of plan.onlyObject, taken when planned
  long matched = 0;                    // calls that matched the plan so far
  std::deque<std::vector<std::string>> arguments;  // the latest recorded calls, oldest first
};

class Operation {
 public:
  explicit Operation(const char* name);
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // Counts the call on target (the object the operation acts on; may be null) and
  // applies the planned fault, if any.
  Outcome Enter(const CATBaseUnknown* target = nullptr) {
    ++state_->calls;
    return state_->planned ? Apply(target) : Outcome::Proceed;
  }
  // Keeps the arguments of the current call for tests to read.
  void Record(std::vector<std::string> arguments);

 private:
  Outcome Apply(const CATBaseUnknown* target);
  OperationState* state_;
};

// The identity of an object, whichever of its interfaces is given.
const void* Identity(const CATBaseUnknown* object);

}  // namespace vlx::host
