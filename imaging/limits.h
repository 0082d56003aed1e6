// Limits shared by the library layer and the codecs underneath it. The codec
// folders include this header and nothing of the library's process-wide state.
#pragma once

#include <cstdint>
#include <string>

// The largest image the library allocates: guards against headers that
// promise more than any scan holds.
constexpr int64_t kMaxImagePixels = int64_t{1} << 28;

// The pixel limit of reads unless the caller says otherwise: 64 million
// pixels (a 1000 ppi ten-print card is about 8000 x 8000).
constexpr int64_t kDefaultMaxImagePixels = 64'000'000;

// The pixel limit of the reads in progress on this thread. Each library call
// that reads takes its limit as a parameter (ImageFileParams::max_pixels; the
// slot interface its setting) and hands it to the readers below it for the
// length of the call with a PixelLimitScope; outside one it is
// kDefaultMaxImagePixels.
int64_t reading_pixel_limit();

class PixelLimitScope {
 public:
  // A value below 1 means the default; values above kMaxImagePixels are taken as it.
  explicit PixelLimitScope(int64_t max_pixels);
  ~PixelLimitScope();
  PixelLimitScope(const PixelLimitScope&) = delete;
  PixelLimitScope& operator=(const PixelLimitScope&) = delete;

 private:
  int64_t previous_;
};

// 3 * width * height when the size is not negative and within the reading
// limit, else -1.
int64_t planar_size(int64_t width, int64_t height);

// True when width x height is above the reading limit; the message names the
// size and the limit.
bool over_pixel_limit(int64_t width, int64_t height);
std::string pixel_limit_message(int64_t width, int64_t height);
