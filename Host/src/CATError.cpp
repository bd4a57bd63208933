/*
 * Throws an object as a C++ exception: CATRaise wraps it in a CATRaisedObject, and each copy holds
 * its own reference.
 */
#include "CATError.h"

int vlx::host::gArmedErrorContexts = 0;

CATRaisedObject::CATRaisedObject(CATBaseUnknown* object) noexcept : object_(object) {
  if (object_) object_->AddRef();
}

CATRaisedObject::CATRaisedObject(const CATRaisedObject& other) noexcept : CATRaisedObject(other.object_) {}

CATRaisedObject::~CATRaisedObject() {
  if (object_) object_->Release();
}

void CATRaise(CATBaseUnknown* object) { throw CATRaisedObject(object); }
