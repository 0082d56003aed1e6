// SGI reader (in progress): fails cleanly until it lands.
#include "imaging/raster.h"

#include <cstring>
#include <new>

int read_sgi_rgb_bytes(const uint8_t*, size_t, RasterImage* image) {
  raster_record(kRasterOk);
  if (!image) return raster_record(kRasterNoImage, "no image record");
  raster_free(image);
  return raster_record(kRasterUnsupported, "SGI reading is not available in this build");
}

int read_sgi_rgb(const char* path, RasterImage* image) { return raster_read_path(path, image, read_sgi_rgb_bytes); }

namespace {

// Writes the high byte first, so 474 is stored as 0x01, 0xDA. Anything above 16 bits would be
// dropped, which is why the encoder limits the sides to 65535 before it gets here.
void put16be(uint8_t* p, unsigned v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void put32be(uint8_t* p, uint32_t v) {
  // The shift runs 24, 16, 8, 0, so 255 becomes 0, 0, 0, 255.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The header has 80 bytes for the name, zero included. A long path gives way
// to its file name, cut at a character boundary when even that is too long.
std::string header_name(const std::string& path) {
  constexpr size_t kMax = 79;
  if (path.size() <= kMax) return path;
  // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole string is
  // kept.
  std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.size() <= kMax) return name;
  // name[cut] is the first byte to go. While it is a UTF-8 continuation byte the cut moves back to
  // the lead byte, so a two-byte character at 78 and 79 is dropped whole with cut 78.
  size_t cut = kMax;
  while (cut > 0 && (static_cast<uint8_t>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

}  // namespace

// `out` changes only in the swap at the end; each failing return leaves it as it was.
int encode_sgi_rgb(const RasterImage* image, const std::string& name, std::vector<uint8_t>& out) {
  raster_record(kRasterOk);
  if (!image) return raster_record(kRasterNoImage, "no image record");
  if (image->bits_per_pixel != 24 && image->bits_per_pixel != 32)
    return raster_record(kRasterBadDepth, "SGI images are written from 24- or 32-bit pictures only");
  if (image->width == 0 || image->height == 0 || image->width > 0xFFFF || image->height > 0xFFFF)
    return raster_record(kRasterBadSize, "SGI images hold 1 to 65535 pixels a side");
  const unsigned bytes = image->bits_per_pixel / 8;
  const size_t plane = static_cast<size_t>(image->width) * image->height;
  // The copy loops below do no bounds checks of their own and rely on this one.
  if (image->row_stride < image->width * bytes || image->pixels.size() < static_cast<size_t>(image->row_stride) * image->height)
    return raster_record(kRasterBadFormat, "inconsistent image record");
  std::vector<uint8_t> file;
  try {
    // The zero fill also supplies the header bytes that are not written below and the zero that
    // ends the name.
    file.assign(512 + plane * bytes, 0);
  } catch (const std::bad_alloc&) {
    return raster_record(kRasterNoMemory, "no memory for the SGI image");
  }
  uint8_t* h = file.data();
  put16be(h, 474);
  h[2] = 0;  // verbatim
  h[3] = 1;  // one byte per channel
  put16be(h + 4, 3);
  put16be(h + 6, image->width);
  put16be(h + 8, image->height);
  put16be(h + 10, bytes);
  put32be(h + 12, 0);
  put32be(h + 16, 255);
  const std::string n = header_name(name);
  // At most 79 bytes go in from offset 24, so byte 103 stays zero.
  std::memcpy(h + 24, n.data(), n.size());
  put32be(h + 104, 0);
  // Plane 0 red, 1 green, 2 blue, 3 alpha; rows bottom first like the record.
  static constexpr unsigned kByteOfPlane[4] = {2, 1, 0, 3};
  for (unsigned p = 0; p < bytes; ++p) {
    uint8_t* dst = file.data() + 512 + p * plane;
    for (uint32_t y = 0; y < image->height; ++y) {
      // Starts at the plane's byte in the first pixel and then steps a whole pixel: plane 0 of a
      // 24-bit row reads bytes 2, 5, 8 and so on.
      const uint8_t* src = image->row(y) + kByteOfPlane[p];
      for (uint32_t x = 0; x < image->width; ++x) *dst++ = src[x * bytes];
    }
  }
  out.swap(file);
  return raster_record(kRasterOk);
}

int write_sgi_rgb(const char* path, const RasterImage* image) {
  std::vector<uint8_t> bytes;
  const int r = encode_sgi_rgb(image, path ? path : "", bytes);
  if (r != 0) return r;
  return raster_write_file(path, bytes);
}
