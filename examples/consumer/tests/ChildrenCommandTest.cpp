// The command on a session built with the host's control surface, with a fault injected.
#include <gtest/gtest.h>

#include "ChildrenCommand.h"
#include "HostControl.h"
#include "VLXErrorKernel.h"

namespace host = vlx::host;

class ChildrenCommandTest : public ::testing::Test {
 protected:
  // A cell with a robot (a product of its own document) and a fence not loaded, open in
  // the current editor.
  ChildrenCommandTest() {
    host::Session& session = host::CurrentSession();
    host::Document* robot = session.NewProductDocument("Robot", "/cells/Robot.json");
    host::Document* cell = session.NewProductDocument("Cell", "/cells/Cell.json");
    auto* root = dynamic_cast<host::Product*>(cell->Roots().front().get());
    root->AddInstance("Robot.1", dynamic_cast<host::Product*>(robot->Roots().front().get()));
    root->AddInstance("Fence.1", nullptr, "Fence");
    session.SetCurrentEditor(cell, {root->Self()});
  }
  ~ChildrenCommandTest() override {
    host::ClearFaults();
    host::CurrentSession().Clear();
    vlx::runtime::KernelClear();
    EXPECT_EQ(host::LiveObjects(), 0);  // every host object released
  }
};

TEST_F(ChildrenCommandTest, ListsTheTopLevelProductsChildrenInOrder) {
  std::vector<ChildLine> children;
  const VORLIX_ERROR result = ListTopLevelChildren(children);
  ASSERT_TRUE(result.IsNull()) << vlx::runtime::Message(*result);
  EXPECT_EQ(FormatChildren(children), "Robot.1  Robot\nFence.1  Fence\n");
}

TEST_F(ChildrenCommandTest, AHostErrorOnTheChildrenIsTheCommandsFailure) {
  host::PlanFault("CATIProduct::GetChildren", {host::Fault::RaiseHostError});
  std::vector<ChildLine> children{{"stale", "stale"}};
  const VORLIX_ERROR result = ListTopLevelChildren(children);
  ASSERT_FALSE(result.IsNull());
  EXPECT_EQ(result->Key(), "VLXCAAError");
  EXPECT_TRUE(children.empty());
  EXPECT_EQ(host::CallCount("CATIProduct::GetChildren"), 1);
}

TEST_F(ChildrenCommandTest, NoCurrentEditorIsAFailure) {
  host::CurrentSession().CloseEditor();
  std::vector<ChildLine> children;
  const VORLIX_ERROR result = ListTopLevelChildren(children);
  ASSERT_FALSE(result.IsNull());
  EXPECT_EQ(result->Key(), "VLXCAARetrieveProduct");
}
