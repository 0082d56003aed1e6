// Photoshop PSD reading on arbitrary bytes: a picture read has a consistent
// record, and a palette picture converts to true colour.
#include <cstdint>
#include <cstdlib>

#include "imaging/psd.h"
#include "imaging/raster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  raster_set_pixel_limit(int64_t{1} << 22);
  RasterImage image;
  image.dib_layout = 1;
  const int r = read_psd_bytes(data, size, &image);
  if (r != raster_last_error()) std::abort();
  if (r != 0) {
    if (!image.pixels.empty()) std::abort();
    return 0;
  }
  if (image.width == 0 || image.height == 0 || image.pixels.size() < size_t{image.row_stride} * image.height)
    std::abort();
  // RGB(A) pictures are copied as they are; the palette pictures exercise
  // the conversion of what this reader built.
  if (image.bits_per_pixel > 8) return 0;
  RasterImage rgb;
  rgb.dib_layout = 1;
  if (raster_palette_to_rgb(&image, &rgb) != 0) std::abort();
  return 0;
}
