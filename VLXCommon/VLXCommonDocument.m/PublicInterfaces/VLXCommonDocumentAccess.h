// Documents: read-only state, lifecycle and the plug-in's container initialisation.
#pragma once

#include "CATBaseUnknown.h"
#include "CVlxError.h"
#include "VLXCommonDocumentExport.h"

// obIsReadOnly: true when the document that owns the object is read-only.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXDocumentIsReadOnly(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                                         bool& obIsReadOnly);
