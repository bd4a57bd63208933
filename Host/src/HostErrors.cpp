/*
 * Builds host objects under a class name chosen by the caller: plain ones based on CATBaseUnknown
 * alone, and errors that also list CATError and carry an id and a message.
 */
#include "HostErrors.h"

#include <string>
#include <utility>

namespace vlx::host {

PlainObject::PlainObject(std::string className) : HostObject(std::move(className), {"CATBaseUnknown"}) {}

HostError::HostError(std::string className, std::string id, std::string message)
    : HostObject(std::move(className), {"CATError", "CATBaseUnknown"}),
      id_(std::move(id)),
      message_(std::move(message)) {}

}  // namespace vlx::host
