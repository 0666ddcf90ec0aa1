#include "base/large_buffers.h"

#include "base/parallel.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace morvex {

namespace {

constexpr std::size_t page_bytes = 4096;

}  // namespace

void retain_freed_memory() {
  [[maybe_unused]] static const bool retained = [] {
#if defined(__GLIBC__)
    // Large blocks come from the heap instead of mappings of their own, which free() would
    // unmap, and the heap's top is never given back.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, -1);
    // Grow the heap in steps of 64 MiB rather than page by page.
    mallopt(M_TOP_PAD, 64 << 20);
#endif
    return true;
  }();
}

void release_retained_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void prefault_pages(void* data, std::size_t bytes) {
  if (data == nullptr || bytes < large_buffer_min_bytes)
    return;
  auto* const first = static_cast<volatile unsigned char*>(data);
  const std::size_t page_count = (bytes + page_bytes - 1) / page_bytes;
  // 4 MiB per chunk.
  parallel::for_chunks(page_count, 1024, [first](std::size_t begin, std::size_t end) {
    for (std::size_t page = begin; page < end; ++page)
      first[page * page_bytes] = 0;
  });
}

}  // namespace morvex
