// TGA reader (in progress): fails cleanly until it lands.
#include "imaging/raster.h"

#include <cstring>
#include <new>

int read_tga_bytes(const uint8_t*, size_t, RasterImage* image) {
  raster_record(kRasterOk);
  if (!image) return raster_record(kRasterNoImage, "no image record");
  raster_free(image);
  return raster_record(kRasterUnsupported, "TGA reading is not available in this build");
}

int read_tga(const char* path, RasterImage* image) { return raster_read_path(path, image, read_tga_bytes); }

// Builds the whole file in memory and swaps it into `out` only on success, so a failed call leaves
// `out` untouched.
int encode_tga(const RasterImage* image, std::vector<uint8_t>& out) {
  raster_record(kRasterOk);
  if (!image) return raster_record(kRasterNoImage, "no image record");
  if (image->bits_per_pixel != 24 && image->bits_per_pixel != 32)
    return raster_record(kRasterBadDepth, "TGA images are written from 24- or 32-bit pictures only");
  if (image->width == 0 || image->height == 0 || image->width > 0xFFFF || image->height > 0xFFFF)
    return raster_record(kRasterBadSize, "TGA images hold 1 to 65535 pixels a side");
  // Rows are written packed; padding that row_stride adds in the record is not copied.
  const size_t row_bytes = static_cast<size_t>(image->width) * (image->bits_per_pixel / 8);
  // Guarantees that the memcpy of each row below stays inside the pixels.
  if (image->row_stride < row_bytes || image->pixels.size() < static_cast<size_t>(image->row_stride) * image->height)
    return raster_record(kRasterBadFormat, "inconsistent image record");
  std::vector<uint8_t> file;
  try {
    // The header is 18 bytes; those not set below stay zero.
    file.assign(18 + row_bytes * image->height, 0);
  } catch (const std::bad_alloc&) {
    return raster_record(kRasterNoMemory, "no memory for the TGA image");
  }
  file[2] = 2;  // uncompressed true colour
  // Low byte first: a width of 300 is stored as 0x2C, 0x01. The size check above keeps both sides
  // within two bytes.
  file[12] = static_cast<uint8_t>(image->width);
  file[13] = static_cast<uint8_t>(image->width >> 8);
  file[14] = static_cast<uint8_t>(image->height);
  file[15] = static_cast<uint8_t>(image->height >> 8);
  file[16] = image->bits_per_pixel;
  file[17] = image->bits_per_pixel == 32 ? 0x28 : 0x20;  // top row first (+ 8 alpha bits)
  uint8_t* dst = file.data() + 18;
  // The record holds its bottom row first, so counting y down from height - 1 puts the top row
  // first, as byte 17 declares. The y-- > 0 form stops after row 0 without wrapping the unsigned
  // counter.
  for (uint32_t y = image->height; y-- > 0; dst += row_bytes) std::memcpy(dst, image->row(y), row_bytes);
  out.swap(file);
  return raster_record(kRasterOk);
}

int write_tga(const char* path, const RasterImage* image) {
  std::vector<uint8_t> bytes;
  // Nothing is written to disk unless the encoding succeeded.
  const int r = encode_tga(image, bytes);
  if (r != 0) return r;
  return raster_write_file(path, bytes);
}
