// The bundled example's products that a replay moves rest where its first sample puts
// them, so that the cell looks as its cycle starts wherever the replay does not play.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "HostControl.h"

namespace vlx::test {
namespace {

namespace host = vlx::host;

TEST(ExampleRestPoseTest, EveryMovedProductRestsAtItsFirstSample) {
  host::Session& session = host::CurrentSession();
  session.Clear();
  ASSERT_NE(session.OpenFile(std::string(VLX_SOURCE_DIR) + "/examples/robot-cell/RobotCell.json"), nullptr)
      << session.LastOpenDiagnostic();
  int moved = 0;
  for (const auto& document : session.Documents()) {
    for (const auto& replay : document->Replays()) {
      for (const auto& channel : replay->Channels()) {
        if (!channel->IsProductMove() || !channel->Moved() || channel->SampleCount() == 0) continue;
        const host::Product* product = channel->Moved();
        SCOPED_TRACE(document->Storage().Bytes() + ": " + replay->Alias() + ", " + product->InstanceName().Bytes());
        const auto first = channel->Samples().begin() + 1;  // after the first sample's time
        EXPECT_TRUE(std::equal(first, first + 12, product->Placement().begin()));
        EXPECT_NE(product->Placement(), host::Product::kIdentity);
        ++moved;
      }
    }
  }
  EXPECT_EQ(moved, 3);  // the wrist, the forearm and the belt
  session.Clear();
}

}  // namespace
}  // namespace vlx::test
