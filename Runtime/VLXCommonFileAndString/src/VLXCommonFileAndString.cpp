#include "VLXCommonFileAndString.h"

#include <fmt/format.h>
#include <utf8.h>

#include <iterator>

#include "CATDocument.h"
#include "CATILinkableObject.h"
#include "HostOperation.h"
#include "VLXErrorKernel.h"

namespace {

constexpr const char* kSource = "Runtime/VLXCommonFileAndString/src/VLXCommonFileAndString.cpp";

VORLIX_ERROR Fault(int line, const char* operation) {
  return VLXErrorKernelAdd1("VLXRuntimeFaultInjected", kSource, line, CVlxError::VlxSeverityError, operation);
}

VORLIX_ERROR ConversionFailure(int line, const std::string& reason) {
  return VLXErrorKernelAdd1("VLXStringConversionFailed", kSource, line, CVlxError::VlxSeverityError,
                            CVlxString(reason));
}

}  // namespace

VORLIX_ERROR VORLIXStringToCATIAString2(const CVlxString& input, CATUnicodeString& output) {
  static vlx::host::Operation op{"VORLIXStringToCATIAString2"};
  switch (op.Enter()) {
    case vlx::host::Outcome::Fail: return Fault(__LINE__, "VORLIXStringToCATIAString2");
    case vlx::host::Outcome::Null: output = CATUnicodeString(); return {};
    case vlx::host::Outcome::Proceed: break;
  }
  const std::u16string& wide = input.Wide();
  std::string narrow;
  try {
    utf8::utf16to8(wide.begin(), wide.end(), std::back_inserter(narrow));
  } catch (const utf8::invalid_utf16& e) {
    return ConversionFailure(__LINE__, fmt::format("unpaired UTF-16 surrogate 0x{:04X}", e.utf16_word()));
  }
  output = CATUnicodeString(std::move(narrow));
  return {};
}

VORLIX_ERROR CATIAStringToVORLIXString2(const CATUnicodeString& input, CVlxString& output) {
  static vlx::host::Operation op{"CATIAStringToVORLIXString2"};
  switch (op.Enter()) {
    case vlx::host::Outcome::Fail: return Fault(__LINE__, "CATIAStringToVORLIXString2");
    case vlx::host::Outcome::Null: output = CVlxString(); return {};
    case vlx::host::Outcome::Proceed: break;
  }
  const std::string& narrow = input.Bytes();
  const auto bad = utf8::find_invalid(narrow.begin(), narrow.end());
  if (bad != narrow.end())
    return ConversionFailure(__LINE__, fmt::format("invalid UTF-8 at byte {}", bad - narrow.begin()));
  std::u16string wide;
  utf8::utf8to16(narrow.begin(), narrow.end(), std::back_inserter(wide));
  output = CVlxString(std::move(wide));
  return {};
}

VORLIX_ERROR VLXGetDocumentStorageFilePath(const CATBaseUnknown_var& object, CVlxString& path) {
  static vlx::host::Operation op{"VLXGetDocumentStorageFilePath"};
  path = CVlxString();
  if (op.Enter(object.get()) != vlx::host::Outcome::Proceed) return Fault(__LINE__, "VLXGetDocumentStorageFilePath");
  if (object.IsNull())
    return VLXErrorKernelAdd1("VLXNULLPointer", kSource, __LINE__, CVlxError::VlxSeverityError, "ispObject");
  CATILinkableObject_var linkable(object);
  if (linkable.IsNull())
    return VLXErrorKernelAdd2("VLXQueryInterfaceFailed", kSource, __LINE__, CVlxError::VlxSeverityError, "ispObject",
                              "CATILinkableObject");
  CATDocument* document = linkable->GetDocument();
  if (!document)
    return VLXErrorKernelAdd1("VLXNULLPointer", kSource, __LINE__, CVlxError::VlxSeverityError, "pDocument");
  return CATIAStringToVORLIXString2(document->StorageName(), path);
}
