#include "renderer/gpu/range_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <string>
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

// Alignments of 8 KiB and more (images on some GPUs) take a slower search than small ones;
// it must still find exact fits and the lowest offset.
TEST(RangeAllocator, LargeAlignmentsFindExactFits) {
  RangeAllocator block(64 << 10);
  EXPECT_EQ(block.allocate(1, 1), 0u);
  EXPECT_EQ(block.allocate(48 << 10, 16 << 10), 16u << 10);  // [1, 16 KiB) stays free
  EXPECT_EQ(block.allocate(8 << 10, 8 << 10), 8u << 10);     // inside that gap
  EXPECT_FALSE(block.allocate(1, 8 << 10).has_value());      // 0, 8, 16, ... KiB are taken
  // The rest of the gap, [1, 8 KiB), up to its last byte.
  EXPECT_EQ(block.allocate((8 << 10) - 1, 1), 1u);
  EXPECT_EQ(block.free_range_count(), 0u);
  block.free(16 << 10, 48 << 10);
  EXPECT_EQ(block.allocate(48 << 10, 16 << 10), 16u << 10);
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

// The placement rules, checked step by step against a plain model: the free ranges as a list
// sorted by offset, searched from the front. Every allocation must land where the model's
// first fit lands (or fail where it fails), aligned and on free bytes only; every free must
// leave as many merged free ranges as the model has; and once all is back the block is whole.
struct ModelCase {
  const char* name;
  uint64_t block_size;
  uint64_t max_size;           // sizes 1..max_size
  uint32_t max_alignment_log;  // alignments 2^0..2^max_alignment_log
  uint32_t free_percent;       // the share of steps that free a live range
  uint32_t seed;
  friend void PrintTo(const ModelCase& c, std::ostream* out) { *out << c.name; }
};

class RangeModel {
 public:
  explicit RangeModel(uint64_t size) : free_{{0, size}} {}

  std::optional<uint64_t> first_fit(uint64_t size, uint64_t alignment) const {
    for (const Range& range : free_) {
      const uint64_t offset = align_up(range.offset, alignment);
      if (offset + size <= range.offset + range.size)
        return offset;
    }
    return std::nullopt;
  }

  // Takes [offset, offset + size), which must lie inside one free range.
  void take(uint64_t offset, uint64_t size) {
    const auto it = std::find_if(free_.begin(), free_.end(), [&](const Range& r) {
      return r.offset <= offset && offset + size <= r.offset + r.size;
    });
    ASSERT_NE(it, free_.end()) << "the range is not free";
    const Range before{it->offset, offset - it->offset};
    const Range after{offset + size, it->offset + it->size - offset - size};
    const auto at = free_.erase(it);
    std::vector<Range> pieces;
    if (before.size > 0)
      pieces.push_back(before);
    if (after.size > 0)
      pieces.push_back(after);
    free_.insert(at, pieces.begin(), pieces.end());
  }

  void give_back(uint64_t offset, uint64_t size) {
    const auto next =
        std::find_if(free_.begin(), free_.end(), [&](const Range& r) { return r.offset > offset; });
    auto it = free_.insert(next, {offset, size});
    if (std::next(it) != free_.end() && it->offset + it->size == std::next(it)->offset) {
      it->size += std::next(it)->size;
      free_.erase(std::next(it));
    }
    if (it != free_.begin() && std::prev(it)->offset + std::prev(it)->size == it->offset) {
      std::prev(it)->size += it->size;
      free_.erase(it);
    }
  }

  size_t range_count() const { return free_.size(); }

 private:
  struct Range {
    uint64_t offset;
    uint64_t size;
  };
  std::vector<Range> free_;
};

class RangeAllocatorModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(RangeAllocatorModel, RandomSequencesPlaceAndMergeAsFirstFitDoes) {
  const ModelCase& c = GetParam();
  RangeAllocator block(c.block_size);
  RangeModel model(c.block_size);
  std::mt19937_64 random(c.seed);
  struct Live {
    uint64_t offset;
    uint64_t size;
  };
  std::vector<Live> live;
  uint64_t used = 0;
  size_t placed = 0;
  size_t refused = 0;
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(::testing::Message() << "step " << step);
    if (!live.empty() && random() % 100 < c.free_percent) {
      const size_t index = random() % live.size();
      const Live range = live[index];
      live[index] = live.back();
      live.pop_back();
      block.free(range.offset, range.size);
      model.give_back(range.offset, range.size);
      used -= range.size;
    } else {
      const uint64_t size = 1 + random() % c.max_size;
      const uint64_t alignment = uint64_t{1} << (random() % (c.max_alignment_log + 1));
      const std::optional<uint64_t> offset = block.allocate(size, alignment);
      ASSERT_EQ(offset, model.first_fit(size, alignment))
          << size << " bytes aligned to " << alignment;
      if (!offset) {
        ++refused;
        continue;
      }
      ASSERT_EQ(*offset % alignment, 0u);
      ASSERT_LE(*offset + size, c.block_size);
      ASSERT_NO_FATAL_FAILURE(model.take(*offset, size));
      live.push_back({*offset, size});
      used += size;
      ++placed;
    }
    ASSERT_EQ(block.used_bytes(), used);
    ASSERT_EQ(block.free_range_count(), model.range_count());
  }
  // Both outcomes occurred, so the sequence tested something.
  EXPECT_GT(placed, 500u);
  EXPECT_GT(refused, 0u);

  std::shuffle(live.begin(), live.end(), random);
  for (const Live& range : live) {
    block.free(range.offset, range.size);
    model.give_back(range.offset, range.size);
    ASSERT_EQ(block.free_range_count(), model.range_count());
  }
  EXPECT_TRUE(block.is_empty());
  EXPECT_EQ(block.free_range_count(), 1u);
  EXPECT_EQ(block.allocate(c.block_size, 1), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    , RangeAllocatorModel,
    ::testing::Values(
        ModelCase{"SmallRangesSmallAlignments", 16 << 10, 300, 6, 40, 1},
        // Sizes up to a box's vertex buffer (24 vertices of 36 bytes), aligned as lavapipe does.
        ModelCase{"MeshSizedBuffers", 256 << 10, 900, 6, 35, 2},
        ModelCase{"AlignmentsBeyondTheTrackedOnes", 1 << 20, 20000, 16, 45, 3},
        ModelCase{"NearlyFullBlock", 64 << 10, 4096, 12, 20, 4},
        ModelCase{"RangesOfGibibytes", uint64_t{16} << 30, uint64_t{6} << 30, 12, 40, 6},
        ModelCase{"TinyBlockOftenFull", 512, 64, 3, 45, 5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvex::renderer::gpu
