// The core library: narrow string (header-only so far).
#include "VorlixString.h"
