#include "renderer/gpu/range_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace morvex::renderer::gpu {
namespace {

TEST(RangeAllocator, PlacesEachRangeAtTheLowestAlignedFreeOffset) {
  struct Step {
    uint64_t size;
    uint64_t alignment;
    std::optional<uint64_t> offset;
  };
  // In a block of 1024 bytes, each range takes the first gap that holds it once aligned:
  //   0 [0,10)   16 [16,116)   256 [256,512)   10 [10,11)   512 [512,1012)
  //   120 [120,128)   11 [11,14)   116 [116,120)   and 600 bytes fit nowhere.
  const Step steps[] = {
      {10, 1, 0}, {100, 16, 16}, {256, 256, 256},        {1, 1, 10}, {500, 8, 512}, {8, 8, 120},
      {3, 1, 11}, {4, 4, 116},   {600, 1, std::nullopt},
  };
  RangeAllocator block(1024);
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << step.size << " bytes aligned to " << step.alignment);
    EXPECT_EQ(block.allocate(step.size, step.alignment), step.offset);
  }
  EXPECT_EQ(block.used_bytes(), 10u + 100 + 256 + 1 + 500 + 8 + 3 + 4);
}

TEST(RangeAllocator, FreedNeighboursMergeBackIntoOneRange) {
  RangeAllocator block(300);
  const uint64_t a = *block.allocate(100, 1);
  const uint64_t b = *block.allocate(100, 1);
  const uint64_t c = *block.allocate(100, 1);
  EXPECT_FALSE(block.allocate(1, 1).has_value());
  EXPECT_EQ(block.free_range_count(), 0u);

  // Freed in the order that needs each kind of merge: alone, with the next, with both.
  block.free(a, 100);
  EXPECT_EQ(block.free_range_count(), 1u);
  block.free(c, 100);
  EXPECT_EQ(block.free_range_count(), 2u);
  block.free(b, 100);
  EXPECT_EQ(block.free_range_count(), 1u);
  EXPECT_TRUE(block.is_empty());
  // The whole block is one range again.
  EXPECT_EQ(block.allocate(300, 1), 0u);
}

TEST(RangeAllocator, AlignmentPaddingStaysUsable) {
  RangeAllocator block(1024);
  EXPECT_EQ(block.allocate(1, 1), 0u);
  EXPECT_EQ(block.allocate(512, 512), 512u);  // [1, 512) is left free
  EXPECT_EQ(block.allocate(511, 1), 1u);
  EXPECT_FALSE(block.allocate(1, 1).has_value());
}

// Many ranges given out and back in a shuffled order: no two live ranges overlap, each keeps
// its alignment, and when all are back the block is one free range.
TEST(RangeAllocator, ShuffledAllocationsNeverOverlapAndAllComeBack) {
  constexpr uint64_t block_size = uint64_t{1} << 20;
  RangeAllocator block(block_size);
  std::mt19937 random(7);
  struct Live {
    uint64_t offset;
    uint64_t size;
  };
  std::vector<Live> live;
  for (int round = 0; round < 4000; ++round) {
    if (!live.empty() && random() % 3 == 0) {
      const size_t index = random() % live.size();
      block.free(live[index].offset, live[index].size);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(index));
      continue;
    }
    const uint64_t size = 1 + random() % 2000;
    const uint64_t alignment = uint64_t{1} << (random() % 9);
    const std::optional<uint64_t> offset = block.allocate(size, alignment);
    if (!offset)
      continue;
    ASSERT_EQ(*offset % alignment, 0u);
    ASSERT_LE(*offset + size, block_size);
    live.push_back({*offset, size});
  }
  std::sort(live.begin(), live.end(),
            [](const Live& a, const Live& b) { return a.offset < b.offset; });
  for (size_t i = 1; i < live.size(); ++i)
    ASSERT_LE(live[i - 1].offset + live[i - 1].size, live[i].offset);
  std::shuffle(live.begin(), live.end(), random);
  for (const Live& range : live)
    block.free(range.offset, range.size);
  EXPECT_TRUE(block.is_empty());
  EXPECT_EQ(block.free_range_count(), 1u);
  EXPECT_EQ(block.allocate(block_size, 1), 0u);
}

}  // namespace
}  // namespace morvex::renderer::gpu
