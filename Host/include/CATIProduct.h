#pragma once

#include "CATBaseUnknown.h"
#include "CATListValCATBaseUnknown_var.h"
#include "CATUnicodeString.h"

class CATIProduct;
using CATIProduct_var = CATInterfaceVar<CATIProduct>;

// A product of an assembly: a reference product, or an instance of one.
class CATIProduct : public CATBaseUnknown {
 public:
  static const IID& ClassId() { return IID_CATIProduct; }
  // The reference product; empty when its document is not loaded. A reference gives itself.
  virtual CATIProduct_var GetReferenceProduct() = 0;
  // The father product; empty for a root product.
  virtual CATIProduct_var GetFatherProduct() = 0;
  // A new list of the children answering the named interface, which the caller
  // deletes; null when none is given.
  virtual CATListValCATBaseUnknown_var* GetChildren(const char* iInterfaceName = "CATIProduct") = 0;
  // S_OK when the product is a reference, a failure code otherwise.
  virtual HRESULT IsReference() = 0;
  virtual HRESULT GetPrdInstanceName(CATUnicodeString& oName) = 0;
  virtual CATUnicodeString GetPartNumber() = 0;
};

// The part object of a part document.
class CATIPrtPart : public CATBaseUnknown {
 public:
  static const IID& ClassId() { return IID_CATIPrtPart; }
};
using CATIPrtPart_var = CATInterfaceVar<CATIPrtPart>;
