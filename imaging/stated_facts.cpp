/*
 * Finds the resolution and comment that a picture file states, and writes them into finished files
 * without touching the pixels. read_stated_facts picks a parser by the leading bytes; the parsers
 * walk chunks, segments, directory entries or boxes and turn whatever unit they find into whole
 * pixels per inch. restate_facts goes the other way for JPEG, TIFF and BMP, patching bytes in
 * place, while add_jp2_resolution inserts a new box and corrects the length of the box around it.
 * The TIFF reader and writer share tiff_ifd, which checks the whole directory once so that their
 * loops can read entries without further checks.
 */
#include "imaging/stated_facts.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <iterator>

#include "imaging/byte_cursor.h"

namespace quorvel {

namespace {

constexpr double kMetresPerInch = 0.0254;

// 11811 pixels per metre give 299.9994, rounded to 300. Results outside 1 to 1,000,000 become 0,
// meaning not stated; the range test comes before the cast because converting a double too large
// for int32_t is undefined, and a JP2 exponent can produce one.
int32_t ppi_from_per_metre(double per_metre) {
  const double ppi = std::round(per_metre * kMetresPerInch);
  return ppi >= 1.0 && ppi <= 1e6 ? static_cast<int32_t>(ppi) : 0;
}

// The same limits for values per inch or per centimetre: 118 per centimetre is 299.72, so 300.
int32_t ppi_from(double value, bool centimetres) {
  const double ppi = std::round(centimetres ? value * 2.54 : value);
  return ppi >= 1.0 && ppi <= 1e6 ? static_cast<int32_t>(ppi) : 0;
}

// The length is passed in because several of the signatures contain zero bytes, where strlen would
// stop. The size test runs first, so memcmp never reads past the data.
bool starts_with(const uint8_t* data, size_t size, const char* magic, size_t n) {
  return size >= n && std::memcmp(data, magic, n) == 0;
}

StatedFacts png_facts(ByteCursor c) {
  StatedFacts out;
  c.seek(8);
  uint32_t length = 0;
  uint8_t type[4];
  // Each chunk is a length, a type, the body and four closing bytes. A chunk that does not fit
  // whole ends the walk, and what was found before it is still returned.
  while (c.u32be(length) && c.read_bytes(type, 4) && c.has(static_cast<size_t>(length) + 4)) {
    const uint8_t* body = c.here();
    // Byte 8 is the unit; only 1, the metre, gives a resolution. The horizontal value alone is
    // used.
    if (std::memcmp(type, "pHYs", 4) == 0 && length >= 9 && body[8] == 1) {
      ByteCursor p(body, length);
      uint32_t x = 0;
      p.u32be(x);
      out.ppi = ppi_from_per_metre(x);
    } else if (std::memcmp(type, "tEXt", 4) == 0 && !out.comment && length >= 8 &&
               std::memcmp(body, "Comment\0", 8) == 0) {
      // The keyword and its zero take 8 bytes and the rest is the text. A body of exactly 8 bytes
      // gives a comment that is present but empty. Later comments are ignored.
      out.comment = std::string(reinterpret_cast<const char*>(body) + 8, length - 8);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    c.skip(static_cast<size_t>(length) + 4);
  }
  return out;
}

StatedFacts jpeg_facts(ByteCursor c) {
  StatedFacts out;
  c.seek(2);
  uint8_t ff = 0, marker = 0;
  uint16_t length = 0;
  while (c.u8(ff) && ff == 0xFF && c.u8(marker)) {
    if (marker == 0xFF) {  // fill byte
      // Steps back one byte so that this 0xFF is read again as the possible start of a marker; any
      // run of fill bytes is consumed this way.
      c.seek(c.position() - 1);
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;  // image data: the header is over
    // These markers stand alone with no length after them, so reading one would misplace the walk.
    if (marker >= 0xD0 && marker <= 0xD7) continue;
    // The length counts its own two bytes, hence the minimum of 2 and the body of length - 2.
    if (!c.u16be(length) || length < 2 || !c.has(length - 2u)) break;
    const uint8_t* body = c.here();
    const size_t n = length - 2u;
    // In the body, byte 7 is the unit (1 inch, 2 centimetre) and bytes 8 and 9 the horizontal
    // density. Unit 0 gives only an aspect ratio, so it is passed over.
    if (marker == 0xE0 && n >= 12 && std::memcmp(body, "JFIF\0", 5) == 0 && (body[7] == 1 || body[7] == 2)) {
      out.ppi = ppi_from(body[8] << 8 | body[9], body[7] == 2);
    } else if (marker == 0xFE && !out.comment) {
      out.comment = std::string(reinterpret_cast<const char*>(body), n);
    }
    c.skip(n);
  }
  return out;
}

// TIFF in either byte order.
struct Tiff {
  const uint8_t* data;
  size_t size;
  bool little;
  bool u16(size_t at, uint32_t& v) const {
    // Tested in this order, size - at cannot wrap below zero.
    if (at > size || size - at < 2) return false;
    v = little ? data[at] | data[at + 1] << 8 : data[at] << 8 | data[at + 1];
    return true;
  }
  bool u32(size_t at, uint32_t& v) const {
    uint32_t a = 0, b = 0;
    if (!u16(at, a) || !u16(at + 2, b)) return false;
    // Each half is already in the file's byte order, so only the halves need placing.
    // Little-endian bytes 01 02 03 04 give a = 0x0201, b = 0x0403 and v = 0x04030201.
    v = little ? a | b << 16 : a << 16 | b;
    return true;
  }
  // The put functions do no bounds checks; the caller makes sure the bytes are there.
  void put16(uint8_t* p, uint32_t v) const {
    p[little ? 0 : 1] = static_cast<uint8_t>(v);
    p[little ? 1 : 0] = static_cast<uint8_t>(v >> 8);
  }
  void put32(uint8_t* p, uint32_t v) const {
    put16(p + (little ? 0 : 2), v & 0xFFFF);
    put16(p + (little ? 2 : 0), v >> 16);
  }
};

constexpr uint32_t kXResolution = 282, kYResolution = 283, kResolutionUnit = 296;

// The first IFD's offset and entry count; false when the bytes are no TIFF.
bool tiff_ifd(const uint8_t* data, size_t size, Tiff& t, uint32_t& ifd, uint32_t& count) {
  if (starts_with(data, size, "II*\0", 4)) {
    t = {data, size, true};
  } else if (starts_with(data, size, "MM\0*", 4)) {
    t = {data, size, false};
  } else {
    return false;
  }
  // A directory is a 2-byte count, 12 bytes per entry and the 4-byte offset of the next directory.
  // Once this holds, every entry of the directory can be read without testing the result.
  return t.u32(4, ifd) && t.u16(ifd, count) && ifd + 2 + 12ull * count + 4 <= size;
}

StatedFacts tiff_facts(const uint8_t* data, size_t size) {
  StatedFacts out;
  Tiff t{};
  uint32_t ifd = 0, count = 0;
  if (!tiff_ifd(data, size, t, ifd, count)) return out;
  double x = 0.0;
  uint32_t unit = 2;  // inches unless the file says otherwise
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = ifd + 2 + 12ull * i;
    uint32_t tag = 0, type = 0, offset = 0, num = 0, den = 0;
    t.u16(e, tag);
    t.u16(e + 2, type);
    // The entry holds an offset to a numerator and denominator stored elsewhere in the file, so
    // these reads can fail even in a valid directory. Then x keeps its earlier value.
    if (tag == kXResolution && type == 5 && t.u32(e + 8, offset) && t.u32(offset, num) && t.u32(offset + 4ull, den) &&
        den != 0)
      x = double(num) / double(den);
    if (tag == kResolutionUnit && type == 3) t.u16(e + 8, unit);
  }
  // The unit may come after the resolution in the directory, so the conversion waits until all
  // entries are seen. Other units state no absolute resolution.
  if (x > 0.0 && (unit == 2 || unit == 3)) out.ppi = ppi_from(x, unit == 3);
  return out;
}

StatedFacts bmp_facts(ByteCursor c) {
  StatedFacts out;
  uint32_t header = 0, x = 0;
  // The field at 38 exists only when the header is at least 40 bytes long. It is a signed number
  // in the file, so values from 0x80000000 up are negative and are refused. 3780 per metre gives
  // 96.
  if (c.seek(14) && c.u32le(header) && header >= 40 && c.seek(38) && c.u32le(x) && x > 0 && x < 0x80000000u)
    out.ppi = ppi_from_per_metre(x);
  return out;
}

// A box's body inside [begin, end): its type and the body's bounds.
struct Box {
  size_t body = 0, end = 0;
  uint8_t type[4] = {};
};

bool next_box(const uint8_t* data, size_t at, size_t end, Box& box) {
  ByteCursor c(data, end);
  uint32_t length = 0;
  if (!c.seek(at) || !c.u32be(length) || !c.read_bytes(box.type, 4)) return false;
  // The length includes the 8 bytes of length and type. Refusing less than 8 also guarantees that
  // find_box moves forward on every step.
  if (length < 8 || length > end - at) return false;  // the header box is never open-ended or 64-bit here
  box.body = at + 8;
  box.end = at + length;
  return true;
}

// Looks at the boxes side by side in [begin, end) and does not descend; nested boxes are reached
// by calling again with the found body. `found` doubles as the loop's working box, so it means
// something only after true.
bool find_box(const uint8_t* data, size_t begin, size_t end, const char* type, Box& found) {
  for (size_t at = begin; next_box(data, at, end, found); at = found.end)
    if (std::memcmp(found.type, type, 4) == 0) return true;
  return false;
}

StatedFacts jp2_facts(const uint8_t* data, size_t size) {
  StatedFacts out;
  Box header, res, resolution;
  if (!find_box(data, 0, size, "jp2h", header) || !find_box(data, header.body, header.end, "res ", res)) return out;
  // The capture resolution is preferred and the display resolution is the fallback.
  if (!find_box(data, res.body, res.end, "resc", resolution) && !find_box(data, res.body, res.end, "resd", resolution))
    return out;
  ByteCursor c(data + resolution.body, resolution.end - resolution.body);
  uint16_t vn = 0, vd = 0, hn = 0, hd = 0;
  uint8_t ve = 0, he = 0;
  // The exponent is a signed byte. 15000 / 127 * 10^2 is 11811.02 per metre, which is 300 ppi.
  if (c.u16be(vn) && c.u16be(vd) && c.u16be(hn) && c.u16be(hd) && c.u8(ve) && c.u8(he) && hd != 0)
    out.ppi = ppi_from_per_metre(double(hn) / double(hd) * std::pow(10.0, static_cast<int8_t>(he)));
  return out;
}

void put32be(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

bool restate_jpeg(std::vector<uint8_t>& file, int32_t ppi, const std::optional<std::string>& comment) {
  // The toolkit's writer puts the JFIF header right after the start marker.
  if (file.size() < 20 || file[0] != 0xFF || file[1] != 0xD8 || file[2] != 0xFF || file[3] != 0xE0 ||
      std::memcmp(file.data() + 6, "JFIF\0", 5) != 0)
    return false;
  // The segment length starts at byte 4 and counts itself, so the segment ends at 4 + length.
  const size_t app0_end = 4 + (size_t{file[4]} << 8 | file[5]);
  if (app0_end > file.size() || ppi > 0xFFFF) return false;
  const uint32_t density = ppi > 0 ? static_cast<uint32_t>(ppi) : 1;
  // With no resolution the unit is 0 and both densities are 1, a plain 1:1 aspect.
  file[13] = ppi > 0 ? 1 : 0;
  file[14] = file[16] = static_cast<uint8_t>(density >> 8);
  file[15] = file[17] = static_cast<uint8_t>(density);
  if (comment && !comment->empty()) {
    // The segment's 16-bit length includes its own two bytes, so at most 65533 bytes of comment
    // fit; the rest is cut off.
    const size_t n = std::min<size_t>(comment->size(), 0xFFFF - 2);
    std::vector<uint8_t> segment{0xFF, 0xFE, static_cast<uint8_t>((n + 2) >> 8), static_cast<uint8_t>(n + 2)};
    segment.insert(segment.end(), comment->begin(), comment->begin() + static_cast<std::ptrdiff_t>(n));
    // Directly after the JFIF header it precedes any other comment, so jpeg_facts, which keeps the
    // first, finds this one.
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(app0_end), segment.begin(), segment.end());
  }
  return true;
}

bool restate_tiff(std::vector<uint8_t>& file, int32_t ppi) {
  Tiff t{};
  uint32_t ifd = 0, count = 0;
  if (!tiff_ifd(file.data(), file.size(), t, ifd, count)) return false;
  uint8_t* entries = file.data() + ifd + 2;
  if (ppi > 0) {
    int found = 0;
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t* e = entries + 12ull * i;
      uint32_t tag = 0, type = 0, offset = 0;
      t.u16(ifd + 2 + 12ull * i, tag);
      t.u16(ifd + 4 + 12ull * i, type);
      // The offset must leave 8 bytes, four for the numerator and four for the denominator. size()
      // - 8 cannot wrap because tiff_ifd has accepted the file.
      if ((tag == kXResolution || tag == kYResolution) && type == 5 && t.u32(ifd + 10 + 12ull * i, offset) &&
          offset <= file.size() - 8) {
        t.put32(file.data() + offset, static_cast<uint32_t>(ppi));
        t.put32(file.data() + offset + 4, 1);
        ++found;
      } else if (tag == kResolutionUnit && type == 3) {
        t.put16(e + 8, 2);
        ++found;
      }
    }
    // An entry counts only if its type and offset allowed the rewrite; any total but 3 is a
    // failure.
    return found == 3;
  }
  // No resolution: the three entries leave the directory; the ones after
  // them and the next directory's offset move up (entries stay sorted).
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t tag = 0;
    t.u16(ifd + 2 + 12ull * i, tag);
    if (tag == kXResolution || tag == kYResolution || tag == kResolutionUnit) continue;
    if (kept != i) std::memmove(entries + 12ull * kept, entries + 12ull * i, 12);
    ++kept;
  }
  // With 12 entries and 9 kept, the next directory's offset moves from byte 144 to 108 of the
  // entries, and the 36 bytes from 112 are cleared. The file keeps its size, so offsets stored
  // elsewhere in it still hold.
  std::memmove(entries + 12ull * kept, entries + 12ull * count, 4);
  std::memset(entries + 12ull * kept + 4, 0, 12ull * (count - kept));
  t.put16(file.data() + ifd, kept);
  return true;
}

bool restate_bmp(std::vector<uint8_t>& file, int32_t ppi) {
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return false;
  // 300 ppi becomes 11811 per metre, which bmp_facts reads back as 300. The same value goes into
  // both the horizontal and vertical fields, low byte first.
  const uint32_t per_metre = ppi > 0 ? static_cast<uint32_t>(std::lround(ppi / kMetresPerInch)) : 0;
  for (size_t at : {size_t{38}, size_t{42}})
    for (size_t i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(per_metre >> (8 * i));
  return true;
}

}  // namespace

StatedFacts read_stated_facts(const uint8_t* data, size_t size) {
  if (!data) return {};
  const ByteCursor c(data, size);
  // The parsers skip the signature without looking at it, so they must be called only after these
  // tests.
  if (starts_with(data, size, "\x89PNG\r\n\x1a\n", 8)) return png_facts(c);
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return jpeg_facts(c);
  if (starts_with(data, size, "II*\0", 4) || starts_with(data, size, "MM\0*", 4)) return tiff_facts(data, size);
  if (starts_with(data, size, "BM", 2)) return bmp_facts(c);
  if (starts_with(data, size, "\0\0\0\x0cjP  ", 8)) return jp2_facts(data, size);
  return {};
}

bool restate_facts(std::vector<uint8_t>& file, int32_t ppi, const std::optional<std::string>& comment) {
  // Negative values count as "no resolution", the same as 0.
  if (ppi < 0) ppi = 0;
  if (file.size() >= 2 && file[0] == 0xFF && file[1] == 0xD8) return restate_jpeg(file, ppi, comment);
  if (starts_with(file.data(), file.size(), "II*\0", 4) || starts_with(file.data(), file.size(), "MM\0*", 4))
    return restate_tiff(file, ppi);
  if (starts_with(file.data(), file.size(), "BM", 2)) return restate_bmp(file, ppi);
  return false;
}

bool add_jp2_resolution(std::vector<uint8_t>& file, int32_t ppi) {
  if (ppi <= 0) return true;
  Box header;
  if (!find_box(file.data(), 0, file.size(), "jp2h", header)) return false;
  // Pixels per metre as ppi * 10000 / 254 = (ppi * 50 / 127) * 10^2, exact
  // while the numerator fits 16 bits; a larger ppi drops a decimal.
  uint32_t numerator = static_cast<uint32_t>(ppi) * 50;
  int8_t exponent = 2;
  while (numerator > 0xFFFF) {
    numerator = (numerator + 5) / 10;
    ++exponent;
  }
  const uint8_t n1 = static_cast<uint8_t>(numerator >> 8), n0 = static_cast<uint8_t>(numerator);
  const uint8_t e = static_cast<uint8_t>(exponent);
  // Two nested boxes: 26 bytes are the outer 8-byte header plus the inner box, and 18 are the
  // inner header plus 10 bytes of values. The values are vertical and horizontal fractions over
  // 127, then both exponents.
  const uint8_t res[] = {0, 0, 0, 26, 'r', 'e', 's', ' ', 0,  0,  0,  18, 'r', 'e', 's',
                         'c', n1, n0, 0, 127, n1, n0, 0, 127, e, e};
  const size_t start = header.body - 8;
  file.insert(file.begin() + static_cast<std::ptrdiff_t>(header.end), std::begin(res), std::end(res));
  // The insertion point lies behind the header box's start, so `start` is still right. The box's
  // length must grow by the 26 bytes or readers would not find the new box inside it.
  put32be(file.data() + start, static_cast<uint32_t>(header.end - start + sizeof res));
  return true;
}

}  // namespace quorvel
