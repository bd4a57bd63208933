// Document structure: owning document and its state, roots and type tests, the
// current editor, product resolution, tree navigation and product identity.
#include "VLXCommonDocumentStructure.h"

#include "DSV5UserData"

// The user-data classes are known to the data-model factory once the library is loaded.
[[maybe_unused]] static const bool kUserDataRegistered = Vorlix::DM::RegisterUserData();

#include <memory>

#include "CATDocument.h"
#include "CATFrmEditor.h"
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

// ---- the current editor -----------------------------------------------------------------------
//
// The editor, its document and the elements of its active path are lent by the host:
// no reference is taken or given back for them. Each search works on its own copy of
// the path. Three functions end in a summary record that replaces the record of the
// step that failed.

VORLIX_ERROR VLXGetActiveDocFromCurrentEditor(CATBaseUnknown_var& ospBaseUnknownOnDocument, bool iAcceptPart) {
  return vlx::frame::Run(kUnit, "VLXGetActiveDocFromCurrentEditor", __LINE__, [&](VORLIX_ERROR& result) {
    ospBaseUnknownOnDocument = NULL_var;
    [&] {
      CATFrmEditor* pFrmEditor = CATFrmEditor::GetCurrentEditor();
      VLX_FAIL_IF(!pFrmEditor, vlx::key::NULLPointer, u"pFrmEditor");
      CATPathElement activePath(pFrmEditor->GetActivePath());
      if (iAcceptPart) {
        if (CATBaseUnknown* pBaseUnknown = activePath.FindElement(IID_CATIPrtPart)) {
          CATIPrtPart_var spPart(pBaseUnknown);
          VLX_FAIL_IF(!spPart, vlx::key::QueryInterfaceFailed, u"pBaseUnknown", u"CATIPrtPart");
          // Used untested: a part without CATILinkableObject raises the null-handle error.
          CATILinkableObject_var spLinkableObjectOnPart(spPart);
          CATDocument* pDocument = spLinkableObjectOnPart->GetDocument();
          // A part without a document leaves the output empty, unreported.
          if (pDocument) ospBaseUnknownOnDocument = CATBaseUnknown_var(pDocument);
          return;
        }
      }
      CATBaseUnknown* pBaseUnknown = activePath.FindElement(IID_CATIProduct);
      VLX_FAIL_IF(!pBaseUnknown, vlx::key::NULLPointer, u"pBaseUnknown");
      CATIProduct_var spProductActive(pBaseUnknown);
      VLX_FAIL_IF(!spProductActive, vlx::key::QueryInterfaceFailed, u"pBaseUnknown", u"CATIProduct");
      CATIProduct_var spProductActiveReference = spProductActive->GetReferenceProduct();
      if (!spProductActiveReference) {
        // The reference's document is not loaded; unlike VLXGetProduct's, the record is not silent.
        CVlxString partNumber;
        VLX_RETURN_IF_FAILED(CATIAStringToVORLIXString2(spProductActive->GetPartNumber(), partNumber));
        result = VLX_RECORD(vlx::key::CAAInputDocumentNotLoaded, partNumber);
        return;
      }
      CATILinkableObject_var spLinkableObject(spProductActiveReference);
      // clang-format off
      VLX_FAIL_IF(!spLinkableObject, vlx::key::QueryInterfaceFailed, u"spProductActiveReference", u"CATILinkableObject");
      // clang-format on
      CATDocument* pDocument = spLinkableObject->GetDocument();
      if (pDocument) ospBaseUnknownOnDocument = CATBaseUnknown_var(pDocument);
      VLX_FAIL_IF(!ospBaseUnknownOnDocument, vlx::key::NULLPointer, u"ospBaseUnknownOnDocument");
    }();
    // The path copy is gone; a failure is summed up.
    VLX_FAIL_IF(!result.IsNull(), vlx::key::CAARetrieveDocument);
  });
}

VORLIX_ERROR VLXGetActiveProductFromCurrentEditor(CATBaseUnknown_var& ospProduct, bool iAcceptPart) {
  return vlx::frame::Run(kUnit, "VLXGetActiveProductFromCurrentEditor", __LINE__, [&](VORLIX_ERROR& result) {
    ospProduct = NULL_var;
    [&] {
      CATFrmEditor* pFrmEditor = CATFrmEditor::GetCurrentEditor();
      VLX_FAIL_IF(!pFrmEditor, vlx::key::NULLPointer, u"pFrmEditor");
      CATPathElement activePath(pFrmEditor->GetActivePath());
      if (iAcceptPart) {
        // A part in the path wins, neither cast nor tested.
        if (CATBaseUnknown* pBaseUnknown = activePath.FindElement(IID_CATIPrtPart)) {
          ospProduct = CATBaseUnknown_var(pBaseUnknown);
          return;
        }
      }
      CATBaseUnknown* pBaseUnknown = activePath.FindElement(IID_CATIProduct);
      VLX_FAIL_IF(!pBaseUnknown, vlx::key::NULLPointer, u"pBaseUnknown");
      // The product element itself, not its reference.
      ospProduct = CATBaseUnknown_var(pBaseUnknown);
    }();
    VLX_FAIL_IF(!result.IsNull(), vlx::key::CAARetrieveProduct);
  });
}

VORLIX_ERROR VLXGetTopLevelDocFromCurrentEditor(CATBaseUnknown_var& ospBaseUnknownOnDocument) {
  return vlx::frame::Run(kUnit, "VLXGetTopLevelDocFromCurrentEditor", __LINE__, [&](VORLIX_ERROR& result) {
    ospBaseUnknownOnDocument = NULL_var;
    CATFrmEditor* pFrmEditor = CATFrmEditor::GetCurrentEditor();
    VLX_FAIL_IF(!pFrmEditor, vlx::key::NULLPointer, u"pFrmEditor");
    CATDocument* pDocument = pFrmEditor->GetDocument();
    VLX_FAIL_IF(!pDocument, vlx::key::NULLPointer, u"pDocument");
    ospBaseUnknownOnDocument = CATBaseUnknown_var(pDocument);
    VLX_FAIL_IF(!ospBaseUnknownOnDocument, vlx::key::QueryInterfaceFailed, u"pDocument", u"CATBaseUnknown");
  });
}

VORLIX_ERROR VLXGetTopLevelProductFromCurrentEditor(CATBaseUnknown_var& ospLinkableObjectOnProduct) {
  return vlx::frame::Run(kUnit, "VLXGetTopLevelProductFromCurrentEditor", __LINE__, [&](VORLIX_ERROR& result) {
    ospLinkableObjectOnProduct = NULL_var;
    CATBaseUnknown_var spBaseUnknownOnDocument;
    result = VLXGetTopLevelDocFromCurrentEditor(spBaseUnknownOnDocument);
    if (result.IsNull()) result = VLXGetDocRoot2(spBaseUnknownOnDocument, ospLinkableObjectOnProduct, CVlxString());
    // The first root is not tested for being a product.
    if (result.IsNull() && !ospLinkableObjectOnProduct)
      result = VLX_RECORD(vlx::key::NULLPointer, u"ospLinkableObjectOnProduct");
    VLX_FAIL_IF(!result.IsNull(), vlx::key::CAARetrieveProduct);
  });
}

// ---- product resolution and tree navigation ---------------------------------------------------

VORLIX_ERROR VLXGetProduct(const CATBaseUnknown_var& ispBaseUnknownContext, CATBaseUnknown_var& ospProduct,
                           const bool& iAcceptPart, const bool& iResolveReference, const bool& iAcceptCgr) {
  return vlx::frame::Run(kUnit, "VLXGetProduct", __LINE__, [&](VORLIX_ERROR& result) {
    ospProduct = NULL_var;
    VLX_FAIL_IF(!ispBaseUnknownContext, vlx::key::NULLPointer, u"ispBaseUnknownContext");
    // A product is its own candidate: neither its document nor its kind is looked at.
    CATIProduct_var spProduct(ispBaseUnknownContext);
    if (!spProduct) {
      CATILinkableObject_var spLinkableObject(ispBaseUnknownContext);
      // clang-format off
      VLX_FAIL_IF(!spLinkableObject, vlx::key::QueryInterfaceFailed, u"ispBaseUnknownContext", u"CATILinkableObject");
      // clang-format on
      CATDocument* pDocument = spLinkableObject->GetDocument();
      VLX_FAIL_IF(!pDocument, vlx::key::CAARetrieveDocument);
      // The clipboard test comes first: a clipboard container never resolves.
      VLX_FAIL_IF(pDocument->IsAKindOf("CATSpecClip"), vlx::key::CAADocumentIsAClipBoardContainer);
      if (iAcceptCgr && pDocument->IsAKindOf("cgr")) return;  // accepted, with no product
      if (pDocument->IsAKindOf("CATProduct") || (iAcceptPart && pDocument->IsAKindOf("CATPart"))) {
        CATBaseUnknown_var spBaseUnknownOnRoot;
        VLX_RETURN_IF_FAILED(VLXGetDocRoot2(CATBaseUnknown_var(pDocument), spBaseUnknownOnRoot, CVlxString()));
        spProduct = spBaseUnknownOnRoot;
      }
    }
    VLX_FAIL_IF(!spProduct, vlx::key::NULLPointer, u"spProduct");
    if (iResolveReference) {
      CATIProduct_var spProductReference = spProduct->GetReferenceProduct();
      if (!spProductReference) {
        // The reference's document is not loaded: an expected failure, silent and of severity 0.
        CVlxString partNumber;
        VLX_RETURN_IF_FAILED(CATIAStringToVORLIXString2(spProduct->GetPartNumber(), partNumber));
        result = VLX_RECORD(vlx::key::CAAInputDocumentNotLoaded, partNumber);
        if (!result.IsNull()) VLXErrorKernelSient(result, true);
        return;
      }
      spProduct = spProductReference;
    }
    ospProduct = spProduct;
  });
}

VORLIX_ERROR VLXGetListSubProduct(const CATBaseUnknown_var& ispBaseUnknownContext,
                                  CATListValCATBaseUnknown_var*& opListSubProduct) {
  return vlx::frame::Run(kUnit, "VLXGetListSubProduct", __LINE__, [&](VORLIX_ERROR& result) {
    opListSubProduct = nullptr;
    CATBaseUnknown_var spBaseUnknownOnProductActive;
    VLX_RETURN_IF_FAILED(VLXGetProduct(ispBaseUnknownContext, spBaseUnknownOnProductActive, false, false, false));
    VLX_FAIL_IF(!spBaseUnknownOnProductActive, vlx::key::NULLPointer, u"spBaseUnknownOnProductActive");
    CATIProduct_var spProduct(spBaseUnknownOnProductActive);
    // clang-format off
    VLX_FAIL_IF(!spProduct, vlx::key::QueryInterfaceFailed, u"spBaseUnknownOnProductActive", u"CATIProduct");
    // clang-format on
    // The host's list as it comes, null included: the caller owns and deletes it.
    opListSubProduct = spProduct->GetChildren("CATIProduct");
  });
}

VORLIX_ERROR VLXGetFatherProduct(const CATBaseUnknown_var& ispBaseUnknownOnProduct,
                                 CATBaseUnknown_var& ospFatherProduct) {
  return vlx::frame::Run(kUnit, "VLXGetFatherProduct", __LINE__, [&](VORLIX_ERROR& result) {
    ospFatherProduct = NULL_var;
    VLX_FAIL_IF(!ispBaseUnknownOnProduct, vlx::key::NULLPointer, u"ispBaseUnknownOnProduct");
    CATIProduct_var spProduct(ispBaseUnknownOnProduct);
    VLX_FAIL_IF(!spProduct, vlx::key::QueryInterfaceFailed, u"ispBaseUnknownOnProduct", u"CATIProduct");
    // A root product has no father: an empty answer, no failure.
    CATIProduct_var spFatherProduct = spProduct->GetFatherProduct();
    if (!!spFatherProduct) ospFatherProduct = spFatherProduct;
  });
}

VORLIX_ERROR VLXGetChildrenProduct(const CATBaseUnknown_var& ispLinkableObjectOnProduct,
                                   std::vector<CATBaseUnknown_var>& ovBaseUnknownOnChildrenProduct) {
  return vlx::frame::Run(kUnit, "VLXGetChildrenProduct", __LINE__, [&](VORLIX_ERROR& result) {
    ovBaseUnknownOnChildrenProduct.clear();
    VLX_FAIL_IF(!ispLinkableObjectOnProduct, vlx::key::NULLPointer, u"ispLinkableObjectOnProduct");
    CATIProduct_var spProduct(ispLinkableObjectOnProduct);
    VLX_FAIL_IF(!spProduct, vlx::key::QueryInterfaceFailed, u"ispLinkableObjectOnProduct", u"CATIProduct");
    // The list is ours: deleted on every path, also when an append throws. Its handles are moved out.
    const std::unique_ptr<CATListValCATBaseUnknown_var> pListChildren(spProduct->GetChildren("CATIProduct"));
    if (!pListChildren) return;  // no list: no children
    pListChildren->MoveTo(ovBaseUnknownOnChildrenProduct);
  });
}

// ---- product identity -------------------------------------------------------------------------

VORLIX_ERROR VLXProductIsComponent(const CATBaseUnknown_var& ispBaseUnknownOnProduct, bool& obIsComponent) {
  return vlx::frame::Run(kUnit, "VLXProductIsComponent", __LINE__, [&](VORLIX_ERROR& result) {
    obIsComponent = false;
    VLX_FAIL_IF(!ispBaseUnknownOnProduct, vlx::key::NULLPointer, u"ispBaseUnknownOnProduct");
    CATIProduct_var spProduct(ispBaseUnknownOnProduct);
    VLX_FAIL_IF(!spProduct, vlx::key::QueryInterfaceFailed, u"ispBaseUnknownOnProduct", u"CATIProduct");
    CATIProduct_var spProductReference = spProduct->GetReferenceProduct();
    VLX_FAIL_IF(!spProductReference, vlx::key::NULLPointer, u"spProductReference");
    CATILinkableObject_var spLinkableObjectOnReference(spProductReference);
    // clang-format off
    VLX_FAIL_IF(!spLinkableObjectOnReference, vlx::key::QueryInterfaceFailed, u"spProductReference", u"CATILinkableObject");
    // clang-format on
    CVlxString referencePath;
    VLX_RETURN_IF_FAILED(VLXGetDocumentStorageFilePath(spLinkableObjectOnReference, referencePath));
    // A product without a father is never a component.
    CATIProduct_var spFatherProduct = spProduct->GetFatherProduct();
    if (!spFatherProduct) return;
    CATIProduct_var spProductReferenceOnFather = spFatherProduct->GetReferenceProduct();
    VLX_FAIL_IF(!spProductReferenceOnFather, vlx::key::NULLPointer, u"spProductReferenceOnFather");
    CVlxString fatherPath;
    VLX_RETURN_IF_FAILED(VLXGetDocumentStorageFilePath(spProductReferenceOnFather, fatherPath));
    obIsComponent = referencePath == fatherPath;
  });
}

VORLIX_ERROR VLXProductIsReference(const CATBaseUnknown_var& ispBaseUnknownOnProduct, bool& obIsReference) {
  return vlx::frame::Run(kUnit, "VLXProductIsReference", __LINE__, [&](VORLIX_ERROR& result) {
    obIsReference = false;
    VLX_FAIL_IF(!ispBaseUnknownOnProduct, vlx::key::NULLPointer, u"ispBaseUnknownOnProduct");
    CATIProduct_var spProduct(ispBaseUnknownOnProduct);
    VLX_FAIL_IF(!spProduct, vlx::key::QueryInterfaceFailed, u"ispLinkableObjectOnProduct", u"CATIProduct");
    // A failure code of the test is an answer (no reference), not a failure.
    obIsReference = SUCCEEDED(spProduct->IsReference());
  });
}

VORLIX_ERROR VLXProductGetReferenceProduct(const CATBaseUnknown_var& ispBaseUnknownOnProduct,
                                           CATBaseUnknown_var& ospProductReference) {
  return vlx::frame::Run(kUnit, "VLXProductGetReferenceProduct", __LINE__, [&](VORLIX_ERROR& result) {
    ospProductReference = NULL_var;
    VLX_FAIL_IF(!ispBaseUnknownOnProduct, vlx::key::NULLPointer, u"ispBaseUnknownOnProduct");
    CATIProduct_var spProduct(ispBaseUnknownOnProduct);
    VLX_FAIL_IF(!spProduct, vlx::key::QueryInterfaceFailed, u"ispBaseUnknownOnProduct", u"CATIProduct");
    // Empty when the reference is not loaded, which is no failure here.
    ospProductReference = spProduct->GetReferenceProduct();
  });
}

// Included here rather than above: the lines before keep their numbers, which the
// records of the functions above name.
#include "VLXCommonDocumentInstanceName.h"

// The one body of VLXProductGetInstanceName, for the string it gives and for the view
// that the library's walks read (VLXCommonDocumentInstanceName.h): the same operations,
// checks and catch for both.
namespace {
void ClearName(CVlxString& name) noexcept { name.Clear(); }  // empty, its storage kept for the name
void ClearName(vlx::structure::InstanceNameView& name) noexcept { name.wide = {}; }
CATUnicodeString& HostText(CATUnicodeString& local, CVlxString&) noexcept { return local; }
CATUnicodeString& HostText(CATUnicodeString&, vlx::structure::InstanceNameView& name) noexcept { return name.text; }
VORLIX_ERROR Convert(const CATUnicodeString& text, CVlxString& name) { return CATIAStringToVORLIXString2(text, name); }
VORLIX_ERROR Convert(const CATUnicodeString& text, vlx::structure::InstanceNameView& name) {
  return CATIAStringToVORLIXString2(text, name.wide);
}
}  // namespace

template <class Name>
VORLIX_ERROR VLXProductGetInstanceName(const CATBaseUnknown_var& ispBaseUnknownOnProduct, Name& oInstanceName) {
  return vlx::frame::Run(kUnit, "VLXProductGetInstanceName", __LINE__, [&](VORLIX_ERROR& result) {
    ClearName(oInstanceName);
    VLX_FAIL_IF(!ispBaseUnknownOnProduct, vlx::key::NULLPointer, u"ispBaseUnknownOnProduct");
    CATIProduct_var spProduct(ispBaseUnknownOnProduct);
    VLX_FAIL_IF(!spProduct, vlx::key::QueryInterfaceFailed, u"ispBaseUnknownOnProduct", u"CATIProduct");
    CATUnicodeString local;
    CATUnicodeString& instanceName = HostText(local, oInstanceName);
    // A refused name is an empty answer.
    if (FAILED(spProduct->GetPrdInstanceName(instanceName))) return;
    VLX_RETURN_IF_FAILED(Convert(instanceName, oInstanceName));
  });
}

// The exported form (declared in the public header), and the view.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXProductGetInstanceName(const CATBaseUnknown_var& ispBaseUnknownOnProduct,
                                                             CVlxString& oInstanceName) {
  return VLXProductGetInstanceName<CVlxString>(ispBaseUnknownOnProduct, oInstanceName);
}

VORLIX_ERROR vlx::structure::ReadInstanceName(const CATBaseUnknown_var& ispBaseUnknownOnProduct,
                                              InstanceNameView& oInstanceName) {
  return VLXProductGetInstanceName<InstanceNameView>(ispBaseUnknownOnProduct, oInstanceName);
}

VORLIX_ERROR VLXProductPartNumber(const CATBaseUnknown_var& ispBaseUnknownOnProduct, CVlxString& oPartNumber) {
  return vlx::frame::Run(kUnit, "VLXProductPartNumber", __LINE__, [&](VORLIX_ERROR& result) {
    oPartNumber = CVlxString();
    VLX_FAIL_IF(!ispBaseUnknownOnProduct, vlx::key::NULLPointer, u"ispBaseUnknownOnProduct");
    CATIProduct_var spProduct(ispBaseUnknownOnProduct);
    VLX_FAIL_IF(!spProduct, vlx::key::QueryInterfaceFailed, u"ispBaseUnknownOnProduct", u"CATIProduct");
    VLX_RETURN_IF_FAILED(CATIAStringToVORLIXString2(spProduct->GetPartNumber(), oPartNumber));
  });
}
