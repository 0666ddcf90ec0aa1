#include "renderer/gpu/range_allocator.h"

#include <algorithm>
#include <cassert>

namespace morvex::renderer::gpu {

RangeAllocator::RangeAllocator(uint64_t size) : size_(size) {
  if (size > 0)
    free_.push_back({0, size});
}

std::optional<uint64_t> RangeAllocator::allocate(uint64_t size, uint64_t alignment) {
  assert(size > 0 && "allocations have a size");
  assert(alignment > 0 && (alignment & (alignment - 1)) == 0 && "alignment is a power of two");
  for (size_t i = 0; i < free_.size(); ++i) {
    const Range range = free_[i];
    const uint64_t offset = align_up(range.offset, alignment);
    const uint64_t end = range.offset + range.size;
    if (offset < range.offset || offset > end || end - offset < size)
      continue;
    // What is left before (alignment padding) and after the placed range stays free.
    const Range before{range.offset, offset - range.offset};
    const Range after{offset + size, end - offset - size};
    if (before.size > 0 && after.size > 0) {
      free_[i] = before;
      free_.insert(free_.begin() + static_cast<std::ptrdiff_t>(i) + 1, after);
    } else if (before.size > 0) {
      free_[i] = before;
    } else if (after.size > 0) {
      free_[i] = after;
    } else {
      free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    used_ += size;
    return offset;
  }
  return std::nullopt;
}

void RangeAllocator::free(uint64_t offset, uint64_t size) {
  assert(size > 0 && offset + size <= size_ && used_ >= size && "range was given out here");
  const auto next = std::lower_bound(free_.begin(), free_.end(), offset,
                                     [](const Range& r, uint64_t o) { return r.offset < o; });
  assert((next == free_.end() || offset + size <= next->offset) && "range is free already");
  const bool joins_next = next != free_.end() && next->offset == offset + size;
  const bool joins_previous =
      next != free_.begin() && std::prev(next)->offset + std::prev(next)->size == offset;
  if (joins_previous && joins_next) {
    std::prev(next)->size += size + next->size;
    free_.erase(next);
  } else if (joins_previous) {
    std::prev(next)->size += size;
  } else if (joins_next) {
    next->offset = offset;
    next->size += size;
  } else {
    free_.insert(next, {offset, size});
  }
  used_ -= size;
}

}  // namespace morvex::renderer::gpu
