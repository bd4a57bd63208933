// A product's instance name read as a view, for the library's own walks: the same host
// and runtime operations as VLXProductGetInstanceName, in the same order, with the same
// records on failure, but no copy of the name. The view is the UTF-16 form that the
// host keeps with the text, which the held text keeps alive.
//
// Threading: host thread only, like every exported function.
#pragma once

#include <string_view>

#include "CATBaseUnknown.h"
#include "CATUnicodeString.h"
#include "CVlxError.h"

namespace vlx::structure {

struct InstanceNameView {
  CATUnicodeString text;     // the host's answer, which wide lies in
  std::u16string_view wide;  // the name; empty when the host refuses it
};

// VLXProductGetInstanceName into a view: oInstanceName.wide is the name, valid while
// oInstanceName.text is unchanged.
VORLIX_ERROR ReadInstanceName(const CATBaseUnknown_var& ispBaseUnknownOnProduct, InstanceNameView& oInstanceName);

}  // namespace vlx::structure
