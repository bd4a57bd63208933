// The session and its document list as the library reaches them; each passes the seam.
#include "CATSession.h"

#include "HostControl.h"
#include "HostOperations.h"

// ---- the session as the library reaches it -------------------------------------------

HRESULT GetPtrSession(CATSession*& oSession) {
  using namespace vlx::host;
  oSession = nullptr;
  switch (op::GetPtrSession.Enter()) {
    case Outcome::Fail:
      return E_FAIL;
    case Outcome::Null:
      return S_OK;
    case Outcome::Proceed:
      break;
  }
  oSession = &CurrentSession();
  return S_OK;
}

const CATListPtrCATDocument* ListDocuments() { return vlx::host::CurrentSession().ListDocuments(); }
