// Applicative containers: lookup, creation, the root container and initialisation.
#include "VLXCommonDocumentContainer.h"

#include "DSV5UserData"

// The user-data classes are known to the data-model factory once the library is loaded.
[[maybe_unused]] static const bool kUserDataRegistered = Vorlix::DM::RegisterUserData();

#include "CATApplicativeContainer.h"
#include "CATDocument.h"
#include "CATIContainer.h"
#include "CATILinkableObject.h"
#include "CATInit.h"
#include "CATUnicodeString.h"
#include "VLXCommonDocumentFrame.h"
#include "VLXCommonFileAndString.h"

namespace {
constexpr vlx::frame::Unit kUnit{"VLXCommon/VLXCommonDocument.m/src/VLXCommonDocumentContainer.cpp", false};
}  // namespace

// ---- lookup and creation --------------------------------------------------------------------
//
// The host hands out a container pointer that carries one reference for the caller. It
// is held in a handle adopted at once, so that it is given back exactly once on every
// path, a raise included; the output holds a reference of its own.

VORLIX_ERROR VLXDocumentGetContainer(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                     const CVlxString& iContainerName, CATBaseUnknown_var& ospBaseUnknownOnContainer) {
  return vlx::frame::Run(kUnit, "VLXDocumentGetContainer", __LINE__, [&](VORLIX_ERROR& result) {
    // ospBaseUnknownOnContainer is not reset: it is written only once the container is found.
    VLX_FAIL_IF(!ispBaseUnknownOnDocument, vlx::key::NULLPointer, u"ispBaseUnknownOnDocument");
    CATILinkableObject_var spLinkableObject(ispBaseUnknownOnDocument);
    VLX_FAIL_IF(!spLinkableObject, vlx::key::QueryInterfaceFailed, u"ispBaseUnknownOnDocument", u"CATILinkableObject");
    CATDocument* pDocument = spLinkableObject->GetDocument();
    VLX_FAIL_IF(!pDocument, vlx::key::NULLPointer, u"pDocument");
    CATUnicodeString containerName;
    VLX_RETURN_IF_FAILED(VORLIXStringToCATIAString2(iContainerName, containerName));
    CATBaseUnknown* pAppliContainer = nullptr;
    const HRESULT hr = CATGetApplicativeContainer(&pAppliContainer, pDocument, IID_CATIContainer, containerName);
    CATBaseUnknown_var spCallerReference = CATBaseUnknown_var::Adopt(pAppliContainer);
    // The one failure that callers take for "no such container".
    VLX_FAIL_IF(FAILED(hr), vlx::key::CAARetrieveContainerFailed, iContainerName);
    VLX_FAIL_IF(!pAppliContainer, vlx::key::NULLPointer, u"pAppliContainer");
    ospBaseUnknownOnContainer = CATBaseUnknown_var(pAppliContainer);
    spCallerReference = NULL_var;
    pAppliContainer = nullptr;
    VLX_FAIL_IF(!ospBaseUnknownOnContainer, vlx::key::QueryInterfaceFailed, u"pAppliContainer", u"CATIContainer");
  });
}

VORLIX_ERROR VLXDocumentCreateContainer(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                        const CVlxString& iContainerName, CATBaseUnknown_var& ospBaseUnknownOnContainer,
                                        const CVlxString& iContainerType) {
  return vlx::frame::Run(kUnit, "VLXDocumentCreateContainer", __LINE__, [&](VORLIX_ERROR& result) {
    // ospBaseUnknownOnContainer is not reset: it is written only once the container exists.
    VLX_FAIL_IF(!ispBaseUnknownOnDocument, vlx::key::NULLPointer, u"ispBaseUnknownOnDocument");
    CATILinkableObject_var spLinkableObject(ispBaseUnknownOnDocument);
    VLX_FAIL_IF(!spLinkableObject, vlx::key::QueryInterfaceFailed, u"ispBaseUnknownOnDocument", u"CATILinkableObject");
    CATDocument* pDocument = spLinkableObject->GetDocument();
    VLX_FAIL_IF(!pDocument, vlx::key::NULLPointer, u"pDocument");
    CATUnicodeString containerName;
    VLX_RETURN_IF_FAILED(VORLIXStringToCATIAString2(iContainerName, containerName));
    CATUnicodeString containerType;
    VLX_RETURN_IF_FAILED(VORLIXStringToCATIAString2(iContainerType, containerType));
    CATBaseUnknown* pAppliContainer = nullptr;
    const HRESULT hr = CATCreateApplicativeContainer(&pAppliContainer, pDocument, containerType.ConvertToChar(),
                                                     IID_CATIContainer, "CATFeatCont", containerName);
    CATBaseUnknown_var spCallerReference = CATBaseUnknown_var::Adopt(pAppliContainer);
    VLX_FAIL_IF(FAILED(hr), vlx::key::CAACreateContainerFailed, iContainerName);
    VLX_FAIL_IF(!pAppliContainer, vlx::key::NULLPointer, u"pAppliContainer");
    // The output holds the container before the host's post-creation step runs, so that
    // a raise of that step still hands the new container to the caller.
    ospBaseUnknownOnContainer = CATBaseUnknown_var(pAppliContainer);
    // The step's answer is not examined.
    static_cast<void>(CATOmbPerformAfterContainerCreation(pAppliContainer));
    spCallerReference = NULL_var;
    pAppliContainer = nullptr;
    VLX_FAIL_IF(!ospBaseUnknownOnContainer, vlx::key::QueryInterfaceFailed, u"pAppliContainer", u"CATBaseUnknown");
  });
}

VORLIX_ERROR VLXDocumentGetOrCreateContainer(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                             const CVlxString& iContainerName,
                                             CATBaseUnknown_var& ospBaseUnknownOnContainer,
                                             const CVlxString& iContainerType, bool& obCreated) {
  return vlx::frame::Run(kUnit, "VLXDocumentGetOrCreateContainer", __LINE__, [&](VORLIX_ERROR& result) {
    obCreated = false;
    ospBaseUnknownOnContainer = NULL_var;
    result = VLXDocumentGetContainer(ispBaseUnknownOnDocument, iContainerName, ospBaseUnknownOnContainer);
    // Found, or failed for another reason than a missing container: no creation. A
    // missing container is withdrawn from the kernel; the creation's result replaces it.
    if (!vlx::frame::WithdrawExpected(result, vlx::key::CAARetrieveContainerFailed)) return;
    obCreated = true;
    VLX_RETURN_IF_FAILED(VLXDocumentCreateContainer(ispBaseUnknownOnDocument, iContainerName, ospBaseUnknownOnContainer,
                                                    iContainerType));
  });
}

// ---- root container and initialisation ------------------------------------------------------

VORLIX_ERROR VLXDocumentGetRootContainer(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                         CATBaseUnknown_var& ospBaseUnknownOnRootContainer) {
  return vlx::frame::Run(kUnit, "VLXDocumentGetRootContainer", __LINE__, [&](VORLIX_ERROR& result) {
    ospBaseUnknownOnRootContainer = NULL_var;
    VLX_FAIL_IF(!ispBaseUnknownOnDocument, vlx::key::NULLPointer, u"ispBaseUnknownOnDocument");
    CATInit_var spInitOnDoc(ispBaseUnknownOnDocument);
    VLX_FAIL_IF(!spInitOnDoc, vlx::key::QueryInterfaceFailed, u"ispBaseUnknownOnDocument", u"CATInit");
    // The root container comes with a reference for the caller, given back once the
    // output holds its own (or when a raise ends the body).
    CATBaseUnknown* pContainer = spInitOnDoc->GetRootContainer("CATIContainer");
    CATBaseUnknown_var spCallerReference = CATBaseUnknown_var::Adopt(pContainer);
    VLX_FAIL_IF(!pContainer, vlx::key::NULLPointer, u"pContainer");
    ospBaseUnknownOnRootContainer = CATBaseUnknown_var(pContainer);
    spCallerReference = NULL_var;
  });
}

VORLIX_ERROR VLXDocumentInitContainer(const CATBaseUnknown_var& ispBaseUnknownOnContainer) {
  return vlx::frame::Run(kUnit, "VLXDocumentInitContainer", __LINE__, [&](VORLIX_ERROR& result) {
    VLX_FAIL_IF(!ispBaseUnknownOnContainer, vlx::key::NULLPointer, u"ispBaseUnknownOnContainer");
    CATInit_var spInit(ispBaseUnknownOnContainer);
    VLX_FAIL_IF(!spInit, vlx::key::QueryInterfaceFailed, u"ispBaseUnknownOnContainer", u"CATInit");
    // Success whatever the initialisation does.
    spInit->Init(0);
  });
}
