// The baselines: what each exported function asks of the host, made bare. Each function
// takes the same arguments, makes the same host and runtime calls in the same order and
// makes the same checks, but runs in no frame and makes no record: a failed check only
// returns false. They live in a translation unit of their own so that, like the
// library's functions, they are real calls that the timed loop cannot fold into itself.
#pragma once

#include <set>
#include <vector>

#include "CATBaseUnknown.h"
#include "CATListValCATBaseUnknown_var.h"
#include "CVlxKinematicsItf.h"
#include "CVlxString.h"

namespace vlx::bench::bare {

// Two booleans come back from a query like this one: the return value tells whether the checks
// passed, and the last argument carries the answer. A return of true with obIsReadOnly false
// therefore means "asked, and not read-only", while a return of false says nothing about the
// document.
bool DocumentIsReadOnly(const CATBaseUnknown_var& ispBaseUnknownOnDocument, bool& obIsReadOnly);

// The flag is taken by const reference, as are most flags here, to keep the argument list that of
// the exported function. Changing it to a plain bool would alter how the argument is passed, and
// so what the timing compares.
bool GetDocument(const CATBaseUnknown_var& ispBaseUnknownOnFeature, CATBaseUnknown_var& ospBaseUnknownOnDocument,
                 const bool& ibDocumentRequired);
bool IsInDoc(const CATBaseUnknown_var& ispBaseUnknownOnFeature, bool& obIsInDoc);
bool GetDocumentDirty(const CATBaseUnknown_var& ispBaseUnknownOnDocument, bool& obIsDirty);
bool SetDocumentDirty(const CATBaseUnknown_var& ispBaseUnknownOnDocument, const bool& ibDirty);
bool GetDocumentDisplayName(const CATBaseUnknown_var& ispBaseUnknownOnDocument, CVlxString& oDisplayName);
bool GetDocumentStorageName(const CATBaseUnknown_var& ispBaseUnknownOnDocument, CVlxString& oStorageName);

// The document type follows the output here, whereas DocumentIsOfType takes it before its output.
bool GetDocRoot2(const CATBaseUnknown_var& ispBaseUnknownOnDocument, CATBaseUnknown_var& ospBaseUnknown,
                 const CVlxString& iDocumentType);
bool GetPart(const CATBaseUnknown_var& ispBaseUnknownOnDocument, CATBaseUnknown_var& ospBaseUnknownOnPrtPart);
bool GetDocumentRoot(const CATBaseUnknown_var& ispBaseUnknownOnDocument, CATBaseUnknown_var& ospBaseUnknownOnRoot);
bool DocumentIsOfType(const CATBaseUnknown_var& ispBaseUnknownOnDocument, const CVlxString& iDocumentType,
                      bool& obIsOfType);
bool DocumentIsAProduct(const CATBaseUnknown_var& ispBaseUnknownOnFeature, bool& obIsAProduct);
bool IsAProduct(const CATBaseUnknown_var& ispBaseUnknownOnFeature, bool& obIsAProduct);

// The editor queries take no object to start from, so their result depends on the session state at
// the moment of the call. This flag and the next function's are passed by value, unlike the const
// bool& used elsewhere.
bool GetActiveDocFromCurrentEditor(CATBaseUnknown_var& ospBaseUnknownOnDocument, bool iAcceptPart);
bool GetActiveProductFromCurrentEditor(CATBaseUnknown_var& ospProduct, bool iAcceptPart);
bool GetTopLevelDocFromCurrentEditor(CATBaseUnknown_var& ospBaseUnknownOnDocument);
bool GetTopLevelProductFromCurrentEditor(CATBaseUnknown_var& ospLinkableObjectOnProduct);

// The three flags sit side by side, share one type and have no defaults, so a call that swaps two
// of them still compiles. With (true, false, false), only iAcceptPart is set.
bool GetProduct(const CATBaseUnknown_var& ispBaseUnknownContext, CATBaseUnknown_var& ospProduct,
                const bool& iAcceptPart, const bool& iResolveReference, const bool& iAcceptCgr);
// The list is a pointer taken by reference, so the function can replace the caller's pointer
// itself, not just fill a list that the caller already has.
bool GetListSubProduct(const CATBaseUnknown_var& ispBaseUnknownContext,
                       CATListValCATBaseUnknown_var*& opListSubProduct);
bool GetFatherProduct(const CATBaseUnknown_var& ispBaseUnknownOnProduct, CATBaseUnknown_var& ospFatherProduct);
bool GetChildrenProduct(const CATBaseUnknown_var& ispLinkableObjectOnProduct,
                        std::vector<CATBaseUnknown_var>& ovBaseUnknownOnChildrenProduct);

bool ProductIsComponent(const CATBaseUnknown_var& ispBaseUnknownOnProduct, bool& obIsComponent);
bool ProductIsReference(const CATBaseUnknown_var& ispBaseUnknownOnProduct, bool& obIsReference);
bool ProductGetReferenceProduct(const CATBaseUnknown_var& ispBaseUnknownOnProduct,
                                CATBaseUnknown_var& ospProductReference);
bool ProductGetInstanceName(const CATBaseUnknown_var& ispBaseUnknownOnProduct, CVlxString& oInstanceName);
bool ProductPartNumber(const CATBaseUnknown_var& ispBaseUnknownOnProduct, CVlxString& oPartNumber);

bool DocumentGetContainer(const CATBaseUnknown_var& ispBaseUnknownOnDocument, const CVlxString& iContainerName,
                          CATBaseUnknown_var& ospBaseUnknownOnContainer);
// Name and type are both CVlxString, with the output between them. Swapping the two strings
// compiles without a warning, so keep the name before the output and the type after it.
bool DocumentCreateContainer(const CATBaseUnknown_var& ispBaseUnknownOnDocument, const CVlxString& iContainerName,
                             CATBaseUnknown_var& ospBaseUnknownOnContainer, const CVlxString& iContainerType);
// obCreated is needed because a return of true alone cannot tell a container that was found from
// one that was made.
bool DocumentGetOrCreateContainer(const CATBaseUnknown_var& ispBaseUnknownOnDocument, const CVlxString& iContainerName,
                                  CATBaseUnknown_var& ospBaseUnknownOnContainer, const CVlxString& iContainerType,
                                  bool& obCreated);
bool DocumentGetRootContainer(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                              CATBaseUnknown_var& ospBaseUnknownOnRootContainer);
// The two overloads are told apart by argument count: this one takes the container itself, the
// next takes a document and a container name. The next also takes its document by non-const
// reference, so a temporary cannot be passed there.
bool DocumentInitContainer(const CATBaseUnknown_var& ispBaseUnknownOnContainer);
bool DocumentInitContainer(CATBaseUnknown_var& ispBaseUnknownOnDocument, const CVlxString& iContainerName);

bool DocumentNew(const CVlxString& iDocumentType, CATBaseUnknown_var& ospDocument);
bool DocumentOpen(const CVlxString& iDocumentPath, CATBaseUnknown_var& ospDocument, const bool& ibInitContainer);
bool DocumentSave(const CATBaseUnknown_var& ispBaseUnknownOnDocument, const bool& ibSaveAs);
// With no argument and no output, the return value is the only thing a caller learns.
bool DocumentSaveAll();
bool DocumentRemove(const CATBaseUnknown_var& ispBaseUnknownOnDocument);
bool DocumentListOpenedDocument(std::vector<CATBaseUnknown_var>& ovBaseUnknownOnDocument);
bool OpenInSession(const CVlxString& iDocumentPath);

bool ExtractCinematicData(const CATBaseUnknown_var& ispBaseUnknownOnProduct, CVlxProductItf* pIProduct);
bool TraverseAndExtractCinematicData(const CATBaseUnknown_var& ispBaseUnknownOnRootProduct, CVlxSystemItf* ipSystem);
// The set is taken by non-const reference, so what one call adds is seen by later calls given the
// same set. It compares pointers, not products: adding one pointer twice leaves one entry, while
// two interface pointers at different addresses count as two.
bool TraverseAndExtractCinematicData(const CATBaseUnknown_var& ispBaseUnknownOnProduct, CVlxProductItf* pIProduct,
                                     std::set<CVlxProductItf*>& productsAlreadyDone);
bool DocumentContainerListMember(const CATBaseUnknown_var& ispBaseUnknownOnContainer, const CVlxString& iMemberType,
                                 std::vector<CATBaseUnknown_var>& ovBaseUnknownOnMembers);
bool DocumentFeatureIsAContainer(const CATBaseUnknown_var& ispBaseUnknownOnFeature, bool& obIsAContainer);
// The count comes back through the argument because the return value is kept for success, so a
// count of zero can be told from a failure.
bool CleanUnusedConnectors(int& oNbDeletedConnectors);

}  // namespace vlx::bench::bare
