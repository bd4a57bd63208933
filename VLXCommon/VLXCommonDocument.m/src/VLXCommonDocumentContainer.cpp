#include "VLXCommonDocumentContainer.h"
