#pragma once
// Parallel loops over index ranges, with results that do not depend on the thread count.
//
// A loop is cut into chunks of `grain` items that depend only on the item count and the grain,
// never on the number of threads or on scheduling. A body that writes only the outputs of its
// own chunk (or per-chunk buffers later joined in chunk order) therefore gives bit-identical
// results at any thread count. Floating-point sums across chunks must be combined in chunk
// order by the caller.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace morvex::parallel {

// Threads the loops run on: every hardware thread unless set_thread_count chose otherwise.
uint32_t thread_count();

// Sets the number of threads the loops use (1 = the calling thread only); 0 goes back to every
// hardware thread. For tests and benchmarks; results never depend on it. Call it while no loop
// is running.
void set_thread_count(uint32_t count);

// Number of chunks of `grain` items (the last may be shorter) that cover `count` items.
constexpr size_t chunk_count(size_t count, size_t grain) {
  return grain == 0 ? 0 : (count + grain - 1) / grain;
}

namespace detail {
// Calls fn(context, chunk_index) for every chunk index in [0, chunks), maybe concurrently.
// Returns when all calls have returned; an exception from a call is rethrown here.
void run_chunks(size_t chunks, void* context, void (*fn)(void* context, size_t chunk_index));
}  // namespace detail

// Calls body(begin, end) for the consecutive chunks [begin, end) of [0, count), each of `grain`
// items but the last, possibly several at a time. The chunk's index is begin / grain.
// Loops may nest; an exception from a body reaches the caller once every running chunk ended.
template <class Body>
void for_chunks(size_t count, size_t grain, Body&& body) {
  if (grain == 0) {
    grain = 1;
  }
  const size_t chunks = chunk_count(count, grain);
  if (chunks == 0) {
    return;
  }
  if (chunks == 1) {
    body(size_t{0}, count);
    return;
  }
  struct Context {
    std::remove_reference_t<Body>* body;
    size_t count;
    size_t grain;
  } context{&body, count, grain};
  detail::run_chunks(chunks, &context, [](void* raw, size_t chunk_index) {
    auto& c = *static_cast<Context*>(raw);
    const size_t begin = chunk_index * c.grain;
    const size_t end = begin + c.grain < c.count ? begin + c.grain : c.count;
    (*c.body)(begin, end);
  });
}

// Calls body(index) for every index in [0, count), in chunks of `grain` indices.
template <class Body>
void for_each_index(size_t count, size_t grain, Body&& body) {
  for_chunks(count, grain, [&body](size_t begin, size_t end) {
    for (size_t index = begin; index < end; ++index) {
      body(index);
    }
  });
}

// Calls each of `tasks` once, side by side where threads are free (e.g. the value-initialising
// resizes of several large vectors, each of which one thread would fill alone).
template <class... Tasks>
void invoke_side_by_side(Tasks&&... tasks) {
  for_each_index(sizeof...(Tasks), 1, [&](size_t index) {
    size_t i = 0;
    ((i++ == index ? static_cast<void>(tasks()) : static_cast<void>(0)), ...);
  });
}

}  // namespace morvex::parallel
