// The baselines: what each exported function asks of the host, made bare. Each function
// takes the same arguments, makes the same host and runtime calls in the same order and
// makes the same checks, but runs in no frame and makes no record: a failed check only
// returns false. They live in a translation unit of their own so that, like the
// library's functions, they are real calls that the timed loop cannot fold into itself.
#pragma once

#include "CATBaseUnknown.h"
#include "CVlxString.h"

namespace vlx::bench::bare {

bool DocumentIsReadOnly(const CATBaseUnknown_var& ispBaseUnknownOnDocument, bool& obIsReadOnly);

bool GetDocument(const CATBaseUnknown_var& ispBaseUnknownOnFeature, CATBaseUnknown_var& ospBaseUnknownOnDocument,
                 const bool& ibDocumentRequired);
bool IsInDoc(const CATBaseUnknown_var& ispBaseUnknownOnFeature, bool& obIsInDoc);
bool GetDocumentDirty(const CATBaseUnknown_var& ispBaseUnknownOnDocument, bool& obIsDirty);
bool SetDocumentDirty(const CATBaseUnknown_var& ispBaseUnknownOnDocument, const bool& ibDirty);
bool GetDocumentDisplayName(const CATBaseUnknown_var& ispBaseUnknownOnDocument, CVlxString& oDisplayName);
bool GetDocumentStorageName(const CATBaseUnknown_var& ispBaseUnknownOnDocument, CVlxString& oStorageName);

bool GetDocRoot2(const CATBaseUnknown_var& ispBaseUnknownOnDocument, CATBaseUnknown_var& ospBaseUnknown,
                 const CVlxString& iDocumentType);
bool GetPart(const CATBaseUnknown_var& ispBaseUnknownOnDocument, CATBaseUnknown_var& ospBaseUnknownOnPrtPart);
bool GetDocumentRoot(const CATBaseUnknown_var& ispBaseUnknownOnDocument, CATBaseUnknown_var& ospBaseUnknownOnRoot);
bool DocumentIsOfType(const CATBaseUnknown_var& ispBaseUnknownOnDocument, const CVlxString& iDocumentType,
                      bool& obIsOfType);
bool DocumentIsAProduct(const CATBaseUnknown_var& ispBaseUnknownOnFeature, bool& obIsAProduct);
bool IsAProduct(const CATBaseUnknown_var& ispBaseUnknownOnFeature, bool& obIsAProduct);

}  // namespace vlx::bench::bare
