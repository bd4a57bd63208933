// The core allocator's counts, and the shared pointer and array over it: blocks and
// counts through copies, assignment, release and every kind of resize.
#include <gmock/gmock.h>

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "DataModelTestSupport.h"

namespace vlx::test {
namespace {

using Vorlix::Memory;

// A point that counts its destructions.
class Probe : public TestPoint {
 public:
  explicit Probe(int* destroyed) : destroyed_(destroyed) {}
  ~Probe() override { ++*destroyed_; }

 private:
  // The counter belongs to the fixture and must outlive the probe, since the destructor writes
  // through this pointer. Pointers local to a test body end before the fixture does.
  int* destroyed_;
};

class SharedPtrTest : public MemoryCheckedTest {
 protected:
  ModelPtr NewProbe() { return ModelPtr(new Probe(&destroyed)); }
  int destroyed = 0;
};

TEST_F(SharedPtrTest, MemoryCountsBlocksAndBytesAndNeverGivesNull) {
  void* a = Memory::Allocate(10);
  // A request for no bytes still yields a block with an address of its own: it adds one to the
  // blocks and nothing to the bytes, hence 2 blocks and 10 bytes.
  void* b = Memory::Allocate(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(Memory::LiveBlocks(), 2u);
  EXPECT_EQ(Memory::LiveBytes(), 10u);
  Memory::Deallocate(a);
  Memory::Deallocate(b);
  Memory::Deallocate(nullptr);
  EXPECT_THROW(Memory::Allocate(std::numeric_limits<std::size_t>::max()), std::bad_alloc);
  // This size leaves room for just 8 more bytes below the top of size_t. Anything larger added to
  // it would wrap to a small number, so the request has to end in bad_alloc and not in a short
  // block.
  EXPECT_THROW(Memory::Allocate(std::numeric_limits<std::size_t>::max() - 8), std::bad_alloc);
}

TEST_F(SharedPtrTest, NullHasNoCountBlock) {
  ModelPtr empty;
  ModelPtr fromNull(nullptr);
  ModelPtr copy(fromNull);
  copy = empty;
  EXPECT_EQ(Memory::LiveBlocks(), 0u);
  EXPECT_EQ(copy.UseCount(), 0u);
  EXPECT_FALSE(copy);
  copy.Reset();
  EXPECT_EQ(Memory::LiveBlocks(), 0u);
}

TEST_F(SharedPtrTest, CopiesShareOneCountBlockAndTheLastReleaseDestroysOnce) {
  ModelPtr first = NewProbe();
  EXPECT_EQ(Memory::LiveBlocks(), 2u);  // the object and its count
  EXPECT_EQ(first.UseCount(), 1u);
  ModelPtr copy(first);
  EXPECT_EQ(Memory::LiveBlocks(), 2u);
  EXPECT_EQ(copy.Get(), first.Get());
  EXPECT_EQ(copy.UseCount(), 2u);

  first.Reset();
  EXPECT_FALSE(first);
  EXPECT_EQ(first.UseCount(), 0u);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(copy.UseCount(), 1u);

  copy.Reset();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(Memory::LiveBlocks(), 0u);
}

TEST_F(SharedPtrTest, AssignmentReleasesTheTargetAndSharesTheSource) {
  ModelPtr a = NewProbe();
  ModelPtr b = NewProbe();
  // The first probe had a as its sole owner, so it goes together with its count: four blocks
  // become two, and the second probe is now counted twice.
  a = b;
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_EQ(b.UseCount(), 2u);
  EXPECT_EQ(Memory::LiveBlocks(), 2u);

  ModelPtr& alias = a;
  a = alias;  // self-assignment
  EXPECT_EQ(b.UseCount(), 2u);
  a = b;  // another pointer to the same object
  EXPECT_EQ(b.UseCount(), 2u);

  // Assigning an empty pointer gives up a's share and no more: the count falls from 2 to 1 and b
  // keeps the probe alive.
  a = ModelPtr();
  EXPECT_EQ(b.UseCount(), 1u);
  EXPECT_EQ(destroyed, 1);
}

// The source lives inside the object that the target's release destroys: it must be
// shared before that release, or it would be read after it is gone.
TEST_F(SharedPtrTest, AssigningFromInsideTheObjectThatTheTargetReleases) {
  ModelPtr holder(new Vorlix::DM::DUserData());
  static_cast<Vorlix::DM::DUserData*>(holder.Get())->UserData() = NewProbe();
  // The probe's count goes from 1 to 2 when it is shared, then back to 1 as the record dies with
  // its own pointer. What remains is the probe and its count, two blocks.
  holder = static_cast<Vorlix::DM::DUserData*>(holder.Get())->UserData();
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(holder.UseCount(), 1u);
  EXPECT_EQ(holder->GetTypeId(), TestPoint::kTypeId);
  EXPECT_EQ(Memory::LiveBlocks(), 2u);
}

TEST_F(SharedPtrTest, ResizeKeepsTheObjectsBelowTheNewSizeWithTheirCounts) {
  const struct {
    const char* name;
    std::uint32_t from;
    std::uint32_t to;
  } rows[] = {
      {"grow 2 to 5", 2, 5}, {"shrink 5 to 2", 5, 2}, {"same size", 3, 3}, {"shrink to 0", 3, 0}, {"from 0", 0, 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // These second owners stand outside the array's scope, so a use count tells whether the array
    // still holds an object: 2 while it does, 1 once it has let go.
    std::vector<ModelPtr> held;
    {
      Vorlix::SharedPtrArray<Vorlix::DM::IDataModel> array;
      array.Resize(row.from);
      for (std::uint32_t i = 0; i < row.from; ++i) {
        held.push_back(NewProbe());
        array[i] = held.back();
      }
      array.Resize(row.to);
      ASSERT_EQ(array.Size(), row.to);
      for (std::uint32_t i = 0; i < row.to; ++i) {
        if (i < row.from) {
          EXPECT_EQ(array[i].Get(), held[i].Get()) << i;
          EXPECT_EQ(held[i].UseCount(), 2u) << i;
        } else {
          EXPECT_FALSE(array[i]) << i;
        }
      }
      for (std::uint32_t i = row.to; i < row.from; ++i) EXPECT_EQ(held[i].UseCount(), 1u) << i;
      // The objects with their counts, and one block of elements (a shrink keeps it).
      const std::size_t arrayBlocks = (row.from > 0 || row.to > 0) ? 1 : 0;
      // For "shrink 5 to 2" this is 2 * 5 + 1 = 11 blocks, because held keeps all five probes
      // alive. For "from 0" it is just the array's one block.
      EXPECT_EQ(Memory::LiveBlocks(), 2 * held.size() + arrayBlocks);
    }
    for (const ModelPtr& object : held) EXPECT_EQ(object.UseCount(), 1u);
    EXPECT_EQ(destroyed, 0);
    held.clear();
    EXPECT_EQ(destroyed, static_cast<int>(row.from));
    // The counter lasts for the whole test, so each row has to start again from zero.
    destroyed = 0;
  }
}

TEST_F(SharedPtrTest, ResizeToZeroAndUpAgainGivesEmptyElementsAndLosesNoBlock) {
  Vorlix::SharedPtrArray<Vorlix::DM::IDataModel> array;
  array.Resize(5);
  for (std::uint32_t i = 0; i < 5; ++i) array[i] = NewProbe();
  // The elements are released by the resize itself and do not wait for the array's end, although
  // their block stays.
  array.Resize(0);
  EXPECT_EQ(destroyed, 5);
  EXPECT_EQ(Memory::LiveBlocks(), 1u);  // the kept block
  array.Resize(3);
  EXPECT_EQ(array.Size(), 3u);
  // The reused block must not show the pointers it held before the shrink.
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_FALSE(array[i]);
  EXPECT_EQ(Memory::LiveBlocks(), 1u);
  array.Allocate(3);  // the same size: nothing
  EXPECT_EQ(Memory::LiveBlocks(), 1u);
  // Unlike Resize(0), which keeps the block for later, Allocate(0) gives it back.
  array.Allocate(0);
  EXPECT_EQ(Memory::LiveBlocks(), 0u);
}

TEST_F(SharedPtrTest, DestroyReleasesInIndexOrder) {
  // Each object records its index when it is destroyed.
  std::vector<int> order;
  class Ordered : public TestPoint {
   public:
    Ordered(std::vector<int>* o, int i) : order_(o), index_(i) {}
    ~Ordered() override { order_->push_back(index_); }

   private:
    std::vector<int>* order_;
    int index_;
  };
  {
    // The inner scope makes the array's destructor run before order is read, and order, declared
    // outside, is still there when the objects write to it.
    Vorlix::SharedPtrArray<Vorlix::DM::IDataModel> array;
    array.Resize(3);
    for (std::uint32_t i = 0; i < 3; ++i) array[i] = ModelPtr(new Ordered(&order, static_cast<int>(i)));
  }
  EXPECT_THAT(order, ::testing::ElementsAre(0, 1, 2));
}

}  // namespace
}  // namespace vlx::test
