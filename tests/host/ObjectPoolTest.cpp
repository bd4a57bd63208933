// A document's objects as they are kept: allocated from the document's pool (which lives
// until its last object goes), held in owned collections with gaps where one was removed,
// shared per-type tables beside the per-object changes of the control surface, and the
// quick answer of the cycle check for a product that nothing lies above.
#include <gmock/gmock.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "FailingAllocation.h"
#include "LeakCheckedTest.h"

namespace vlx::test {
namespace {

class ObjectPoolTest : public LeakCheckedTest {};

// prefix followed by the number (and suffix).
std::string Named(const char* prefix, long number, const char* suffix = "") {
  std::string name(prefix);
  name.append(std::to_string(number)).append(suffix);
  return name;
}

std::vector<std::string> Aliases(const host::Container& container) {
  std::vector<std::string> aliases;
  for (const host::Ref<host::Feature>& feature : container.Features()) aliases.push_back(feature->Alias());
  return aliases;
}

// More objects than the pool's first chunks hold, kept past their document: each still
// reads as it was made, gives no document, and goes with its last handle (the leak check
// and the sanitizers see the pool go with it).
TEST_F(ObjectPoolTest, ObjectsOfManyChunksOutliveTheirDocument) {
  host::Document* doc = host::CurrentSession().NewDocument("CATProduct", "/data/Cell.CATProduct");
  host::Product* root = doc->AddRootProduct("Cell");
  std::vector<host::Ref<host::Product>> kept;
  std::vector<host::Ref<host::Feature>> features;
  for (int i = 0; i < 2000; ++i) {
    host::Product* child = root->AddInstance(Named("P", i, ".1"), nullptr, Named("P", i));
    if (i % 3 == 0) kept.emplace_back(child);
    host::Feature* feature = doc->NewFeature(Named("F", i));
    if (i % 5 == 0) features.emplace_back(feature);
  }
  const long live = static_cast<long>(kept.size() + features.size());

  host::CurrentSession().Clear();
  EXPECT_EQ(host::LiveObjects(), live);
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const host::Product& product = *kept[k];
    EXPECT_EQ(product.OwnerDocument(), nullptr);
    EXPECT_EQ(product.Father(), nullptr) << "its father went with the document";
    EXPECT_EQ(product.PartNumber().Bytes(), Named("P", static_cast<long>(k * 3)));
    EXPECT_EQ(CATILinkableObject_var(kept[k].Handle())->GetDocument(), nullptr);
  }
  for (std::size_t k = 0; k < features.size(); ++k) {
    EXPECT_EQ(features[k]->Alias(), Named("F", static_cast<long>(k * 5)));
    EXPECT_EQ(features[k]->Holder(), nullptr) << "its container went with the document";
  }
  kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kept.size() / 2));
  features.clear();
  EXPECT_EQ(host::LiveObjects(), static_cast<long>(kept.size()));
}

// An object made with new, not by the document, is the allocator's but still linked to
// its document: the link stays while the object does.
TEST_F(ObjectPoolTest, AnObjectMadeWithNewOutlivesItsDocumentToo) {
  host::Document* doc = host::CurrentSession().NewDocument("CATPart", "/data/Bracket.CATPart");
  const host::Ref<host::Feature> direct(new host::Feature(doc, "Direct.1"));
  const host::Ref<host::Product> unlinked(new host::Product(nullptr, "Unlinked"));
  EXPECT_EQ(direct->OwnerDocument(), doc);
  host::CurrentSession().Clear();
  EXPECT_EQ(direct->OwnerDocument(), nullptr);
  EXPECT_EQ(direct->Alias(), "Direct.1");
  EXPECT_EQ(unlinked->OwnerDocument(), nullptr);
  EXPECT_EQ(host::LiveObjects(), 2);
}

// The memory of a removed object is used again by the document's next objects, which
// must not see anything of the old ones.
TEST_F(ObjectPoolTest, RemovedObjectsMakeRoomForNewOnes) {
  host::Document* doc = host::CurrentSession().NewDocument("CATPart", "/data/Bracket.CATPart");
  host::Container& root = doc->RootContainer();
  std::vector<host::Feature*> made;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 100; ++i) made.push_back(doc->NewFeature(Named("R", round * 1000 + i)));
    for (host::Feature* feature : made) {
      host::Feature* other = made.front() == feature ? made.back() : made.front();
      feature->LinkTo(other);
    }
    for (host::Feature* feature : made) EXPECT_TRUE(feature->DeleteNow());
    made.clear();
    EXPECT_EQ(root.Features().Size(), 0u);
  }
  host::Feature* last = doc->NewFeature("Last");
  EXPECT_TRUE(last->PointsTo().Empty() && last->PointedBy().Empty() && last->Components().Empty());
  EXPECT_EQ(last->Father(), nullptr);
  EXPECT_THAT(Aliases(root), ::testing::ElementsAre("Last"));
}

// Removal leaves a gap that iteration skips; once gaps are most of the collection, an
// addition closes them up, keeping the order and what each object knows of its place.
TEST_F(ObjectPoolTest, AnOwnedCollectionKeepsItsOrderThroughRemovalsAndAdditions) {
  host::Document* doc = host::CurrentSession().NewDocument("CATPart", "/data/Bracket.CATPart");
  host::Container& root = doc->RootContainer();
  std::vector<host::Feature*> features;
  for (int i = 0; i < 40; ++i) features.push_back(doc->NewFeature(Named("F", i)));
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    if (i % 4 == 0) {
      expected.push_back(Named("F", i));
    } else {
      EXPECT_TRUE(root.RemoveFeature(features[static_cast<std::size_t>(i)]));
    }
  }
  EXPECT_EQ(root.Features().Size(), 10u);
  EXPECT_THAT(Aliases(root), ::testing::ElementsAreArray(expected));

  features.push_back(doc->NewFeature("New"));  // closes the gaps
  expected.push_back("New");
  EXPECT_THAT(Aliases(root), ::testing::ElementsAreArray(expected));
  EXPECT_EQ(root.Features().Size(), 11u);
  for (int i = 0; i < 40; i += 4) {
    const host::Feature* feature = features[static_cast<std::size_t>(i)];
    EXPECT_TRUE(root.Features().Contains(feature)) << feature->Alias();
  }
  // Each still knows its place after the move: the first and the last go, the rest stay.
  EXPECT_TRUE(root.RemoveFeature(features.front()));
  EXPECT_TRUE(root.RemoveFeature(features.back()));
  EXPECT_FALSE(root.RemoveFeature(features.back()));
  expected.erase(expected.begin());
  expected.pop_back();
  EXPECT_THAT(Aliases(root), ::testing::ElementsAreArray(expected));
  EXPECT_FALSE(root.Features().Contains(nullptr));
}

// What a collection holds is another's as well only when it was added there: an object of
// another collection at the same place is not this one's.
TEST_F(ObjectPoolTest, AnObjectOfAnotherCollectionIsNoneOfThese) {
  host::Document* doc = host::CurrentSession().NewDocument("CATPart", "/data/Bracket.CATPart");
  host::Container* other = doc->NewContainer("VLXSorvikCAA", "VLXSorvikCont");
  host::Feature* inRoot = doc->NewFeature("InRoot");
  host::Feature* inOther = other->NewFeature("InOther");
  EXPECT_FALSE(doc->RootContainer().Features().Contains(inOther));
  EXPECT_FALSE(other->Features().Contains(inRoot));
  EXPECT_FALSE(doc->RootContainer().RemoveFeature(inOther));
  EXPECT_FALSE(doc->RemoveProduct(nullptr));
  EXPECT_THAT(Aliases(*other), ::testing::ElementsAre("InOther"));
}

// Removing the members of a collection while walking it, as a deletion pass does.
TEST_F(ObjectPoolTest, MembersCanBeRemovedWhileTheCollectionIsWalked) {
  host::Document* doc = host::CurrentSession().NewDocument("CATPart", "/data/Bracket.CATPart");
  for (int i = 0; i < 30; ++i) doc->NewFeature(Named("F", i));
  host::Container& root = doc->RootContainer();
  int walked = 0;
  for (const host::Ref<host::Feature>& feature : root.Features()) {
    ++walked;
    host::Feature* doomed = feature.get();
    EXPECT_TRUE(doomed->DeleteNow());
  }
  EXPECT_EQ(walked, 30);
  EXPECT_EQ(root.Features().Size(), 0u);
}

// A failed allocation while an object of a document is made leaves nothing behind, and
// the pool serves the next one.
TEST_F(ObjectPoolTest, AFailedAllocationLeavesTheDocumentAsItWas) {
  if (!AllocationCanFail())
    GTEST_SKIP() << "operator new is replaced by a tool here; allocations cannot be made to fail";
  host::Document* doc = host::CurrentSession().NewDocument("CATProduct", "/data/Cell.CATProduct");
  host::Product* root = doc->AddRootProduct("Cell");
  const std::string longName(64, 'n');  // not held inline: the name's copy allocates too
  for (long nth = 1;; ++nth) {
    SCOPED_TRACE(Named("allocation ", nth));
    const LiveCounts before = Live();
    const std::size_t children = root->Children().size();
    FailAllocation(nth);
    bool failed = false;
    try {
      root->AddInstance(longName, doc->NewProduct(longName));
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    FailAllocation(0);
    if (!failed) break;
    EXPECT_LE(Live().objects, before.objects + 1) << "at most the component made before the failure";
    EXPECT_EQ(root->Children().size(), children);
    ASSERT_LT(nth, 50);
  }
  EXPECT_EQ(root->Children().back()->InstanceName().Bytes(), longName);
}

// The interface table is per type: a change of one object is its own.
TEST_F(ObjectPoolTest, AChangedObjectLeavesTheOthersOfItsTypeAlone) {
  host::Document* doc = host::CurrentSession().NewDocument("CATProduct", "/data/Cell.CATProduct");
  host::Product* changed = doc->AddRootProduct("Changed");
  host::Product* plain = doc->AddRootProduct("Plain");
  host::Feature* feature = doc->NewFeature("Alias");
  host::Withhold(changed->Self(), IID_CATIAlias);
  host::Delegate(changed->Self(), IID_CATISpecObject, feature->Self());
  host::AddKind(changed->Self(), "CATIProduct");
  host::AddKind(changed->Self(), "Cell");

  EXPECT_EQ(changed->Answer(IID_CATIAlias), nullptr);
  EXPECT_EQ(changed->Answer(IID_CATISpecObject), static_cast<CATBaseUnknown*>(static_cast<CATISpecObject*>(feature)));
  EXPECT_EQ(changed->IsAKindOf("Cell"), 1);
  EXPECT_EQ(changed->Answer(IID_CATIProduct), changed->Self()) << "what it did not change stays";

  EXPECT_EQ(plain->Answer(IID_CATIAlias), static_cast<CATBaseUnknown*>(static_cast<CATIAlias*>(plain)));
  EXPECT_EQ(plain->Answer(IID_CATISpecObject), nullptr);
  EXPECT_EQ(plain->IsAKindOf("Cell"), 0);
  EXPECT_EQ(plain->IsAKindOf("CATBaseUnknown"), 1);
  EXPECT_STREQ(plain->IsA(), changed->IsA());

  // A delegation withheld again answers nothing, and the withheld one can be delegated.
  host::Withhold(changed->Self(), IID_CATISpecObject);
  EXPECT_EQ(changed->Answer(IID_CATISpecObject), nullptr);
  EXPECT_THROW(host::Withhold(changed->Self(), IID_CATISpecObject), std::invalid_argument);
  host::Delegate(changed->Self(), IID_CATIAlias, plain->Self());
  EXPECT_EQ(changed->Answer(IID_CATIAlias), plain->Answer(IID_CATIAlias));
}

// Class names are shared by the objects of a class; objects of one type may still have
// classes of their own (documents do).
TEST_F(ObjectPoolTest, ObjectsOfOneTypeKeepTheirOwnClassNames) {
  host::Document* part = host::CurrentSession().NewDocument("CATPart", "/data/Bracket.CATPart");
  host::Document* product = host::CurrentSession().NewDocument("CATProduct", "/data/Cell.CATProduct");
  EXPECT_STREQ(part->IsA(), "CATPart");
  EXPECT_STREQ(product->IsA(), "CATProduct");
  EXPECT_EQ(part->IsAKindOf("CATDocument"), 1);
  EXPECT_EQ(part->IsAKindOf("CATProduct"), 0);
  host::AddKind(part->Self(), "CATProduct");
  EXPECT_EQ(part->IsAKindOf("CATProduct"), 1);
  EXPECT_EQ(host::CurrentSession().NewDocument("CATPart", "/data/Other.CATPart")->IsAKindOf("CATProduct"), 0)
      << "a kind added to one object is not its class's";
}

// A class is kept while objects of it live: the classes of documents read from files
// (any name a file gives) go with their documents.
TEST_F(ObjectPoolTest, AClassGoesWithItsLastObject) {
  // The classes of the session, products and containers are made once, with the first.
  host::Session& session = host::CurrentSession();
  session.NewProductDocument("Warm", "/data/Warm.CATProduct");
  session.Clear();
  const std::size_t before = host::InternedClasses();
  host::Document* first = session.NewDocument("VLXOddClass", "/data/First.odd");
  EXPECT_EQ(host::InternedClasses(), before + 1);
  host::Document* second = session.NewDocument("VLXOddClass", "/data/Second.odd");
  EXPECT_EQ(host::InternedClasses(), before + 1) << "one entry for both";
  const host::Ref<host::PlainObject> plain = host::NewPlainObject("VLXOddClass");
  EXPECT_EQ(host::InternedClasses(), before + 2) << "other kinds: another entry";
  session.Remove(first);
  EXPECT_STREQ(second->IsA(), "VLXOddClass") << "still held by the second";
  EXPECT_EQ(host::InternedClasses(), before + 2);
  session.Remove(second);
  EXPECT_EQ(host::InternedClasses(), before + 1);
  EXPECT_STREQ(plain->IsA(), "VLXOddClass");
  EXPECT_STREQ(host::NewPlainObject("VLXOddClass")->IsA(), "VLXOddClass") << "made again, and gone again";
  EXPECT_EQ(host::InternedClasses(), before + 1);
  session.NewProductDocument("Cell", "/data/Cell.CATProduct")->AddRootProduct("Arm");
  session.Clear();
  EXPECT_EQ(host::InternedClasses(), before + 1) << "the classes of products stay for the next ones";
}

// The cycle check answers at once for a product that nothing lies above (no father, no
// instance of it); every other case is still walked and a cycle refused. A product stops
// lying above once the instance that referenced it is gone.
TEST_F(ObjectPoolTest, TheCycleCheckRefusesEveryCycleThroughItsQuickAnswer) {
  host::Document* doc = host::CurrentSession().NewDocument("CATProduct", "/data/Cell.CATProduct");
  host::Product* cell = doc->AddRootProduct("Cell");
  host::Product* arm = doc->NewProduct("Arm");
  host::Product* wrist = doc->NewProduct("Wrist");
  EXPECT_EQ(arm->ReferencedBy(), 0u);
  host::Product* wristInArm = arm->AddInstance("Wrist.1", wrist);
  host::Product* armInCell = cell->AddInstance("Arm.1", arm);
  EXPECT_EQ(arm->ReferencedBy(), 1u);

  const struct {
    const char* what;
    host::Product* father;
    host::Product* reference;
  } cycles[] = {
      {"a reference above its instance", wrist, cell},
      {"a father under itself through an instance", wrist, arm},
      {"under an instance of itself", wristInArm, arm},
      {"under its own instance, one level down", armInCell, cell},
      {"a product in itself", arm, arm},
  };
  for (const auto& cycle : cycles) {
    SCOPED_TRACE(cycle.what);
    const std::size_t children = cycle.father->Children().size();
    EXPECT_THROW(cycle.father->AddInstance("Cycle.1", cycle.reference), std::invalid_argument);
    EXPECT_EQ(cycle.father->Children().size(), children);
  }
  EXPECT_TRUE(wrist->Reaches(wrist));
  EXPECT_FALSE(wrist->Reaches(cell)) << "nothing lies above the root";
  EXPECT_TRUE(cell->Reaches(wristInArm));

  // An instance made without a reference, loaded later: the same check.
  host::Product* pending = wrist->AddInstance("Pending.1", nullptr, "Later");
  EXPECT_THROW(pending->LoadReference(arm), std::invalid_argument);
  EXPECT_EQ(pending->Reference(), nullptr);
  host::Product* later = doc->NewProduct("Later");
  pending->LoadReference(later);
  EXPECT_EQ(later->ReferencedBy(), 1u);
  EXPECT_THROW(later->AddInstance("Cycle.2", wrist), std::invalid_argument) << "Wrist holds Later now";

  // Once the only instance of Arm goes, nothing holds Arm: an instance of Cell under it
  // is no cycle any more.
  doc->Roots().clear();
  EXPECT_TRUE(doc->RemoveProduct(cell));
  EXPECT_EQ(arm->ReferencedBy(), 0u);
  host::Product* newCell = doc->AddRootProduct("NewCell");
  EXPECT_NO_THROW(arm->AddInstance("NewCell.1", newCell));
  EXPECT_THROW(newCell->AddInstance("Arm.2", arm), std::invalid_argument);
}

}  // namespace
}  // namespace vlx::test
