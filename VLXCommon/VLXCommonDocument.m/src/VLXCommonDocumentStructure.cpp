// Document structure: owning document and its state, roots and type tests, the
// current editor, product resolution, tree navigation and product identity.
#include "VLXCommonDocumentStructure.h"

#include "DSV5UserData"

// The user-data classes are known to the data-model factory once the library is loaded.
[[maybe_unused]] static const bool kUserDataRegistered = Vorlix::DM::RegisterUserData();

#include <memory>

#include "CATDocument.h"
#include "CATIContainer.h"
#include "CATIDocRoots.h"
#include "CATILinkableObject.h"
#include "CATIProduct.h"
#include "CATInit.h"
#include "CATListValCATBaseUnknown_var.h"
#include "CATUnicodeString.h"
#include "VLXCommonDocumentFrame.h"
#include "VLXCommonFileAndString.h"
#include "VorlixString.h"

namespace {
constexpr vlx::frame::Unit kUnit{"VLXCommon/VLXCommonDocument.m/src/VLXCommonDocumentStructure.cpp", false};
}  // namespace

// ---- owning document and document state ---------------------------------------------------
//
// The document of an object is reached only through its CATILinkableObject, which
// lends the document pointer: no reference is taken or given back for it.

VORLIX_ERROR VLXGetDocument(const CATBaseUnknown_var& ispBaseUnknownOnFeature,
                            CATBaseUnknown_var& ospBaseUnknownOnDocument, const bool& ibDocumentRequired) {
  return vlx::frame::Run(kUnit, "VLXGetDocument", __LINE__, [&](VORLIX_ERROR& result) {
    ospBaseUnknownOnDocument = NULL_var;
    VLX_FAIL_IF(!ispBaseUnknownOnFeature, vlx::key::NULLPointer, u"ispBaseUnknownOnFeature");
    CATILinkableObject_var spLinkableObject(ispBaseUnknownOnFeature);
    VLX_FAIL_IF(!spLinkableObject, vlx::key::QueryInterfaceFailed, u"ispBaseUnknownOnFeature", u"CATILinkableObject");
    CATDocument* pDocument = spLinkableObject->GetDocument();
    if (!pDocument) {
      // No document: a failure only when the caller needs one, an empty answer otherwise.
      VLX_FAIL_IF(ibDocumentRequired, vlx::key::CAARetrieveDocument);
      return;
    }
    // The output holds a reference of its own, so it outlives the object it came from.
    ospBaseUnknownOnDocument = CATBaseUnknown_var(pDocument);
    VLX_FAIL_IF(!ospBaseUnknownOnDocument, vlx::key::QueryInterfaceFailed, u"pDocument", u"CATBaseUnknown_var");
  });
}

VORLIX_ERROR VLXIsInDoc(const CATBaseUnknown_var& ispBaseUnknownOnFeature, bool& obIsInDoc) {
  return vlx::frame::Run(kUnit, "VLXIsInDoc", __LINE__, [&](VORLIX_ERROR& result) {
    obIsInDoc = false;
    CATBaseUnknown_var spBaseUnknownOnDocument;
    VLX_RETURN_IF_FAILED(VLXGetDocument(ispBaseUnknownOnFeature, spBaseUnknownOnDocument, false));
    obIsInDoc = !!spBaseUnknownOnDocument;
  });
}

// The four state functions reach the document in the same three checks, with the same
// texts; a missing document is always a failure here.

VORLIX_ERROR VLXGetDocumentDirty(const CATBaseUnknown_var& ispBaseUnknownOnDocument, bool& obIsDirty) {
  return vlx::frame::Run(kUnit, "VLXGetDocumentDirty", __LINE__, [&](VORLIX_ERROR& result) {
    // obIsDirty is not reset: it is written only once the state is known.
    VLX_FAIL_IF(!ispBaseUnknownOnDocument, vlx::key::NULLPointer, u"ispBaseUnknownOnDocument");
    CATILinkableObject_var spLinkableObject(ispBaseUnknownOnDocument);
    VLX_FAIL_IF(!spLinkableObject, vlx::key::QueryInterfaceFailed, u"ispBaseUnknownOnFeature", u"CATILinkableObject");
    CATDocument* pDocument = spLinkableObject->GetDocument();
    VLX_FAIL_IF(!pDocument, vlx::key::NULLPointer, u"pDocument");
    obIsDirty = pDocument->IsDirty() != 0;
  });
}

VORLIX_ERROR VLXSetDocumentDirty(const CATBaseUnknown_var& ispBaseUnknownOnDocument, const bool& ibDirty) {
  return vlx::frame::Run(kUnit, "VLXSetDocumentDirty", __LINE__, [&](VORLIX_ERROR& result) {
    VLX_FAIL_IF(!ispBaseUnknownOnDocument, vlx::key::NULLPointer, u"ispBaseUnknownOnDocument");
    CATILinkableObject_var spLinkableObject(ispBaseUnknownOnDocument);
    VLX_FAIL_IF(!spLinkableObject, vlx::key::QueryInterfaceFailed, u"ispBaseUnknownOnFeature", u"CATILinkableObject");
    CATDocument* pDocument = spLinkableObject->GetDocument();
    VLX_FAIL_IF(!pDocument, vlx::key::NULLPointer, u"pDocument");
    // A document already in the wanted state is left untouched.
    const bool bIsDirty = pDocument->IsDirty() != 0;
    if (bIsDirty != ibDirty) pDocument->SetDirty(ibDirty ? 1 : 0);
  });
}

VORLIX_ERROR VLXGetDocumentDisplayName(const CATBaseUnknown_var& ispBaseUnknownOnDocument, CVlxString& oDisplayName) {
  return vlx::frame::Run(kUnit, "VLXGetDocumentDisplayName", __LINE__, [&](VORLIX_ERROR& result) {
    oDisplayName = CVlxString();
    VLX_FAIL_IF(!ispBaseUnknownOnDocument, vlx::key::NULLPointer, u"ispBaseUnknownOnDocument");
    CATILinkableObject_var spLinkableObject(ispBaseUnknownOnDocument);
    VLX_FAIL_IF(!spLinkableObject, vlx::key::QueryInterfaceFailed, u"ispBaseUnknownOnFeature", u"CATILinkableObject");
    CATDocument* pDocument = spLinkableObject->GetDocument();
    VLX_FAIL_IF(!pDocument, vlx::key::NULLPointer, u"pDocument");
    // The display name is the storage name.
    VLX_RETURN_IF_FAILED(CATIAStringToVORLIXString2(pDocument->StorageName(), oDisplayName));
  });
}

VORLIX_ERROR VLXGetDocumentStorageName(const CATBaseUnknown_var& ispBaseUnknownOnDocument, CVlxString& oStorageName) {
  return vlx::frame::Run(kUnit, "VLXGetDocumentStorageName", __LINE__, [&](VORLIX_ERROR& result) {
    oStorageName = CVlxString();
    VLX_FAIL_IF(!ispBaseUnknownOnDocument, vlx::key::NULLPointer, u"ispBaseUnknownOnDocument");
    CATILinkableObject_var spLinkableObject(ispBaseUnknownOnDocument);
    VLX_FAIL_IF(!spLinkableObject, vlx::key::QueryInterfaceFailed, u"ispBaseUnknownOnFeature", u"CATILinkableObject");
    CATDocument* pDocument = spLinkableObject->GetDocument();
    VLX_FAIL_IF(!pDocument, vlx::key::NULLPointer, u"pDocument");
    VLX_RETURN_IF_FAILED(CATIAStringToVORLIXString2(pDocument->StorageName(), oStorageName));
  });
}

// ---- document roots and type tests ----------------------------------------------------------
//
// Document classes are told apart by the host's kind test alone ("CATProduct",
// "CATPart"); no class name is compared here.

VORLIX_ERROR VLXGetDocRoot2(const CATBaseUnknown_var& ispBaseUnknownOnDocument, CATBaseUnknown_var& ospBaseUnknown,
                            const CVlxString& iDocumentType) {
  return vlx::frame::Run(kUnit, "VLXGetDocRoot2", __LINE__, [&](VORLIX_ERROR& result) {
    ospBaseUnknown = NULL_var;
    VLX_FAIL_IF(!ispBaseUnknownOnDocument, vlx::key::NULLPointer, u"ispBaseUnknownOnDocument");
    CATBaseUnknown* pBaseUnknownOnImpl = ispBaseUnknownOnDocument->GetImpl(0);  // borrowed
    VLX_FAIL_IF(!pBaseUnknownOnImpl, vlx::key::NULLPointer, u"pBaseUnknownOnImpl");
    if (iDocumentType.GetLength() != 0) {
      const Vorlix::String documentType = iDocumentType.ToString();
      VLX_FAIL_IF(!pBaseUnknownOnImpl->IsAKindOf(documentType.Ptr()), vlx::key::DocumentNotOfType, iDocumentType);
    }
    CATIDocRoots_var spDocRoots(ispBaseUnknownOnDocument);
    VLX_FAIL_IF(!spDocRoots, vlx::key::QueryInterfaceFailed, u"ispBaseUnknownOnDocument", u"CATIDocRoots");
    // The list is ours: deleted on every path from here on.
    const std::unique_ptr<CATListValCATBaseUnknown_var> pListRoots(spDocRoots->GiveDocRoots());
    VLX_FAIL_IF(!pListRoots, vlx::key::NULLPointer, u"pListRoots");
    VLX_FAIL_IF(pListRoots->Size() <= 0, vlx::key::EmptyList);
    ospBaseUnknown = (*pListRoots)[1];
    VLX_FAIL_IF(!ospBaseUnknown, vlx::key::NULLPointer, u"ospBaseUnknown");
  });
}

VORLIX_ERROR VLXGetPart(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                        CATBaseUnknown_var& ospBaseUnknownOnPrtPart) {
  return vlx::frame::Run(kUnit, "VLXGetPart", __LINE__, [&](VORLIX_ERROR& result) {
    // ospBaseUnknownOnPrtPart is not reset: it changes only when the part is asked for.
    VLX_FAIL_IF(!ispBaseUnknownOnDocument, vlx::key::NULLPointer, u"ispBaseUnknownOnDocument");
    CATInit_var spInitOnDoc(ispBaseUnknownOnDocument);
    VLX_FAIL_IF(!spInitOnDoc, vlx::key::NULLPointer, u"spInitOnDoc");
    // The root container asked for by the name "CATIPrtContainer" is that interface
    // already. It comes with a reference of its own; the handle gives it back exactly
    // once, whether the part is found, missing or its query raises.
    const CATIPrtContainer_var spRootContainer = CATIPrtContainer_var::AdoptInterface(
        static_cast<CATIPrtContainer*>(spInitOnDoc->GetRootContainer("CATIPrtContainer")));
    VLX_FAIL_IF(!spRootContainer, vlx::key::NULLPointer, u"spInitOnDoc");
    ospBaseUnknownOnPrtPart = spRootContainer->GetPart();
    VLX_FAIL_IF(!ospBaseUnknownOnPrtPart, vlx::key::NULLPointer, u"ospBaseUnknownOnPrtPart");
  });
}

VORLIX_ERROR VLXGetDocumentRoot(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                CATBaseUnknown_var& ospBaseUnknownOnRoot) {
  return vlx::frame::Run(kUnit, "VLXGetDocumentRoot", __LINE__, [&](VORLIX_ERROR& result) {
    // ospBaseUnknownOnRoot is not reset: a document that is neither kind leaves it as given.
    VLX_FAIL_IF(!ispBaseUnknownOnDocument, vlx::key::NULLPointer, u"ispBaseUnknownOnDocument");
    CATBaseUnknown* pBaseUnknownOnImpl = ispBaseUnknownOnDocument->GetImpl(0);  // borrowed
    VLX_FAIL_IF(!pBaseUnknownOnImpl, vlx::key::NULLPointer, u"pBaseUnknownOnImpl");
    // The product test comes first: a document of both kinds is a product document.
    if (pBaseUnknownOnImpl->IsAKindOf("CATProduct")) {
      VLX_RETURN_IF_FAILED(VLXGetDocRoot2(ispBaseUnknownOnDocument, ospBaseUnknownOnRoot, CVlxString()));
    } else if (pBaseUnknownOnImpl->IsAKindOf("CATPart")) {
      VLX_RETURN_IF_FAILED(VLXGetPart(ispBaseUnknownOnDocument, ospBaseUnknownOnRoot));
    }
  });
}

VORLIX_ERROR VLXDocumentIsOfType(const CATBaseUnknown_var& ispBaseUnknownOnDocument, const CVlxString& iDocumentType,
                                 bool& obIsOfType) {
  return vlx::frame::Run(kUnit, "VLXDocumentIsOfType", __LINE__, [&](VORLIX_ERROR& result) {
    obIsOfType = false;
    VLX_FAIL_IF(!ispBaseUnknownOnDocument, vlx::key::NULLPointer, u"ispBaseUnknownOnDocument");
    CATILinkableObject_var spLinkableObject(ispBaseUnknownOnDocument);
    VLX_FAIL_IF(!spLinkableObject, vlx::key::QueryInterfaceFailed, u"ispBaseUnknownOnDocument", u"CATILinkableObject");
    CATDocument* pDocument = spLinkableObject->GetDocument();
    VLX_FAIL_IF(!pDocument, vlx::key::CAARetrieveDocument);
    CATUnicodeString documentType;
    VLX_RETURN_IF_FAILED(VORLIXStringToCATIAString2(iDocumentType, documentType));
    // An empty name is asked like any other.
    if (pDocument->IsAKindOf(documentType.ConvertToChar())) obIsOfType = true;
  });
}

VORLIX_ERROR VLXDocumentIsAProduct(const CATBaseUnknown_var& ispBaseUnknownOnFeature, bool& obIsAProduct) {
  return vlx::frame::Run(kUnit, "VLXDocumentIsAProduct", __LINE__, [&](VORLIX_ERROR& result) {
    obIsAProduct = false;
    VLX_FAIL_IF(!ispBaseUnknownOnFeature, vlx::key::NULLPointer, u"ispBaseUnknownOnFeature");
    CATILinkableObject_var spLinkableObjectOnFeature(ispBaseUnknownOnFeature);
    // A check stays on one line, so that its record names that line.
    // clang-format off
    VLX_FAIL_IF(!spLinkableObjectOnFeature, vlx::key::QueryInterfaceFailed, u"spLinkableObjectOnFeature", u"CATILinkableObject");
    // clang-format on
    CATDocument* pDocument = spLinkableObjectOnFeature->GetDocument();
    VLX_FAIL_IF(!pDocument, vlx::key::CAARetrieveDocument);
    CATILinkableObject_var spLinkableObjectOnDocument(pDocument);
    VLX_FAIL_IF(!spLinkableObjectOnDocument, vlx::key::QueryInterfaceFailed, u"pDocument", u"CATILinkableObject");
    // The document object itself is asked for CATIProduct; its class is not tested.
    VLX_RETURN_IF_FAILED(VLXIsAProduct(spLinkableObjectOnDocument, obIsAProduct));
  });
}

VORLIX_ERROR VLXIsAProduct(const CATBaseUnknown_var& ispBaseUnknownOnFeature, bool& obIsAProduct) {
  return vlx::frame::Run(kUnit, "VLXIsAProduct", __LINE__, [&](VORLIX_ERROR& result) {
    obIsAProduct = false;
    VLX_FAIL_IF(!ispBaseUnknownOnFeature, vlx::key::NULLPointer, u"ispBaseUnknownOnFeature");
    // An object that is no product is an answer, not a failure.
    CATIProduct_var spProduct(ispBaseUnknownOnFeature);
    obIsAProduct = !!spProduct;
  });
}
