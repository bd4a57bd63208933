/*
 * Performs document, product, container, save and replay operations through direct CATIA CAA
 * calls, as plain non-inlined functions that share no state. Objects travel as CATBaseUnknown_var
 * handles; a function queries the interface it needs, calls it, and writes its answer to reference
 * parameters. The bool result says whether the question could be answered, so a negative or empty
 * answer can still come with true. Larger operations build on smaller ones: the editor functions
 * feed the document root look-up, container creation follows a failed look-up, and the replay
 * traversal combines the component, child, name and reference queries.
 */
#include "BareCalls.h"

#include <memory>

#include "CATApplicativeContainer.h"
#include "CATDocument.h"
#include "CATDocumentServices.h"
#include "CATFrmEditor.h"
#include "CATIContainer.h"
#include "CATIDocRoots.h"
#include "CATILinkableObject.h"
#include "CATIProduct.h"
#include "CATIReplay.h"
#include "CATInit.h"
#include "CATListValCATBaseUnknown_var.h"
#include "CATSequenceCATBaseUnknown.h"
#include "CATSession.h"
#include "CATUnicodeString.h"
#include "VLXCommonFeature.h"
#include "VLXCommonFileAndString.h"
#include "VLXErrorKernel.h"
#include "VorlixString.h"

// noinline keeps each baseline a call of its own also in a build with link-time optimisation.
#define VLX_BARE [[gnu::noinline]]

namespace vlx::bench::bare {

// ---- documents ------------------------------------------------------------------------------

VLX_BARE bool DocumentIsReadOnly(const CATBaseUnknown_var& ispBaseUnknownOnDocument, bool& obIsReadOnly) {
  // The answer is cleared first, so an early false return cannot leave an old value behind. The
  // document is reached through the linkable-object interface instead of a cast, so the argument
  // may be any object that offers that interface.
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
  // Having no owning document is a separate case from a failed query. With ibDocumentRequired
  // false, a null document gives true and a null output; with it true, the same situation gives
  // false. A missing linkable-object interface is a failure in both modes.
  ospBaseUnknownOnDocument = NULL_var;
  if (!ispBaseUnknownOnFeature) return false;
  CATILinkableObject_var spLinkableObject(ispBaseUnknownOnFeature);
  if (!spLinkableObject) return false;
  CATDocument* pDocument = spLinkableObject->GetDocument();
  if (!pDocument) return !ibDocumentRequired;
  ospBaseUnknownOnDocument = CATBaseUnknown_var(pDocument);
  return !!ospBaseUnknownOnDocument;
}

// Passes false for the document requirement, because a feature without a document is a valid "no"
// here. The null or non-null handle from GetDocument then becomes the answer, and false is left
// for features that cannot be queried.
VLX_BARE bool IsInDoc(const CATBaseUnknown_var& ispBaseUnknownOnFeature, bool& obIsInDoc) {
  obIsInDoc = false;
  CATBaseUnknown_var spBaseUnknownOnDocument;
  if (!GetDocument(ispBaseUnknownOnFeature, spBaseUnknownOnDocument, false)) return false;
  obIsInDoc = !!spBaseUnknownOnDocument;
  return true;
}

// The output is written only once the document has been reached, so on a false return obIsDirty
// keeps the value the caller gave it. The comparison with 0 turns the integer flag of CATIA into a
// bool.
VLX_BARE bool GetDocumentDirty(const CATBaseUnknown_var& ispBaseUnknownOnDocument, bool& obIsDirty) {
  if (!ispBaseUnknownOnDocument) return false;
  CATILinkableObject_var spLinkableObject(ispBaseUnknownOnDocument);
  if (!spLinkableObject) return false;
  CATDocument* pDocument = spLinkableObject->GetDocument();
  if (!pDocument) return false;
  obIsDirty = pDocument->IsDirty() != 0;
  return true;
}

// Compares the present state with the wanted one and calls SetDirty only when they differ. Asking
// for dirty on a document that is already dirty therefore returns true without touching it.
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

// The string helper returns an error object, and a null one means success, so IsNull() becomes the
// bool result. The name is emptied first and stays empty when no document is found.
VLX_BARE bool GetDocumentDisplayName(const CATBaseUnknown_var& ispBaseUnknownOnDocument, CVlxString& oDisplayName) {
  oDisplayName = CVlxString();
  if (!ispBaseUnknownOnDocument) return false;
  CATILinkableObject_var spLinkableObject(ispBaseUnknownOnDocument);
  if (!spLinkableObject) return false;
  CATDocument* pDocument = spLinkableObject->GetDocument();
  if (!pDocument) return false;
  return CATIAStringToVORLIXString2(pDocument->StorageName(), oDisplayName).IsNull();
}

// Takes the name straight from the in-memory document, with no test here of whether a file exists
// under it. The result is true only if the conversion reports no error.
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
  // Yields the first root of a document. An empty iDocumentType switches the type test off, which
  // is how GetProduct, GetDocumentRoot and the top-level product look-up call it. A given type
  // must match: "CATPart" asked of a product document ends with false before the roots are read.
  ospBaseUnknown = NULL_var;
  if (!ispBaseUnknownOnDocument) return false;
  // IsAKindOf is asked of the implementation object behind the handle, since the handle itself may
  // point at an interface.
  CATBaseUnknown* pBaseUnknownOnImpl = ispBaseUnknownOnDocument->GetImpl(0);
  if (!pBaseUnknownOnImpl) return false;
  if (iDocumentType.GetLength() != 0) {
    // Held in a local so that the characters behind Ptr() stay alive during the type test.
    const Vorlix::String documentType = iDocumentType.ToString();
    if (!pBaseUnknownOnImpl->IsAKindOf(documentType.Ptr())) return false;
  }
  CATIDocRoots_var spDocRoots(ispBaseUnknownOnDocument);
  if (!spDocRoots) return false;
  // GiveDocRoots hands over a heap-allocated list. The unique_ptr frees the list on each return
  // below, while the chosen root survives in its own handle.
  const std::unique_ptr<CATListValCATBaseUnknown_var> pListRoots(spDocRoots->GiveDocRoots());
  if (!pListRoots) return false;
  if (pListRoots->Size() <= 0) return false;
  // CATIA lists count from 1, so this is the first entry; the size test above guarantees that it
  // exists.
  ospBaseUnknown = (*pListRoots)[1];
  return !!ospBaseUnknown;
}

VLX_BARE bool GetPart(const CATBaseUnknown_var& ispBaseUnknownOnDocument, CATBaseUnknown_var& ospBaseUnknownOnPrtPart) {
  if (!ispBaseUnknownOnDocument) return false;
  CATInit_var spInitOnDoc(ispBaseUnknownOnDocument);
  if (!spInitOnDoc) return false;
  // The root container is requested by interface name, which is what makes the cast to
  // CATIPrtContainer valid. Adopting the pointer gives the handle the reference that came with the
  // call, so it is released when the function ends.
  const CATIPrtContainer_var spRootContainer = CATIPrtContainer_var::AdoptInterface(
      static_cast<CATIPrtContainer*>(spInitOnDoc->GetRootContainer("CATIPrtContainer")));
  if (!spRootContainer) return false;
  ospBaseUnknownOnPrtPart = spRootContainer->GetPart();
  return !!ospBaseUnknownOnPrtPart;
}

// Chooses the route by document class: a product document goes through its list of roots, a part
// document through its part container. A document of neither class returns true and leaves the
// output as it was passed in, so a caller that must tell this case apart should pass a null handle
// and test it afterwards.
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

// Tests the class of the owning document, so a feature inside a part document also answers true
// for "CATPart". An unmatched type gives true with obIsOfType false; only an unreachable document
// or a failed string conversion gives false.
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

// Moves from the feature to its document and puts the question to the document object, not to the
// feature. The answer can thus differ from calling IsAProduct on the feature itself.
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

// The interface query is the whole test: an object counts as a product if it supplies CATIProduct.
// A null handle is an error, while an object without the interface is a valid "no" and returns
// true.
VLX_BARE bool IsAProduct(const CATBaseUnknown_var& ispBaseUnknownOnFeature, bool& obIsAProduct) {
  obIsAProduct = false;
  if (!ispBaseUnknownOnFeature) return false;
  CATIProduct_var spProduct(ispBaseUnknownOnFeature);
  obIsAProduct = !!spProduct;
  return true;
}

}  // namespace vlx::bench::bare

namespace vlx::bench::bare {

// ---- the current editor -----------------------------------------------------------------------

VLX_BARE bool GetActiveDocFromCurrentEditor(CATBaseUnknown_var& ospBaseUnknownOnDocument, bool iAcceptPart) {
  // Finds the document of the object that is active in the editor, which may lie deep in the
  // assembly shown; GetTopLevelDocFromCurrentEditor gives the document of the editor itself. With
  // iAcceptPart set, a part on the active path takes precedence over a product on it.
  ospBaseUnknownOnDocument = NULL_var;
  CATFrmEditor* pFrmEditor = CATFrmEditor::GetCurrentEditor();
  if (!pFrmEditor) return false;
  CATPathElement activePath(pFrmEditor->GetActivePath());
  if (iAcceptPart) {
    if (CATBaseUnknown* pBaseUnknown = activePath.FindElement(IID_CATIPrtPart)) {
      CATIPrtPart_var spPart(pBaseUnknown);
      if (!spPart) return false;
      CATILinkableObject_var spLinkableObjectOnPart(spPart);
      CATDocument* pDocument = spLinkableObjectOnPart->GetDocument();
      if (pDocument) ospBaseUnknownOnDocument = CATBaseUnknown_var(pDocument);
      // On the part route true means that a part was found, and the document handle may still be
      // null. The product route below returns false in that case, so callers that accept parts
      // need to test the handle as well.
      return true;
    }
  }
  CATBaseUnknown* pBaseUnknown = activePath.FindElement(IID_CATIProduct);
  if (!pBaseUnknown) return false;
  CATIProduct_var spProductActive(pBaseUnknown);
  if (!spProductActive) return false;
  // The active product may be an instance, whose own document is that of the assembly holding it.
  // Going to the reference first leads to the document that defines the product.
  CATIProduct_var spProductActiveReference = spProductActive->GetReferenceProduct();
  if (!spProductActiveReference) return false;
  CATILinkableObject_var spLinkableObject(spProductActiveReference);
  if (!spLinkableObject) return false;
  CATDocument* pDocument = spLinkableObject->GetDocument();
  if (pDocument) ospBaseUnknownOnDocument = CATBaseUnknown_var(pDocument);
  return !!ospBaseUnknownOnDocument;
}

// Returns the path element itself, without resolving an instance to its reference. An instance
// therefore keeps its place in the assembly, and the caller resolves it when the definition is
// needed. With iAcceptPart set, a part on the path is returned before a product is looked for.
VLX_BARE bool GetActiveProductFromCurrentEditor(CATBaseUnknown_var& ospProduct, bool iAcceptPart) {
  ospProduct = NULL_var;
  CATFrmEditor* pFrmEditor = CATFrmEditor::GetCurrentEditor();
  if (!pFrmEditor) return false;
  CATPathElement activePath(pFrmEditor->GetActivePath());
  if (iAcceptPart) {
    if (CATBaseUnknown* pBaseUnknown = activePath.FindElement(IID_CATIPrtPart)) {
      ospProduct = CATBaseUnknown_var(pBaseUnknown);
      return true;
    }
  }
  CATBaseUnknown* pBaseUnknown = activePath.FindElement(IID_CATIProduct);
  if (!pBaseUnknown) return false;
  ospProduct = CATBaseUnknown_var(pBaseUnknown);
  return true;
}

// Uses the document the editor was opened on and ignores the active path, so the result does not
// change when the user activates another component inside the same window.
VLX_BARE bool GetTopLevelDocFromCurrentEditor(CATBaseUnknown_var& ospBaseUnknownOnDocument) {
  ospBaseUnknownOnDocument = NULL_var;
  CATFrmEditor* pFrmEditor = CATFrmEditor::GetCurrentEditor();
  if (!pFrmEditor) return false;
  CATDocument* pDocument = pFrmEditor->GetDocument();
  if (!pDocument) return false;
  ospBaseUnknownOnDocument = CATBaseUnknown_var(pDocument);
  return !!ospBaseUnknownOnDocument;
}

// Chains two steps: the editor's document, then its first root. No document type is passed, so a
// part document is accepted too, provided that it offers a root.
VLX_BARE bool GetTopLevelProductFromCurrentEditor(CATBaseUnknown_var& ospLinkableObjectOnProduct) {
  ospLinkableObjectOnProduct = NULL_var;
  CATBaseUnknown_var spBaseUnknownOnDocument;
  if (!GetTopLevelDocFromCurrentEditor(spBaseUnknownOnDocument)) return false;
  if (!GetDocRoot2(spBaseUnknownOnDocument, ospLinkableObjectOnProduct, CVlxString())) return false;
  return !!ospLinkableObjectOnProduct;
}

// ---- product resolution and tree navigation ---------------------------------------------------

VLX_BARE bool GetProduct(const CATBaseUnknown_var& ispBaseUnknownContext, CATBaseUnknown_var& ospProduct,
                         const bool& iAcceptPart, const bool& iResolveReference, const bool& iAcceptCgr) {
  // Accepts either a product or something that belongs to a document. A context with CATIProduct
  // is used directly; only otherwise does the search go through the document to its first root. In
  // the direct case iAcceptPart and iAcceptCgr play no role, as they are read only on the document
  // route.
  ospProduct = NULL_var;
  if (!ispBaseUnknownContext) return false;
  CATIProduct_var spProduct(ispBaseUnknownContext);
  if (!spProduct) {
    CATILinkableObject_var spLinkableObject(ispBaseUnknownContext);
    if (!spLinkableObject) return false;
    CATDocument* pDocument = spLinkableObject->GetDocument();
    if (!pDocument) return false;
    // Tested before the accepting branches, so a document of this class is refused whatever the
    // flags say.
    if (pDocument->IsAKindOf("CATSpecClip")) return false;
    // An accepted cgr document has no product to give: the result is true with ospProduct still
    // null. Callers that set iAcceptCgr have to test the handle before using it.
    if (iAcceptCgr && pDocument->IsAKindOf("cgr")) return true;
    if (pDocument->IsAKindOf("CATProduct") || (iAcceptPart && pDocument->IsAKindOf("CATPart"))) {
      CATBaseUnknown_var spBaseUnknownOnRoot;
      if (!GetDocRoot2(CATBaseUnknown_var(pDocument), spBaseUnknownOnRoot, CVlxString())) return false;
      // The assignment queries the root for CATIProduct. A root without that interface leaves
      // spProduct null, which the test below turns into false, as it does for a document class
      // that none of the branches took.
      spProduct = spBaseUnknownOnRoot;
    }
  }
  if (!spProduct) return false;
  // Optional last step from instance to reference. It applies to both routes, and a product whose
  // reference cannot be obtained is a failure, not a fallback to the instance.
  if (iResolveReference) {
    CATIProduct_var spProductReference = spProduct->GetReferenceProduct();
    if (!spProductReference) return false;
    spProduct = spProductReference;
  }
  ospProduct = spProduct;
  return true;
}

// Resolves the context with parts, references and cgr all switched off, then hands the raw list of
// children to the caller, who has to delete it, as GetChildrenProduct does through its unique_ptr.
// The list may be null although the result is true.
VLX_BARE bool GetListSubProduct(const CATBaseUnknown_var& ispBaseUnknownContext,
                                CATListValCATBaseUnknown_var*& opListSubProduct) {
  opListSubProduct = nullptr;
  CATBaseUnknown_var spBaseUnknownOnProductActive;
  if (!GetProduct(ispBaseUnknownContext, spBaseUnknownOnProductActive, false, false, false)) return false;
  if (!spBaseUnknownOnProductActive) return false;
  CATIProduct_var spProduct(spBaseUnknownOnProductActive);
  if (!spProduct) return false;
  opListSubProduct = spProduct->GetChildren("CATIProduct");
  return true;
}

// A root product has no father, which is a valid outcome: the result is true and the output stays
// null. False is left for a null handle or an object that is not a product.
VLX_BARE bool GetFatherProduct(const CATBaseUnknown_var& ispBaseUnknownOnProduct,
                               CATBaseUnknown_var& ospFatherProduct) {
  ospFatherProduct = NULL_var;
  if (!ispBaseUnknownOnProduct) return false;
  CATIProduct_var spProduct(ispBaseUnknownOnProduct);
  if (!spProduct) return false;
  CATIProduct_var spFatherProduct = spProduct->GetFatherProduct();
  if (!!spFatherProduct) ospFatherProduct = spFatherProduct;
  return true;
}

// Copies the direct children into handles, so the vector stays valid after the CATIA list is
// freed. No list at all counts as no children and returns true with an empty vector. The list is
// 1-based: three children are read at 1, 2 and 3 and land at 0, 1 and 2.
VLX_BARE bool GetChildrenProduct(const CATBaseUnknown_var& ispLinkableObjectOnProduct,
                                 std::vector<CATBaseUnknown_var>& ovBaseUnknownOnChildrenProduct) {
  ovBaseUnknownOnChildrenProduct.clear();
  if (!ispLinkableObjectOnProduct) return false;
  CATIProduct_var spProduct(ispLinkableObjectOnProduct);
  if (!spProduct) return false;
  const std::unique_ptr<CATListValCATBaseUnknown_var> pListChildren(spProduct->GetChildren("CATIProduct"));
  if (!pListChildren) return true;
  for (int i = 1; i <= pListChildren->Size(); ++i) ovBaseUnknownOnChildrenProduct.push_back((*pListChildren)[i]);
  return true;
}

// ---- product identity -------------------------------------------------------------------------

VLX_BARE bool ProductIsComponent(const CATBaseUnknown_var& ispBaseUnknownOnProduct, bool& obIsComponent) {
  // Decides by comparing storage paths: a component has no file of its own, so its reference lies
  // in the same file as the reference of its father. If both are in A.CATProduct the answer is
  // true; with the child in B.CATPart and the father in A.CATProduct it is false.
  obIsComponent = false;
  if (!ispBaseUnknownOnProduct) return false;
  CATIProduct_var spProduct(ispBaseUnknownOnProduct);
  if (!spProduct) return false;
  CATIProduct_var spProductReference = spProduct->GetReferenceProduct();
  if (!spProductReference) return false;
  CATILinkableObject_var spLinkableObjectOnReference(spProductReference);
  if (!spLinkableObjectOnReference) return false;
  CVlxString referencePath;
  if (!VLXGetDocumentStorageFilePath(spLinkableObjectOnReference, referencePath).IsNull()) return false;
  CATIProduct_var spFatherProduct = spProduct->GetFatherProduct();
  // A product without a father cannot be a component of anything, so the answer stays false and
  // the call succeeds.
  if (!spFatherProduct) return true;
  CATIProduct_var spProductReferenceOnFather = spFatherProduct->GetReferenceProduct();
  if (!spProductReferenceOnFather) return false;
  CVlxString fatherPath;
  if (!VLXGetDocumentStorageFilePath(spProductReferenceOnFather, fatherPath).IsNull()) return false;
  obIsComponent = referencePath == fatherPath;
  return true;
}

// The answer is carried by the HRESULT of IsReference: a success code means a reference, a failure
// code means not. A failure code is therefore a normal "no" here and is not passed on as an error.
VLX_BARE bool ProductIsReference(const CATBaseUnknown_var& ispBaseUnknownOnProduct, bool& obIsReference) {
  obIsReference = false;
  if (!ispBaseUnknownOnProduct) return false;
  CATIProduct_var spProduct(ispBaseUnknownOnProduct);
  if (!spProduct) return false;
  obIsReference = SUCCEEDED(spProduct->IsReference());
  return true;
}

// Returns true even when the product yields no reference, so the handle needs its own test. The
// traversal relies on its recursive call for that, which refuses a null product.
VLX_BARE bool ProductGetReferenceProduct(const CATBaseUnknown_var& ispBaseUnknownOnProduct,
                                         CATBaseUnknown_var& ospProductReference) {
  ospProductReference = NULL_var;
  if (!ispBaseUnknownOnProduct) return false;
  CATIProduct_var spProduct(ispBaseUnknownOnProduct);
  if (!spProduct) return false;
  ospProductReference = spProduct->GetReferenceProduct();
  return true;
}

// A product whose instance name cannot be read gives an empty name and true. In the traversal such
// a child is simply compared under the empty name instead of ending the run. A failed string
// conversion does return false.
VLX_BARE bool ProductGetInstanceName(const CATBaseUnknown_var& ispBaseUnknownOnProduct, CVlxString& oInstanceName) {
  oInstanceName = CVlxString();
  if (!ispBaseUnknownOnProduct) return false;
  CATIProduct_var spProduct(ispBaseUnknownOnProduct);
  if (!spProduct) return false;
  CATUnicodeString instanceName;
  if (FAILED(spProduct->GetPrdInstanceName(instanceName))) return true;
  return CATIAStringToVORLIXString2(instanceName, oInstanceName).IsNull();
}

// Reads the part number, which the traversal compares with the names in the product list of the
// target system to find where to start.
VLX_BARE bool ProductPartNumber(const CATBaseUnknown_var& ispBaseUnknownOnProduct, CVlxString& oPartNumber) {
  oPartNumber = CVlxString();
  if (!ispBaseUnknownOnProduct) return false;
  CATIProduct_var spProduct(ispBaseUnknownOnProduct);
  if (!spProduct) return false;
  return CATIAStringToVORLIXString2(spProduct->GetPartNumber(), oPartNumber).IsNull();
}

}  // namespace vlx::bench::bare

namespace vlx::bench::bare {

// ---- applicative containers -------------------------------------------------------------------

namespace {

// How a look-up of a container ends: the callers that create or initialise it go on
// when it is missing, and stop on any other failure.
enum class Lookup { Found, Missing, Failed };

// Forced inline so that DocumentGetContainer contains the look-up directly, while LookUpContainer
// offers the same code as a separate call. Only a failing HRESULT from CATIA counts as Missing;
// bad input, a failed conversion or a null pointer after success is Failed. That difference
// decides whether a caller may go on to create the container.
[[gnu::always_inline]] inline Lookup LookUpContainerBody(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                                         const CVlxString& iContainerName,
                                                         CATBaseUnknown_var& ospBaseUnknownOnContainer) {
  if (!ispBaseUnknownOnDocument) return Lookup::Failed;
  CATILinkableObject_var spLinkableObject(ispBaseUnknownOnDocument);
  if (!spLinkableObject) return Lookup::Failed;
  CATDocument* pDocument = spLinkableObject->GetDocument();
  if (!pDocument) return Lookup::Failed;
  CATUnicodeString containerName;
  if (!VORLIXStringToCATIAString2(iContainerName, containerName).IsNull()) return Lookup::Failed;
  CATBaseUnknown* pAppliContainer = nullptr;
  const HRESULT hr = CATGetApplicativeContainer(&pAppliContainer, pDocument, IID_CATIContainer, containerName);
  // Adopted before the HRESULT is tested, so a reference handed out by the call is released on
  // each path below. The output handle takes a reference of its own and outlives this one.
  const CATBaseUnknown_var spCallerReference = CATBaseUnknown_var::Adopt(pAppliContainer);
  if (FAILED(hr)) return Lookup::Missing;
  if (!pAppliContainer) return Lookup::Failed;
  ospBaseUnknownOnContainer = CATBaseUnknown_var(pAppliContainer);
  return !ospBaseUnknownOnContainer ? Lookup::Failed : Lookup::Found;
}

// The look-up as a call of its own, as the library's callers make it.
VLX_BARE Lookup LookUpContainer(const CATBaseUnknown_var& ispBaseUnknownOnDocument, const CVlxString& iContainerName,
                                CATBaseUnknown_var& ospBaseUnknownOnContainer) {
  return LookUpContainerBody(ispBaseUnknownOnDocument, iContainerName, ospBaseUnknownOnContainer);
}

using CATIIniInteractiveSession_var = CATInterfaceVar<CATIIniInteractiveSession>;

// The session's interactive-session interface by a plain query (null when it fails).
CATIIniInteractiveSession* QueryInteractiveSession(CATSession& session, HRESULT& hr) {
  // The caller receives a raw interface pointer and must adopt it. hr is set by the same call, so
  // it may be tested only after this function has run; both callers check it together with the
  // adopted handle.
  void* pvInteractiveSession = nullptr;
  hr = session.QueryInterface(IID_CATIIniInteractiveSession, &pvInteractiveSession);
  return static_cast<CATIIniInteractiveSession*>(static_cast<CATBaseUnknown*>(pvInteractiveSession));
}

}  // namespace

// Missing and Failed both become false here, so a caller that needs to tell them apart cannot use
// this function. The output is not cleared on entry and is written only when a container has been
// obtained.
VLX_BARE bool DocumentGetContainer(const CATBaseUnknown_var& ispBaseUnknownOnDocument, const CVlxString& iContainerName,
                                   CATBaseUnknown_var& ospBaseUnknownOnContainer) {
  return LookUpContainerBody(ispBaseUnknownOnDocument, iContainerName, ospBaseUnknownOnContainer) == Lookup::Found;
}

// Creates the container without looking for an existing one under the same name;
// DocumentGetOrCreateContainer makes that check first. Both strings are converted before CATIA is
// called, so a conversion error leaves the document unchanged.
VLX_BARE bool DocumentCreateContainer(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                      const CVlxString& iContainerName, CATBaseUnknown_var& ospBaseUnknownOnContainer,
                                      const CVlxString& iContainerType) {
  if (!ispBaseUnknownOnDocument) return false;
  CATILinkableObject_var spLinkableObject(ispBaseUnknownOnDocument);
  if (!spLinkableObject) return false;
  CATDocument* pDocument = spLinkableObject->GetDocument();
  if (!pDocument) return false;
  CATUnicodeString containerName;
  if (!VORLIXStringToCATIAString2(iContainerName, containerName).IsNull()) return false;
  CATUnicodeString containerType;
  if (!VORLIXStringToCATIAString2(iContainerType, containerType).IsNull()) return false;
  CATBaseUnknown* pAppliContainer = nullptr;
  const HRESULT hr = CATCreateApplicativeContainer(&pAppliContainer, pDocument, containerType.ConvertToChar(),
                                                   IID_CATIContainer, "CATFeatCont", containerName);
  // Takes over the reference from the creation call before any test, so the early returns release
  // it too.
  const CATBaseUnknown_var spCallerReference = CATBaseUnknown_var::Adopt(pAppliContainer);
  if (FAILED(hr)) return false;
  if (!pAppliContainer) return false;
  ospBaseUnknownOnContainer = CATBaseUnknown_var(pAppliContainer);
  // The step after creation runs only on a container that exists, and its result does not affect
  // the outcome: the container has already been created and is returned.
  static_cast<void>(CATOmbPerformAfterContainerCreation(pAppliContainer));
  return !!ospBaseUnknownOnContainer;
}

VLX_BARE bool DocumentGetOrCreateContainer(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                           const CVlxString& iContainerName,
                                           CATBaseUnknown_var& ospBaseUnknownOnContainer,
                                           const CVlxString& iContainerType, bool& obCreated) {
  obCreated = false;
  ospBaseUnknownOnContainer = NULL_var;
  const Lookup lookup = LookUpContainer(ispBaseUnknownOnDocument, iContainerName, ospBaseUnknownOnContainer);
  // Only Missing leads on to creation. Found returns true, and Failed returns false without trying
  // to create, since the same document or name would fail there as well.
  if (lookup != Lookup::Missing) return lookup == Lookup::Found;
  // Set before the attempt, so it says that creation was tried. Read it together with the return
  // value: true with obCreated true means a new container.
  obCreated = true;
  return DocumentCreateContainer(ispBaseUnknownOnDocument, iContainerName, ospBaseUnknownOnContainer, iContainerType);
}

// Asks the document for its root container by interface name. The adopted handle holds the
// reference that came with the call, and the output handle adds its own, so the container stays
// referenced after the local handle is gone.
VLX_BARE bool DocumentGetRootContainer(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                       CATBaseUnknown_var& ospBaseUnknownOnRootContainer) {
  ospBaseUnknownOnRootContainer = NULL_var;
  if (!ispBaseUnknownOnDocument) return false;
  CATInit_var spInitOnDoc(ispBaseUnknownOnDocument);
  if (!spInitOnDoc) return false;
  CATBaseUnknown* pContainer = spInitOnDoc->GetRootContainer("CATIContainer");
  const CATBaseUnknown_var spCallerReference = CATBaseUnknown_var::Adopt(pContainer);
  if (!pContainer) return false;
  ospBaseUnknownOnRootContainer = CATBaseUnknown_var(pContainer);
  return true;
}

// Initialises a container the caller already holds. Init reports nothing that is used here, so
// true means that the call was made.
VLX_BARE bool DocumentInitContainer(const CATBaseUnknown_var& ispBaseUnknownOnContainer) {
  if (!ispBaseUnknownOnContainer) return false;
  CATInit_var spInit(ispBaseUnknownOnContainer);
  if (!spInit) return false;
  spInit->Init(0);
  return true;
}

VLX_BARE bool DocumentInitContainer(CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                    [[maybe_unused]] const CVlxString& iContainerName) {
  if (!ispBaseUnknownOnDocument) return false;
  CATBaseUnknown_var spBaseUnknownOnContainer;
  // Keeps the three outcomes apart: a document without this container has nothing to initialise
  // and counts as success, while a look-up that could not be carried out is an error. DocumentOpen
  // depends on this, because a document lacking the container must still open successfully.
  const Lookup lookup = LookUpContainer(ispBaseUnknownOnDocument, u"VLXSorvikCAA", spBaseUnknownOnContainer);
  if (lookup == Lookup::Missing) return true;
  if (lookup == Lookup::Failed) return false;
  CATInit_var spInitOnContainer(spBaseUnknownOnContainer);
  if (!spInitOnContainer) return false;
  spInitOnContainer->Init(0);
  return true;
}

// ---- document lifecycle -----------------------------------------------------------------------

VLX_BARE bool DocumentNew(const CVlxString& iDocumentType, CATBaseUnknown_var& ospDocument) {
  // When CATIA refuses to create the document the result is true with a null handle, so callers
  // have to test ospDocument. False stands for a failed type conversion, or for a success code
  // that came without a document.
  ospDocument = NULL_var;
  CATUnicodeString documentType;
  if (!VORLIXStringToCATIAString2(iDocumentType, documentType).IsNull()) return false;
  CATDocument* pDocument = nullptr;
  if (FAILED(CATDocumentServices::New(documentType, pDocument))) return true;
  if (!pDocument) return false;
  ospDocument = CATBaseUnknown_var(pDocument);
  return !!ospDocument;
}

// Unlike DocumentNew, a refusal by CATIA gives false here. With ibInitContainer set, the result is
// that of the container initialisation: if this step fails, the function returns false although
// the document is open and ospDocument refers to it.
VLX_BARE bool DocumentOpen(const CVlxString& iDocumentPath, CATBaseUnknown_var& ospDocument,
                           const bool& ibInitContainer) {
  ospDocument = NULL_var;
  CATUnicodeString documentPath;
  if (!VORLIXStringToCATIAString2(iDocumentPath, documentPath).IsNull()) return false;
  CATDocument* pDocument = nullptr;
  // A refusal ends here: the file probes that only decide the record are not made.
  if (FAILED(CATDocumentServices::OpenDocument(documentPath, pDocument, 0))) return false;
  if (!pDocument) return false;
  ospDocument = CATBaseUnknown_var(pDocument);
  if (!ospDocument) return false;
  if (ibInitContainer) return DocumentInitContainer(ospDocument, u"VLXSorvikCAA");
  return true;
}

// True means that a document was found and the save was requested; the outcome of the save itself
// is discarded. The save-as route passes the document's own storage name, so it writes to the same
// place under the same name.
VLX_BARE bool DocumentSave(const CATBaseUnknown_var& ispBaseUnknownOnDocument, const bool& ibSaveAs) {
  if (!ispBaseUnknownOnDocument) return false;
  CATILinkableObject_var spLinkableObject(ispBaseUnknownOnDocument);
  if (!spLinkableObject) return false;
  CATDocument* pDocument = spLinkableObject->GetDocument();
  if (!pDocument) return false;
  if (ibSaveAs)
    static_cast<void>(CATDocumentServices::SaveAs(*pDocument, pDocument->StorageName(), CATUnicodeString(), 1));
  else
    static_cast<void>(CATDocumentServices::Save(*pDocument, 1));
  return true;
}

// Saving everything is a service of the interactive session, so the session is fetched first and
// then queried for that interface. Without an interactive session the function returns false; once
// SaveAll has been called it returns true whatever that call reports.
VLX_BARE bool DocumentSaveAll() {
  CATSession* pSession = nullptr;
  const HRESULT hrSession = GetPtrSession(pSession);
  if (FAILED(hrSession) || !pSession) return false;
  HRESULT hrQuery = S_OK;
  const CATIIniInteractiveSession_var spInteractiveSession =
      CATIIniInteractiveSession_var::AdoptInterface(QueryInteractiveSession(*pSession, hrQuery));
  if (FAILED(hrQuery) || !spInteractiveSession) return false;
  static_cast<void>(spInteractiveSession->SaveAll(0));
  return true;
}

// Removes the owning document from the session. The result of the removal is discarded, so true
// tells only that a document was found to remove. Raw document pointers obtained earlier should
// not be used after this call.
VLX_BARE bool DocumentRemove(const CATBaseUnknown_var& ispBaseUnknownOnDocument) {
  if (!ispBaseUnknownOnDocument) return false;
  CATILinkableObject_var spLinkableObject(ispBaseUnknownOnDocument);
  if (!spLinkableObject) return false;
  CATDocument* pDocument = spLinkableObject->GetDocument();
  if (!pDocument) return false;
  static_cast<void>(CATDocumentServices::Remove(*pDocument, 1));
  return true;
}

// Collects the open documents as handles in session order. No list counts as no open documents and
// gives true. A null entry ends the run with false, and the handles gathered up to that point stay
// in the vector.
VLX_BARE bool DocumentListOpenedDocument(std::vector<CATBaseUnknown_var>& ovBaseUnknownOnDocument) {
  ovBaseUnknownOnDocument.clear();
  const CATListPtrCATDocument* pListDocument = ListDocuments();
  if (!pListDocument) return true;
  // A negative size is turned into 0 before the conversion to unsigned, where it would otherwise
  // become a huge count.
  const unsigned unCount = pListDocument->Size() > 0 ? static_cast<unsigned>(pListDocument->Size()) : 0u;
  for (unsigned unIndex = 0; unIndex < unCount; ++unIndex) {
    // The loop counts from 0 and the CATIA list from 1: index 0 reads entry 1, and the last index,
    // unCount - 1, reads entry unCount.
    CATDocument* pDocument = (*pListDocument)[static_cast<int>(unIndex + 1)];
    if (!pDocument) return false;
    ovBaseUnknownOnDocument.push_back(CATBaseUnknown_var(pDocument));
  }
  return true;
}

// Opens the document through the interactive session, whereas DocumentOpen goes through the
// document services and returns a handle. An empty path is refused before the session is touched.
// The result of Open is discarded, so true means that the request was made.
VLX_BARE bool OpenInSession(const CVlxString& iDocumentPath) {
  if (iDocumentPath.GetLength() == 0) return false;
  CATSession* pSession = nullptr;
  const HRESULT hrSession = GetPtrSession(pSession);
  if (FAILED(hrSession) || !pSession) return false;
  HRESULT hrQuery = S_OK;
  const CATIIniInteractiveSession_var spInteractiveSession =
      CATIIniInteractiveSession_var::AdoptInterface(QueryInteractiveSession(*pSession, hrQuery));
  if (FAILED(hrQuery) || !spInteractiveSession) return false;
  CATUnicodeString documentPath;
  if (!VORLIXStringToCATIAString2(iDocumentPath, documentPath).IsNull()) return false;
  CATBaseUnknown* pOpened = nullptr;
  static_cast<void>(spInteractiveSession->Open(documentPath, 0, pOpened));
  return true;
}

// ---- kinematics ------------------------------------------------------------------------------

VLX_BARE bool ExtractCinematicData(const CATBaseUnknown_var& ispBaseUnknownOnProduct, CVlxProductItf* pIProduct) {
  // Copies the replay samples of one product into the matching tracks of pIProduct. The levels are
  // nested: replay, channel, sample. Missing data further down is skipped, but a replay or moved
  // product without a readable alias, or a replay without a counterpart, stops the run with false.
  // Samples added before that point remain.
  if (!ispBaseUnknownOnProduct || !pIProduct) return false;
  bool bIsComponent = false;
  if (!ProductIsComponent(ispBaseUnknownOnProduct, bIsComponent)) return false;
  // A component shares its father's file, so its document is the father's. Reading on would assign
  // the replays of that document to the wrong product.
  if (bIsComponent) return true;
  CATBaseUnknown_var spBaseUnknownOnDocument;
  const bool bDocumentRequired = true;
  if (!GetDocument(ispBaseUnknownOnProduct, spBaseUnknownOnDocument, bDocumentRequired)) return false;
  if (!spBaseUnknownOnDocument) return false;
  CATIReplayFactory_var spReplayFactory(spBaseUnknownOnDocument);
  // A document that offers no replay factory has no replays to copy, which is a success.
  if (!spReplayFactory) return true;
  CATListPtrCATIReplay replays;
  static_cast<void>(spReplayFactory->GetReplays(replays));
  bool ok = true;
  int r = 1;
  // r is declared outside the loop because the release loop at the end continues from it. On a
  // break r still points at the current replay, which has not been released yet; after a full pass
  // through the body that replay is released and r has moved on.
  for (; ok && r <= replays.Size(); ++r) {
    CATIReplay* piReplay = replays[r];
    if (!piReplay) {
      ok = false;
      break;
    }
    CVlxString replayAlias;
    CVlxReplayItf* pIVorlixReplay = nullptr;
    // Replays are paired by alias: the alias read from CATIA has to exist in the target product.
    // The assignment sits in the condition so that a failed alias read and a missing counterpart
    // share one exit.
    if (!VLXFeatureGetAlias(piReplay, replayAlias).IsNull() ||
        !(pIVorlixReplay = pIProduct->FindReplayByAlias(replayAlias))) {
      ok = false;
      break;
    }
    int nbChannels = 0;
    // A channel count that cannot be read is treated as 0, so the replay is passed over without
    // ending the run.
    if (FAILED(piReplay->GetNbChannels(nbChannels))) nbChannels = 0;
    for (int c = 1; ok && c <= nbChannels; ++c) {
      CATBaseUnknown* piChannel = nullptr;
      if (FAILED(piReplay->GetChannel(c, piChannel))) continue;
      // Owns the channel reference, so the many continue and break exits below need no release of
      // their own.
      const CATBaseUnknown_var spChannel = CATBaseUnknown_var::Adopt(piChannel);
      if (!piChannel) {
        ok = false;
        break;
      }
      void* pvProductMove = nullptr;
      // Only channels that move a product are of interest. A channel of another kind does not
      // supply this interface and is skipped.
      if (FAILED(piChannel->QueryInterface(IID_CATIReplayChannelProductMove, &pvProductMove))) continue;
      auto* piProductMove = static_cast<CATIReplayChannelProductMove*>(static_cast<CATBaseUnknown*>(pvProductMove));
      const CATBaseUnknown_var spProductMove = CATBaseUnknown_var::Adopt(piProductMove);
      if (!piProductMove) continue;
      CATBaseUnknown* piMovedProduct = nullptr;
      if (FAILED(piProductMove->GetMovedProduct(piMovedProduct))) continue;
      const CATBaseUnknown_var spMovedProduct = CATBaseUnknown_var::Adopt(piMovedProduct);
      CVlxString movedAlias;
      if (!VLXFeatureGetAlias(spMovedProduct, movedAlias).IsNull()) {
        ok = false;
        break;
      }
      void* pCounterpart = pIProduct->FindByAlias(movedAlias);
      // A moved product unknown to the target, or one without a track in this replay, is skipped.
      // Its samples have nowhere to go, and the other channels can still be copied.
      if (!pCounterpart) continue;
      CVlxTrackItf* pITrack = pIVorlixReplay->GetTrack(pCounterpart);
      if (!pITrack) continue;
      int nbSamples = 0;
      if (FAILED(piProductMove->GetNbSamples(nbSamples))) continue;
      // Samples count from 1. One whose time or position cannot be read is left out and the rest
      // are still added, so the track may hold fewer than nbSamples entries.
      for (int k = 1; k <= nbSamples; ++k) {
        double time = 0;
        if (FAILED(piProductMove->GetSampleTime(k, time))) continue;
        // Filled by GetSamplePosition and passed on to AddSample in the same order; the two calls
        // must agree on the meaning of each of the 12 places.
        double v[12];
        if (FAILED(piProductMove->GetSamplePosition(k, v))) continue;
        pITrack->AddSample(time, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
      }
    }
    // Reached also when the channel loop was left by a break, because that break ends only the
    // inner loop. The replay is thus released here once, and the outer loop then stops on ok.
    piReplay->Release();
  }
  // Releases the replays the main loop did not get to. With five replays and a break at the third,
  // 1 and 2 are already released and this loop handles 3, 4 and 5. After a complete run r is past
  // the end and nothing happens.
  for (; r <= replays.Size(); ++r)
    if (CATIReplay* piReplay = replays[r]) piReplay->Release();
  return ok;
}

// Walks the CATIA product tree and the target structure together, depth first. The product is
// copied, then each target instance is matched by name with a CATIA child, and the recursion
// continues with the child's reference and the instance's product.
VLX_BARE bool TraverseAndExtractCinematicData(const CATBaseUnknown_var& ispBaseUnknownOnProduct,
                                              CVlxProductItf* pIProduct,
                                              std::set<CVlxProductItf*>& productsAlreadyDone) {
  if (!ispBaseUnknownOnProduct || !pIProduct) return false;
  const bool extracted = ExtractCinematicData(ispBaseUnknownOnProduct, pIProduct);
  // Marked before the descent and whatever the extraction returned. A product used by several
  // instances is therefore copied once, and a structure that leads back to a product already
  // visited does not recurse without end.
  productsAlreadyDone.insert(pIProduct);
  if (!extracted) return false;
  CVlxListItf* pIInstanceList = pIProduct->GetInstanceList();
  if (!pIInstanceList) return false;
  bool ok = true;
  for (std::uint64_t i = 0; ok && i < pIInstanceList->Size(); ++i) {
    auto* pICurrentInstance = static_cast<CVlxInstanceItf*>(pIInstanceList->At(i));
    CVlxProductItf* pICurrentProduct = pICurrentInstance ? pICurrentInstance->GetProduct() : nullptr;
    if (!pICurrentProduct) {
      ok = false;
      break;
    }
    if (productsAlreadyDone.count(pICurrentProduct) != 0) continue;
    std::vector<CATBaseUnknown_var> vChildren;
    if (!GetChildrenProduct(ispBaseUnknownOnProduct, vChildren)) {
      ok = false;
      break;
    }
    for (std::size_t j = 0; ok && j < vChildren.size(); ++j) {
      CVlxString instanceName;
      if (!vChildren[j] || !ProductGetInstanceName(vChildren[j], instanceName)) {
        ok = false;
        break;
      }
      // Instance names link the two structures. A child with another name is passed over, and an
      // instance for which no child matches is no error.
      if (!(pICurrentInstance->GetName() == instanceName)) continue;
      CATBaseUnknown_var spReferenceProduct;
      // The reference is passed down because a product's data belongs to its definition, not to
      // one placement of it. A failure here sets ok to false, which ends both loops and still
      // reaches the release of the list.
      ok = ProductGetReferenceProduct(vChildren[j], spReferenceProduct) &&
           TraverseAndExtractCinematicData(spReferenceProduct, pICurrentProduct, productsAlreadyDone);
    }
  }
  // The loops above are left by break or through ok, never by return, so that this release is
  // reached in each case.
  pIInstanceList->Release();
  return ok;
}

// Entry point of the traversal. It searches the system's product list for the one whose name
// equals the part number of the CATIA root, then starts the recursive overload with an empty set
// of visited products.
VLX_BARE bool TraverseAndExtractCinematicData(const CATBaseUnknown_var& ispBaseUnknownOnRootProduct,
                                              CVlxSystemItf* ipSystem) {
  if (!ispBaseUnknownOnRootProduct || !ipSystem) return false;
  CVlxListItf* pIProductList = ipSystem->GetProductList();
  if (!pIProductList) return false;
  CVlxProductItf* pIRootProduct = nullptr;
  bool ok = true;
  for (std::uint64_t i = 0; i < pIProductList->Size(); ++i) {
    auto* pCurrentProduct = static_cast<CVlxProductItf*>(pIProductList->At(i));
    CVlxString partNumber;
    if (!pCurrentProduct || !ProductPartNumber(ispBaseUnknownOnRootProduct, partNumber)) {
      ok = false;
      break;
    }
    if (pCurrentProduct->GetName() == partNumber) {
      pIRootProduct = pCurrentProduct;
      break;
    }
  }
  pIProductList->Release();
  // Not finding the root in the system is a success with nothing copied, and so is an empty list.
  // A null list entry or an unreadable part number gives false.
  if (!ok || !pIRootProduct) return ok;
  std::set<CVlxProductItf*> productsAlreadyDone;
  return TraverseAndExtractCinematicData(ispBaseUnknownOnRootProduct, pIRootProduct, productsAlreadyDone);
}

// ---- container members and connector clean-up ----------------------------------------------------

namespace {

// Moves one object out of the sequence into a handle. The handle must take its reference before
// the sequence's own is released; in the reverse order the object could be destroyed in between.
// Clearing the slot ensures that the released pointer is not used again.
CATBaseUnknown_var TakeEntry(_SEQUENCE_CATBaseUnknown_ptr& members, std::int32_t i) {
  CATBaseUnknown*& entry = members[i];
  CATBaseUnknown_var handle(entry);
  if (entry) entry->Release();
  entry = nullptr;
  return handle;
}

}  // namespace

// Lists the members of the given type and moves them into handles. The result of ListMembersHere
// is discarded, so the returned sequence alone decides: a length of 0 gives true with an empty
// vector. A null member gives false, and the members before it stay in the vector.
VLX_BARE bool DocumentContainerListMember(const CATBaseUnknown_var& ispBaseUnknownOnContainer,
                                          const CVlxString& iMemberType,
                                          std::vector<CATBaseUnknown_var>& ovBaseUnknownOnMembers) {
  ovBaseUnknownOnMembers.clear();
  if (!ispBaseUnknownOnContainer) return false;
  CATIContainer_var spContainer(ispBaseUnknownOnContainer);
  if (!spContainer) return false;
  _SEQUENCE_CATBaseUnknown_ptr ListObj;
  {
    // The converted type name has to live until ListMembersHere returns, because only its
    // character pointer is passed. The block ends its life right after the call.
    const Vorlix::String memberType = iMemberType.ToString();
    static_cast<void>(spContainer->ListMembersHere(memberType.Ptr(), ListObj));
  }
  const std::int32_t n = ListObj.length();
  for (std::int32_t unIndex = 0; unIndex < n; ++unIndex) {
    if (!ListObj[unIndex]) return false;
    ovBaseUnknownOnMembers.push_back(TakeEntry(ListObj, unIndex));
  }
  return true;
}

// Uses the interface query as the test, like IsAProduct: no CATIContainer means "not a container"
// and returns true, while only a null handle returns false.
VLX_BARE bool DocumentFeatureIsAContainer(const CATBaseUnknown_var& ispBaseUnknownOnFeature, bool& obIsAContainer) {
  obIsAContainer = false;
  if (!ispBaseUnknownOnFeature) return false;
  const CATIContainer_var spContainer(ispBaseUnknownOnFeature);
  obIsAContainer = !spContainer.IsNull();
  return true;
}

// Deletes the connectors in the root container of the editor's document that fewer than two
// objects point to. The counter grows with each finished deletion, so after a false return it
// still tells how many connectors are already gone.
VLX_BARE bool CleanUnusedConnectors(int& oNbDeletedConnectors) {
  oNbDeletedConnectors = 0;
  CATBaseUnknown_var spBUContainer;
  // The result is not tested here; without a document the handle stays null, and the CATInit test
  // below ends the function.
  static_cast<void>(GetTopLevelDocFromCurrentEditor(spBUContainer));
  CATBaseUnknown_var spPlugInContainer;
  // Whatever the look-up finds, the clean-up goes on.
  static_cast<void>(LookUpContainer(spBUContainer, u"VLXSorvikCAA", spPlugInContainer));
  CATInit_var spInit(spBUContainer);
  if (!spInit) return false;
  const CATBaseUnknown_var pRootCont = CATBaseUnknown_var::Adopt(spInit->GetRootContainer("CATIContainer"));
  if (!pRootCont) return false;
  _SEQUENCE_CATBaseUnknown_ptr ListObj;
  // The container was requested as CATIContainer, so the base pointer can be cast back to that
  // interface. The connectors are listed in full before the first deletion, which keeps the loop
  // independent of changes to the container.
  static_cast<void>(static_cast<CATIContainer*>(pRootCont.get())->ListMembersHere("CATIConnector", ListObj));
  const std::int32_t n = ListObj.length();
  for (std::int32_t unIndex = 0; unIndex < n; ++unIndex) {
    const CATBaseUnknown_var spConnector = TakeEntry(ListObj, unIndex);
    std::vector<CATBaseUnknown_var> vPointingObjects;
    if (!VLXFeatureGetPointingObjects(spConnector, CLSID_CATBaseUnknown, vPointingObjects).IsNull()) return false;
    // A connector is kept when at least two objects point to it. With 0 or 1 it is removed; with 2
    // or more the loop moves on.
    if (vPointingObjects.size() >= 2) continue;
    CATBaseUnknown_var spFather;
    if (!VLXSpecificationTreeGetFather(spConnector, spFather, true, false).IsNull()) return false;
    // The connector is detached from its father before it is deleted, since the father is looked
    // up and used while the connector still exists. Any failing step ends the run, with earlier
    // deletions kept.
    if (!VLXFeatureRemoveComponent(spFather, spConnector).IsNull()) return false;
    if (!VLXFeatureDelete(spConnector, true).IsNull()) return false;
    ++oNbDeletedConnectors;
  }
  return true;
}

}  // namespace vlx::bench::bare
