// Document structure: owning document and its state, roots and type tests, the
// current editor, product resolution, tree navigation and product identity.
#pragma once

#include "CATBaseUnknown.h"
#include "CVlxError.h"
#include "VLXCommonDocumentExport.h"
