#pragma once

#include "CATBaseUnknown.h"
#include "CATListValCATBaseUnknown_var.h"

// The root objects of a document.
class CATIDocRoots : public CATBaseUnknown {
 public:
  static const IID& ClassId() { return IID_CATIDocRoots; }
  // A new list of the roots, which the caller deletes; null when none can be given.
  virtual CATListValCATBaseUnknown_var* GiveDocRoots() = 0;
};
using CATIDocRoots_var = CATInterfaceVar<CATIDocRoots>;
