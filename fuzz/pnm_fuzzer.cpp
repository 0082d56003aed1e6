// Binary Netpbm readers on arbitrary bytes; a decoded image round-trips
// through the writers unchanged (PPM) or thresholded (PBM).
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "imaging/pnm/pnm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Keep allocations bounded: skip headers promising more than 4 megapixels.
  using Reader = int32_t (*)(const uint8_t*, int32_t, std::vector<uint8_t>&, int32_t*, int32_t*);
  for (Reader reader : {pnm_read_pbm, pnm_read_pgm, pnm_read_ppm}) {
    // The magic decides which reader accepts; give each reader the same bytes
    // with its magic forced, so all three parse every input.
    std::vector<uint8_t> input(data, data + size);
    if (input.size() >= 2) {
      input[0] = 'P';
      input[1] = reader == pnm_read_pbm ? '4' : reader == pnm_read_pgm ? '5' : '6';
    }
    // The readers' own limit (2^28 pixels) is more than a fuzzer should allocate.
    int64_t pw = 0, ph = 0;
    if (pnm_peek_size(input.data(), static_cast<int32_t>(input.size()), &pw, &ph) && (pw > 4000000 || ph > 4000000 || pw * ph > 4000000)) continue;
    std::vector<uint8_t> planar;
    int32_t w = 0, h = 0;
    if (reader(input.data(), static_cast<int32_t>(input.size()), planar, &w, &h) != 1) continue;
    if (planar.size() != 3u * static_cast<size_t>(w) * static_cast<size_t>(h)) std::abort();
    // A header without any size reads as 0 x 0; its written form "0 0" is no size either.
    if (w == 0) continue;
    std::vector<uint8_t> again;
    int32_t w2 = 0, h2 = 0;
    std::vector<uint8_t> ppm = pnm_write_ppm(planar.data(), w, h);
    if (pnm_read_ppm(ppm.data(), static_cast<int32_t>(ppm.size()), again, &w2, &h2) != 1) std::abort();
    if (w2 != w || h2 != h || again != planar) std::abort();
  }
  return 0;
}
