// Legacy raster branch of the library interface: every key without a module
// of its own is read through the raster record, and save kinds 6 (SGI) and 7
// (TGA) are written from it.
#include <cstdio>
#include <cstring>
#include <new>

#include "imaging/diagnostics.h"
#include "imaging/image_file.h"
#include "imaging/imaging.h"
#include "imaging/large_buffer.h"
#include "imaging/library_state.h"
#include "imaging/raster/raster.h"

namespace {

// Two raster codes get a result of their own: an unknown extension, and lack of memory, which
// counts as too large. The rest collapse into kLoadReaderFailed, so only the message text tells
// them apart.
int32_t raster_failure(int code, const char* path) {
  const std::string why = raster_last_error_message();
  quorvel::diagnostic("ERROR : load_image_file : %s : %s\n", path, why.c_str());
  if (code == kRasterBadExtension) return library_fail(kLoadUnknownFormat, std::string("unknown image format: ") + path);
  if (code == kRasterNoMemory) return library_fail(kLoadTooLarge, why + ": " + path);
  return library_fail(kLoadReaderFailed, why + ": " + path);
}

}  // namespace

// The file is read into `source`, expanded from its palette into `rgb`, then split into three
// planes. `out` is filled last, so a failure on the way leaves it alone.
int32_t read_legacy_file(const char* path, ImageFileData& out) {
  // The raster reader keeps its own limit, so this thread's current one has to be handed over
  // before the file is read.
  raster_set_pixel_limit(reading_pixel_limit());
  RasterImage source, rgb;
  source.dib_layout = 1;
  rgb.dib_layout = 1;
  int r = read_image_by_extension(path, &source);
  if (r != 0) return raster_failure(r, path);
  r = raster_palette_to_rgb(&source, &rgb);
  // Freed before `r` is tested, so the failure path releases it too, and before the planar buffer
  // is allocated, so that the two are not held together.
  raster_free(&source);
  if (r != 0) return raster_failure(r, path);

  // 32-bit pictures (alpha, or a transparent index) carry a fourth byte per
  // pixel; the planar buffer takes their colours and drops it.
  if (rgb.bits_per_pixel != 24 && rgb.bits_per_pixel != 32) {
    quorvel::diagnostic("ERROR: image depth = %d not 8 or 24\n", rgb.bits_per_pixel);
    return library_fail(kLoadReaderFailed, std::string("unexpected image depth in ") + path);
  }
  // planar_size gives -1 above the pixel limit and 0 for an empty picture; both are refused. The
  // INT32_MAX tests keep the casts to int32_t at the end exact.
  const int64_t bytes = planar_size(rgb.width, rgb.height);
  if (bytes <= 0 || rgb.width > INT32_MAX || rgb.height > INT32_MAX)
    return library_fail(kLoadTooLarge, std::string("image too large: ") + path);
  const unsigned step = rgb.bits_per_pixel / 8;
  const size_t plane = static_cast<size_t>(rgb.width) * rgb.height;
  std::vector<uint8_t> planar;
  try {
    // The huge-page advice must come before resize, which touches the pages by zeroing them.
    // Throwing here lets one handler serve both ways of running out of memory.
    if (!quorvel::reserve_large(planar, static_cast<size_t>(bytes))) throw std::bad_alloc();
    planar.resize(static_cast<size_t>(bytes));
  } catch (const std::bad_alloc&) {
    return library_fail(kLoadTooLarge, std::string("no memory for the image of ") + path);
  }
  for (uint32_t y = 0; y < rgb.height; ++y) {
    // Rows are taken in reverse to put the top line first: with a height of 3, output rows 0, 1, 2
    // come from raster rows 2, 1, 0.
    const uint8_t* src = rgb.row(rgb.height - 1 - y);
    const size_t at = static_cast<size_t>(y) * rgb.width;
    for (uint32_t x = 0; x < rgb.width; ++x, src += step) {
      // Pixels are stored blue, green, red, so byte 2 goes to the first plane. In a 2 x 1 picture
      // `plane` is 2, and the pixel at x = 1 lands at offsets 1, 3 and 5.
      planar[at + x] = src[2];
      planar[plane + at + x] = src[1];
      planar[2 * plane + at + x] = src[0];
    }
  }
  out.planar.swap(planar);
  out.width = static_cast<int32_t>(rgb.width);
  out.height = static_cast<int32_t>(rgb.height);
  return 1;
}

// Does the reverse of the reader: planes are interleaved as blue, green, red and rows are stored
// in reverse order. `planar` must hold 3 * width * height bytes.
int32_t save_legacy_file(const char* path, int32_t save_kind, int32_t width, int32_t height, const uint8_t* planar) {
  RasterImage image;
  image.width = static_cast<uint32_t>(width);
  image.height = static_cast<uint32_t>(height);
  image.bits_per_pixel = 24;
  image.dib_layout = 1;
  int r = raster_allocate(&image);
  if (r == 0) {
    const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* dst = image.row(static_cast<uint32_t>(height - 1 - y));
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width);
      for (int32_t x = 0; x < width; ++x, dst += 3) {
        dst[0] = planar[2 * plane + at + x];
        dst[1] = planar[plane + at + x];
        dst[2] = planar[at + x];
      }
    }
    // Any kind other than kSaveRgb is written as TGA, so the caller must have ruled out other
    // kinds.
    r = save_kind == kSaveRgb ? write_sgi_rgb(path, &image) : write_tga(path, &image);
  }
  if (r == 0) return 1;
  // A failed write must not look like success to the caller.
  const std::string why = raster_last_error_message();
  quorvel::diagnostic("ERROR : save_image_file : %s : %s\n", path, why.c_str());
  // A failed raster_allocate skips the writer and arrives here as well, so these codes cover both
  // steps.
  if (r == kRasterCannotOpen) return library_fail(-2, why);
  if (r == kRasterWriteFailed) return library_fail(-3, why);
  return library_fail(kSaveWriterFailed, why);
}
