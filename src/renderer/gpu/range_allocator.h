#pragma once
// Places ranges inside one block of device memory: address-ordered first fit over the free
// ranges, whose neighbours are always merged. The GPU layer keeps one per memory block;
// nothing here touches the GPU, so the placement rules are tested without one.
//
// The free ranges sit in a treap ordered by offset (a binary search tree kept balanced by
// random priorities). Each node also holds, for every alignment from 1 to 256 bytes, the
// largest size that a range of its subtree can hold at that alignment. The lowest fitting
// offset is then found in one walk from the root, and allocate and free take O(log n) expected
// for n free ranges. Larger alignments, and sizes from 4 GiB up, prune by those maxima and may
// look further. Nodes go in and out by rotations, after which only the
// ancestors whose maxima change are recomputed. A node is one cache line; nodes live in one
// array and are reused, so a call allocates only when the array grows.

#include <array>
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
  size_t free_range_count() const { return free_range_count_; }

 private:
  static constexpr size_t tracked_alignments = 9;  // 1 to 256 bytes: buffers on every GPU
  static constexpr uint32_t none = UINT32_MAX;

  struct alignas(64) Node {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t left = none;
    uint32_t right = none;
    uint32_t priority = 0;  // above those of the children
    // Over the subtree: the most bytes one range holds when aligned to 2^k, at most
    // UINT32_MAX (saturating).
    std::array<uint32_t, tracked_alignments> fits{};
  };
  static_assert(sizeof(Node) == 64);

  uint32_t new_node(uint64_t offset, uint64_t size);
  // Recomputes the node's maxima from its range and its children; true when they changed.
  bool update(uint32_t node);
  // Recomputes the nodes of `path_` upwards: all of those at `rebuilt_from` and below, then
  // the rest while they change (above an unchanged node nothing changes).
  void update_path(size_t rebuilt_from);
  // The link (a child field or the root) that points from `parent` (none: the root) to `child`.
  uint32_t& link_to(uint32_t parent, uint32_t child);
  // The node at `offset`; its ancestors go into `path_`, root first.
  uint32_t find(uint64_t offset);
  void insert(uint32_t node);
  void erase(uint64_t offset);
  // Recomputes the way to the node at `offset`, after its range changed in place.
  void refresh(uint64_t offset);
  // The lowest range where `size` bytes at `alignment` fit, or none.
  uint32_t first_fit(uint64_t size, uint64_t alignment) const;
  uint32_t first_fit_pruned(uint32_t tree, uint64_t size, uint64_t alignment) const;

  std::vector<Node> nodes_;
  std::vector<uint32_t> spare_nodes_;
  std::vector<uint32_t> path_;  // scratch: the ancestors of the node being changed
  uint32_t root_ = none;
  uint32_t random_state_ = 0x9e3779b9u;
  size_t free_range_count_ = 0;
  uint64_t size_ = 0;
  uint64_t used_ = 0;
};

// `value` rounded up to a multiple of `alignment` (a power of two).
constexpr uint64_t align_up(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

}  // namespace morvex::renderer::gpu
