// The small blocks the door's objects come from: sizes, reuse, and what is left to the heap.
#include "platform/SmallBlocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

using platform::SmallBlocks;

namespace {

alignas(SmallBlocks::kStep) unsigned char room[4096];

bool aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % SmallBlocks::kStep == 0; }

}  // namespace

TEST(SmallBlocks, BlocksAreAlignedApart_AndAGivenBackBlockServesTheNextOfItsSizeOnly) {
  SmallBlocks blocks(room, sizeof room);
  // A block of each size is aligned, holds what was asked without reaching its neighbour.
  std::vector<unsigned char*> taken;
  for (std::size_t bytes : {0u, 1u, 15u, 16u, 17u, 100u, 1024u}) {
    auto* p = static_cast<unsigned char*>(blocks.take(bytes));
    ASSERT_NE(p, nullptr) << bytes;
    EXPECT_TRUE(aligned(p)) << bytes;
    std::memset(p, static_cast<int>(bytes & 0xff), bytes);
    taken.push_back(p);
  }
  for (std::size_t i = 0; i + 1 < taken.size(); ++i) EXPECT_LT(taken[i], taken[i + 1]);
  EXPECT_EQ(taken[6][1023], 1024u & 0xff);
  EXPECT_EQ(taken[5][99], 100);
  EXPECT_EQ(taken[4][16], 17);

  // Given back, a block is taken again by an ask of its own size (in 16-byte steps), not another.
  ASSERT_TRUE(blocks.give(taken[5]));  // 100 bytes: the 112-byte size
  EXPECT_EQ(blocks.take(200), taken[6] + 1024 + SmallBlocks::kStep);  // a new one, past the last
  EXPECT_EQ(blocks.take(112), taken[5]);
  ASSERT_TRUE(blocks.give(taken[1]));
  ASSERT_TRUE(blocks.give(taken[0]));
  EXPECT_EQ(blocks.take(5), taken[0]);  // the last given back first
  EXPECT_EQ(blocks.take(16), taken[1]);
}

TEST(SmallBlocks, LargeAsks_ASpentRoom_AndOtherMemory_AreLeftToTheHeap) {
  SmallBlocks blocks(room, sizeof room);
  EXPECT_EQ(blocks.take(1025), nullptr);
  EXPECT_EQ(blocks.take(static_cast<std::size_t>(-1)), nullptr);
  // The room holds 3 blocks of 1 kB with their headers, then no more; a smaller one still fits.
  std::set<void*> big;
  for (int i = 0; i < 3; ++i) big.insert(blocks.take(1024));
  EXPECT_EQ(big.size(), 3u);
  EXPECT_EQ(big.count(nullptr), 0u);
  EXPECT_EQ(blocks.take(1024), nullptr);
  void* small = blocks.take(100);
  ASSERT_NE(small, nullptr);
  // Once it is spent, only blocks given back serve.
  while (blocks.take(16)) {
  }
  EXPECT_EQ(blocks.take(16), nullptr);
  ASSERT_TRUE(blocks.give(small));
  EXPECT_EQ(blocks.take(97), small);

  // Memory that is not one of its blocks is refused, and nothing changes.
  int onStack = 0;
  std::vector<char> onHeap(64);
  EXPECT_FALSE(blocks.give(&onStack));
  EXPECT_FALSE(blocks.give(onHeap.data()));
  EXPECT_FALSE(blocks.give(room));  // the first header, not a block
}
