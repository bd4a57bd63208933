// A host document: its class name (IsA), storage name, read-only and modified states.
#pragma once

#include "CATBaseUnknown.h"
#include "CATUnicodeString.h"

class CATDocument : public CATBaseUnknown {
 public:
  static const IID& ClassId() { return IID_CATDocument; }

  virtual CATUnicodeString StorageName() = 0;
  // Non-zero when the document cannot be written.
  virtual int DocReadOnly() = 0;
  // The modified state: non-zero when the document is modified.
  virtual unsigned char IsDirty() = 0;
  virtual void SetDirty(unsigned char iDirty) = 0;
};
