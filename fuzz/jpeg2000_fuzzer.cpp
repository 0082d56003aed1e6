// JPEG 2000 decoding of arbitrary bytes; a small decoded image re-encodes
// losslessly and decodes to the same pixels.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/jpeg2000/jpeg2000.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  // A bare code stream starts with SOC; anything else goes to the JP2 reader.
  const char* format = size >= 2 && data[0] == 0xFF && data[1] == 0x4F ? "jpc" : "jp2";
  std::vector<uint8_t> planar;
  int32_t w = 0, h = 0;
  if (jp2_decode_buffer(data, size, planar, &w, &h, format, uint64_t{64} << 20) != 0) return 0;
  if (w <= 0 || h <= 0 || planar.size() != 3u * size_t(w) * size_t(h)) std::abort();
  if (size_t(w) * size_t(h) > 2500) return 0;
  std::vector<uint8_t> encoded, again;
  if (jp2_encode_buffer(planar.data(), w, h, encoded, format) != 0) std::abort();
  int32_t w2 = 0, h2 = 0;
  if (jp2_decode_buffer(encoded.data(), encoded.size(), again, &w2, &h2, format) != 0) std::abort();
  if (w2 != w || h2 != h || again != planar) std::abort();
  return 0;
}
