// Host object lifetimes: objects that outlive their document however they were made,
// serial numbers, owned contents removed one by one, and refused reference cycles.
#include <gmock/gmock.h>

#include <memory>
#include <stdexcept>

#include "FailingAllocation.h"
#include "LeakCheckedTest.h"

namespace vlx::test {
namespace {

// The tests make host objects, end the life of some, and check what handles, serial numbers and
// live counts report afterwards. Raw pointers from a document or product are borrowed and usable
// only while their owner keeps the object, whereas a host::Ref keeps its object past the document.
// Documents belong to the one session from host::CurrentSession(), so Clear() ends them together.
// Fault plans and the allocation countdown are also set through free functions, so the order of
// arming, calling and disarming matters.
class LifetimeTest : public LeakCheckedTest {};

// An object made directly for a document, owned by nobody but its handle, learns that its
// document is gone like every object the document made itself.
TEST_F(LifetimeTest, AnObjectMadeForADocumentOutlivesItSafely) {
  host::Document* doc = host::CurrentSession().NewDocument("CATPart", "/data/Bracket.CATPart");
  host::Ref<host::Feature> loose = host::Make<host::Feature>(doc, "Loose.1");
  host::Ref<host::Product> product = host::Make<host::Product>(doc, "Loose");
  // Checked before the clear, so that the nulls below mean a link was cut and not that there never
  // was one.
  ASSERT_EQ(CATILinkableObject_var(loose.Handle())->GetDocument(), static_cast<CATDocument*>(doc));

  // From here doc must not be used; loose and product stay usable because they are counted
  // handles.
  host::CurrentSession().Clear();
  EXPECT_EQ(loose->OwnerDocument(), nullptr);
  EXPECT_EQ(CATILinkableObject_var(loose.Handle())->GetDocument(), nullptr);
  EXPECT_EQ(CATILinkableObject_var(product.Handle())->GetDocument(), nullptr);
}

TEST_F(LifetimeTest, SerialsAreNeverReused) {
  host::Ref<host::Feature> first = host::NewUnlinkedObject();
  const host::Serial serial = host::SerialOf(first->Self());
  // Another base of the same object may lie at another address, so the serial has to follow the
  // object and not the pointer.
  EXPECT_EQ(host::SerialOf(static_cast<CATILinkableObject*>(first.get())), serial) << "by any interface";
  first = host::Ref<host::Feature>();
  // Each temporary handle goes at the end of its statement, so the eight objects may share memory,
  // yet their serials must still be greater than the first.
  for (int i = 0; i < 8; ++i) EXPECT_GT(host::SerialOf(host::NewUnlinkedObject()->Self()), serial);
  EXPECT_EQ(host::SerialOf(nullptr), 0u);
}

// A plan bound to an object that is gone never fires on a newcomer, even one that the
// allocator places at the same address.
TEST_F(LifetimeTest, APlanForAnObjectThatIsGoneSparesTheNextAtItsAddress) {
  auto gone = std::make_unique<host::Ref<host::Feature>>(host::NewUnlinkedObject());
  // Kept only to compare addresses; it is never dereferenced once the object is gone.
  const void* address = gone->get();
  // The 0 makes the plan fire on every call, so a newcomer mistaken for the old object would raise
  // at its first GetDocument.
  host::PlanFault("CATILinkableObject::GetDocument", {host::Fault::RaiseHostError, 0, (*gone)->Self()});
  gone.reset();
  const host::Ref<host::Feature> newcomer = host::NewUnlinkedObject();
  // The allocator need not reuse the address. The test then still passes but shows less, which the
  // message makes visible.
  if (newcomer.get() != address) std::cout << "(the newcomer took another address)\n";
  EXPECT_NO_THROW(EXPECT_EQ(newcomer->GetDocument(), nullptr));
}

TEST_F(LifetimeTest, PlansForSeveralObjectsLiveSideBySide) {
  host::Document* doc = host::CurrentSession().NewDocument("CATProduct", "/data/Cell.CATProduct");
  host::Feature* a = doc->NewFeature("A");
  host::Feature* b = doc->NewFeature("B");
  host::Feature* c = doc->NewFeature("C");
  host::PlanFault("CATILinkableObject::GetDocument", {host::Fault::Null, 0, a->Self()});
  // The number picks the call that fails, counted from 1 for this object alone, and 0 means every
  // call. So a gives null both times, while b gives a document, then null at its second call (the
  // fifth overall), then a document again.
  host::PlanFault("CATILinkableObject::GetDocument", {host::Fault::Null, 2, b->Self()});
  const auto gives = [](host::Feature* f) { return f->GetDocument() != nullptr; };
  EXPECT_THAT((std::vector<bool>{gives(a), gives(b), gives(c), gives(a), gives(b), gives(c), gives(b)}),
              ::testing::ElementsAre(false, true, true, false, false, true, true));
}

TEST_F(LifetimeTest, OwnedObjectsAreRemovedOneByOne) {
  host::Document* doc = host::CurrentSession().NewDocument("CATProduct", "/data/Cell.CATProduct");
  host::Feature* a = doc->NewFeature("A");
  host::Feature* b = doc->NewFeature("B");
  host::Product* p = doc->NewProduct("P");
  host::Container* c = doc->NewContainer("VLXSorvikCAA", "VLXSorvikCont");
  c->NewFeature("Connector.1");
  EXPECT_THROW(doc->NewContainer("VLXSorvikCAA", "Other"), std::invalid_argument) << "one container a name";
  const long live = host::LiveObjects();

  EXPECT_TRUE(doc->RootContainer().RemoveFeature(a));
  EXPECT_FALSE(doc->RootContainer().RemoveFeature(a)) << "removed once";
  EXPECT_TRUE(doc->RemoveProduct(p));
  EXPECT_EQ(doc->FindContainer("VLXSorvikCAA"), c);
  // The container takes Connector.1 with it, so this one call lowers the live count by two.
  EXPECT_TRUE(doc->RemoveContainer(c));
  EXPECT_EQ(doc->FindContainer("VLXSorvikCAA"), nullptr);
  EXPECT_EQ(host::LiveObjects(), live - 4) << "a feature, a product, a container and its feature";
  ASSERT_EQ(doc->RootContainer().Features().Size(), 1u);
  EXPECT_EQ(doc->RootContainer().Features().begin()->get(), b);
}

TEST_F(LifetimeTest, AReferenceCycleIsRefused) {
  host::Product* cell = host::CurrentSession().NewDocument("CATProduct", "/data/Cell.CATProduct")->AddRootProduct("Cell");
  host::Product* arm = host::CurrentSession().NewDocument("CATProduct", "/data/Arm.CATProduct")->AddRootProduct("Arm");
  host::Product* armInCell = cell->AddInstance("Arm.1", arm);
  const host::Product* gripper = arm->AddInstance("Gripper.1", nullptr, "Gripper");

  EXPECT_THROW(arm->AddInstance("Cell.1", cell), std::invalid_argument) << "Cell holds Arm already";
  EXPECT_THROW(cell->AddInstance("Cell.1", cell), std::invalid_argument) << "a product in itself";
  // The father's side counts too: armInCell lies under cell, so cell below it would contain
  // itself.
  EXPECT_THROW(armInCell->AddInstance("Cell.2", cell), std::invalid_argument) << "under its own instance";
  // The refused calls must leave no half-added child, so Gripper.1 is still the only one.
  EXPECT_EQ(arm->Children().size(), 1u);
  EXPECT_EQ(arm->Children()[0].get(), gripper);
  EXPECT_NO_THROW(cell->AddInstance("Arm.2", arm)) << "a second instance is no cycle";
}

// A list the host builds for its caller is owned until it is handed over: when an
// allocation fails while it is filled, nothing of it is left behind.
TEST_F(LifetimeTest, AListBeingBuiltIsNotLostWhenAnAllocationFails) {
  if (!AllocationCanFail()) GTEST_SKIP() << "operator new is replaced by a tool here; allocations cannot be made to fail";
  host::Document* doc = host::CurrentSession().NewDocument("CATProduct", "/data/Cell.CATProduct");
  host::Product* root = doc->AddRootProduct("Cell");
  for (const char* name : {"Arm.1", "Arm.2", "Arm.3"}) root->AddInstance(name, doc->NewProduct("Arm"));
  // A null entry among the roots makes the builder of the root list meet an element that refers to
  // no object.
  doc->Roots().push_back(NULL_var);
  const struct {
    const char* what;
    CATListValCATBaseUnknown_var* (*give)(host::Document&, host::Product&);
  } lists[] = {
      {"children", [](host::Document&, host::Product& p) { return p.GetChildren("CATIProduct"); }},
      {"roots", [](host::Document& d, host::Product&) { return d.GiveDocRoots(); }},
  };
  for (const auto& list : lists) {
    const LiveCounts before = Live();
    // Each round fails one later allocation, until the call finishes without meeting the failure.
    // A builder that allocates four times fails for nth 1 to 4 and ends the loop at 5.
    for (long nth = 1;; ++nth) {
      SCOPED_TRACE(std::string(list.what) + ", allocation " + std::to_string(nth));
      // Armed after the trace text is built, because those strings may allocate and would use up
      // the countdown.
      FailAllocation(nth);
      std::unique_ptr<CATListValCATBaseUnknown_var> given;
      bool failed = false;
      try {
        given.reset(list.give(*doc, *root));
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      // Disarmed before the checks, which may allocate themselves; after a successful call the
      // countdown is still pending.
      FailAllocation(0);
      // Frees the list of a successful call, so one comparison of the counts serves both outcomes.
      given.reset();
      EXPECT_EQ(Live(), before);
      if (!failed) break;
      // Stops the test if failures never end, as the loop has no bound of its own.
      ASSERT_LT(nth, 100);
    }
  }
}

TEST_F(LifetimeTest, OverReleasingAnObjectIsCaughtInDebugBuilds) {
#ifdef NDEBUG
  GTEST_SKIP() << "reference-count checks are assertions, active in debug builds";
#else
  // The block runs in a child process, so neither the abort nor the object reaches this one. The
  // pattern is matched against the child's error output and must follow the assertion's wording.
  EXPECT_DEATH(
      {
        // Never referenced: its first release finds no reference to give back.
        auto* object = new host::Feature(nullptr, "Unreferenced");
        object->Release();
      },
      "refs_ > 0");
#endif
}

}  // namespace
}  // namespace vlx::test
