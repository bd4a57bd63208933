// Applicative containers: lookup, creation, initialisation, members, connector clean-up.
#pragma once

#include <vector>

#include "CATBaseUnknown.h"
#include "CVlxError.h"
#include "CVlxString.h"
#include "VLXCommonDocumentExport.h"

// ---- lookup and creation --------------------------------------------------------------------
//
// A document is given by any of its objects. A container comes out in a handle that
// holds a reference of its own.

// ospBaseUnknownOnContainer: the applicative container named iContainerName of the
// document that owns the object. A document without one fails with
// "VLXCAARetrieveContainerFailed" (severity 0). The output is not reset: it is written
// only on success and keeps the caller's value after any failure.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXDocumentGetContainer(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                                           const CVlxString& iContainerName,
                                                           CATBaseUnknown_var& ospBaseUnknownOnContainer);
// ospBaseUnknownOnContainer: a new applicative container of type iContainerType named
// iContainerName in the document that owns the object. A refusal of the host fails with
// "VLXCAACreateContainerFailed" (severity 0). The output is not reset: it is written
// once the host has created the container, before the host's post-creation step.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXDocumentCreateContainer(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                                              const CVlxString& iContainerName,
                                                              CATBaseUnknown_var& ospBaseUnknownOnContainer,
                                                              const CVlxString& iContainerType);
// ospBaseUnknownOnContainer: the container named iContainerName, created with
// iContainerType when the document holds none. obCreated: true once the creation was
// attempted, whether or not it succeeded.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXDocumentGetOrCreateContainer(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                                                   const CVlxString& iContainerName,
                                                                   CATBaseUnknown_var& ospBaseUnknownOnContainer,
                                                                   const CVlxString& iContainerType, bool& obCreated);
// ospBaseUnknownOnRootContainer: the root container of the document itself (the object
// is asked for CATInit directly; no owning document is looked for).
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXDocumentGetRootContainer(const CATBaseUnknown_var& ispBaseUnknownOnDocument,
                                                               CATBaseUnknown_var& ospBaseUnknownOnRootContainer);
// Initialises the container through its CATInit interface; what the initialisation
// does is the host's.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXDocumentInitContainer(const CATBaseUnknown_var& ispBaseUnknownOnContainer);

// ---- members and connector clean-up -----------------------------------------------------------

// ovBaseUnknownOnMembers: cleared, then one handle per member of type iMemberType that
// the container ispBaseUnknownOnContainer holds, in its order. A null entry of the
// host's listing fails with "VLXNULLPointer" ("ListObj[unIndex]"); the members before it
// stay in the output.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXDocumentContainerListMember(const CATBaseUnknown_var& ispBaseUnknownOnContainer,
                                                                  const CVlxString& iMemberType,
                                                                  std::vector<CATBaseUnknown_var>& ovBaseUnknownOnMembers);
// obIsAContainer: whether the object answers CATIContainer; any other object is no failure.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXDocumentFeatureIsAContainer(const CATBaseUnknown_var& ispBaseUnknownOnFeature,
                                                                  bool& obIsAContainer);
// Deletes every connector ("CATIConnector") of the root container of the current
// editor's document that at most one object points to: found its father, detached from
// it, then deleted. oNbDeletedConnectors: the connectors deleted, also when a failure
// ends the clean-up part-way (the connectors deleted before it stay deleted, the later
// ones are not examined). A document without the container "VLXSorvikCAA" is cleaned
// all the same, with the look-up's record withdrawn.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXCleanUnusedConnectors(int& oNbDeletedConnectors);
