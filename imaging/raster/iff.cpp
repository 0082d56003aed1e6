// IFF ILBM, as read here:
//   "FORM", big-endian 32-bit size, "ILBM", then chunks: a 4-byte identifier,
//   a big-endian 32-bit size, the data, and a pad byte when the size is odd.
//   BMHD (20 bytes, big-endian): width, height, x, y (16 bits each), planes,
//   masking, compression, pad (8 bits each), transparent colour (16), x and
//   y aspect (8 each), page width and height (16 each).
//   CMAP: RGB triples. CRNG, CAMG: skipped. BODY: for every row, top row
//   first, each plane's line of ((width + 15) / 16) * 2 bytes (bit 7 is the
//   leftmost pixel; plane p gives bit p of the index), then the mask line
//   when masking is 1; each line ByteRun1-compressed on its own.
// Only 8 planes with ByteRun1 compression are read. Chunks may come in any
// order; any identifier other than those above makes the file corrupt.
#include "imaging/raster/raster.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "imaging/byte_cursor.h"

namespace {

bool is_id(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

struct Bmhd {
  uint16_t width = 0, height = 0;
  uint8_t planes = 0, masking = 0, compression = 0;
  uint16_t transparent = 0;
};

// One ByteRun1 line of `length` bytes. Repeats are cut at the line's end;
// a literal that passes it makes the file corrupt.
bool unpack_line(ByteCursor& in, uint8_t* out, size_t length) {
  size_t at = 0;
  while (at < length) {
    uint8_t b = 0;
    if (!in.u8(b)) return false;
    const int n = static_cast<int8_t>(b);
    if (n >= 0) {
      const size_t count = static_cast<size_t>(n) + 1;
      if (count > length - at || !in.read_bytes(out + at, count)) return false;
      at += count;
    } else {
      uint8_t v = 0;
      if (!in.u8(v)) return false;
      const size_t count = std::min(static_cast<size_t>(1 - n), length - at);
      std::memset(out + at, v, count);
      at += count;
    }
  }
  return true;
}

int read_ilbm_record(const uint8_t* data, size_t size, RasterImage* image) {
  ByteCursor in(data, size);
  uint32_t form_size = 0;
  if (!in.has(12)) return raster_record(kRasterShortRead, "IFF file is cut short");
  if (!is_id(in.here(), "FORM")) return raster_record(kRasterCorruptCount, "not an IFF file");
  in.skip(4);
  in.u32be(form_size);
  if (!is_id(in.here(), "ILBM")) return raster_record(kRasterCorruptCount, "IFF form is not ILBM");
  in.skip(4);

  Bmhd bmhd;
  bool have_bmhd = false, have_cmap = false, have_body = false;
  ByteCursor cmap, body;
  // The form's size counts its type; chunks follow until it is used up.
  const uint64_t form_end = std::min<uint64_t>(uint64_t{8} + form_size, size);
  while (in.position() + 8 <= form_end) {
    uint8_t id[4];
    uint32_t chunk_size = 0;
    in.read_bytes(id, 4);
    in.u32be(chunk_size);
    if (!in.has(chunk_size)) return raster_record(kRasterShortRead, "IFF chunk is cut short");
    ByteCursor chunk(in.here(), chunk_size);
    if (is_id(id, "BMHD")) {
      if (chunk_size < 20) return raster_record(kRasterCorruptCount, "ILBM BMHD chunk is too short");
      uint16_t skip16 = 0;
      chunk.u16be(bmhd.width);
      chunk.u16be(bmhd.height);
      chunk.u16be(skip16);
      chunk.u16be(skip16);
      chunk.u8(bmhd.planes);
      chunk.u8(bmhd.masking);
      chunk.u8(bmhd.compression);
      chunk.skip(1);
      chunk.u16be(bmhd.transparent);
      if (bmhd.planes != 8 || bmhd.compression == 0)
        return raster_record(kRasterUnsupported, "ILBM of " + std::to_string(bmhd.planes) + " planes, compression " +
                                                     std::to_string(bmhd.compression) + " not supported");
      have_bmhd = true;
    } else if (is_id(id, "CMAP")) {
      cmap = chunk;
      have_cmap = true;
    } else if (is_id(id, "BODY")) {
      body = chunk;
      have_body = true;
    } else if (!is_id(id, "CRNG") && !is_id(id, "CAMG")) {
      return raster_record(kRasterCorruptCount, "IFF chunk \"" + std::string(id, id + 4) + "\" not supported");
    }
    in.skip(chunk_size);
    if (chunk_size % 2) in.skip(1);  // pad byte (absent at the very end of some files)
  }
  if (!have_bmhd) return raster_record(kRasterBadFormat, "ILBM without BMHD chunk");
  if (!have_body) return raster_record(kRasterBadFormat, "ILBM without BODY chunk");
  if (bmhd.compression != 1)
    return raster_record(kRasterUnsupported, "ILBM compression " + std::to_string(bmhd.compression) + " not supported");

  const size_t line_bytes = (static_cast<size_t>(bmhd.width) + 15) / 16 * 2;
  const unsigned lines_per_row = bmhd.planes + (bmhd.masking == 1 ? 1 : 0);
  // A ByteRun1 byte pair gives at most 128 bytes.
  if (uint64_t{line_bytes} * lines_per_row * bmhd.height > 128 * static_cast<uint64_t>(body.size()))
    return raster_record(kRasterCorruptCount, "ILBM BODY is too short for the picture");

  image->width = bmhd.width;
  image->height = bmhd.height;
  image->bits_per_pixel = 8;
  const size_t cmap_entries = have_cmap ? std::min<size_t>(cmap.size() / 3, 256) : 0;
  image->palette_count = static_cast<uint16_t>(cmap_entries);
  if (bmhd.masking == 2 && bmhd.transparent < 256) image->transparent_index = static_cast<int16_t>(bmhd.transparent);
  if (int r = raster_allocate(image)) return r;
  if (have_cmap) {
    raster_set_palette_rgb(image, cmap.here(), cmap_entries);  // cmap_entries triples fit in the chunk
  } else {
    // No colour map: the indices are shown as grey levels.
    raster_set_grey_palette(image);
  }

  std::vector<uint8_t> planes;
  try {
    planes.assign(line_bytes * lines_per_row, 0);
  } catch (const std::bad_alloc&) {
    return raster_record(kRasterNoMemory, "no memory for the ILBM lines");
  }
  for (uint32_t r = 0; r < image->height; ++r) {
    for (unsigned p = 0; p < lines_per_row; ++p)
      if (!unpack_line(body, planes.data() + p * line_bytes, line_bytes))
        return raster_record(kRasterCorruptCount, "ILBM BODY data does not fit its rows");
    uint8_t* dst = image->row(image->height - 1 - r);
    for (uint32_t x = 0; x < image->width; ++x) {
      unsigned index = 0;
      for (unsigned p = 0; p < bmhd.planes; ++p) index |= (planes[p * line_bytes + x / 8] >> (7 - x % 8) & 1u) << p;
      dst[x] = static_cast<uint8_t>(index);
    }
  }
  if (body.remaining() != 0) return raster_record(kRasterCorruptCount, "ILBM BODY holds more data than its rows");
  return raster_record(kRasterOk);
}

}  // namespace

int read_iff_ilbm_bytes(const uint8_t* data, size_t size, RasterImage* image) {
  return raster_read_bytes(data, size, image, read_ilbm_record);
}

int read_iff_ilbm(const char* path, RasterImage* image) { return raster_read_path(path, image, read_iff_ilbm_bytes); }
