// Autodesk Animator files under the .cel extension, little-endian:
//   CEL still: magic 0x9119, width, height, x, y, bits per pixel (8),
//     compression (0), data size (32), 16 reserved; 768-byte palette of
//     6-bit red, green, blue values; width x height indices, top row first.
//   FLI/FLC animation: 128-byte header (size 32, magic 0xAF11 | 0xAF12,
//     frames, width, height, depth 8, ...), then chunks of a 16-byte header
//     (size 32 including it, type, sub-chunk count, 8 reserved). A frame
//     chunk (0xF1FA) holds sub-chunks of a 6-byte header (size 32 including
//     it, type): 4/11 colour maps (8- or 6-bit values, packets of skip, copy
//     count (0 = 256), triples), 13 black, 15 byte-run, 16 uncompressed,
//     7/12/18 deltas and stamps (skipped).
// The first frame that supplies a palette or pixels is loaded.
#include "imaging/raster/cel.h"

#include <cstring>
#include <string>

#include "imaging/byte_cursor.h"

namespace {

constexpr uint16_t kCelMagic = 0x9119;
constexpr uint16_t kFliMagic = 0xAF11;
constexpr uint16_t kFlcMagic = 0xAF12;
constexpr uint16_t kFrameChunk = 0xF1FA;

int fail(RasterImage* image, int code, std::string message) {
  raster_free(image);
  return raster_record(code, message);
}

int allocate_palette_image(RasterImage* image, uint32_t width, uint32_t height) {
  raster_free(image);
  image->width = width;
  image->height = height;
  image->bits_per_pixel = 8;
  image->palette_count = 256;
  return raster_allocate(image);
}

int read_still(const uint8_t* data, size_t size, RasterImage* image) {
  ByteCursor in(data, size);
  uint16_t magic = 0, width = 0, height = 0;
  uint8_t header[32];
  if (!in.read_bytes(header, sizeof header)) return fail(image, kRasterShortRead, "CEL header cut short");
  ByteCursor h(header, sizeof header);
  h.u16le(magic);
  h.u16le(width);
  h.u16le(height);
  if (magic != kCelMagic || header[10] != 8 || header[11] != 0)
    return fail(image, kRasterUnsupported, "CEL depth or compression not supported");
  int r = allocate_palette_image(image, width, height);
  if (r != 0) return fail(image, r, raster_last_error_message());
  for (size_t i = 0; i < 256; ++i) {
    uint8_t rgb[3];
    if (!in.read_bytes(rgb, 3)) return fail(image, kRasterShortRead, "CEL palette cut short");
    raster_set_palette_entry(image, i, static_cast<uint8_t>(rgb[0] * 4), static_cast<uint8_t>(rgb[1] * 4),
              static_cast<uint8_t>(rgb[2] * 4));
  }
  for (uint32_t y = 0; y < height; ++y)
    if (!in.read_bytes(image->row(height - 1 - y), width)) return fail(image, kRasterShortRead, "CEL pixels cut short");
  return raster_record(kRasterOk);
}

// Palette packets; entries past 255 are consumed but not stored. False when
// the packets run past the sub-chunk.
bool apply_colour_map(ByteCursor& in, RasterImage* image, unsigned scale) {
  uint16_t packets = 0;
  if (!in.u16le(packets)) return false;
  size_t index = 0;
  for (uint16_t p = 0; p < packets; ++p) {
    uint8_t skip = 0, copy = 0;
    if (!in.u8(skip) || !in.u8(copy)) return false;
    index += skip;
    const size_t count = copy == 0 ? 256 : copy;
    if (!in.has(3 * count)) return false;
    for (size_t i = 0; i < count; ++i, ++index) {
      const uint8_t* t = in.here() + 3 * i;
      if (index < 256)
        raster_set_palette_entry(image, index, static_cast<uint8_t>(t[0] * scale), static_cast<uint8_t>(t[1] * scale),
                  static_cast<uint8_t>(t[2] * scale));
    }
    in.skip(3 * count);
  }
  return true;
}

// Byte-run rows from the top down. Runs past a row's end are consumed and
// cut there. False when the data runs out.
bool decode_byte_run(ByteCursor& in, RasterImage* image) {
  const uint32_t width = image->width;
  for (uint32_t y = 0; y < image->height; ++y) {
    uint8_t* row = image->row(image->height - 1 - y);
    if (!in.skip(1)) return false;  // old packet count, unreliable for wide rows
    uint32_t x = 0;
    while (x < width) {
      uint8_t b = 0;
      if (!in.u8(b)) return false;
      const int8_t n = static_cast<int8_t>(b);
      if (n <= 0) {
        const uint32_t count = static_cast<uint32_t>(-static_cast<int32_t>(n));
        if (!in.has(count)) return false;
        for (uint32_t i = 0; i < count; ++i)
          if (x < width) row[x++] = in.here()[i];
        in.skip(count);
      } else {
        uint8_t v = 0;
        if (!in.u8(v)) return false;
        for (int i = 0; i < n && x < width; ++i) row[x++] = v;
      }
    }
  }
  return true;
}

int read_animation(const uint8_t* data, size_t size, RasterImage* image) {
  ByteCursor in(data, size);
  if (!in.has(128)) return fail(image, kRasterShortRead, "FLI header cut short");
  ByteCursor h(in.here(), 128);
  uint32_t file_size = 0;
  uint16_t magic = 0, frames = 0, width = 0, height = 0, depth = 0;
  h.u32le(file_size);
  h.u16le(magic);
  h.u16le(frames);
  h.u16le(width);
  h.u16le(height);
  h.u16le(depth);
  in.skip(128);
  if ((magic != kFliMagic && magic != kFlcMagic) || depth != 8)
    return fail(image, kRasterUnsupported, "FLI magic or depth not supported");
  int r = allocate_palette_image(image, width, height);
  if (r != 0) return fail(image, r, raster_last_error_message());
  const size_t plane = size_t{width} * height;

  for (;;) {
    const size_t chunk_start = in.position();
    uint32_t chunk_size = 0;
    uint16_t chunk_type = 0, subchunks = 0;
    if (!in.u32le(chunk_size) || !in.u16le(chunk_type) || !in.u16le(subchunks) || !in.skip(8))
      return fail(image, kRasterShortRead, "FLI chunk header cut short");
    if (chunk_size < 16) return fail(image, kRasterCorruptCount, "FLI chunk size below its header");
    if (!in.seek(chunk_start) || !in.has(chunk_size)) return fail(image, kRasterShortRead, "FLI chunk cut short");
    ByteCursor chunk(in.here(), chunk_size);
    in.skip(chunk_size);
    if (chunk_type != kFrameChunk) continue;
    chunk.skip(16);

    bool have_palette = false, have_pixels = false;
    for (uint16_t s = 0; s < subchunks && !(have_palette && have_pixels); ++s) {
      const size_t sub_start = chunk.position();
      uint32_t sub_size = 0;
      uint16_t sub_type = 0;
      if (!chunk.u32le(sub_size) || !chunk.u16le(sub_type))
        return fail(image, kRasterCorruptCount, "FLI sub-chunk header past its frame");
      if (sub_size < 6 || !chunk.seek(sub_start) || !chunk.has(sub_size))
        return fail(image, kRasterCorruptCount, "FLI sub-chunk size does not fit its frame");
      ByteCursor body(chunk.here() + 6, sub_size - 6);
      chunk.skip(sub_size);
      switch (sub_type) {
        case 4:
        case 11:
          if (!apply_colour_map(body, image, sub_type == 11 ? 4 : 1) || !body.at_end())
            return fail(image, kRasterCorruptCount, "FLI colour map does not match its size");
          have_palette = true;
          break;
        case 7:
        case 12:
        case 18:
          break;
        case 13:
          std::memset(image->pixels.data(), 0, image->pixels.size());
          have_pixels = true;
          break;
        case 15:
          if (!decode_byte_run(body, image) || body.remaining() > 1)
            return fail(image, kRasterCorruptCount, "FLI byte-run frame does not match its size");
          have_pixels = true;
          break;
        case 16:
          if (sub_size - 6 != plane) return fail(image, kRasterCorruptCount, "FLI uncompressed frame of the wrong size");
          for (uint32_t y = 0; y < height; ++y) body.read_bytes(image->row(height - 1 - y), width);
          have_pixels = true;
          break;
        default:
          return fail(image, kRasterUnsupported, "FLI sub-chunk type " + std::to_string(sub_type) + " not supported");
      }
    }
    if (have_palette || have_pixels) return raster_record(kRasterOk);
  }
}

}  // namespace

int read_cel_bytes(const uint8_t* data, size_t size, RasterImage* image) {
  raster_record(kRasterOk);
  if (!image) return raster_record(kRasterNoImage, "no image record");
  ByteCursor in(data, data ? size : 0);
  uint16_t first = 0, second = 0, kind = 0;
  if (!in.u16le(first)) return fail(image, kRasterShortRead, "file too short");
  if (first == kCelMagic) return read_still(data, size, image);
  if (!in.u16le(second) || !in.u16le(kind)) return fail(image, kRasterShortRead, "file too short");
  if (kind == kFliMagic || kind == kFlcMagic) return read_animation(data, size, image);
  return fail(image, kRasterUnsupported, "neither an Animator CEL nor an FLI/FLC file");
}

int read_cel(const char* path, RasterImage* image) { return raster_read_path(path, image, read_cel_bytes); }
