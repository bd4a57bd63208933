// Documents: read-only state, lifecycle and the plug-in's container initialisation.
#pragma once

#include <vector>

#include "CATBaseUnknown.h"
#include "CVlxError.h"
#include "CVlxString.h"
#include "VLXCommonDocumentExport.h"

// obIsReadOnly: true when the document that owns the object is read-only.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXDocumentIsReadOnly(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                                         bool& obIsReadOnly);

// ---- the plug-in's container ----------------------------------------------------------------

// Initialises the container "VLXSorvikCAA" of the document that owns the object, when it
// holds one; a document without it is no failure. iContainerName is not consulted: the
// container initialised is always "VLXSorvikCAA". ispBaseUnknownOnDocument is not modified.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXDocumentInitContainer(CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                                            const CVlxString& iContainerName);

// ---- document lifecycle -----------------------------------------------------------------------
//
// Documents given as input may be any object of the document. Documents handed out hold
// a reference of their own.

// ospDocument: a new document of the kind iDocumentType ("Product", "Part", ...). A kind
// that the host refuses is no failure: the result and ospDocument are then both empty.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXDocumentNew(const CVlxString& iDocumentType, CATBaseUnknown_var& ospDocument);
// ospDocument: the document stored at iDocumentPath. When the host cannot open it, the
// result says why: the file's own open failure (missing, unreadable, not writable), or
// "VLXInvalidFileInput" (severity 0) for a file that can be read and written but is no
// document; the file is never changed. With ibInitContainer set, the opened document's
// "VLXSorvikCAA" container is initialised; a failure of that leaves the document in
// ospDocument.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXDocumentOpen(const CVlxString& iDocumentPath, CATBaseUnknown_var& ospDocument,
                                                   const bool& ibInitContainer);
// Saves the document that owns the object: in place, or with ibSaveAs set under its own
// storage name. The host's answer is not examined.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXDocumentSave(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                                   const bool& ibSaveAs);
// Saves every document of the interactive session. The host's answer is not examined.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXDocumentSaveAll();
// Takes the document that owns the object out of the session. The host's answer is not
// examined.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXDocumentRemove(const CATBaseUnknown_var& ispBaseUnknownOnDocument);
// ovBaseUnknownOnDocument: the session's documents in the session's order. After a
// failure at one position it holds the documents before it.
// A declaration begins its line with its name, where the exported names are read from.
// clang-format off
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXDocumentListOpenedDocument(std::vector<CATBaseUnknown_var>& ovBaseUnknownOnDocument);
// clang-format on
// Opens the file at iDocumentPath in the interactive session, as the user would. The
// host's answer is not examined.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXOpenInSession(const CVlxString& iDocumentPath);
