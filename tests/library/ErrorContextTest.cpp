// The error context armed by the library's frames is the host's one: a host call made
// inside an exported function sees it armed, one level deeper than its caller.
#include <gmock/gmock.h>

#include <vector>

#include "CATError.h"
#include "CATILinkableObject.h"
#include "ObjectCore.h"
#include "LeakCheckedTest.h"
#include "VLXCommonDocumentAccess.h"
#include "VLXCommonDocumentStructure.h"

namespace vlx::test {
namespace {

// A linkable object that notes how many error contexts are armed when asked for its
// document; it has none.
class DepthProbe final : public host::HostObject<CATILinkableObject> {
 public:
  DepthProbe() : HostObject("DepthProbe", {"CATBaseUnknown"}) {}
  CATDocument* GetDocument() override {
    depths.push_back(CATXHContext::Depth());
    return nullptr;
  }
  std::vector<int> depths;
};

class ErrorContextTest : public LeakCheckedTest {};

TEST_F(ErrorContextTest, HostCallsInsideTheLibrarySeeItsFramesContexts) {
  const int outside = CATXHContext::Depth();
  const struct {
    const char* name;
    VORLIX_ERROR (*call)(const CATBaseUnknown_var& object);
    int depth;  // frames around the host call
  } rows[] = {
      {"one frame",
       [](const CATBaseUnknown_var& object) {
         bool obIsReadOnly = false;
         return VLXDocumentIsReadOnly(object, obIsReadOnly);
       },
       1},
      {"a frame inside a frame",
       [](const CATBaseUnknown_var& object) {
         bool obIsInDoc = false;
         return VLXIsInDoc(object, obIsInDoc);
       },
       2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const host::Ref<DepthProbe> probe = host::Make<DepthProbe>();
    const VORLIX_ERROR result = row.call(probe.Handle());
    EXPECT_THAT(probe->depths, ::testing::ElementsAre(outside + row.depth));
    EXPECT_EQ(CATXHContext::Depth(), outside) << "every context disarmed";
  }
}

}  // namespace
}  // namespace vlx::test
