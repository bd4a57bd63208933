// Documents: the read-only state, lifecycle and the plug-in's container initialisation.
#include "VLXCommonDocumentAccess.h"

#include "DSV5UserData"

// The user-data classes are known to the data-model factory once the library is loaded.
[[maybe_unused]] static const bool kUserDataRegistered = Vorlix::DM::RegisterUserData();

#include "CATDocument.h"
#include "CATILinkableObject.h"
#include "VLXCommonDocumentFrame.h"

namespace {
constexpr vlx::frame::Unit kUnit{"VLXCommon/VLXCommonDocument.m/src/VLXCommonDocumentAccess.cpp", false};
}  // namespace

// ---- read-only state --------------------------------------------------------------------

VORLIX_ERROR VLXDocumentIsReadOnly(const CATBaseUnknown_var& ispBaseUnknownOnDocument, bool& obIsReadOnly) {
  return vlx::frame::Run(kUnit, "VLXDocumentIsReadOnly", __LINE__, [&](VORLIX_ERROR& result) {
    obIsReadOnly = false;
    VLX_FAIL_IF(!ispBaseUnknownOnDocument, vlx::key::NULLPointer, u"ispBaseUnknownOnDocument");
    CATILinkableObject_var spLinkable(ispBaseUnknownOnDocument);
    VLX_FAIL_IF(!spLinkable, vlx::key::QueryInterfaceFailed, u"this", u"CATILinkableObject");
    CATDocument* pDocument = spLinkable->GetDocument();
    VLX_FAIL_IF(!pDocument, vlx::key::NULLPointer, u"pDocument");
    if (pDocument->DocReadOnly()) obIsReadOnly = true;
  });
}
