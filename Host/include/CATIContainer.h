#pragma once

#include "CATBaseUnknown.h"
#include "CATSequenceCATBaseUnknown.h"

// A container of a document.
class CATIContainer : public CATBaseUnknown {
 public:
  static const IID& ClassId() { return IID_CATIContainer; }
  // Appends to oMembers, in the container's order, each member whose type is iType,
  // each entry carrying one reference for the caller. Negative when nothing can be listed.
  virtual HRESULT ListMembersHere(const char* iType, _SEQUENCE_CATBaseUnknown_ptr& oMembers) = 0;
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
