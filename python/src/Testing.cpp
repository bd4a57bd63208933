// vlxcommondocument._testing: the host's counts and fault planning, for tests only.
//
// These reach the host's control surface directly (the library has nothing for them):
// a test checks that the live objects and references return to zero once its objects
// are gone, and plans faults on host operations to see them surface as VlxError.
#include <fmt/format.h>

#include <stdexcept>

#include "Bindings.h"
#include "HostControl.h"

namespace vlx::python {
namespace {

vlx::host::Fault FaultNamed(const std::string& name) {
  using vlx::host::Fault;
  if (name == "fail") return Fault::Fail;
  if (name == "null") return Fault::Null;
  if (name == "raise_host_error") return Fault::RaiseHostError;
  if (name == "raise_other") return Fault::RaiseOther;
  if (name == "raise_nothing") return Fault::RaiseNothing;
  throw py::value_error(
      fmt::format("no fault \"{}\" (fail, null, raise_host_error, raise_other, raise_nothing)", name));
}

// The host object behind a Document or Product, for a fault on that object alone.
const CATBaseUnknown* ObjectOf(const py::object& on) {
  if (on.is_none()) return nullptr;
  if (py::isinstance<Document>(on)) return on.cast<const Document&>().Get("_testing.plan_fault").get();
  if (py::isinstance<Product>(on)) return on.cast<const Product&>().Get("_testing.plan_fault").get();
  throw py::type_error("plan_fault: on must be a Document, a Product or None");
}

void RequireHostThread(const char* what) {
  if (const auto session = SessionState::Current()) session->Guard(what);
}

}  // namespace

void BindTesting(py::module_& m) {
  py::module_ testing = m.def_submodule(
      "_testing",
      "For tests only: the host's counts of live objects and references, and the planning of faults on\n"
      "host operations. Not part of the module's interface for programs.");
  // `import vlxcommondocument._testing` finds it too.
  py::module_::import("sys").attr("modules")["vlxcommondocument._testing"] = testing;
  testing.def(
      "live_objects", [] { return vlx::host::LiveObjects(); }, "The host objects alive now.");
  testing.def(
      "live_references", [] { return vlx::host::LiveReferences(); }, "The references held on host objects now.");
  testing.def(
      "plan_fault",
      [](const std::string& operation, const std::string& fault, int nthCall, const py::object& on) {
        RequireHostThread("_testing.plan_fault");
        if (nthCall < 0) throw py::value_error("plan_fault: nth_call must be 0 (every call) or more");
        try {
          vlx::host::PlanFault(operation, {FaultNamed(fault), nthCall, ObjectOf(on)});
        } catch (const std::invalid_argument& e) {
          throw py::value_error(e.what());
        }
      },
      py::arg("operation"), py::arg("fault") = "fail", py::arg("nth_call") = 0, py::arg("on") = py::none(),
      "Plans a fault on a host operation (\"Class::Method\", see operation_names()): fault is one of\n"
      "\"fail\", \"null\", \"raise_host_error\", \"raise_other\", \"raise_nothing\"; nth_call 0 for every\n"
      "call, n for the nth call from now; on a Document or Product to fault calls on that object only.");
  testing.def(
      "clear_faults", [] { vlx::host::ClearFaults(); }, "Forgets every planned fault.");
  testing.def(
      "call_count",
      [](const std::string& operation) {
        try {
          return vlx::host::CallCount(operation);
        } catch (const std::invalid_argument& e) {
          throw py::value_error(e.what());
        }
      },
      py::arg("operation"), "The calls of the operation since the last reset_calls().");
  testing.def(
      "reset_calls", [] { vlx::host::ResetCalls(); }, "Zeroes every call count.");
  testing.def(
      "operation_names", [] { return vlx::host::OperationNames(); }, "Every operation name faults can be planned on.");
}

}  // namespace vlx::python
