// Documents: the read-only state, lifecycle and the plug-in's container initialisation.
#include "VLXCommonDocumentAccess.h"

#include "DSV5UserData"

// The user-data classes are known to the data-model factory once the library is loaded.
[[maybe_unused]] static const bool kUserDataRegistered = Vorlix::DM::RegisterUserData();

#include <cstdio>

#include "CATDocument.h"
#include "CATDocumentServices.h"
#include "CATILinkableObject.h"
#include "CATInit.h"
#include "CATSession.h"
#include "CATUnicodeString.h"
#include "VLXCommonDocumentContainer.h"
#include "VLXCommonDocumentFrame.h"
#include "VLXCommonFileAndString.h"
#include "VLXFile.h"

namespace {
constexpr vlx::frame::Unit kUnit{"VLXCommon/VLXCommonDocument.m/src/VLXCommonDocumentAccess.cpp", false};

using CATIIniInteractiveSession_var = CATInterfaceVar<CATIIniInteractiveSession>;

// The session's interactive-session interface as a plain query gives it (null when the
// query fails), with hr the query's result.
CATIIniInteractiveSession* QueryInteractiveSession(CATSession& session, HRESULT& hr) {
  void* pvInteractiveSession = nullptr;
  hr = session.QueryInterface(IID_CATIIniInteractiveSession, &pvInteractiveSession);
  return static_cast<CATIIniInteractiveSession*>(static_cast<CATBaseUnknown*>(pvInteractiveSession));
}
}  // namespace

// ---- read-only state --------------------------------------------------------------------

VORLIX_ERROR VLXDocumentIsReadOnly(const CATBaseUnknown_var& ispBaseUnknownOnDocument, bool& obIsReadOnly) {
  return vlx::frame::Run(kUnit, "VLXDocumentIsReadOnly", __LINE__, [&](VORLIX_ERROR& result) {
    obIsReadOnly = false;
    VLX_FAIL_IF(!ispBaseUnknownOnDocument, vlx::key::NULLPointer, u"ispBaseUnknownOnDocument");
    CATILinkableObject_var spLinkable(ispBaseUnknownOnDocument);
    VLX_FAIL_IF(!spLinkable, vlx::key::QueryInterfaceFailed, u"this", u"CATILinkableObject");
    CATDocument* pDocument = spLinkable->GetDocument();
    VLX_FAIL_IF(!pDocument, vlx::key::NULLPointer, u"pDocument");
    if (pDocument->DocReadOnly()) obIsReadOnly = true;
  });
}

// ---- the plug-in's container ----------------------------------------------------------------

VORLIX_ERROR VLXDocumentInitContainer(CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                      [[maybe_unused]] const CVlxString& iContainerName) {
  return vlx::frame::Run(kUnit, "VLXDocumentInitContainer", __LINE__, [&](VORLIX_ERROR& result) {
    // The container is always the plug-in's own, whatever name is given.
    VLX_FAIL_IF(!ispBaseUnknownOnDocument, vlx::key::NULLPointer, u"ispBaseUnknownOnDocument");
    CATBaseUnknown_var spBaseUnknownOnContainer;
    result = VLXDocumentGetContainer(ispBaseUnknownOnDocument, u"VLXSorvikCAA", spBaseUnknownOnContainer);
    // A document without the container is normal: the look-up's record is withdrawn.
    if (vlx::frame::WithdrawExpected(result, vlx::key::CAARetrieveContainerFailed)) return;
    if (!result.IsNull()) return;
    CATInit_var spInitOnContainer(spBaseUnknownOnContainer);
    VLX_FAIL_IF(!spInitOnContainer, vlx::key::QueryInterfaceFailed, u"ospBaseUnknownOnDocument", u"CATInit");
    // Its answer is not examined.
    spInitOnContainer->Init(0);
  });
}

namespace {

// The initialisation of the opened document's container, in a frame of its own. Only
// the document given is initialised: the documents it refers to are not visited.
VORLIX_ERROR VLXDocumentInitContainerRecursive(CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                               const CVlxString& iContainerName) {
  return vlx::frame::Run(kUnit, "VLXDocumentInitContainerRecursive", __LINE__, [&](VORLIX_ERROR& result) {
    VLX_RETURN_IF_FAILED(VLXDocumentInitContainer(ispBaseUnknownOnDocument, iContainerName));
  });
}

}  // namespace

// ---- document lifecycle -----------------------------------------------------------------------
//
// The document services lend their document pointers: an output handle takes a
// reference of its own, and nothing is given back for the pointer.

VORLIX_ERROR VLXDocumentNew(const CVlxString& iDocumentType, CATBaseUnknown_var& ospDocument) {
  return vlx::frame::Run(kUnit, "VLXDocumentNew", __LINE__, [&](VORLIX_ERROR& result) {
    ospDocument = NULL_var;
    CATUnicodeString documentType;
    VLX_RETURN_IF_FAILED(VORLIXStringToCATIAString2(iDocumentType, documentType));
    CATDocument* pDocument = nullptr;
    // A kind that the host refuses is no failure: the output stays empty.
    if (FAILED(CATDocumentServices::New(documentType, pDocument))) return;
    VLX_FAIL_IF(!pDocument, vlx::key::NULLPointer, u"pDocument");
    ospDocument = CATBaseUnknown_var(pDocument);
    VLX_FAIL_IF(!ospDocument, vlx::key::QueryInterfaceFailed, u"pDocument", u"CATBaseUnknown");
  });
}

VORLIX_ERROR VLXDocumentOpen(const CVlxString& iDocumentPath, CATBaseUnknown_var& ospDocument,
                             const bool& ibInitContainer) {
  return vlx::frame::Run(kUnit, "VLXDocumentOpen", __LINE__, [&](VORLIX_ERROR& result) {
    ospDocument = NULL_var;
    CATUnicodeString documentPath;
    VLX_RETURN_IF_FAILED(VORLIXStringToCATIAString2(iDocumentPath, documentPath));
    CATDocument* pDocument = nullptr;
    const HRESULT hrOpen = CATDocumentServices::OpenDocument(documentPath, pDocument, 0);
    if (FAILED(hrOpen)) {
      // Why the host refused the file: it cannot be read, it cannot be written (probed
      // with "r+b", which neither creates nor truncates), or it is no document. A close's
      // result is replaced by the next step's.
      FILE* pFile = nullptr;
      VLX_RETURN_IF_FAILED(VLXFileOpen(iDocumentPath, u"rb", pFile, CVlxString()));
      result = VLXFileClose(pFile, iDocumentPath);
      VLX_RETURN_IF_FAILED(VLXFileOpen(iDocumentPath, u"r+b", pFile, CVlxString()));
      result = VLXFileClose(pFile, iDocumentPath);
    }
    VLX_FAIL_IF(FAILED(hrOpen), vlx::key::InvalidFileInput, iDocumentPath);
    VLX_FAIL_IF(!pDocument, vlx::key::NULLPointer, u"pDocument");
    ospDocument = CATBaseUnknown_var(pDocument);
    VLX_FAIL_IF(!ospDocument, vlx::key::QueryInterfaceFailed, u"pDocument", u"CATBaseUnknown");
    // A failed initialisation is the call's failure; the document stays in the output.
    if (ibInitContainer) result = VLXDocumentInitContainerRecursive(ospDocument, u"VLXSorvikCAA");
  });
}

VORLIX_ERROR VLXDocumentSave(const CATBaseUnknown_var& ispBaseUnknownOnDocument, const bool& ibSaveAs) {
  return vlx::frame::Run(kUnit, "VLXDocumentSave", __LINE__, [&](VORLIX_ERROR& result) {
    VLX_FAIL_IF(!ispBaseUnknownOnDocument, vlx::key::NULLPointer, u"ispBaseUnknownOnDocument");
    CATILinkableObject_var spLinkableObject(ispBaseUnknownOnDocument);
    VLX_FAIL_IF(!spLinkableObject, vlx::key::QueryInterfaceFailed, u"ispBaseUnknownOnDocument", u"CATILinkableObject");
    CATDocument* pDocument = spLinkableObject->GetDocument();
    VLX_FAIL_IF(!pDocument, vlx::key::NULLPointer, u"pDocument");
    // The host's answer is not examined. Saved as, the document keeps its own name.
    if (ibSaveAs)
      static_cast<void>(CATDocumentServices::SaveAs(*pDocument, pDocument->StorageName(), CATUnicodeString(), 1));
    else
      static_cast<void>(CATDocumentServices::Save(*pDocument, 1));
  });
}

VORLIX_ERROR VLXDocumentSaveAll() {
  return vlx::frame::Run(kUnit, "VLXDocumentSaveAll", __LINE__, [&](VORLIX_ERROR& result) {
    CATSession* pSession = nullptr;
    const HRESULT hrSession = GetPtrSession(pSession);
    VLX_FAIL_IF(FAILED(hrSession), vlx::key::NULLPointer, u"pSession");
    VLX_FAIL_IF(!pSession, vlx::key::NULLPointer, u"pSession");
    HRESULT hrQuery = S_OK;
    // Released on every path from here on.
    const CATIIniInteractiveSession_var spInteractiveSession =
        CATIIniInteractiveSession_var::AdoptInterface(QueryInteractiveSession(*pSession, hrQuery));
    VLX_FAIL_IF(FAILED(hrQuery), vlx::key::QueryInterfaceFailed, u"pSession", u"CATIIniInteractiveSession");
    // A query that succeeds without an interface is no interface to call either.
    VLX_FAIL_IF(!spInteractiveSession, vlx::key::QueryInterfaceFailed, u"pSession", u"CATIIniInteractiveSession");
    // The host's answer is not examined.
    static_cast<void>(spInteractiveSession->SaveAll(0));
  });
}

VORLIX_ERROR VLXDocumentRemove(const CATBaseUnknown_var& ispBaseUnknownOnDocument) {
  return vlx::frame::Run(kUnit, "VLXDocumentRemove", __LINE__, [&](VORLIX_ERROR& result) {
    VLX_FAIL_IF(!ispBaseUnknownOnDocument, vlx::key::NULLPointer, u"ispBaseUnknownOnDocument");
    CATILinkableObject_var spLinkableObject(ispBaseUnknownOnDocument);
    VLX_FAIL_IF(!spLinkableObject, vlx::key::QueryInterfaceFailed, u"ispBaseUnknownOnDocument", u"CATILinkableObject");
    CATDocument* pDocument = spLinkableObject->GetDocument();
    VLX_FAIL_IF(!pDocument, vlx::key::NULLPointer, u"pDocument");
    // The host's answer is not examined. The document's object goes with its last handle.
    static_cast<void>(CATDocumentServices::Remove(*pDocument, 1));
  });
}

VORLIX_ERROR VLXDocumentListOpenedDocument(std::vector<CATBaseUnknown_var>& ovBaseUnknownOnDocument) {
  return vlx::frame::Run(kUnit, "VLXDocumentListOpenedDocument", __LINE__, [&](VORLIX_ERROR& result) {
    ovBaseUnknownOnDocument.clear();
    // The session's list is the host's (read-only, from 1); no list is no document.
    const CATListPtrCATDocument* pListDocument = ListDocuments();
    if (!pListDocument) return;
    const unsigned unCount = pListDocument->Size() > 0 ? static_cast<unsigned>(pListDocument->Size()) : 0u;
    for (unsigned unIndex = 0; unIndex < unCount; ++unIndex) {
      CATDocument* pDocument = (*pListDocument)[static_cast<int>(unIndex + 1)];
      VLX_FAIL_IF(!pDocument, vlx::key::NULLPointer, u"(*pListDocument)[unIndex+1]");
      ovBaseUnknownOnDocument.push_back(CATBaseUnknown_var(pDocument));
    }
  });
}

VORLIX_ERROR VLXOpenInSession(const CVlxString& iDocumentPath) {
  return vlx::frame::Run(kUnit, "VLXOpenInSession", __LINE__, [&](VORLIX_ERROR& result) {
    // An empty path is reported as the session's absence; the session is not asked.
    VLX_FAIL_IF(iDocumentPath.GetLength() == 0, vlx::key::NULLPointer, u"pSession");
    CATSession* pSession = nullptr;
    const HRESULT hrSession = GetPtrSession(pSession);
    VLX_FAIL_IF(FAILED(hrSession), vlx::key::NULLPointer, u"pSession");
    VLX_FAIL_IF(!pSession, vlx::key::NULLPointer, u"pSession");
    HRESULT hrQuery = S_OK;
    // Released on every path from here on.
    const CATIIniInteractiveSession_var spInteractiveSession =
        CATIIniInteractiveSession_var::AdoptInterface(QueryInteractiveSession(*pSession, hrQuery));
    VLX_FAIL_IF(FAILED(hrQuery), vlx::key::QueryInterfaceFailed, u"pSession", u"CATIIniInteractiveSession");
    VLX_FAIL_IF(!spInteractiveSession, vlx::key::QueryInterfaceFailed, u"pSession", u"CATIIniInteractiveSession");
    CATUnicodeString documentPath;
    VLX_RETURN_IF_FAILED(VORLIXStringToCATIAString2(iDocumentPath, documentPath));
    // Neither the host's answer nor the object it opens is used.
    CATBaseUnknown* pOpened = nullptr;
    static_cast<void>(spInteractiveSession->Open(documentPath, 0, pOpened));
  });
}
