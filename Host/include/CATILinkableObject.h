#pragma once

#include "CATBaseUnknown.h"

class CATDocument;

// An object of a document.
class CATILinkableObject : public CATBaseUnknown {
 public:
  static const IID& ClassId() { return IID_CATILinkableObject; }
  // The owning document, borrowed (no reference is added); null when there is none.
  virtual CATDocument* GetDocument() = 0;
};
using CATILinkableObject_var = CATInterfaceVar<CATILinkableObject>;
