// ZSoft PCX, as read here:
//   128-byte header, little-endian: manufacturer 10 (0), version (1),
//   encoding 1 = run-length (2), bits per pixel per plane (3), window xmin,
//   ymin, xmax, ymax (4-11), 16-colour palette of RGB triples (16-63),
//   planes (65), bytes per line per plane (66), palette information (68).
//   Then the scan lines, top row first: each holds every plane's line of
//   bytes-per-line bytes in turn. Run-length: a byte with both top bits set
//   repeats the next byte (c & 0x3F) times, any other byte stands for itself.
//   Version 5 files of one 8-bit plane end in the byte 12 and 256 RGB triples.
// Planes combine as common writers use them: 1 bit x 2-4 planes give 4-bit
// indices (plane p is index bit p), 8 bits x 3 or 4 planes give blue, green,
// red (, alpha) pixels.
#include "imaging/raster/raster.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "imaging/byte_cursor.h"

namespace {

constexpr size_t kHeaderSize = 128;
constexpr size_t kPalette256Size = 769;

int read_pcx_record(const uint8_t* data, size_t size, RasterImage* image) {
  ByteCursor in(data, size);
  if (!in.has(kHeaderSize)) return raster_record(kRasterShortRead, "PCX header is cut short");
  const uint8_t* h = data;
  if (h[0] != 10) return raster_record(kRasterUnsupported, "not a PCX file");
  auto u16 = [h](size_t at) { return static_cast<int32_t>(h[at] | h[at + 1] << 8); };
  const unsigned version = h[1], encoding = h[2], bits = h[3], planes = h[65];
  const size_t bytes_per_line = static_cast<size_t>(u16(66));
  const int32_t width = u16(8) - u16(4) + 1, height = u16(10) - u16(6) + 1;
  in.seek(kHeaderSize);

  unsigned record_bits = bits;
  if (planes == 0) return raster_record(kRasterUnsupported, "PCX file without planes");
  if (planes > 1) {
    if (bits == 1 && planes <= 4)
      record_bits = 4;
    else if (bits == 8 && (planes == 3 || planes == 4))
      record_bits = 8 * planes;
    else
      return raster_record(kRasterUnsupported, "PCX files of " + std::to_string(planes) + " planes of " +
                                                   std::to_string(bits) + " bits not supported");
  }
  if (width <= 0 || height <= 0) return raster_record(kRasterBadSize, "PCX window is empty");

  // Everything the scan lines hold, decoded first; runs may cross lines.
  const size_t line_bytes = bytes_per_line * planes;
  const uint64_t total = static_cast<uint64_t>(line_bytes) * static_cast<uint64_t>(height);
  const bool palette256 = version == 5 && planes == 1 && bits == 8;
  const size_t data_end = palette256 && size >= kHeaderSize + kPalette256Size ? size - kPalette256Size : size;
  // A run byte pair gives at most 63 bytes: refuse promises the file cannot keep.
  const uint64_t available = data_end - kHeaderSize;
  if (encoding == 1 ? total > 63 * available : total > available)
    return raster_record(kRasterShortRead, "PCX image data is cut short");

  image->width = static_cast<uint32_t>(width);
  image->height = static_cast<uint32_t>(height);
  image->bits_per_pixel = static_cast<uint8_t>(record_bits);
  image->palette_count = 0;
  if (int r = raster_allocate(image)) return r;

  if (palette256) {
    if (size < kHeaderSize + kPalette256Size)
      return raster_record(kRasterShortRead, "PCX file too short for its 256-colour palette");
    ByteCursor pal(data + size - kPalette256Size, kPalette256Size);
    uint8_t marker = 0;
    pal.u8(marker);
    if (marker != 12) return raster_record(kRasterUnsupported, "PCX 256-colour palette marker missing");
    raster_set_palette_rgb(image, pal.here(), 256);  // the 768 bytes after the marker
  } else if (record_bits < 8) {
    if (bits == 1 && planes == 1 && u16(68) == 0) {
      raster_set_palette_entry(image, 1, 255, 255, 255);
    } else {
      raster_set_palette_rgb(image, h + 16, std::min<size_t>(image->palette_count, 16));
    }
  }

  std::vector<uint8_t> lines;
  try {
    lines.assign(static_cast<size_t>(total), 0);
  } catch (const std::bad_alloc&) {
    return raster_record(kRasterNoMemory, "no memory for the PCX scan lines");
  }
  ByteCursor body(data + kHeaderSize, data_end - kHeaderSize);
  if (encoding == 1) {
    size_t at = 0;
    while (at < lines.size()) {
      uint8_t c = 0, value = 0;
      if (!body.u8(c)) return raster_record(kRasterShortRead, "PCX image data is cut short");
      size_t count = 1;
      if ((c & 0xC0) == 0xC0) {
        count = c & 0x3F;
        if (!body.u8(value)) return raster_record(kRasterShortRead, "PCX image data is cut short");
      } else {
        value = c;
      }
      // A run past the last scan line is cut there.
      count = std::min(count, lines.size() - at);
      std::memset(lines.data() + at, value, count);
      at += count;
    }
  } else {
    body.read_bytes(lines.data(), lines.size());
  }

  // File row r is stored row height-1-r. Bytes a line does not cover stay 0.
  const uint32_t w = image->width;
  for (uint32_t r = 0; r < image->height; ++r) {
    const uint8_t* line = lines.data() + r * line_bytes;
    uint8_t* dst = image->row(image->height - 1 - r);
    if (planes == 1) {
      const size_t n = std::min<size_t>(bytes_per_line, image->row_stride);
      if (n) std::memcpy(dst, line, n);
    } else if (bits == 1) {
      const uint32_t covered = static_cast<uint32_t>(std::min<uint64_t>(w, uint64_t{bytes_per_line} * 8));
      for (uint32_t x = 0; x < covered; ++x) {
        unsigned index = 0;
        for (unsigned p = 0; p < planes; ++p) index |= (line[p * bytes_per_line + x / 8] >> (7 - x % 8) & 1u) << p;
        dst[x / 2] = static_cast<uint8_t>(dst[x / 2] | (x % 2 ? index : index << 4));
      }
    } else {
      const uint32_t covered = static_cast<uint32_t>(std::min<uint64_t>(w, bytes_per_line));
      for (unsigned p = 0; p < planes; ++p) {
        const unsigned b = p == 3 ? 3 : 2 - p;  // red, green, blue, alpha
        for (uint32_t x = 0; x < covered; ++x) dst[x * planes + b] = line[p * bytes_per_line + x];
      }
    }
  }
  return raster_record(kRasterOk);
}

}  // namespace

int read_pcx_bytes(const uint8_t* data, size_t size, RasterImage* image) {
  return raster_read_bytes(data, size, image, read_pcx_record);
}

int read_pcx(const char* path, RasterImage* image) { return raster_read_path(path, image, read_pcx_bytes); }
