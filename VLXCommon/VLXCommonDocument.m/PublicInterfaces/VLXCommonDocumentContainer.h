// Applicative containers: lookup, creation, initialisation, members, connector clean-up.
#pragma once

#include "CATBaseUnknown.h"
#include "CVlxError.h"
#include "VLXCommonDocumentExport.h"
