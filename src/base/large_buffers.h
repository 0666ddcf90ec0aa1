#pragma once
// Memory for the kernel's large lists (tens to hundreds of megabytes).
//
// Two costs dominate a pass over a mesh of millions of faces when its memory is new: the
// kernel's page faults and zeroing on first touch (here about 0.5 ms per MB, ten times a
// memset), and, on a virtual machine that hands freed memory back to its host, the same again
// every time a list is allocated anew. Hence:
//   - retain_freed_memory, called at the start of main, makes every thread share the main
//     heap (glibc gives another thread heaps of 64 MiB and maps each larger block on its own,
//     unmapping it when freed) and keeps the memory the process frees, so that the next run
//     of the interpreter server reuses memory that is already mapped;
//   - that memory is kept only while the work goes on: the interpreter server gives it back
//     (release_retained_memory) once it has had no request for retained_memory_idle_time, a
//     block at a time so that the heap is never locked for long;
//   - a new large buffer has its pages touched on every core before a serial pass fills it.
// UV sphere 1000 x 1000 -> Smoothen 1 -> Relax 10, a second run on the server after an edit,
// on a busy machine: 0 instead of 142 thousand page faults; at one thread, alternating in one
// process with the same run on the main thread, 1.38 instead of 2.24 s, as fast as there
// (before: 1.6 times as long); at every core half the CPU time. Resident after a small program
// replaced the large one: 996 instead of 458 MB until the pause, then 47 instead of 95 MB.
// The longest allocation on another thread during that release stays near a millisecond
// (malloc_trim alone: 150 to 230 ms). A first run on new memory still pays the faults (about
// 0.5 ms per MB, 0.5 s at one thread for this pipeline's peak of 970 MB). Transparent huge
// pages are not asked for: their first touch took twice as long as small pages here.

#include <chrono>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace morvex {

// Buffers from this size on are prefaulted in parallel.
inline constexpr std::size_t large_buffer_min_bytes = std::size_t{4} << 20;

// Makes the C allocator keep freed memory mapped for reuse and puts every thread on the main
// heap, once per process (glibc only; a no-op elsewhere and under sanitizers, whose allocators
// ignore it). Threads that allocated before the first call keep their own heaps: call it
// before any thread starts.
void retain_freed_memory();

// Gives the memory the allocator keeps back to the system (glibc: block by block, then
// malloc_trim; a no-op elsewhere). Costs about a millisecond per 5 MB returned, with the heap
// locked only briefly at a time.
void release_retained_memory();

// How long the interpreter server waits without a request before it releases retained memory:
// well beyond the pause between the runs of an edit, short against an idle session.
inline constexpr std::chrono::milliseconds retained_memory_idle_time{5000};

// Writes one byte into every page of [data, data + bytes) on every core when the range is
// large, so that page faults do not serialise a later pass. The bytes written are zero; the
// range must be writable memory that holds no live values.
void prefault_pages(void* data, std::size_t bytes);

// An empty vector with room for `count` values, pages touched. Fill it with assign, insert or
// push_back.
template <typename T>
std::vector<T> reserved_vector(std::size_t count) {
  retain_freed_memory();
  std::vector<T> values;
  values.reserve(count);
  // The storage is allocated but holds no values yet; writing its bytes creates nothing.
  prefault_pages(static_cast<void*>(values.data()), count * sizeof(T));
  return values;
}

// `count` value-initialised values (a memset for plain data, over memory already mapped).
template <typename T>
std::vector<T> sized_vector(std::size_t count) {
  std::vector<T> values = reserved_vector<T>(count);
  values.resize(count);
  return values;
}

// An allocator whose vectors leave new plain values uninitialised when they grow without a
// value (resize), for lists that a parallel pass fills completely: the serial memset of a
// value-initialising resize would be the slowest step of that pass.
template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <typename U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  template <typename U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

template <typename T>
using DefaultInitVector = std::vector<T, DefaultInitAllocator<T>>;

// `count` uninitialised values, pages touched.
template <typename T>
DefaultInitVector<T> uninitialized_vector(std::size_t count) {
  retain_freed_memory();
  DefaultInitVector<T> values;
  values.reserve(count);
  prefault_pages(static_cast<void*>(values.data()), count * sizeof(T));
  values.resize(count);
  return values;
}

// `count` uninitialised values of a trivial type, for scratch that is written before it is
// read; pages touched.
template <typename T>
std::unique_ptr<T[]> scratch_array(std::size_t count) {
  static_assert(std::is_trivially_default_constructible_v<T> &&
                std::is_trivially_destructible_v<T>);
  retain_freed_memory();
  std::unique_ptr<T[]> values = std::make_unique_for_overwrite<T[]>(count);
  prefault_pages(static_cast<void*>(values.get()), count * sizeof(T));
  return values;
}

}  // namespace morvex
