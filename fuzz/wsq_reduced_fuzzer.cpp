// WSQ reduced-size decode and scaled reads (the thumbnails and the desktop
// plugins) on arbitrary bytes. A decoded picture must have the size of the
// level it reports, and the scaled read exactly the size asked for.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_limits.h"
#include "imaging/wsq/reduced.h"
#include "imaging/wsq_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  // The first two bytes pick the requested size; the rest is the stream.
  const int want = 1 + data[0] % 64, want_h = 1 + data[1] % 64;
  data += 2;
  size -= 2;
  int fw = 0, fh = 0;
  if (wsq::wsq_frame_size(data, size, fw, fh) != 0) return 0;
  wsq::decoded_image image;
  int level = -1;
  if (wsq::wsq_decode_reduced(image, level, data, size, want, want_h, fuzz_limits::kMaxPixels) == 0) {
    int w = 0, h = 0;
    wsq::wsq_reduced_dimensions(fw, fh, level, w, h);
    if (level < 0 || level > wsq::kMaxReductionLevel || image.width != w || image.height != h ||
        image.pixels.size() != static_cast<size_t>(w) * static_cast<size_t>(h))
      std::abort();
  } else if (!image.pixels.empty()) {
    std::abort();  // outputs set on failure
  }
  std::vector<uint8_t> pixels;
  int ppi = 0;
  if (quorvel::wsq_decode_scaled(pixels, ppi, data, size, want, want_h, fuzz_limits::kMaxPixels) == 0 &&
      pixels.size() != static_cast<size_t>(want) * static_cast<size_t>(want_h))
    std::abort();
  return 0;
}
