// Applicative containers: lookup, creation, the root container and initialisation, members,
// and the clean-up of unused connectors.
#include "VLXCommonDocumentContainer.h"

#include "DSV5UserData"

// The user-data classes are known to the data-model factory once the library is loaded.
[[maybe_unused]] static const bool kUserDataRegistered = Vorlix::DM::RegisterUserData();

#include "CATApplicativeContainer.h"
#include "CATDocument.h"
#include "CATIContainer.h"
#include "CATILinkableObject.h"
#include "CATInit.h"
#include "CATSequenceCATBaseUnknown.h"
#include "CATUnicodeString.h"
#include "VLXCommonDocumentFrame.h"
#include "VLXCommonDocumentStructure.h"
#include "VLXCommonFeature.h"
#include "VLXCommonFileAndString.h"
#include "VorlixString.h"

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

// ---- members and connector clean-up --------------------------------------------------------
//
// A member listing hands out entries that carry one reference each. A handle built on an
// entry takes a reference of its own; the entry's is then given back and the entry set to
// null, so that the sequence, which releases what it still holds when it goes, releases
// exactly the entries that were not taken over (those after a failure or a raise).

namespace {

// Takes entry i of members over: a handle with its own reference, the entry's given back.
CATBaseUnknown_var TakeEntry(_SEQUENCE_CATBaseUnknown_ptr& members, std::int32_t i) {
  CATBaseUnknown*& entry = members[i];
  CATBaseUnknown_var handle(entry);
  if (entry) entry->Release();
  entry = nullptr;
  return handle;
}

}  // namespace

VORLIX_ERROR VLXDocumentContainerListMember(const CATBaseUnknown_var& ispBaseUnknownOnContainer,
                                            const CVlxString& iMemberType,
                                            std::vector<CATBaseUnknown_var>& ovBaseUnknownOnMembers) {
  return vlx::frame::Run(kUnit, "VLXDocumentContainerListMember", __LINE__, [&](VORLIX_ERROR& result) {
    ovBaseUnknownOnMembers.clear();
    VLX_FAIL_IF(!ispBaseUnknownOnContainer, vlx::key::NULLPointer, u"ispBaseUnknownOnContainer");
    CATIContainer_var spContainer(ispBaseUnknownOnContainer);
    VLX_FAIL_IF(!spContainer, vlx::key::QueryInterfaceFailed, u"this", u"CATIContainer");
    _SEQUENCE_CATBaseUnknown_ptr ListObj;
    {
      const Vorlix::String memberType = iMemberType.ToString();
      // The listing's answer is not examined: the sequence says what was listed.
      static_cast<void>(spContainer->ListMembersHere(memberType.Ptr(), ListObj));
    }
    const std::int32_t n = ListObj.length();
    for (std::int32_t unIndex = 0; unIndex < n; ++unIndex) {
      VLX_FAIL_IF(!ListObj[unIndex], vlx::key::NULLPointer, u"ListObj[unIndex]");
      ovBaseUnknownOnMembers.push_back(TakeEntry(ListObj, unIndex));
    }
  });
}

VORLIX_ERROR VLXDocumentFeatureIsAContainer(const CATBaseUnknown_var& ispBaseUnknownOnFeature, bool& obIsAContainer) {
  return vlx::frame::Run(kUnit, "VLXDocumentFeatureIsAContainer", __LINE__, [&](VORLIX_ERROR& result) {
    obIsAContainer = false;
    VLX_FAIL_IF(!ispBaseUnknownOnFeature, vlx::key::NULLPointer, u"ispBaseUnknownOnFeature");
    const CATIContainer_var spContainer(ispBaseUnknownOnFeature);
    obIsAContainer = !spContainer.IsNull();
  });
}

VORLIX_ERROR VLXCleanUnusedConnectors(int& oNbDeletedConnectors) {
  return vlx::frame::Run(kUnit, "VLXCleanUnusedConnectors", __LINE__, [&](VORLIX_ERROR& result) {
    oNbDeletedConnectors = 0;
    CATBaseUnknown_var spBUContainer;
    // Not examined: without an editor or a document the handle stays empty, and the
    // CATInit check below reports it.
    static_cast<void>(VLXGetTopLevelDocFromCurrentEditor(spBUContainer));
    // The plug-in's container is looked up first; a document without one is cleaned all
    // the same, so any failure of the look-up is withdrawn, with the records before it.
    CATBaseUnknown_var spPlugInContainer;
    result = VLXDocumentGetContainer(spBUContainer, u"VLXSorvikCAA", spPlugInContainer);
    if (!result.IsNull()) {
      VLXErrorKernelRemoveErrorAndAllPreceding(result);
      result.Reset();
    }
    CATInit_var spInit(spBUContainer);
    VLX_FAIL_IF(!spInit, vlx::key::QueryInterfaceFailed, u"spBUContainer", u"CATInit");
    // The root container comes with a reference for the caller, given back on every path.
    const CATBaseUnknown_var pRootCont = CATBaseUnknown_var::Adopt(spInit->GetRootContainer("CATIContainer"));
    VLX_FAIL_IF(!pRootCont, vlx::key::NULLPointer, u"pRootCont");
    _SEQUENCE_CATBaseUnknown_ptr ListObj;
    // The root container was asked for as a CATIContainer, which it is.
    static_cast<void>(static_cast<CATIContainer*>(pRootCont.get())->ListMembersHere("CATIConnector", ListObj));
    const std::int32_t n = ListObj.length();
    for (std::int32_t unIndex = 0; unIndex < n; ++unIndex) {
      // An empty entry is not tested: the feature services report it.
      const CATBaseUnknown_var spConnector = TakeEntry(ListObj, unIndex);
      std::vector<CATBaseUnknown_var> vPointingObjects;
      VLX_RETURN_IF_FAILED(VLXFeatureGetPointingObjects(spConnector, CLSID_CATBaseUnknown, vPointingObjects));
      if (vPointingObjects.size() >= 2) continue;  // in use
      CATBaseUnknown_var spFather;
      VLX_RETURN_IF_FAILED(VLXSpecificationTreeGetFather(spConnector, spFather, true, false));
      VLX_RETURN_IF_FAILED(VLXFeatureRemoveComponent(spFather, spConnector));
      VLX_RETURN_IF_FAILED(VLXFeatureDelete(spConnector, true));
      ++oNbDeletedConnectors;
    }
  });
}
