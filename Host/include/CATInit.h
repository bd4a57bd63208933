#pragma once

#include "CATBaseUnknown.h"

// Initialisation of a document or container, and a document's root container.
class CATInit : public CATBaseUnknown {
 public:
  static const IID& ClassId() { return IID_CATInit; }
  virtual void Init(int iDestroyExistingData) = 0;
  // The root container asked by interface name ("CATIContainer", "CATIPrtContainer"),
  // carrying one reference for the caller; null when there is none.
  virtual CATBaseUnknown* GetRootContainer(const char* iInterfaceName) = 0;
};
using CATInit_var = CATInterfaceVar<CATInit>;
