#include "VLXCommonFileAndString.h"

#include <fmt/format.h>
#include <utf8.h>

#include <iterator>

#include "CATDocument.h"
#include "CATILinkableObject.h"
#include "HostSeam.h"
#include "VLXErrorKernel.h"

namespace {

constexpr const char* kSource = "Runtime/VLXCommonFileAndString/src/VLXCommonFileAndString.cpp";

vlx::seam::Operation gToCATIA{"VORLIXStringToCATIAString2", "converts a runtime string into a host string"};
vlx::seam::Operation gToVORLIX{"CATIAStringToVORLIXString2", "converts a host string into a runtime string"};
vlx::seam::Operation gStoragePath{"VLXGetDocumentStorageFilePath", "the file path a document is stored at"};

VORLIX_ERROR Fault(int line, const char* operation) {
  return VLXErrorKernelAdd1("VLXRuntimeFaultInjected", kSource, line, CVlxError::VlxSeverityError, operation);
}

VORLIX_ERROR ConversionFailure(int line, const std::string& reason) {
  return VLXErrorKernelAdd1("VLXStringConversionFailed", kSource, line, CVlxError::VlxSeverityError,
                            CVlxString(reason));
}

}  // namespace

VORLIX_ERROR VORLIXStringToCATIAString2(const CVlxString& input, CATUnicodeString& output) {
  switch (gToCATIA.Enter()) {
    case vlx::seam::Outcome::Fail: return Fault(__LINE__, "VORLIXStringToCATIAString2");
    // Unlike a failed conversion, this outcome overwrites the output: it becomes empty and the
    // call succeeds.
    case vlx::seam::Outcome::Null: output = CATUnicodeString(); return {};
    case vlx::seam::Outcome::Proceed: break;
  }
  const std::u16string& wide = input.Wide();
  std::string narrow;
  try {
    // Built in a local string, so an exception halfway leaves the output untouched. A lone 0xD800
    // ends in the reason "unpaired UTF-16 surrogate 0xD800".
    utf8::utf16to8(wide.begin(), wide.end(), std::back_inserter(narrow));
  } catch (const utf8::invalid_utf16& e) {
    return ConversionFailure(__LINE__, fmt::format("unpaired UTF-16 surrogate 0x{:04X}", e.utf16_word()));
  }
  output = CATUnicodeString(std::move(narrow));
  return {};
}

VORLIX_ERROR CATIAStringToVORLIXString2(const CATUnicodeString& input, std::u16string_view& output) {
  switch (gToVORLIX.Enter()) {
    case vlx::seam::Outcome::Fail: return Fault(__LINE__, "CATIAStringToVORLIXString2");
    case vlx::seam::Outcome::Null: output = {}; return {};
    case vlx::seam::Outcome::Proceed: break;
  }
  std::u16string_view wide;  // the UTF-16 form that the host keeps with the text, made once
  std::size_t invalidAt = 0;
  if (!input.Utf16(wide, invalidAt))
    return ConversionFailure(__LINE__, fmt::format("invalid UTF-8 at byte {}", invalidAt));
  output = wide;
  return {};
}

VORLIX_ERROR CATIAStringToVORLIXString2(const CATUnicodeString& input, CVlxString& output) {
  std::u16string_view wide;
  VORLIX_ERROR result = CATIAStringToVORLIXString2(input, wide);
  // Copied into the storage that the output holds already, which a caller reading many
  // names in turn reuses.
  if (result.IsNull()) output.Assign(wide);
  return result;
}

VORLIX_ERROR VLXGetDocumentStorageFilePath(const CATBaseUnknown_var& object, CVlxString& path) {
  path = CVlxString();
  // A Null outcome counts as a fault here, since there is no path to report as a success.
  if (vlx::host::Enter(gStoragePath, object.get()) != vlx::seam::Outcome::Proceed)
    return Fault(__LINE__, "VLXGetDocumentStorageFilePath");
  if (object.IsNull())
    return VLXErrorKernelAdd1("VLXNULLPointer", kSource, __LINE__, CVlxError::VlxSeverityError, "ispObject");
  CATILinkableObject_var linkable(object);
  if (linkable.IsNull())
    return VLXErrorKernelAdd2("VLXQueryInterfaceFailed", kSource, __LINE__, CVlxError::VlxSeverityError, "ispObject",
                              "CATILinkableObject");
  CATDocument* document = linkable->GetDocument();
  if (!document)
    return VLXErrorKernelAdd1("VLXNULLPointer", kSource, __LINE__, CVlxError::VlxSeverityError, "pDocument");
  // The path was emptied above and a failed conversion does not touch it, so it is still empty
  // when this returns an error.
  return CATIAStringToVORLIXString2(document->StorageName(), path);
}
