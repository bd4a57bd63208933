// Feature services of the maker's runtime.
#pragma once

#include "CATBaseUnknown.h"
#include "CVlxError.h"
#include "CVlxString.h"

// oAlias: the alias of the object (its CATIAlias). Fails with a record of its own when
// the object is empty ("VLXNULLPointer"), answers no CATIAlias ("VLXQueryInterfaceFailed")
// or its alias cannot be converted; oAlias is then empty.
[[nodiscard]] VORLIX_ERROR VLXFeatureGetAlias(const CATBaseUnknown_var& ispFeature, CVlxString& oAlias);
