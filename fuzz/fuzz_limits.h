// The largest picture a harness lets a reader allocate. Headers may promise
// far more than a fuzzer should zero and fill on every execution; the
// readers check the limit before allocating, so no code is skipped, and
// 16384 pixels still take every path (any width or height up to the limit,
// every wavelet level). Kept small enough that image buffers come from the
// sanitizer allocator's cached size classes instead of fresh pages each run.
#pragma once

#include <cstdint>

namespace fuzz_limits {
inline constexpr int64_t kMaxPixels = int64_t{1} << 14;
// The longest side a WSQ harness decodes whole (see wsq_decode_fuzzer.cpp).
inline constexpr int kMaxSide = 256;
}
