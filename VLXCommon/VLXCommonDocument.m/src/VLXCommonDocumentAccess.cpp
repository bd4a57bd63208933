// Documents: the call frame's conversions, the read-only state, lifecycle and the
// plug-in's container initialisation.
#include "VLXCommonDocumentAccess.h"

#include "CAAErrorToVLXKernelError.h"
#include "CATDocument.h"
#include "CATILinkableObject.h"
#include "VLXCommonDocumentFrame.h"
#include "VLXErrorKernel.h"

namespace {
constexpr vlx::frame::Unit kUnit{"VLXCommon/VLXCommonDocument.m/src/VLXCommonDocumentAccess.cpp", false};
}  // namespace

// ---- the frame -------------------------------------------------------------------------

namespace vlx::frame {

VORLIX_ERROR Record(const key::Key& key, const char* file, int line) {
  return VLXErrorKernelAdd0(key.text, file, line, key.severity);
}

VORLIX_ERROR Record(const key::Key& key, const char* file, int line, const CVlxString& parameter1) {
  return VLXErrorKernelAdd1(key.text, file, line, key.severity, parameter1);
}

VORLIX_ERROR Record(const key::Key& key, const char* file, int line, const CVlxString& parameter1,
                    const CVlxString& parameter2) {
  return VLXErrorKernelAdd2(key.text, file, line, key.severity, parameter1, parameter2);
}

namespace {

// The caught object as a host error; null when it is none (or cannot even be asked).
CATError* AsHostError(CATBaseUnknown* object) {
  if (!object) return nullptr;
  try {
    if (!object->IsAKindOf(CATError::ClassName())) return nullptr;
  } catch (const CATRaisedObject&) {
    return nullptr;  // the kind test itself raised: treat the object as unknown
  }
  return dynamic_cast<CATError*>(object);
}

}  // namespace

VORLIX_ERROR ConvertCaught(const CATRaisedObject& raised, const Unit& unit, const char* catchText, int catchLine) {
  if (CATError* error = AsHostError(raised.Object())) {
    if (unit.kinematics) return CAAErrorToVLXKernelError(error, CVlxString(), -1);
    return CAAErrorToVLXKernelError(error, CVlxString(unit.path), catchLine);
  }
  return Record(key::CatchUnknownError, unit.path, catchLine, CVlxString(catchText));
}

}  // namespace vlx::frame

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
