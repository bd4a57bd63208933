#include "VLXCommonDocumentStructure.h"
