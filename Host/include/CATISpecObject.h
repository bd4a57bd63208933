#pragma once

#include "CATBaseUnknown.h"
#include "CATListValCATBaseUnknown_var.h"

// A feature of the specification tree: its father, its components, the objects that
// point to it, and its deletion.
class CATISpecObject : public CATBaseUnknown {
 public:
  static const IID& ClassId() { return IID_CATISpecObject; }
  // The father in the specification tree, carrying one reference for the caller; null
  // when the feature has none.
  virtual CATBaseUnknown* GetFather() = 0;
  // Detaches iComponent from this feature; E_FAIL when it is no component of this one.
  virtual HRESULT RemoveComponent(CATBaseUnknown* iComponent) = 0;
  // The objects that point to this feature and answer iFilter (IID_CATBaseUnknown: every
  // one), as a new list that the caller deletes; null when none can be given.
  virtual CATListValCATBaseUnknown_var* ListPointingObjects(const IID& iFilter) = 0;
  // Deletes the feature: it leaves its container, its father and every link, and its
  // document becomes modified. E_FAIL when it was deleted already.
  virtual HRESULT Delete() = 0;
};
using CATISpecObject_var = CATInterfaceVar<CATISpecObject>;
