#include "VLXCommonDocumentCinematic.h"

#include "DSV5UserData"

// The user-data classes are known to the data-model factory once the library is loaded.
[[maybe_unused]] static const bool kUserDataRegistered = Vorlix::DM::RegisterUserData();
