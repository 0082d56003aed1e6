// Shared body of the raster reader harnesses: the readers take a path, so
// each input goes through a memory-backed file. A picture that reads must be
// a consistent record, convert to true colour, and survive a TGA round trip.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_limits.h"
#include "imaging/raster/raster.h"

namespace raster_fuzz {

inline const std::string& memory_path(const uint8_t* data, size_t size) {
  static int fd = memfd_create("raster-fuzz", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
  for (size_t done = 0; done < size;) {
    ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  return path;
}

inline int run(const uint8_t* data, size_t size, int (*reader)(const char*, RasterImage*)) {
  if (size > (1u << 20)) return 0;
  raster_set_pixel_limit(fuzz_limits::kMaxPixels);  // headers may promise far more than a fuzzer should allocate
  RasterImage img;
  img.dib_layout = static_cast<int32_t>(size & 1);  // both row layouts
  const int code = reader(memory_path(data, size).c_str(), &img);
  if (code != 0) {
    if (!img.pixels.empty() || img.width != 0 || code != raster_last_error()) std::abort();
    return 0;
  }
  if (img.width == 0 || img.height == 0) std::abort();
  if (img.pixels.size() != static_cast<size_t>(img.row_stride) * img.height) std::abort();
  if (img.row_stride < (static_cast<uint64_t>(img.width) * img.bits_per_pixel + 7) / 8) std::abort();
  if (img.bits_per_pixel <= 8 && img.palette.size() != size_t{img.palette_count} * img.palette_entry_size) std::abort();

  RasterImage rgb;
  if (raster_palette_to_rgb(&img, &rgb) != 0) std::abort();
  if (rgb.bits_per_pixel != 24 && rgb.bits_per_pixel != 32) std::abort();
  if (rgb.width > 0xFFFF || rgb.height > 0xFFFF) return 0;
  std::vector<uint8_t> tga;
  if (encode_tga(&rgb, tga) != 0) std::abort();
  RasterImage back;
  back.dib_layout = rgb.dib_layout;
  if (read_tga_bytes(tga.data(), tga.size(), &back) != 0) std::abort();
  if (back.bits_per_pixel != rgb.bits_per_pixel || back.width != rgb.width || back.height != rgb.height) std::abort();
  const size_t row_bytes = static_cast<size_t>(rgb.width) * (rgb.bits_per_pixel / 8);
  for (uint32_t y = 0; y < rgb.height; ++y)
    if (std::memcmp(back.row(y), rgb.row(y), row_bytes) != 0) std::abort();
  return 0;
}

}  // namespace raster_fuzz
