#pragma once
// Places ranges inside one block of device memory: a first-fit free list, sorted by offset,
// whose neighbouring free ranges are always merged. The GPU layer keeps one per memory block;
// nothing here touches the GPU, so the placement rules are tested without one.

#include <cstdint>
#include <optional>
#include <vector>

namespace morvex::renderer::gpu {

class RangeAllocator {
 public:
  // A block of `size` bytes, all free.
  explicit RangeAllocator(uint64_t size);

  // The offset of `size` bytes (at least 1) starting at a multiple of `alignment` (a power of
  // two), or nullopt when no free range holds them. The lowest such offset is taken.
  std::optional<uint64_t> allocate(uint64_t size, uint64_t alignment);
  // Returns a range given out by allocate (the same offset and size).
  void free(uint64_t offset, uint64_t size);

  uint64_t size() const { return size_; }
  uint64_t used_bytes() const { return used_; }
  bool is_empty() const { return used_ == 0; }
  // Free ranges, for tests: merged ones count once.
  size_t free_range_count() const { return free_.size(); }

 private:
  struct Range {
    uint64_t offset = 0;
    uint64_t size = 0;
  };
  std::vector<Range> free_;  // by offset; never touching each other
  uint64_t size_ = 0;
  uint64_t used_ = 0;
};

// `value` rounded up to a multiple of `alignment` (a power of two).
constexpr uint64_t align_up(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

}  // namespace morvex::renderer::gpu
