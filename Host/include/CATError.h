// Host errors and the raise mechanism.
//
// A raised host object travels as one C++ exception type, CATRaisedObject, which
// carries one reference of the object (or none). Only the library's call frame
// catches it; every language exception passes by. CATXHContext marks the extent of
// an armed error context.
#pragma once

#include "CATBaseUnknown.h"
#include "CATUnicodeString.h"

class CATError : public CATBaseUnknown {
 public:
  static const IID& ClassId() { return IID_CATError; }
  // The class name that every host error is a kind of.
  static const char* ClassName() { return "CATError"; }

  // The error's identifier, e.g. "ErrorNullVar".
  virtual const char* GetId() const = 0;
  virtual CATUnicodeString GetNLSMessage() const = 0;
};

// What a raise throws: the raised object, with a reference of its own, or nothing.
class CATRaisedObject {
 public:
  explicit CATRaisedObject(CATBaseUnknown* object) noexcept;  // takes a reference
  CATRaisedObject(const CATRaisedObject& other) noexcept;
  CATRaisedObject& operator=(const CATRaisedObject&) = delete;
  ~CATRaisedObject();

  // The raised object (borrowed); null for a raise without an object.
  CATBaseUnknown* Object() const noexcept { return object_; }

 private:
  CATBaseUnknown* object_;
};

// Raises object (may be null) to the innermost armed error context.
[[noreturn]] void CATRaise(CATBaseUnknown* object);

namespace vlx::host {
// How many error contexts are armed now. One variable of the host library, exported
// even to a library built with hidden visibility, so that every shared object counts
// the same contexts.
[[gnu::visibility("default")]] extern int gArmedErrorContexts;
}  // namespace vlx::host

// An armed error context, for the lifetime of the object. Arming and disarming are
// inline: every call of the library pays them.
class CATXHContext {
 public:
  CATXHContext() noexcept { ++vlx::host::gArmedErrorContexts; }
  ~CATXHContext() { --vlx::host::gArmedErrorContexts; }
  CATXHContext(const CATXHContext&) = delete;
  CATXHContext& operator=(const CATXHContext&) = delete;

  // How many contexts are armed now.
  static int Depth() noexcept { return vlx::host::gArmedErrorContexts; }
};
