// Type-8 data <-> 8-bit pixels. See type8.h for the uncompressed layout and
// group4.cpp for the code stream.
#include "imaging/type8/type8.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "imaging/limits.h"

namespace {

// The product is taken in 64 bits because two large int32 sides could overflow before the
// comparison with kMaxImagePixels.
bool valid_size(int32_t width, int32_t height) {
  return width >= 1 && height >= 1 && static_cast<int64_t>(width) * height <= kMaxImagePixels;
}

// `cleared` is the caller's output vector, not always the buffer whose allocation failed:
// type8_decode_fax passes `pixels` when its bit buffer cannot be had. Returning the code lets
// callers log, empty the output and leave in one statement.
int32_t no_memory(const char* what, std::vector<uint8_t>& cleared) {
  std::fprintf(stderr, "Error: malloc for %s failed\n", what);
  cleared.clear();
  cleared.shrink_to_fit();
  return kType8NoMemory;
}

// Bit images (1 per pixel, rows on byte boundaries) from pixels; `set_white`
// picks which colour is the 1 bit.
void pack(const uint8_t* pixels, int32_t width, int32_t height, bool set_white, uint8_t* bits) {
  const size_t row_bytes = group4_row_bytes(width);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
    uint8_t* dst = bits + static_cast<size_t>(y) * row_bytes;
    // Bits are only ORed in, so `bits` must arrive zeroed; this also keeps the padding bits 0.
    // Pixel 128 counts as black and 129 as white. For x = 10 the bit is 0x20 of byte 1.
    for (int32_t x = 0; x < width; ++x)
      if ((src[x] > 128) == set_white) dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
}

}  // namespace

int64_t type8_uncompressed_size(int32_t width, int32_t height) {
  if (!valid_size(width, height)) return -1;
  return static_cast<int64_t>(group4_row_bytes(width)) * height;
}

bool type8_data_can_hold(int32_t form, int64_t width, int64_t height, int64_t bytes) {
  if (width < 1 || height < 1 || bytes < 0) return false;
  // The floor of 64 lets up to 4096 bytes of rows pass however short the data is: 100 x 300 needs
  // 13 * 300 = 3900, accepted even with 0 bytes.
  if (form == 0) return (width + 7) / 8 * height <= 64 * std::max<int64_t>(bytes, 64);
  // Width plays no part here, since an unchanged row costs one bit at any width: 10 bytes can hold
  // at most 80 rows.
  return height <= 8 * bytes;
}

int32_t type8_decode_uncompressed(const uint8_t* data, int32_t length, int32_t width, int32_t height,
                                  std::vector<uint8_t>& pixels) {
  pixels.clear();
  if (!valid_size(width, height)) return kType8BadSize;
  if (length < 0 || (!data && length > 0)) return kType8NoInput;
  try {
    // Zero is black, so both early exits below leave black pixels behind. Empty data therefore
    // gives an all-black image and still returns 1.
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    return no_memory("type8_output_image", pixels);
  }
  const size_t row_bytes = group4_row_bytes(width);
  const size_t avail = static_cast<size_t>(length);
  for (int32_t y = 0; y < height; ++y) {
    const size_t row = static_cast<size_t>(y) * row_bytes;
    if (row >= avail) break;
    uint8_t* dst = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int32_t x = 0; x < width; ++x) {
      const size_t byte = row + static_cast<size_t>(x >> 3);
      // The data may end inside a row: with width 10 and 3 bytes, row 1 starts at byte 2, gets its
      // first 8 pixels and stops at x = 8.
      if (byte >= avail) break;
      if (data[byte] & (0x80 >> (x & 7))) dst[x] = 255;
    }
  }
  return 1;
}

int32_t type8_decode_fax(const uint8_t* data, int32_t length, int32_t width, int32_t height,
                         std::vector<uint8_t>& pixels, Group4DecodeReport* report) {
  pixels.clear();
  if (!valid_size(width, height)) return kType8BadSize;
  if (length < 0 || (!data && length > 0)) return kType8NoInput;
  const size_t row_bytes = group4_row_bytes(width);
  std::vector<uint8_t> bits;
  try {
    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  } catch (const std::bad_alloc&) {
    return no_memory("type8_output_image", pixels);
  }
  try {
    bits.resize(row_bytes * static_cast<size_t>(height));
  } catch (const std::bad_alloc&) {
    return no_memory("type8_output_image_padded", pixels);
  }
  Group4DecodeReport local;
  Group4DecodeReport& rep = report ? *report : local;
  // The report is first written here; the earlier returns leave the caller's copy as it was.
  const int64_t r = group4_decode(data, static_cast<size_t>(length), width, height, bits.data(), bits.size(), &rep);
  if (r < 0) {
    pixels.clear();
    return static_cast<int32_t>(r);
  }
  // These conditions only warn, and the call still succeeds. Damage is named first when several
  // flags are set.
  if (!rep.end_of_block || rep.damaged || rep.extra_lines)
    std::fprintf(stderr, "WARNING : type8_decode_fax : %s (%d of %d lines decoded)\n",
                 rep.damaged       ? "damaged code; lines not reached are white"
                 : rep.extra_lines ? "more coded lines than the height; the rest is ignored"
                                   : "code ends without EOFB; lines not reached are white",
                 rep.lines, height);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = bits.data() + static_cast<size_t>(y) * row_bytes;
    uint8_t* dst = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    // A set bit is black here, the reverse of the uncompressed form, so lines left as zero bits
    // come out white.
    for (int32_t x = 0; x < width; ++x) dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
  }
  return 1;
}

int32_t type8_encode_uncompressed(const uint8_t* pixels, int32_t width, int32_t height,
                                  std::vector<uint8_t>& out) {
  out.clear();
  if (!valid_size(width, height)) return kType8BadSize;
  if (!pixels) return kType8NoInput;
  try {
    out.assign(group4_row_bytes(width) * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    return no_memory("output_type8_bytes", out);
  }
  pack(pixels, width, height, true, out.data());
  return 1;
}

int32_t type8_encode_fax(const uint8_t* pixels, int32_t width, int32_t height, std::vector<uint8_t>& out) {
  out.clear();
  if (!valid_size(width, height)) return kType8BadSize;
  if (!pixels) return kType8NoInput;
  std::vector<uint8_t> bits;
  try {
    bits.assign(group4_row_bytes(width) * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    return no_memory("type8_uncompressed_bytes", out);
  }
  // The coder takes 1 as black, hence `false`, where the uncompressed form passes `true`.
  pack(pixels, width, height, false, bits.data());
  const int64_t r = group4_encode(bits.data(), bits.size(), width, height, out);
  if (r == kType8NoMemory) return no_memory("output_type8_bytes", out);
  if (r < 0) return static_cast<int32_t>(r);
  // Decoding takes an int32_t length, so a longer code could not be passed back in; it is dropped
  // and its memory released.
  if (r > INT32_MAX) {
    out.clear();
    out.shrink_to_fit();
    return kType8TooLong;
  }
  return 1;
}
