#pragma once

#include "CATBaseUnknown.h"
#include "CATUnicodeString.h"

// The name under which an object is shown to the user.
class CATIAlias : public CATBaseUnknown {
 public:
  static const IID& ClassId() { return IID_CATIAlias; }
  virtual CATUnicodeString GetAlias() = 0;
};
using CATIAlias_var = CATInterfaceVar<CATIAlias>;
