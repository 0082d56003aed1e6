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

void* large_allocate(size_t bytes) noexcept {
  if (bytes == 0) bytes = 1;
  if (kPlainHeap || bytes < kLargeBlockThreshold) return std::malloc(bytes);
  // Over-map by one huge page and trim both ends, so the block starts on a
  // 2 MiB boundary and the kernel can back all of it with huge pages.
  const size_t size = round_up(bytes, kHugePage);
  if (size < bytes || size > SIZE_MAX - kHugePage) return nullptr;
  void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = round_up(start, kHugePage);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + size + kHugePage;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  void* block = reinterpret_cast<void*>(aligned);
  madvise(block, size, MADV_HUGEPAGE);
  return block;
}

void large_free(void* block, size_t bytes) noexcept {
  if (!block) return;
  if (bytes == 0) bytes = 1;
  if (kPlainHeap || bytes < kLargeBlockThreshold) {
    std::free(block);
    return;
  }
  munmap(block, round_up(bytes, kHugePage));
}

void advise_huge_pages(const void* data, size_t bytes) noexcept {
  if (kPlainHeap || !data || bytes < kHugePage) return;
  const uintptr_t start = round_up(reinterpret_cast<uintptr_t>(data), kHugePage);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) / kHugePage * kHugePage;
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace quorvel
