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

// An armed error context, for the lifetime of the object.
class CATXHContext {
 public:
  CATXHContext() noexcept;
  ~CATXHContext();
  CATXHContext(const CATXHContext&) = delete;
  CATXHContext& operator=(const CATXHContext&) = delete;

  // How many contexts are armed now.
  static int Depth() noexcept;
};
