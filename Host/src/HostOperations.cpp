// The host's operations and its raiser for planned raises.
#include "HostOperations.h"

#include <array>
#include <string>

#include "HostControl.h"
#include "HostSeam.h"

namespace vlx::host {

namespace op {

#define VLX_HOST_OPERATION_DEFINITION(id, name, description) seam::Operation id{name, description};
VLX_HOST_OPERATIONS(VLX_HOST_OPERATION_DEFINITION)
#undef VLX_HOST_OPERATION_DEFINITION

namespace {
#define VLX_HOST_QUERY_OPERATION(name) \
  seam::Operation Query_##name{"QueryInterface(" #name ")", "the cast or plain query of an object for " #name};
VLX_HOST_INTERFACES(VLX_HOST_QUERY_OPERATION)
#undef VLX_HOST_QUERY_OPERATION

}  // namespace

#define VLX_HOST_QUERY_ENTRY(name) &Query_##name,
const std::array<seam::Operation*, kInterfaceSlotCount> kQueries = {VLX_HOST_INTERFACES(VLX_HOST_QUERY_ENTRY)};
#undef VLX_HOST_QUERY_ENTRY

}  // namespace op

namespace {

// What a planned raise throws: a host error, an object that is none, or nothing.
[[noreturn]] void RaiseFor(seam::Fault fault, std::string_view operation) {
  // The cases have no break because CATRaise does not come back.
  switch (fault) {
    case Fault::RaiseHostError: {
      const Ref<HostError> error = NewError("InjectedFault", "fault injected into " + std::string(operation));
      CATRaise(error->Self());
    }
    case Fault::RaiseOther: {
      const Ref<PlainObject> object = NewPlainObject("CATInjectedObject");
      CATRaise(object->Self());
    }
    default:
      CATRaise(nullptr);
  }
}

// Installed when the host loads, before any operation can be entered.
[[maybe_unused]] const bool kRaiserInstalled = (seam::InstallRaiser(&RaiseFor), true);

}  // namespace

ObjectCore* CoreOf(CATBaseUnknown* object) noexcept { return dynamic_cast<ObjectCore*>(object); }
const ObjectCore* CoreOf(const CATBaseUnknown* object) noexcept { return dynamic_cast<const ObjectCore*>(object); }

seam::Serial SerialOf(const CATBaseUnknown* object) noexcept {
  const ObjectCore* core = object ? CoreOf(object) : nullptr;
  // 0 stands for null and for objects that are no ObjectCore.
  return core ? core->GetSerial() : 0;
}

}  // namespace vlx::host
