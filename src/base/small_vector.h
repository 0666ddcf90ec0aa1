/*
 * Stores a short list inside the object and switches to a heap block when an append finds the
 * inline array full. A non-null heap_ is what marks the heap state: data() and capacity() both
 * choose by it, so element access works the same way in either state. Copying goes through
 * push_back, while moving takes over the heap block or copies the inline elements.
 */
#pragma once
// SmallVector<T, N>: a list of trivially copyable values that keeps up to N inline and moves
// to the heap beyond that. Used for adjacency entries and weld clusters, where almost every
// list is short and a heap allocation per entry would dominate.

#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>

namespace morvex {

template <typename T, uint32_t N>
class SmallVector {
  static_assert(std::is_trivially_copyable_v<T>, "SmallVector holds trivially copyable values");

 public:
  SmallVector() = default;
  SmallVector(std::initializer_list<T> values) {
    for (const T& v : values) push_back(v);
  }
  SmallVector(const SmallVector& other) { assign(other); }
  SmallVector(SmallVector&& other) noexcept { steal(other); }
  SmallVector& operator=(const SmallVector& other) {
    if (this != &other) {
      // Keeps a heap block already owned, so assigning a list that fits in it allocates nothing.
      size_ = 0;
      assign(other);
    }
    return *this;
  }
  SmallVector& operator=(SmallVector&& other) noexcept {
    if (this != &other) {
      // Needed when the source is inline: with the old block still in place, data() would go on
      // reading it instead of inline_.
      heap_.reset();
      steal(other);
    }
    return *this;
  }

  void push_back(const T& value) {
    if (size_ == capacity()) grow();
    data()[size_++] = value;
  }
  // Appends `value` unless the list holds it already (linear search).
  void push_back_unique(const T& value) {
    if (!contains(value)) push_back(value);
  }
  bool contains(const T& value) const {
    for (const T& v : *this) {
      if (v == value) return true;
    }
    return false;
  }
  // A heap block is kept for reuse, so is_inline() can stay false for an empty list.
  void clear() { size_ = 0; }

  uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool is_inline() const { return !heap_; }

  T* data() { return heap_ ? heap_.get() : inline_; }
  const T* data() const { return heap_ ? heap_.get() : inline_; }
  T& operator[](uint32_t i) {
    assert(i < size_);
    return data()[i];
  }
  const T& operator[](uint32_t i) const {
    assert(i < size_);
    return data()[i];
  }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  operator std::span<const T>() const { return {data(), size_}; }

  friend bool operator==(const SmallVector& a, const SmallVector& b) {
    if (a.size_ != b.size_) return false;
    for (uint32_t i = 0; i < a.size_; ++i) {
      if (!(a[i] == b[i])) return false;
    }
    return true;
  }

 private:
  uint32_t capacity() const { return heap_ ? heap_capacity_ : N; }
  void grow() {
    // Capacity doubles: with N = 4 the fifth push_back moves four elements into a block of eight.
    // The memcpy relies on T being trivially copyable.
    const uint32_t new_capacity = capacity() * 2;
    std::unique_ptr<T[]> bigger(new T[new_capacity]);
    std::memcpy(bigger.get(), data(), sizeof(T) * size_);
    heap_ = std::move(bigger);
    heap_capacity_ = new_capacity;
  }
  void assign(const SmallVector& other) {
    for (const T& v : other) push_back(v);
  }
  void steal(SmallVector& other) {
    // Expects heap_ to be null on entry, as it is after construction or the reset in move
    // assignment.
    size_ = other.size_;
    if (other.heap_) {
      heap_ = std::move(other.heap_);
      heap_capacity_ = other.heap_capacity_;
    } else {
      std::memcpy(inline_, other.inline_, sizeof(T) * size_);
    }
    // The source is left empty and usable; if its block was taken, it is inline again.
    other.size_ = 0;
  }

  T inline_[N];
  uint32_t size_ = 0;
  uint32_t heap_capacity_ = 0;
  std::unique_ptr<T[]> heap_;
};

}  // namespace morvex
