#pragma once

#include "CATBaseUnknown.h"

// A container of a document.
class CATIContainer : public CATBaseUnknown {
 public:
  static const IID& ClassId() { return IID_CATIContainer; }
};
using CATIContainer_var = CATInterfaceVar<CATIContainer>;

// The container of a part document, which holds the part object.
class CATIPrtContainer : public CATBaseUnknown {
 public:
  static const IID& ClassId() { return IID_CATIPrtContainer; }
  // The part object; empty when the container holds none.
  virtual CATBaseUnknown_var GetPart() = 0;
};
using CATIPrtContainer_var = CATInterfaceVar<CATIPrtContainer>;
