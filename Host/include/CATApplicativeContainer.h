// Applicative containers of a document: look-up, creation and the post-creation step.
// The container pointers handed out carry one reference for the caller.
#pragma once

#include "CATBaseUnknown.h"
#include "CATUnicodeString.h"

class CATDocument;

// The applicative container of that name, as the interface iid; a negative result when
// the document holds none.
HRESULT CATGetApplicativeContainer(CATBaseUnknown** oContainer, CATDocument* iDocument, const IID& iid,
                                   const CATUnicodeString& iName);
// A new applicative container of type iType (whose super-type is iSuperType) named
// iName, as the interface iid; a negative result when the document holds a container of
// that name already.
HRESULT CATCreateApplicativeContainer(CATBaseUnknown** oContainer, CATDocument* iDocument, const char* iType,
                                      const IID& iid, const char* iSuperType, const CATUnicodeString& iName);
// What the host does once a new container is in the caller's hands.
HRESULT CATOmbPerformAfterContainerCreation(CATBaseUnknown* iContainer);
