// Document structure: owning document and its state, roots and type tests, the
// current editor, product resolution, tree navigation and product identity.
#pragma once

#include "CATBaseUnknown.h"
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
