// Photoshop PSD, version 1, big-endian:
//   header (26): "8BPS", version 1, 6 reserved, channels, height (32),
//                width (32), bits per channel, colour mode
//   colour mode data: length (32) + data (indexed: 256 red, 256 green,
//                256 blue values)
//   image resources: length (32) + data          (skipped)
//   layer and mask information: length (32) + data (skipped)
//   image data: compression (16) 0 raw | 1 PackBits, then per channel the
//                planes (raw: height rows of width bytes; PackBits: a table
//                of channels x height 16-bit row byte counts, then the rows)
// Only the merged picture is read: grey, indexed, duotone and RGB(A) at 8
// bits per channel.
#include "imaging/raster/psd.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/byte_cursor.h"

namespace {

enum Mode : uint16_t { kBitmap = 0, kGrey = 1, kIndexed = 2, kRgb = 3, kDuotone = 8 };

int fail(RasterImage* image, int code, std::string message) {
  raster_free(image);
  return raster_record(code, "PSD: " + message);
}

bool skip_section(ByteCursor& in) {
  uint32_t length = 0;
  return in.u32be(length) && in.skip(length);
}

// Byte of the pixel that receives channel c in RGB mode: red 2, green 1,
// blue 0, alpha 3.
constexpr unsigned kRgbByte[4] = {2, 1, 0, 3};

// Decodes one PackBits row of `count` bytes into `row` (width bytes). Runs
// that reach past the row are consumed and cut at its end. False when the
// row's data does not match its count.
bool unpack_row(ByteCursor& in, uint32_t count, uint8_t* row, uint32_t width) {
  const size_t start = in.position();
  if (!in.has(count)) return false;
  ByteCursor data(in.here(), count);
  uint32_t x = 0;
  while (x < width) {
    uint8_t b = 0;
    if (!data.u8(b)) return false;
    const int8_t n = static_cast<int8_t>(b);
    if (n == -128) continue;  // PackBits no-op
    if (n < 0) {
      uint8_t v = 0;
      if (!data.u8(v)) return false;
      const uint32_t run = 1u - static_cast<uint32_t>(static_cast<int32_t>(n));
      for (uint32_t i = 0; i < run && x < width; ++i) row[x++] = v;
    } else {
      const uint32_t run = static_cast<uint32_t>(n) + 1;
      if (!data.has(run)) return false;
      for (uint32_t i = 0; i < run; ++i)
        if (x < width) row[x++] = data.here()[i];
      data.skip(run);
    }
  }
  // Some writers end each row with no-op bytes inside its count.
  while (!data.at_end() && *data.here() == 0x80) data.skip(1);
  if (data.position() != count) return false;
  return in.seek(start + count);
}

}  // namespace

int read_psd_bytes(const uint8_t* data, size_t size, RasterImage* image) {
  raster_record(kRasterOk);
  if (!image) return raster_record(kRasterNoImage, "no image record");
  ByteCursor in(data, data ? size : 0);
  uint8_t signature[4];
  uint16_t version = 0, channels = 0, depth = 0, mode = 0;
  uint32_t height = 0, width = 0;
  if (!in.read_bytes(signature, 4) || !in.u16be(version) || !in.skip(6) || !in.u16be(channels) ||
      !in.u32be(height) || !in.u32be(width) || !in.u16be(depth) || !in.u16be(mode))
    return fail(image, kRasterShortRead, "header cut short");
  if (std::memcmp(signature, "8BPS", 4) != 0 || version != 1)
    return fail(image, kRasterCorruptCount, "not a version 1 Photoshop file");
  if (mode != kGrey && mode != kIndexed && mode != kRgb && mode != kDuotone)
    return fail(image, kRasterUnsupported, "colour mode " + std::to_string(mode) + " not supported");
  if (channels == 0 || channels > 4 || (mode == kRgb && channels < 3))
    return fail(image, kRasterUnsupported, std::to_string(channels) + " channels not supported");
  // The record holds 8-bit channels only: 1-, 16- and 32-bit files are refused.
  if (depth != 8) return fail(image, kRasterUnsupported, std::to_string(depth) + " bits per channel not supported");

  // The pixel data follows the header's sections, so what is left must hold
  // at least the smallest form of it: raw rows, or for PackBits a byte count
  // and one 2-byte run per 128 pixels of every row of every channel.
  const uint64_t stored_rows = uint64_t{mode == kRgb ? channels : 1u} * height;
  const uint64_t least = stored_rows * std::min<uint64_t>(width, 2 + 2 * ((uint64_t{width} + 127) / 128));
  if (least > in.remaining())
    return fail(image, kRasterShortRead,
                "image data of " + std::to_string(width) + " x " + std::to_string(height) + " pixels cut short");

  raster_free(image);
  image->width = width;
  image->height = height;
  image->bits_per_pixel = static_cast<uint8_t>(mode == kRgb ? channels * depth : depth);
  image->palette_count = mode == kRgb ? 0 : 256;
  int r = raster_allocate(image);
  if (r != 0) return fail(image, r, raster_last_error_message());

  uint32_t colour_length = 0;
  if (!in.u32be(colour_length)) return fail(image, kRasterShortRead, "colour mode data cut short");
  if (colour_length != 0) {
    if (mode == kDuotone) {
      if (!in.skip(colour_length)) return fail(image, kRasterShortRead, "duotone data cut short");
    } else if (mode == kIndexed) {
      if (colour_length != 768)
        return fail(image, kRasterCorruptCount, "colour table of " + std::to_string(colour_length) + " bytes, not 768");
      if (!in.has(768)) return fail(image, kRasterShortRead, "colour table cut short");
      const uint8_t* t = in.here();
      // Three planes: all reds, all greens, all blues.
      for (size_t i = 0; i < 256; ++i) raster_set_palette_entry(image, i, t[i], t[256 + i], t[512 + i]);
      in.skip(768);
    } else {
      return fail(image, kRasterUnsupported, "colour mode data in a grey or RGB file");
    }
  }
  if (mode == kGrey || mode == kDuotone) raster_set_grey_palette(image);
  if (!skip_section(in) || !skip_section(in)) return fail(image, kRasterShortRead, "resource or layer section cut short");

  uint16_t compression = 0;
  if (!in.u16be(compression)) return fail(image, kRasterShortRead, "image data cut short");
  if (compression > 1)
    return fail(image, kRasterUnsupported, "compression " + std::to_string(compression) + " not supported");

  const unsigned bytes_per_pixel = image->bits_per_pixel / 8;
  // Channels that reach the picture: all of RGB(A), only the first otherwise.
  const uint32_t stored = mode == kRgb ? channels : 1;
  auto place = [&](uint32_t channel, uint32_t file_row, const uint8_t* src) {
    uint8_t* dst = image->row(height - 1 - file_row);
    if (mode != kRgb) {
      std::memcpy(dst, src, width);
      return;
    }
    for (uint32_t x = 0; x < width; ++x) dst[size_t{x} * bytes_per_pixel + kRgbByte[channel]] = src[x];
  };

  if (compression == 0) {
    for (uint32_t c = 0; c < stored; ++c)
      for (uint32_t y = 0; y < height; ++y) {
        if (!in.has(width)) return fail(image, kRasterShortRead, "image data cut short");
        place(c, y, in.here());
        in.skip(width);
      }
    return raster_record(kRasterOk);
  }

  const uint64_t rows = uint64_t{channels} * height;
  if (!in.has(rows * 2)) return fail(image, kRasterShortRead, "row byte counts cut short");
  std::vector<uint16_t> counts(rows);
  for (auto& n : counts) in.u16be(n);
  std::vector<uint8_t> row(width);
  for (uint32_t c = 0; c < channels; ++c)
    for (uint32_t y = 0; y < height; ++y) {
      const uint16_t count = counts[size_t{c} * height + y];
      if (!in.has(count)) return fail(image, kRasterShortRead, "run-length data cut short");
      if (!unpack_row(in, count, row.data(), width))
        return fail(image, kRasterCorruptCount, "run-length row does not match its byte count");
      if (c < stored) place(c, y, row.data());
    }
  return raster_record(kRasterOk);
}

int read_psd(const char* path, RasterImage* image) { return raster_read_path(path, image, read_psd_bytes); }
