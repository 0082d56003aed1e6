#include "imaging/large_buffer.h"

#include <sys/mman.h>

#include <cstdlib>

namespace quorvel {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPlainHeap = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kPlainHeap = true;
#else
constexpr bool kPlainHeap = false;
#endif
#else
constexpr bool kPlainHeap = false;
#endif

size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

}  // namespace

// Large blocks come from malloc too, 2 MiB-aligned and rounded up to whole
// huge pages, so that a process's malloc policy (a batch run keeping freed
// memory for the next file instead of unmapping it) covers them as well.
void* large_allocate(size_t bytes) noexcept {
  if (bytes == 0) bytes = 1;
  if (kPlainHeap || bytes < kLargeBlockThreshold) return std::malloc(bytes);
  const size_t size = round_up(bytes, kHugePage);
  if (size < bytes) return nullptr;
  void* block = nullptr;
  if (posix_memalign(&block, kHugePage, size) != 0) return nullptr;
  madvise(block, size, MADV_HUGEPAGE);
  return block;
}

void large_free(void* block, size_t) noexcept { std::free(block); }

void advise_huge_pages(const void* data, size_t bytes) noexcept {
  if (kPlainHeap || !data || bytes < kHugePage) return;
  const uintptr_t start = round_up(reinterpret_cast<uintptr_t>(data), kHugePage);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) / kHugePage * kHugePage;
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace quorvel
