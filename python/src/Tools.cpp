// The document tools: connector clean-up, STEP import, glTF export and viewer page.
#include "Bindings.h"

namespace vlx::python {

void BindTools(py::module_& /*m*/) {}

}  // namespace vlx::python
