// Netpbm readers on arbitrary bytes, each in its plain and raw form; a
// decoded image round-trips through the PPM writer and reader unchanged.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_limits.h"
#include "imaging/imaging.h"
#include "imaging/pnm/pnm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Headers may ask for 2^28 pixels; a fuzzer should not allocate that (the
  // readers check the limit before allocating, so no code is skipped).
  static const bool limited = (set_max_image_pixels(fuzz_limits::kMaxPixels), true);
  (void)limited;
  using Reader = int32_t (*)(const uint8_t*, int32_t, std::vector<uint8_t>&, int32_t*, int32_t*, std::string*);
  const struct {
    Reader reader;
    char plain, raw;
  } forms[] = {{pnm_read_pbm, '1', '4'}, {pnm_read_pgm, '2', '5'}, {pnm_read_ppm, '3', '6'}};
  for (const auto& f : forms)
    for (char digit : {f.plain, f.raw}) {
      // The magic decides which reader accepts; give each the same bytes with
      // its magic forced, so every form parses every input.
      std::vector<uint8_t> input(data, data + size);
      if (input.size() >= 2) {
        input[0] = 'P';
        input[1] = static_cast<uint8_t>(digit);
      }
      std::vector<uint8_t> planar;
      int32_t w = 0, h = 0;
      std::string why;
      if (f.reader(input.data(), static_cast<int32_t>(input.size()), planar, &w, &h, &why) != 1) {
        if (why.empty() || !planar.empty()) std::abort();  // a failure says why and hands out nothing
        continue;
      }
      if (w < 1 || h < 1 || planar.size() != 3u * static_cast<size_t>(w) * static_cast<size_t>(h)) std::abort();
      std::vector<uint8_t> again;
      int32_t w2 = 0, h2 = 0;
      std::vector<uint8_t> ppm = pnm_write_ppm(planar.data(), w, h);
      if (pnm_read_ppm(ppm.data(), static_cast<int32_t>(ppm.size()), again, &w2, &h2) != 1) std::abort();
      if (w2 != w || h2 != h || again != planar) std::abort();
      if (f.reader == pnm_read_pgm) {  // the grey path reads the same samples
        std::vector<uint8_t> grey;
        if (pnm_read_pgm_grey(input.data(), static_cast<int32_t>(input.size()), grey, &w2, &h2) != 1) std::abort();
        if (grey.size() != planar.size() / 3 || !std::equal(grey.begin(), grey.end(), planar.begin())) std::abort();
      }
    }
  return 0;
}
