// Group 4 decoder on arbitrary code, at a size taken from the first three
// bytes (width 1..1024, height 1..128: at most 2^17 pixels, so that each
// input takes well under a millisecond). Whatever decodes must re-encode to a
// code that decodes to the same bits; the uncompressed form round-trips the
// same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/type8/type8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1u << 16)) return 0;
  const int32_t width = 1 + ((data[0] << 8 | data[1]) & 0x3FF);
  const int32_t height = 1 + (data[2] & 0x7F);
  const uint8_t* code = data + 3;
  const size_t length = size - 3;
  const size_t row_bytes = group4_row_bytes(width);
  const size_t image_bytes = row_bytes * static_cast<size_t>(height);
  const uint8_t pad_mask = width % 8 ? static_cast<uint8_t>(0xFF >> (width % 8)) : 0;

  // Exactly sized, so ASan sees any write past the image.
  std::vector<uint8_t> bits(image_bytes);
  Group4DecodeReport rep;
  if (group4_decode(code, length, width, height, bits.data(), bits.size(), &rep) != static_cast<int64_t>(image_bytes))
    std::abort();
  if (rep.lines < 0 || rep.lines > height) std::abort();
  for (int32_t y = 0; y < height; ++y)
    if (bits[(static_cast<size_t>(y) + 1) * row_bytes - 1] & pad_mask) std::abort();

  std::vector<uint8_t> again;
  if (group4_encode(bits.data(), bits.size(), width, height, again) <= 0) std::abort();
  std::vector<uint8_t> bits2(image_bytes);
  Group4DecodeReport rep2;
  if (group4_decode(again.data(), again.size(), width, height, bits2.data(), bits2.size(), &rep2) !=
      static_cast<int64_t>(image_bytes))
    std::abort();
  if (bits2 != bits || !rep2.end_of_block || rep2.damaged || rep2.extra_lines || rep2.lines != height) std::abort();

  // The same bytes as uncompressed data: missing bytes are black (0 bits),
  // padding bits are not pixels.
  std::vector<uint8_t> pixels, packed;
  if (type8_decode_uncompressed(code, static_cast<int32_t>(length), width, height, pixels) != 1) std::abort();
  if (type8_encode_uncompressed(pixels.data(), width, height, packed) != 1) std::abort();
  std::vector<uint8_t> expect(image_bytes, 0);
  std::copy_n(code, std::min(length, image_bytes), expect.begin());
  for (int32_t y = 0; y < height; ++y) expect[(static_cast<size_t>(y) + 1) * row_bytes - 1] &= static_cast<uint8_t>(~pad_mask);
  if (packed != expect) std::abort();
  return 0;
}
