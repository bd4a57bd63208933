// Checks and records of keys with a given number of parameters. Built with VLX_CASE 0
// it compiles (every count right); each other case gets one count wrong and must not.
#include "VLXCommonDocumentFrame.h"

namespace {

constexpr vlx::frame::Unit kUnit{"tests/frame/compile/ParameterCount.cpp", false};

[[maybe_unused]] VORLIX_ERROR Probe(bool fail, const CVlxString& name) {
  return vlx::frame::Run(kUnit, "Probe", __LINE__, [&](VORLIX_ERROR& result) {
#if VLX_CASE == 0
    VLX_FAIL_IF(fail, vlx::key::EmptyList);
    VLX_FAIL_IF(fail, vlx::key::NULLPointer, u"ispX");
    VLX_FAIL_IF(fail, vlx::key::DocumentNotOfType, name);
    VLX_FAIL_IF(fail, vlx::key::QueryInterfaceFailed, u"ispX", u"CATILinkableObject");
    result = VLX_RECORD(vlx::key::CAARetrieveProduct);
#elif VLX_CASE == 1
    VLX_FAIL_IF(fail, vlx::key::NULLPointer);  // one too few
#elif VLX_CASE == 2
    VLX_FAIL_IF(fail, vlx::key::EmptyList, u"pList");  // one too many
#elif VLX_CASE == 3
    VLX_FAIL_IF(fail, vlx::key::QueryInterfaceFailed, name);  // one too few
#elif VLX_CASE == 4
    result = VLX_RECORD(vlx::key::CatchUnknownError, u"Probe", u"extra");  // one too many
#endif
  });
}

}  // namespace
