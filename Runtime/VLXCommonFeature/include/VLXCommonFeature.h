// Feature services of the maker's runtime: aliases, pointing objects, the father in the
// specification tree, detaching a component and deleting a feature. Each returns an empty
// handle on success and a record of its own on failure.
#pragma once

#include <vector>

#include "CATBaseUnknown.h"
#include "CVlxError.h"
#include "CVlxString.h"
#include "VLXCommonFeatureExport.h"

// oAlias: the alias of the object (its CATIAlias). Fails with a record of its own when
// the object is empty ("VLXNULLPointer"), answers no CATIAlias ("VLXQueryInterfaceFailed")
// or its alias cannot be converted; oAlias is then empty.
[[nodiscard]] VLXCOMMONFEATURE_API VORLIX_ERROR VLXFeatureGetAlias(const CATBaseUnknown_var& ispFeature,
                                                                   CVlxString& oAlias);
// ovPointingObjects: cleared, then the objects that point to ispFeature and answer
// iFilter (CLSID_CATBaseUnknown: every one), in the host's order.
[[nodiscard]] VLXCOMMONFEATURE_API VORLIX_ERROR VLXFeatureGetPointingObjects(
    const CATBaseUnknown_var& ispFeature, const CLSID& iFilter, std::vector<CATBaseUnknown_var>& ovPointingObjects);
// ospFather: emptied, then the father of ispFeature in the specification tree, or with
// ibUpToTheRoot its topmost ancestor. A feature without a father fails with
// "VLXFeatureHasNoFather" when ibFatherRequired is set, and gives an empty father
// otherwise.
[[nodiscard]] VLXCOMMONFEATURE_API VORLIX_ERROR VLXSpecificationTreeGetFather(const CATBaseUnknown_var& ispFeature,
                                                                              CATBaseUnknown_var& ospFather,
                                                                              const bool& ibFatherRequired,
                                                                              const bool& ibUpToTheRoot);
// Detaches ispComponent from ispFather; one that is no component of it fails with
// "VLXFeatureNotAComponent".
[[nodiscard]] VLXCOMMONFEATURE_API VORLIX_ERROR VLXFeatureRemoveComponent(const CATBaseUnknown_var& ispFather,
                                                                          const CATBaseUnknown_var& ispComponent);
// Deletes ispFeature: it leaves its container, its father and every link, and its
// document becomes modified. Without ibEvenIfPointed, a feature that objects still point
// to is kept and the call fails with "VLXFeatureStillPointed".
[[nodiscard]] VLXCOMMONFEATURE_API VORLIX_ERROR VLXFeatureDelete(const CATBaseUnknown_var& ispFeature,
                                                                 const bool& ibEvenIfPointed);
