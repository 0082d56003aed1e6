// SGI image (.rgb), as read and written here:
//   512-byte header, big-endian: magic 474 (0-1), storage 0 verbatim / else
//   run-length (2), bytes per channel (3), dimension (4-5), x size (6-7),
//   y size (8-9), z size = channels (10-11), min (12-15), max (16-19),
//   name (24-103), colour map kind (104-107, must be 0 or negative).
//   Verbatim: channel planes one after another, each `y size` rows of
//   `x size` bytes, bottom row first.
//   Run-length: y size * channels row offsets, then as many row lengths (both
//   big-endian 32-bit, index channel * y size + row), then the rows. A count
//   byte with the high bit set is followed by (count & 0x7F) literal bytes,
//   otherwise by one byte repeated count times; a row ends with a 0 byte.
#include "imaging/raster/raster.h"

#include <cstring>
#include <new>

#include "imaging/byte_cursor.h"

namespace {

constexpr size_t kHeaderSize = 512;

// Fills one channel of one stored row from a run-length row. Runs that would
// pass the row's end are cut there.
int decode_rle_row(ByteCursor row, uint8_t* dst, uint32_t width, unsigned step) {
  uint32_t x = 0;
  while (row.remaining() >= 2) {
    uint8_t count = 0, value = 0;
    row.u8(count);
    const unsigned n = count & 0x7F;
    if (count & 0x80) {
      for (unsigned i = 0; i < n; ++i) {
        if (!row.u8(value)) return kRasterUnsupported;
        if (x < width) dst[x++ * step] = value;
      }
    } else {
      if (!row.u8(value)) return kRasterUnsupported;
      for (unsigned i = 0; i < n && x < width; ++i) dst[x++ * step] = value;
    }
  }
  uint8_t end = 1;
  if (!row.u8(end) || end != 0) return kRasterUnsupported;
  return kRasterOk;
}

int read_sgi(const uint8_t* data, size_t size, RasterImage* image) {
  ByteCursor in(data, size);
  if (!in.has(kHeaderSize)) return raster_record(kRasterShortRead, "SGI header is cut short");
  uint16_t magic = 0, dimension = 0, xsize = 0, ysize = 0, zsize = 0;
  uint8_t storage = 0, bpc = 0;
  uint32_t colormap = 0;
  in.u16be(magic);
  in.u8(storage);
  in.u8(bpc);
  in.u16be(dimension);
  in.u16be(xsize);
  in.u16be(ysize);
  in.u16be(zsize);
  in.seek(104);
  in.u32be(colormap);
  in.seek(kHeaderSize);
  if (magic != 474) return raster_record(kRasterUnsupported, "not an SGI image (magic " + std::to_string(magic) + ")");
  if (static_cast<int32_t>(colormap) > 0)
    return raster_record(kRasterUnsupported, "SGI colour map kind " + std::to_string(colormap) + " not supported");
  if (bpc == 2) return raster_record(kRasterUnsupported, "SGI images of 2 bytes per channel not supported");

  const uint32_t width = xsize, height = dimension == 1 ? 1 : ysize, channels = zsize;
  // Two channels would pass for 5-5-5 pixels in the record.
  if (channels == 2) return raster_record(kRasterUnsupported, "SGI images with 2 channels not supported");
  const bool rle = storage != 0;
  const uint64_t plane = uint64_t{width} * height;
  // Short files are refused before a huge header size is allocated.
  if (!rle && channels <= 4 && plane * channels > in.remaining())
    return raster_record(kRasterShortRead, "SGI pixel data is cut short");
  if (rle && channels <= 4 && uint64_t{height} * channels * 8 > in.remaining())
    return raster_record(kRasterShortRead, "SGI row tables are cut short");
  // A run packet (count byte, value byte) yields at most 127 samples, so the
  // file cannot hold more than 64 samples per byte: rows that all point at
  // the same few runs are damaged, not compressed.
  const bool within_limit = plane <= static_cast<uint64_t>(raster_pixel_limit());
  if (rle && channels <= 4 && within_limit && plane * channels > 64 * uint64_t{size})
    return raster_record(kRasterCorruptCount, "SGI run-length data cannot hold " + std::to_string(width) + " x " +
                                                  std::to_string(height) + " pixels");

  image->width = width;
  image->height = height;
  image->bits_per_pixel = static_cast<uint8_t>(channels > 4 ? 40 : 8 * channels);
  image->palette_count = 0;
  int r = raster_allocate(image);
  if (r != 0) return r;
  const unsigned step = channels;

  // Channel j lands in byte c-1-j: red, green, blue become bytes 2, 1, 0;
  // alpha (j = 3 of 4) goes to byte 3.
  auto byte_of = [channels](uint32_t j) { return channels == 4 ? (j == 3 ? 3u : 2u - j) : channels - 1 - j; };

  if (rle) {
    const size_t entries = static_cast<size_t>(height) * channels;
    ByteCursor offsets(in.here(), entries * 4), lengths(in.here() + entries * 4, entries * 4);
    for (uint32_t j = 0; j < channels; ++j) {
      for (uint32_t row = 0; row < height; ++row) {
        uint32_t offset = 0, length = 0;
        offsets.seek((static_cast<size_t>(j) * height + row) * 4);
        lengths.seek((static_cast<size_t>(j) * height + row) * 4);
        offsets.u32be(offset);
        lengths.u32be(length);
        ByteCursor file(data, size);
        if (!file.seek(offset) || !file.has(length))
          return raster_record(kRasterShortRead, "SGI row " + std::to_string(row) + " lies outside the file");
        if (decode_rle_row(ByteCursor(file.here(), length), image->row(row) + byte_of(j), width, step) != 0)
          return raster_record(kRasterUnsupported, "SGI row " + std::to_string(row) + " does not end in a 0 byte");
      }
    }
  } else {
    const uint8_t* planes = in.here();
    for (uint32_t j = 0; j < channels; ++j) {
      const unsigned b = byte_of(j);
      for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* src = planes + j * plane + static_cast<uint64_t>(row) * width;
        uint8_t* dst = image->row(row) + b;
        for (uint32_t x = 0; x < width; ++x) dst[x * step] = src[x];
      }
    }
  }

  if (image->bits_per_pixel == 8) raster_set_grey_palette(image);
  return raster_record(kRasterOk);
}

}  // namespace

int read_sgi_rgb_bytes(const uint8_t* data, size_t size, RasterImage* image) {
  return raster_read_bytes(data, size, image, read_sgi);
}

int read_sgi_rgb(const char* path, RasterImage* image) { return raster_read_path(path, image, read_sgi_rgb_bytes); }

namespace {

void put16be(uint8_t* p, unsigned v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void put32be(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The header has 80 bytes for the name, zero included. A long path gives way
// to its file name, cut at a character boundary when even that is too long.
std::string header_name(const std::string& path) {
  constexpr size_t kMax = 79;
  if (path.size() <= kMax) return path;
  std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.size() <= kMax) return name;
  size_t cut = kMax;
  while (cut > 0 && (static_cast<uint8_t>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

}  // namespace

int encode_sgi_rgb(const RasterImage* image, const std::string& name, std::vector<uint8_t>& out) {
  if (int r = raster_check_for_writer(image, "SGI")) return r;
  const unsigned bytes = image->bits_per_pixel / 8;
  const size_t plane = static_cast<size_t>(image->width) * image->height;
  std::vector<uint8_t> file;
  try {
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
  std::memcpy(h + 24, n.data(), n.size());
  put32be(h + 104, 0);
  // Plane 0 red, 1 green, 2 blue, 3 alpha; rows bottom first like the record.
  static constexpr unsigned kByteOfPlane[4] = {2, 1, 0, 3};
  for (unsigned p = 0; p < bytes; ++p) {
    uint8_t* dst = file.data() + 512 + p * plane;
    for (uint32_t y = 0; y < image->height; ++y) {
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
