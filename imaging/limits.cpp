/*
 * Keeps one pixel limit per thread, which PixelLimitScope replaces and then restores, so nested
 * scopes must end in reverse order; the size checks and the message all read that same value.
 */
#include "imaging/limits.h"

#include <algorithm>

namespace {

thread_local int64_t g_reading_limit = kDefaultMaxImagePixels;

}  // namespace

int64_t reading_pixel_limit() { return g_reading_limit; }

PixelLimitScope::PixelLimitScope(int64_t max_pixels) : previous_(g_reading_limit) {
  g_reading_limit = max_pixels < 1 ? kDefaultMaxImagePixels : std::min(max_pixels, kMaxImagePixels);
}

PixelLimitScope::~PixelLimitScope() { g_reading_limit = previous_; }

int64_t planar_size(int64_t width, int64_t height) {
  if (width < 0 || height < 0) return -1;
  if (over_pixel_limit(width, height)) return -1;
  return 3 * width * height;
}

bool over_pixel_limit(int64_t width, int64_t height) {
  // Dividing instead of multiplying avoids overflow for huge sizes. With a limit of 64,000,000 and
  // a width of 8000, a height of 8000 passes and 8001 does not. A zero width is never over.
  const int64_t limit = g_reading_limit;
  return width > 0 && height > limit / width;
}

std::string pixel_limit_message(int64_t width, int64_t height) {
  return "image of " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels is larger than the limit of " + std::to_string(g_reading_limit) + " pixels";
}
