#include "VLXCommonDocumentCinematic.h"
