#include "base/large_buffers.h"

#include "base/parallel.h"

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define MV_GLIBC_HEAP 1
#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <vector>
#endif

namespace morvex {

namespace {

constexpr std::size_t page_bytes = 4096;

#if defined(MV_GLIBC_HEAP)
// Gives back the pages of the heap's free memory a block at a time, with the heap unlocked
// in between: each block is allocated (which takes it out of the free memory), its pages are
// dropped and it is freed again. Stops early when an allocation fails; the caller's trim
// takes what is left.
void drop_free_pages_in_blocks() {
  constexpr std::size_t block_bytes = std::size_t{4} << 20;
  const std::size_t free_bytes = mallinfo2().fordblks;
  std::vector<void*> blocks;
  blocks.reserve(free_bytes / block_bytes);
  for (std::size_t taken = block_bytes; taken <= free_bytes; taken += block_bytes) {
    void* const block = std::malloc(block_bytes);
    if (block == nullptr)
      break;
    blocks.push_back(block);
    const std::uintptr_t begin =
        (reinterpret_cast<std::uintptr_t>(block) + page_bytes - 1) & ~(page_bytes - 1);
    const std::uintptr_t end =
        (reinterpret_cast<std::uintptr_t>(block) + block_bytes) & ~(page_bytes - 1);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
  }
  for (void* block : blocks)
    std::free(block);
}
#endif

}  // namespace

void retain_freed_memory() {
  [[maybe_unused]] static const bool retained = [] {
#if defined(MV_GLIBC_HEAP)
    // One heap for every thread: a thread's own heaps hold at most 64 MiB, so its larger
    // blocks would be mappings of their own whatever M_MMAP_MAX says. Takes effect only for
    // threads that have not allocated yet.
    mallopt(M_ARENA_MAX, 1);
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
#if defined(MV_GLIBC_HEAP)
  // malloc_trim alone holds the heap's lock while it drops every free page (about 200 ms
  // for a gigabyte here), and every thread that allocates meanwhile waits, the frame loop too.
  drop_free_pages_in_blocks();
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
