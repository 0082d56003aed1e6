// Limits shared by the library layer and the codecs underneath it. The codec
// folders include this header and nothing of the library's process-wide state.
#pragma once

#include <cstdint>

// The largest image the library allocates: guards against headers that
// promise more than any scan holds.
constexpr int64_t kMaxImagePixels = int64_t{1} << 28;
