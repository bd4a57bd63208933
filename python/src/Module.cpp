// vlxcommondocument: the library's documents, assemblies and replays from Python.
#include "Bindings.h"
#include "HostSession.h"

PYBIND11_MODULE(vlxcommondocument, m) {
  // The host's session starts at the import, before anything runs: plans of VLX_FAULTS
  // that are refused end the interpreter here, with their message and exit status 2.
  vlx::host::CurrentSession();
  // The session took VLX_FAULTS and VLX_TRACE out of the process's environment; os.environ,
  // a copy made when the interpreter started, follows, so that no child inherits them.
  const pybind11::object environment = pybind11::module_::import("os").attr("environ");
  for (const char* name : {"VLX_FAULTS", "VLX_TRACE"}) environment.attr("pop")(name, pybind11::none());
  m.doc() =
      "Documents, assemblies and replays of VLXCommonDocument over the headless host.\n\n"
      "Everything happens inside a Session (one per process, used from the thread that made it):\n\n"
      "    with vlxcommondocument.Session() as session:\n"
      "        document = session.open(\"RobotCell.json\")\n"
      "        for depth, product in document.root.walk():\n"
      "            print(\"  \" * depth + repr(product))\n\n"
      "A failed library call raises VlxError; an object used after its session closed, or from another\n"
      "thread, raises RuntimeError.";
  // The project's version (CMake's), which the package's metadata carries too.
  m.attr("__version__") = VLX_PYTHON_VERSION;
  vlx::python::BindErrors(m);
  vlx::python::BindDocuments(m);
  vlx::python::BindKinematics(m);
  vlx::python::BindTools(m);
  vlx::python::BindTesting(m);
}
