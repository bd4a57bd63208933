// Vorlix::Memory's blocks of every small size (which come from slots kept per thread in
// release builds) and beyond: distinct, aligned, counted, reused, and freed from another
// thread than the one that took them.
#include <gmock/gmock.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "DataModelTestSupport.h"

namespace vlx::test {
namespace {

using Vorlix::Memory;

class MemoryBlockTest : public MemoryCheckedTest {};

struct Block {
  unsigned char* data;
  std::size_t size;
};

// Takes a block of each size from 0 to `largest`, `rounds` times over, each filled
// with a byte of its own.
std::vector<Block> TakeBlocks(std::size_t largest, int rounds) {
  std::vector<Block> blocks;
  for (int round = 0; round < rounds; ++round)
    for (std::size_t size = 0; size <= largest; ++size) {
      auto* data = static_cast<unsigned char*>(Memory::Allocate(size));
      std::memset(data, static_cast<int>(blocks.size() % 251), size);
      blocks.push_back(Block{data, size});
    }
  return blocks;
}

// Every block still holds its own bytes (no two overlap) and is aligned for any object.
void ExpectIntact(const std::vector<Block>& blocks) {
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(blocks[i].data) % alignof(std::max_align_t), 0u) << "block " << i;
    for (std::size_t b = 0; b < blocks[i].size; ++b)
      ASSERT_EQ(blocks[i].data[b], i % 251) << "block " << i << " of " << blocks[i].size << " bytes, byte " << b;
  }
}

std::size_t BytesOf(const std::vector<Block>& blocks) {
  std::size_t bytes = 0;
  for (const Block& block : blocks) bytes += block.size;
  return bytes;
}

TEST_F(MemoryBlockTest, SmallAndLargeBlocksAreDistinctAlignedAndCounted) {
  const std::size_t blocksBefore = Memory::LiveBlocks();
  const std::size_t bytesBefore = Memory::LiveBytes();
  // More blocks of each small size than one chunk of slots holds.
  std::vector<Block> blocks = TakeBlocks(300, 40);
  EXPECT_EQ(Memory::LiveBlocks(), blocksBefore + blocks.size());
  EXPECT_EQ(Memory::LiveBytes(), bytesBefore + BytesOf(blocks));
  ExpectIntact(blocks);

  // Every other block freed, then as many taken again: the new ones overlap none of the
  // blocks still live.
  std::vector<Block> kept;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i % 2)
      Memory::Deallocate(blocks[i].data);
    else
      kept.push_back(blocks[i]);
  }
  EXPECT_EQ(Memory::LiveBlocks(), blocksBefore + kept.size());
  for (Block& block : kept) std::memset(block.data, 7, block.size);
  std::vector<Block> again = TakeBlocks(300, 20);
  for (const Block& block : kept)
    for (std::size_t b = 0; b < block.size; ++b) ASSERT_EQ(block.data[b], 7);
  ExpectIntact(again);

  for (const Block& block : kept) Memory::Deallocate(block.data);
  for (const Block& block : again) Memory::Deallocate(block.data);
  EXPECT_EQ(Memory::LiveBlocks(), blocksBefore);
  EXPECT_EQ(Memory::LiveBytes(), bytesBefore);
}

TEST_F(MemoryBlockTest, BlocksOutliveTheThreadThatTookThem) {
  std::vector<Block> blocks;
  std::thread([&] { blocks = TakeBlocks(200, 5); }).join();
  ExpectIntact(blocks);
  // Freed here, and reused here.
  for (const Block& block : blocks) Memory::Deallocate(block.data);
  std::vector<Block> again = TakeBlocks(200, 5);
  ExpectIntact(again);
  // Freed by threads of their own, each half at once.
  std::thread first([&] {
    for (std::size_t i = 0; i < again.size() / 2; ++i) Memory::Deallocate(again[i].data);
  });
  std::thread second([&] {
    for (std::size_t i = again.size() / 2; i < again.size(); ++i) Memory::Deallocate(again[i].data);
  });
  first.join();
  second.join();
}

TEST_F(MemoryBlockTest, ObjectsMadeInAnotherThreadAreReleasedHere) {
  std::vector<RecordPtr> records;
  std::thread([&] {
    for (int i = 0; i < 1000; ++i)
      records.push_back(MakeRecord(std::to_string(i).c_str(), i % 2 ? TestPoint::Make(i, i) : ModelPtr()));
  }).join();
  ASSERT_EQ(records.size(), 1000u);
  EXPECT_EQ(records[999]->Name(), "999");
  EXPECT_EQ(static_cast<const TestPoint&>(*records[999]->UserData()).x, 999);
  records.clear();
  EXPECT_EQ(Memory::LiveBlocks(), 0u);
}

}  // namespace
}  // namespace vlx::test
