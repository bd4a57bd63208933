// Host errors and plain objects, the two kinds of things a raise may carry.
#pragma once

#include <string>

#include "CATError.h"
#include "ObjectCore.h"

namespace vlx::host {

// An object that answers nothing but CATBaseUnknown (e.g. a raised object that is no error).
class PlainObject final : public HostObject<CATBaseUnknown> {
 public:
  explicit PlainObject(std::string className);
};

class HostError final : public HostObject<CATError> {
 public:
  HostError(std::string className, std::string id, std::string message);
  const char* GetId() const override { return id_.c_str(); }
  CATUnicodeString GetNLSMessage() const override { return CATUnicodeString(message_); }

 private:
  std::string id_;
  std::string message_;
};

}  // namespace vlx::host
