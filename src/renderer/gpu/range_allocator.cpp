#include "renderer/gpu/range_allocator.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace morvex::renderer::gpu {

RangeAllocator::RangeAllocator(uint64_t size) : size_(size) {
  if (size > 0)
    root_ = new_node(0, size);
}

uint32_t RangeAllocator::new_node(uint64_t offset, uint64_t size) {
  uint32_t node = 0;
  if (!spare_nodes_.empty()) {
    node = spare_nodes_.back();
    spare_nodes_.pop_back();
  } else {
    node = static_cast<uint32_t>(nodes_.size());
    nodes_.emplace_back();
  }
  // xorshift32: priorities only need to look random to keep the tree's depth near log n.
  random_state_ ^= random_state_ << 13;
  random_state_ ^= random_state_ >> 17;
  random_state_ ^= random_state_ << 5;
  nodes_[node] = {offset, size, none, none, random_state_, {}};
  update(node);
  ++free_range_count_;
  return node;
}

namespace {

uint32_t saturated(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

// The most bytes that the range [offset, offset + size) holds at alignment 2^level.
uint32_t aligned_fit(uint64_t offset, uint64_t size, size_t level) {
  const uint64_t padding = (0 - offset) & ((uint64_t{1} << level) - 1);
  return saturated(size - std::min(size, padding));
}

}  // namespace

bool RangeAllocator::update(uint32_t node) {
  static constexpr std::array<uint32_t, tracked_alignments> no_fits{};
  Node& n = nodes_[node];
  const auto& left = n.left != none ? nodes_[n.left].fits : no_fits;
  const auto& right = n.right != none ? nodes_[n.right].fits : no_fits;
  // Copies, so that the stores below need not be assumed to change them.
  const uint64_t offset = n.offset;
  const uint64_t size = n.size;
  uint32_t differs = 0;
  for (size_t level = 0; level < tracked_alignments; ++level) {
    const uint32_t most =
        std::max(aligned_fit(offset, size, level), std::max(left[level], right[level]));
    differs |= most ^ n.fits[level];
    n.fits[level] = most;
  }
  return differs != 0;
}

void RangeAllocator::update_path(size_t rebuilt_from) {
  for (size_t depth = path_.size(); depth-- > 0;) {
    if (!update(path_[depth]) && depth < rebuilt_from)
      return;
  }
}

uint32_t& RangeAllocator::link_to(uint32_t parent, uint32_t child) {
  if (parent == none)
    return root_;
  return nodes_[parent].left == child ? nodes_[parent].left : nodes_[parent].right;
}

uint32_t RangeAllocator::find(uint64_t offset) {
  path_.clear();
  uint32_t node = root_;
  while (node != none && nodes_[node].offset != offset) {
    path_.push_back(node);
    node = offset < nodes_[node].offset ? nodes_[node].left : nodes_[node].right;
  }
  assert(node != none && "range is in the tree");
  return node;
}

void RangeAllocator::insert(uint32_t node) {
  // Down to a leaf's place by offset, then up by rotations while the priority is the higher.
  const uint64_t offset = nodes_[node].offset;
  path_.clear();
  uint32_t parent = none;
  for (uint32_t at = root_; at != none;) {
    path_.push_back(at);
    parent = at;
    at = offset < nodes_[at].offset ? nodes_[at].left : nodes_[at].right;
  }
  if (parent == none) {
    root_ = node;
    return;
  }
  (offset < nodes_[parent].offset ? nodes_[parent].left : nodes_[parent].right) = node;
  while (!path_.empty() && nodes_[node].priority > nodes_[path_.back()].priority) {
    const uint32_t above = path_.back();
    path_.pop_back();
    if (nodes_[above].left == node) {
      nodes_[above].left = nodes_[node].right;
      nodes_[node].right = above;
    } else {
      nodes_[above].right = nodes_[node].left;
      nodes_[node].left = above;
    }
    update(above);
    link_to(path_.empty() ? none : path_.back(), above) = node;
  }
  update(node);
  update_path(0);
}

void RangeAllocator::erase(uint64_t offset) {
  // Down by rotations, the child of higher priority taking the node's place, until the node
  // has at most one child to leave in its place.
  const uint32_t node = find(offset);
  const size_t ancestors = path_.size();
  uint32_t* link = &link_to(ancestors == 0 ? none : path_.back(), node);
  for (;;) {
    Node& n = nodes_[node];
    if (n.left == none || n.right == none) {
      *link = n.left == none ? n.right : n.left;
      break;
    }
    uint32_t up = none;
    if (nodes_[n.left].priority > nodes_[n.right].priority) {
      up = n.left;
      n.left = nodes_[up].right;
      nodes_[up].right = node;
      *link = up;
      link = &nodes_[up].right;
    } else {
      up = n.right;
      n.right = nodes_[up].left;
      nodes_[up].left = node;
      *link = up;
      link = &nodes_[up].left;
    }
    path_.push_back(up);
  }
  spare_nodes_.push_back(node);
  --free_range_count_;
  // The nodes that rotated up lost the erased one from their subtrees: all are rebuilt.
  update_path(ancestors);
}

void RangeAllocator::refresh(uint64_t offset) {
  if (update(find(offset)))
    update_path(0);
}

uint32_t RangeAllocator::first_fit(uint64_t size, uint64_t alignment) const {
  if (root_ == none)
    return none;
  const auto level = static_cast<size_t>(std::countr_zero(alignment));
  if (level >= tracked_alignments || size >= UINT32_MAX)
    return first_fit_pruned(root_, size, alignment);
  const auto wanted = static_cast<uint32_t>(size);
  if (nodes_[root_].fits[level] < wanted)
    return none;
  // The subtree at `node` always holds a fit; the lowest lies left, here, or else right.
  uint32_t node = root_;
  for (;;) {
    const Node& n = nodes_[node];
    if (n.left != none && nodes_[n.left].fits[level] >= wanted) {
      node = n.left;
    } else if (aligned_fit(n.offset, n.size, level) >= wanted) {
      return node;
    } else {
      assert(n.right != none && nodes_[n.right].fits[level] >= wanted);
      node = n.right;
    }
  }
}

uint32_t RangeAllocator::first_fit_pruned(uint32_t tree, uint64_t size, uint64_t alignment) const {
  // A range holds no more at a larger alignment than at the largest tracked one, and the
  // maxima are exact below UINT32_MAX.
  const size_t level =
      std::min<size_t>(static_cast<size_t>(std::countr_zero(alignment)), tracked_alignments - 1);
  if (tree == none || nodes_[tree].fits[level] < saturated(size))
    return none;
  const Node& n = nodes_[tree];
  if (const uint32_t left = first_fit_pruned(n.left, size, alignment); left != none)
    return left;
  if (align_up(n.offset, alignment) + size <= n.offset + n.size)
    return tree;
  return first_fit_pruned(n.right, size, alignment);
}

std::optional<uint64_t> RangeAllocator::allocate(uint64_t size, uint64_t alignment) {
  assert(size > 0 && "allocations have a size");
  assert(alignment > 0 && (alignment & (alignment - 1)) == 0 && "alignment is a power of two");
  const uint32_t node = first_fit(size, alignment);
  if (node == none)
    return std::nullopt;
  const uint64_t start = nodes_[node].offset;
  const uint64_t end = start + nodes_[node].size;
  const uint64_t offset = align_up(start, alignment);
  // What is left before (alignment padding) and after the placed range stays free; a range
  // that shrinks in place keeps its place in the tree's order.
  const uint64_t before = offset - start;
  const uint64_t after = end - offset - size;
  if (before == 0 && after == 0) {
    erase(start);
  } else if (before == 0) {
    nodes_[node].offset = offset + size;
    nodes_[node].size = after;
    refresh(offset + size);
  } else {
    nodes_[node].size = before;
    refresh(start);
    if (after > 0)
      insert(new_node(offset + size, after));
  }
  used_ += size;
  return offset;
}

void RangeAllocator::free(uint64_t offset, uint64_t size) {
  assert(size > 0 && offset + size <= size_ && used_ >= size && "range was given out here");
  // The free neighbours: the last range below `offset` and the first one at or above it.
  uint32_t previous = none;
  uint32_t next = none;
  for (uint32_t node = root_; node != none;) {
    if (nodes_[node].offset < offset) {
      previous = node;
      node = nodes_[node].right;
    } else {
      next = node;
      node = nodes_[node].left;
    }
  }
  assert((previous == none || nodes_[previous].offset + nodes_[previous].size <= offset) &&
         (next == none || offset + size <= nodes_[next].offset) && "range is free already");
  const bool joins_previous =
      previous != none && nodes_[previous].offset + nodes_[previous].size == offset;
  const bool joins_next = next != none && nodes_[next].offset == offset + size;
  if (joins_previous && joins_next) {
    const uint64_t next_size = nodes_[next].size;
    erase(nodes_[next].offset);
    nodes_[previous].size += size + next_size;
    refresh(nodes_[previous].offset);
  } else if (joins_previous) {
    nodes_[previous].size += size;
    refresh(nodes_[previous].offset);
  } else if (joins_next) {
    nodes_[next].offset = offset;
    nodes_[next].size += size;
    refresh(offset);
  } else {
    insert(new_node(offset, size));
  }
  used_ -= size;
}

}  // namespace morvex::renderer::gpu
