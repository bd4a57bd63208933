// Document structure: owning document and its state, roots and type tests, the
// current editor, product resolution, tree navigation and product identity.
#pragma once

#include <vector>

#include "CATBaseUnknown.h"
#include "CATListValCATBaseUnknown_var.h"
#include "CVlxError.h"
#include "CVlxString.h"
#include "VLXCommonDocumentExport.h"

// ---- owning document and document state ---------------------------------------------------

// ospBaseUnknownOnDocument: the document that owns the object (a handle with a reference
// of its own). An object linked to no document fails when ibDocumentRequired is true and
// gives an empty handle otherwise.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXGetDocument(const CATBaseUnknown_var& ispBaseUnknownOnFeature,
                                                  CATBaseUnknown_var& ospBaseUnknownOnDocument,
                                                  const bool& ibDocumentRequired);
// obIsInDoc: true when the object has an owning document.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXIsInDoc(const CATBaseUnknown_var& ispBaseUnknownOnFeature, bool& obIsInDoc);
// obIsDirty: true when the owning document is modified. obIsDirty is written only on
// success; after a failure it keeps the caller's value.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXGetDocumentDirty(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                                       bool& obIsDirty);
// Sets the owning document's modified state to ibDirty; nothing is changed when it
// already has that state.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXSetDocumentDirty(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                                       const bool& ibDirty);
// oDisplayName: the owning document's storage name.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXGetDocumentDisplayName(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                                             CVlxString& oDisplayName);
// oStorageName: the owning document's storage name.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXGetDocumentStorageName(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                                             CVlxString& oStorageName);

// ---- document roots and type tests ----------------------------------------------------------

// ospBaseUnknown: the document's first root. A non-empty iDocumentType is a class name
// that the document must be a kind of.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXGetDocRoot2(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                                  CATBaseUnknown_var& ospBaseUnknown, const CVlxString& iDocumentType);
// ospBaseUnknownOnPrtPart: the part object of a part document. The output is not reset:
// a failure before the part is asked leaves the caller's value.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXGetPart(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                              CATBaseUnknown_var& ospBaseUnknownOnPrtPart);
// ospBaseUnknownOnRoot: the first root of a product document, the part object of a part
// document (a document of both kinds counts as a product document). The output is not
// reset: for a document of any other class it keeps the caller's value.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXGetDocumentRoot(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                                      CATBaseUnknown_var& ospBaseUnknownOnRoot);
// obIsOfType: true when the document that owns the object is a kind of iDocumentType.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXDocumentIsOfType(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                                       const CVlxString& iDocumentType, bool& obIsOfType);
// obIsAProduct: true when the document that owns the object, taken as an object, answers
// CATIProduct (its class is not tested).
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXDocumentIsAProduct(const CATBaseUnknown_var& ispBaseUnknownOnFeature,
                                                         bool& obIsAProduct);
// obIsAProduct: true when the object answers CATIProduct.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXIsAProduct(const CATBaseUnknown_var& ispBaseUnknownOnFeature, bool& obIsAProduct);

// ---- the current editor -----------------------------------------------------------------------

// ospBaseUnknownOnDocument: the document that defines the object active in the current
// editor: the active part's (iAcceptPart set and a part in the path), else the document
// of the active product's reference. Any failure ends in "VLXCAARetrieveDocument".
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXGetActiveDocFromCurrentEditor(CATBaseUnknown_var& ospBaseUnknownOnDocument,
                                                                    bool iAcceptPart);
// ospProduct: the part of the active path (iAcceptPart set and a part in the path), else
// its product, itself and not its reference. Any failure ends in "VLXCAARetrieveProduct".
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXGetActiveProductFromCurrentEditor(CATBaseUnknown_var& ospProduct,
                                                                        bool iAcceptPart);
// ospBaseUnknownOnDocument: the current editor's own document.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXGetTopLevelDocFromCurrentEditor(CATBaseUnknown_var& ospBaseUnknownOnDocument);
// ospLinkableObjectOnProduct: the first root of the current editor's document, whatever
// its class. Any failure ends in "VLXCAARetrieveProduct".
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXGetTopLevelProductFromCurrentEditor(
    CATBaseUnknown_var& ospLinkableObjectOnProduct);

// ---- product resolution and tree navigation ---------------------------------------------------

// ospProduct: the product that the object resolves to. A product is itself; another
// object resolves through its document: a clipboard container never does, a cgr
// document gives an empty product when iAcceptCgr is set, a product document (or a part
// document when iAcceptPart is set) its root product. With iResolveReference set the
// product's reference is given instead; one not loaded is a silent failure of
// severity 0 ("VLXCAAInputDocumentNotLoaded").
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXGetProduct(const CATBaseUnknown_var& ispBaseUnknownContext,
                                                 CATBaseUnknown_var& ospProduct, const bool& iAcceptPart,
                                                 const bool& iResolveReference, const bool& iAcceptCgr);
// opListSubProduct: the host's own list of the children of the product that the object
// resolves to (no flag set), which the caller then owns and deletes; null when the host
// gives none.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXGetListSubProduct(const CATBaseUnknown_var& ispBaseUnknownContext,
                                                        CATListValCATBaseUnknown_var*& opListSubProduct);
// ospFatherProduct: the product's father; empty for a root product.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXGetFatherProduct(const CATBaseUnknown_var& ispBaseUnknownOnProduct,
                                                       CATBaseUnknown_var& ospFatherProduct);
// ovBaseUnknownOnChildrenProduct: the product's children in the host's order.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXGetChildrenProduct(
    const CATBaseUnknown_var& ispLinkableObjectOnProduct,
    std::vector<CATBaseUnknown_var>& ovBaseUnknownOnChildrenProduct);

// ---- product identity -------------------------------------------------------------------------

// obIsComponent: true when the product's reference is stored in the same file as its
// father's reference; a product without a father is no component.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXProductIsComponent(const CATBaseUnknown_var& ispBaseUnknownOnProduct,
                                                         bool& obIsComponent);
// obIsReference: true when the product is a reference product.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXProductIsReference(const CATBaseUnknown_var& ispBaseUnknownOnProduct,
                                                         bool& obIsReference);
// ospProductReference: the product's reference product; empty when it is not loaded.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXProductGetReferenceProduct(const CATBaseUnknown_var& ispBaseUnknownOnProduct,
                                                                 CATBaseUnknown_var& ospProductReference);
// oInstanceName: the product's instance name; empty when the host refuses it.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXProductGetInstanceName(const CATBaseUnknown_var& ispBaseUnknownOnProduct,
                                                             CVlxString& oInstanceName);
// oPartNumber: the product's part number.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXProductPartNumber(const CATBaseUnknown_var& ispBaseUnknownOnProduct,
                                                        CVlxString& oPartNumber);
