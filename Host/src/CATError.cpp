#include "CATError.h"

namespace {
int gArmedContexts = 0;
}  // namespace

CATRaisedObject::CATRaisedObject(CATBaseUnknown* object) noexcept : object_(object) {
  if (object_) object_->AddRef();
}

CATRaisedObject::CATRaisedObject(const CATRaisedObject& other) noexcept : CATRaisedObject(other.object_) {}

CATRaisedObject::~CATRaisedObject() {
  if (object_) object_->Release();
}

void CATRaise(CATBaseUnknown* object) { throw CATRaisedObject(object); }

CATXHContext::CATXHContext() noexcept { ++gArmedContexts; }
CATXHContext::~CATXHContext() { --gArmedContexts; }
int CATXHContext::Depth() noexcept { return gArmedContexts; }
