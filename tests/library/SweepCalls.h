// What the sweeps call: every exported function, each on every kind of input.
#pragma once

#include <utility>
#include <vector>

#include "CATBaseUnknown.h"
#include "CVlxError.h"

namespace vlx::test {

// One exported function, called on one input with arguments and outputs of its own.
// Its name is the function's name, then ", " and the path when a function has several.
struct Call {
  const char* name;
  VORLIX_ERROR (*run)(const CATBaseUnknown_var& input);
};

// Every exported function; a new one gets a line here. A function whose further
// arguments choose another path gets a line per path.
extern const std::vector<Call> kCalls;

using Inputs = std::vector<std::pair<const char*, CATBaseUnknown_var>>;

// The inputs of one row: a product document (stored as "/data/RobotCell.CATProduct")
// and its root product, a feature and its container "VLXSorvikCAA", a part document
// with its part container and part, an assembly under the root product (a component,
// an instance of the part document's root, an instance whose reference is not loaded),
// connectors of the product document (one in use, one unused), objects of a cgr document and of a clipboard, an unlinked object, a plain object and
// an empty handle. The current editor shows the product document, with the path from
// its root through the part's instance to the part active. The handles are the only references held outside the
// session.
Inputs NewInputs();

}  // namespace vlx::test
