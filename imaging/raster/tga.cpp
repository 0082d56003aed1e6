// Truevision TGA, as read and written here:
//   18-byte header, little-endian: ID length (0), colour map type (1), image
//   type (2: 1/2/3 mapped/true-colour/grey, 9/10/11 the same run-length
//   encoded), first map entry (3), map length (5), map entry bits (7),
//   origin (8, 10), width (12), height (14), pixel depth (16), descriptor (17:
//   bit 3 alpha, bit 4 right to left, bit 5 top row first).
//   Then the ID field, the colour map, and the pixels: rows of blue, green,
//   red (, alpha) or index bytes (grey: grey (, alpha)), 15/16-bit colour
//   pixels as 5-5-5 words. Run-length packets: p >= 128 repeats one pixel
//   p - 127 times, else p + 1 literal pixels; packets run on across rows.
#include "imaging/raster/raster.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "imaging/byte_cursor.h"

namespace {

struct Header {
  uint8_t id_length, map_type, image_type;
  uint16_t map_first, map_length;
  uint8_t map_bits;
  uint16_t width, height;
  uint8_t depth, descriptor;
};

int read_header(ByteCursor& in, Header& h) {
  if (!in.has(18)) return raster_record(kRasterShortRead, "TGA header is cut short");
  uint16_t skip = 0;
  in.u8(h.id_length);
  in.u8(h.map_type);
  in.u8(h.image_type);
  in.u16le(h.map_first);
  in.u16le(h.map_length);
  in.u8(h.map_bits);
  in.u16le(skip);
  in.u16le(skip);
  in.u16le(h.width);
  in.u16le(h.height);
  in.u8(h.depth);
  in.u8(h.descriptor);
  return kRasterOk;
}

int read_tga_record(const uint8_t* data, size_t size, RasterImage* image) {
  ByteCursor in(data, size);
  Header h{};
  if (int r = read_header(in, h)) return r;
  const uint8_t t = h.image_type;
  if (t == 0) return raster_record(kRasterUnsupported, "TGA file holds no image data");
  if (h.depth != 8 && h.depth != 15 && h.depth != 16 && h.depth != 24 && h.depth != 32)
    return raster_record(kRasterUnsupported, "TGA pixel depth " + std::to_string(h.depth) + " not supported");
  if (t != 1 && t != 2 && t != 3 && t != 9 && t != 10 && t != 11)
    return raster_record(kRasterUnsupported, "TGA image type " + std::to_string(t) + " not supported");
  if (h.map_length > 256)
    return raster_record(kRasterUnsupported, "TGA colour map of " + std::to_string(h.map_length) + " entries");
  if (!in.skip(h.id_length)) return raster_record(kRasterShortRead, "TGA image ID is cut short");

  const bool has_map = h.map_type == 1;
  const bool mapped = t == 1 || t == 3 || t == 9 || t == 11;
  const bool grey = t == 3 || t == 11;
  const bool rle = t >= 9;
  // Grey with alpha: a grey byte, then an alpha byte, which is dropped as
  // other formats' alpha is.
  const bool grey_alpha = grey && h.depth == 16;
  if (mapped && h.depth > 8 && !grey_alpha)
    return raster_record(kRasterUnsupported, std::string(grey ? "TGA grey images of " : "TGA colour-mapped images of ") +
                                                 std::to_string(h.depth) + " bits not supported");
  if (has_map && mapped && h.map_bits != 15 && h.map_bits != 16 && h.map_bits != 24 && h.map_bits != 32)
    return raster_record(kRasterUnsupported, "TGA colour map entries of " + std::to_string(h.map_bits) + " bits");
  // A 32-bit file without alpha bits is kept as 24 bits; its fourth byte is dropped.
  const bool drop_fourth = h.depth == 32 && !(h.descriptor & 0x08);
  const unsigned bits = grey_alpha ? 8 : h.depth == 15 ? 16 : drop_fourth ? 24 : h.depth;
  const unsigned pixel_bytes = bits / 8, file_pixel_bytes = (h.depth + 7) / 8;

  image->width = h.width;
  image->height = h.height;
  image->bits_per_pixel = static_cast<uint8_t>(bits);
  image->palette_count = has_map && bits <= 8 ? h.map_length : 0;

  // The colour map comes first in the data; true-colour files skip it.
  ByteCursor map = in;
  const size_t map_bytes = has_map ? size_t{h.map_length} * ((h.map_bits + 7u) / 8u) : 0;
  if (has_map && !mapped && !in.skip(map_bytes)) return raster_record(kRasterShortRead, "TGA colour map is cut short");
  if (has_map && mapped) in.skip(std::min(map_bytes, in.remaining()));

  // Refuse a header that promises more pixels than the file can hold before
  // allocating for it: a packet of at least 2 bytes gives at most 128 pixels.
  const uint64_t pixels = uint64_t{h.width} * h.height;
  if (!rle && pixels * file_pixel_bytes > in.remaining())
    return raster_record(kRasterShortRead, "TGA pixel data is cut short");
  if (rle && pixels > 128 * static_cast<uint64_t>(in.remaining()))
    return raster_record(kRasterShortRead, "TGA pixel data is cut short");

  if (int r = raster_allocate(image)) return r;

  if (mapped) {
    const unsigned entry = image->palette_entry_size;
    if (has_map) {
      for (unsigned i = 0; i < h.map_length && i < image->palette_count; ++i) {
        uint8_t* e = image->palette.data() + i * entry;
        if (h.map_bits <= 16) {
          uint16_t v = 0;
          if (!map.u16le(v)) return raster_record(kRasterShortRead, "TGA colour map is cut short");
          e[0] = raster_widen_5bit(v);
          e[1] = raster_widen_5bit(v >> 5);
          e[2] = raster_widen_5bit(v >> 10);
        } else {
          if (!map.read_bytes(e, 3) || !map.skip(h.map_bits / 8 - 3u))
            return raster_record(kRasterShortRead, "TGA colour map is cut short");
        }
      }
    } else {
      raster_set_grey_palette(image, 256 / image->palette_count);
    }
  }

  // The file's rows, packed (no padding), in file order.
  const size_t row_bytes = (size_t{bits} * h.width + 7) / 8;
  std::vector<uint8_t> buffer;
  try {
    buffer.assign(row_bytes * h.height, 0);
  } catch (const std::bad_alloc&) {
    return raster_record(kRasterNoMemory, "no memory for the TGA pixels");
  }
  uint8_t* out = buffer.data();
  uint8_t* const end = out + buffer.size();
  if (!rle) {
    if (file_pixel_bytes != pixel_bytes) {  // the alpha byte is dropped
      for (; out < end; out += pixel_bytes) {
        in.read_bytes(out, pixel_bytes);
        in.skip(file_pixel_bytes - pixel_bytes);
      }
    } else {
      in.read_bytes(out, buffer.size());
    }
  } else {
    uint8_t pixel[4];
    while (out < end) {
      uint8_t p = 0;
      if (!in.u8(p)) return raster_record(kRasterShortRead, "TGA run-length data is cut short");
      const unsigned count = p >= 128 ? p - 127u : p + 1u;
      for (unsigned i = 0; i < count && out < end; ++i) {
        if (p < 128 || i == 0) {
          if (!in.read_bytes(pixel, file_pixel_bytes))
            return raster_record(kRasterShortRead, "TGA run-length data is cut short");
        }
        // A packet that runs past the last pixel is cut there.
        std::memcpy(out, pixel, pixel_bytes);
        out += pixel_bytes;
      }
    }
  }

  const bool top_first = h.descriptor & 0x20, right_to_left = h.descriptor & 0x10;
  for (uint32_t r = 0; r < h.height; ++r) {
    const uint8_t* src = buffer.data() + r * row_bytes;
    uint8_t* dst = image->row(top_first ? h.height - 1 - r : r);
    if (!right_to_left) {
      std::memcpy(dst, src, row_bytes);
    } else {
      for (uint32_t x = 0; x < h.width; ++x)
        std::memcpy(dst + (h.width - 1 - x) * pixel_bytes, src + x * pixel_bytes, pixel_bytes);
    }
  }
  return raster_record(kRasterOk);
}

}  // namespace

int read_tga_bytes(const uint8_t* data, size_t size, RasterImage* image) {
  return raster_read_bytes(data, size, image, read_tga_record);
}

int read_tga(const char* path, RasterImage* image) { return raster_read_path(path, image, read_tga_bytes); }

int encode_tga(const RasterImage* image, std::vector<uint8_t>& out) {
  if (int r = raster_check_for_writer(image, "TGA")) return r;
  const size_t row_bytes = static_cast<size_t>(image->width) * (image->bits_per_pixel / 8);
  std::vector<uint8_t> file;
  try {
    file.assign(18 + row_bytes * image->height, 0);
  } catch (const std::bad_alloc&) {
    return raster_record(kRasterNoMemory, "no memory for the TGA image");
  }
  file[2] = 2;  // uncompressed true colour
  file[12] = static_cast<uint8_t>(image->width);
  file[13] = static_cast<uint8_t>(image->width >> 8);
  file[14] = static_cast<uint8_t>(image->height);
  file[15] = static_cast<uint8_t>(image->height >> 8);
  file[16] = image->bits_per_pixel;
  file[17] = image->bits_per_pixel == 32 ? 0x28 : 0x20;  // top row first (+ 8 alpha bits)
  uint8_t* dst = file.data() + 18;
  for (uint32_t y = image->height; y-- > 0; dst += row_bytes) std::memcpy(dst, image->row(y), row_bytes);
  out.swap(file);
  return raster_record(kRasterOk);
}

int write_tga(const char* path, const RasterImage* image) {
  std::vector<uint8_t> bytes;
  const int r = encode_tga(image, bytes);
  if (r != 0) return r;
  return raster_write_file(path, bytes);
}
