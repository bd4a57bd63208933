// The replays' samples as NumPy arrays.
#include "Bindings.h"

namespace vlx::python {

void BindKinematics(py::module_& /*m*/) {}

}  // namespace vlx::python
