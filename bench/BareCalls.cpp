#include "BareCalls.h"

#include <memory>

#include "CATDocument.h"
#include "CATIContainer.h"
#include "CATIDocRoots.h"
#include "CATILinkableObject.h"
#include "CATIProduct.h"
#include "CATInit.h"
#include "CATListValCATBaseUnknown_var.h"
#include "CATUnicodeString.h"
#include "VLXCommonFileAndString.h"
#include "VorlixString.h"

// noinline keeps each baseline a call of its own also in a build with link-time optimisation.
#define VLX_BARE [[gnu::noinline]]

namespace vlx::bench::bare {

// ---- documents ------------------------------------------------------------------------------

VLX_BARE bool DocumentIsReadOnly(const CATBaseUnknown_var& ispBaseUnknownOnDocument, bool& obIsReadOnly) {
  obIsReadOnly = false;
  if (!ispBaseUnknownOnDocument) return false;
  CATILinkableObject_var spLinkable(ispBaseUnknownOnDocument);
  if (!spLinkable) return false;
  CATDocument* pDocument = spLinkable->GetDocument();
  if (!pDocument) return false;
  if (pDocument->DocReadOnly()) obIsReadOnly = true;
  return true;
}

// ---- owning document and document state ---------------------------------------------------

VLX_BARE bool GetDocument(const CATBaseUnknown_var& ispBaseUnknownOnFeature,
                          CATBaseUnknown_var& ospBaseUnknownOnDocument, const bool& ibDocumentRequired) {
  ospBaseUnknownOnDocument = NULL_var;
  if (!ispBaseUnknownOnFeature) return false;
  CATILinkableObject_var spLinkableObject(ispBaseUnknownOnFeature);
  if (!spLinkableObject) return false;
  CATDocument* pDocument = spLinkableObject->GetDocument();
  if (!pDocument) return !ibDocumentRequired;
  ospBaseUnknownOnDocument = CATBaseUnknown_var(pDocument);
  return !!ospBaseUnknownOnDocument;
}

VLX_BARE bool IsInDoc(const CATBaseUnknown_var& ispBaseUnknownOnFeature, bool& obIsInDoc) {
  obIsInDoc = false;
  CATBaseUnknown_var spBaseUnknownOnDocument;
  if (!GetDocument(ispBaseUnknownOnFeature, spBaseUnknownOnDocument, false)) return false;
  obIsInDoc = !!spBaseUnknownOnDocument;
  return true;
}

VLX_BARE bool GetDocumentDirty(const CATBaseUnknown_var& ispBaseUnknownOnDocument, bool& obIsDirty) {
  if (!ispBaseUnknownOnDocument) return false;
  CATILinkableObject_var spLinkableObject(ispBaseUnknownOnDocument);
  if (!spLinkableObject) return false;
  CATDocument* pDocument = spLinkableObject->GetDocument();
  if (!pDocument) return false;
  obIsDirty = pDocument->IsDirty() != 0;
  return true;
}

VLX_BARE bool SetDocumentDirty(const CATBaseUnknown_var& ispBaseUnknownOnDocument, const bool& ibDirty) {
  if (!ispBaseUnknownOnDocument) return false;
  CATILinkableObject_var spLinkableObject(ispBaseUnknownOnDocument);
  if (!spLinkableObject) return false;
  CATDocument* pDocument = spLinkableObject->GetDocument();
  if (!pDocument) return false;
  const bool bIsDirty = pDocument->IsDirty() != 0;
  if (bIsDirty != ibDirty) pDocument->SetDirty(ibDirty ? 1 : 0);
  return true;
}

VLX_BARE bool GetDocumentDisplayName(const CATBaseUnknown_var& ispBaseUnknownOnDocument, CVlxString& oDisplayName) {
  oDisplayName = CVlxString();
  if (!ispBaseUnknownOnDocument) return false;
  CATILinkableObject_var spLinkableObject(ispBaseUnknownOnDocument);
  if (!spLinkableObject) return false;
  CATDocument* pDocument = spLinkableObject->GetDocument();
  if (!pDocument) return false;
  return CATIAStringToVORLIXString2(pDocument->StorageName(), oDisplayName).IsNull();
}

VLX_BARE bool GetDocumentStorageName(const CATBaseUnknown_var& ispBaseUnknownOnDocument, CVlxString& oStorageName) {
  oStorageName = CVlxString();
  if (!ispBaseUnknownOnDocument) return false;
  CATILinkableObject_var spLinkableObject(ispBaseUnknownOnDocument);
  if (!spLinkableObject) return false;
  CATDocument* pDocument = spLinkableObject->GetDocument();
  if (!pDocument) return false;
  return CATIAStringToVORLIXString2(pDocument->StorageName(), oStorageName).IsNull();
}

// ---- document roots and type tests ----------------------------------------------------------

VLX_BARE bool GetDocRoot2(const CATBaseUnknown_var& ispBaseUnknownOnDocument, CATBaseUnknown_var& ospBaseUnknown,
                          const CVlxString& iDocumentType) {
  ospBaseUnknown = NULL_var;
  if (!ispBaseUnknownOnDocument) return false;
  CATBaseUnknown* pBaseUnknownOnImpl = ispBaseUnknownOnDocument->GetImpl(0);
  if (!pBaseUnknownOnImpl) return false;
  if (iDocumentType.GetLength() != 0) {
    const Vorlix::String documentType = iDocumentType.ToString();
    if (!pBaseUnknownOnImpl->IsAKindOf(documentType.Ptr())) return false;
  }
  CATIDocRoots_var spDocRoots(ispBaseUnknownOnDocument);
  if (!spDocRoots) return false;
  const std::unique_ptr<CATListValCATBaseUnknown_var> pListRoots(spDocRoots->GiveDocRoots());
  if (!pListRoots) return false;
  if (pListRoots->Size() <= 0) return false;
  ospBaseUnknown = (*pListRoots)[1];
  return !!ospBaseUnknown;
}

VLX_BARE bool GetPart(const CATBaseUnknown_var& ispBaseUnknownOnDocument, CATBaseUnknown_var& ospBaseUnknownOnPrtPart) {
  if (!ispBaseUnknownOnDocument) return false;
  CATInit_var spInitOnDoc(ispBaseUnknownOnDocument);
  if (!spInitOnDoc) return false;
  const CATIPrtContainer_var spRootContainer = CATIPrtContainer_var::AdoptInterface(
      static_cast<CATIPrtContainer*>(spInitOnDoc->GetRootContainer("CATIPrtContainer")));
  if (!spRootContainer) return false;
  ospBaseUnknownOnPrtPart = spRootContainer->GetPart();
  return !!ospBaseUnknownOnPrtPart;
}

VLX_BARE bool GetDocumentRoot(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                              CATBaseUnknown_var& ospBaseUnknownOnRoot) {
  if (!ispBaseUnknownOnDocument) return false;
  CATBaseUnknown* pBaseUnknownOnImpl = ispBaseUnknownOnDocument->GetImpl(0);
  if (!pBaseUnknownOnImpl) return false;
  if (pBaseUnknownOnImpl->IsAKindOf("CATProduct"))
    return GetDocRoot2(ispBaseUnknownOnDocument, ospBaseUnknownOnRoot, CVlxString());
  if (pBaseUnknownOnImpl->IsAKindOf("CATPart")) return GetPart(ispBaseUnknownOnDocument, ospBaseUnknownOnRoot);
  return true;
}

VLX_BARE bool DocumentIsOfType(const CATBaseUnknown_var& ispBaseUnknownOnDocument, const CVlxString& iDocumentType,
                               bool& obIsOfType) {
  obIsOfType = false;
  if (!ispBaseUnknownOnDocument) return false;
  CATILinkableObject_var spLinkableObject(ispBaseUnknownOnDocument);
  if (!spLinkableObject) return false;
  CATDocument* pDocument = spLinkableObject->GetDocument();
  if (!pDocument) return false;
  CATUnicodeString documentType;
  if (!VORLIXStringToCATIAString2(iDocumentType, documentType).IsNull()) return false;
  if (pDocument->IsAKindOf(documentType.ConvertToChar())) obIsOfType = true;
  return true;
}

VLX_BARE bool DocumentIsAProduct(const CATBaseUnknown_var& ispBaseUnknownOnFeature, bool& obIsAProduct) {
  obIsAProduct = false;
  if (!ispBaseUnknownOnFeature) return false;
  CATILinkableObject_var spLinkableObjectOnFeature(ispBaseUnknownOnFeature);
  if (!spLinkableObjectOnFeature) return false;
  CATDocument* pDocument = spLinkableObjectOnFeature->GetDocument();
  if (!pDocument) return false;
  CATILinkableObject_var spLinkableObjectOnDocument(pDocument);
  if (!spLinkableObjectOnDocument) return false;
  return IsAProduct(spLinkableObjectOnDocument, obIsAProduct);
}

VLX_BARE bool IsAProduct(const CATBaseUnknown_var& ispBaseUnknownOnFeature, bool& obIsAProduct) {
  obIsAProduct = false;
  if (!ispBaseUnknownOnFeature) return false;
  CATIProduct_var spProduct(ispBaseUnknownOnFeature);
  obIsAProduct = !!spProduct;
  return true;
}

}  // namespace vlx::bench::bare
