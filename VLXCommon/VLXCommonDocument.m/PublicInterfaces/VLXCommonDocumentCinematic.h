// Kinematics: copying recorded replays into the maker's kinematics model.
#pragma once

#include "CATBaseUnknown.h"
#include "CVlxError.h"
#include "VLXCommonDocumentExport.h"
