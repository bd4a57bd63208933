#include "CATError.h"

#include "CATListValCATBaseUnknown_var.h"

int vlx::host::gArmedErrorContexts = 0;

namespace {
long gLiveLists = 0;
long gDeletedLists = 0;
}  // namespace

CATRaisedObject::CATRaisedObject(CATBaseUnknown* object) noexcept : object_(object) {
  if (object_) object_->AddRef();
}

CATRaisedObject::CATRaisedObject(const CATRaisedObject& other) noexcept : CATRaisedObject(other.object_) {}

CATRaisedObject::~CATRaisedObject() {
  if (object_) object_->Release();
}

void CATRaise(CATBaseUnknown* object) { throw CATRaisedObject(object); }

CATListValCATBaseUnknown_var::CATListValCATBaseUnknown_var() noexcept { ++gLiveLists; }

CATListValCATBaseUnknown_var::CATListValCATBaseUnknown_var(const CATListValCATBaseUnknown_var& other)
    : items_(other.items_) {
  ++gLiveLists;
}

CATListValCATBaseUnknown_var::~CATListValCATBaseUnknown_var() {
  --gLiveLists;
  ++gDeletedLists;
}

long CATListValCATBaseUnknown_var::LiveCount() noexcept { return gLiveLists; }
long CATListValCATBaseUnknown_var::DeletedCount() noexcept { return gDeletedLists; }
