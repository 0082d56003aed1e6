// WSQ decoder on arbitrary bytes. A decoded image must have the size its
// frame names; images of a size the encoder takes go through it and back.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_limits.h"
#include "imaging/wsq/reduced.h"
#include "imaging/wsq/wsq.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Frames up to 32767 x 32767 are valid; a fuzzer should not allocate that.
  // A long thin frame costs line buffers of 16 lines of its long side on
  // every execution (fresh pages under the sanitizer's allocator) and takes
  // the same paths as one of 256 a side: it goes through the decoder up to
  // the size check, at a limit it cannot meet.
  int frame_w = 0, frame_h = 0;
  const bool long_side = wsq::wsq_frame_size(data, size, frame_w, frame_h) == 0 &&
                         (frame_w > fuzz_limits::kMaxSide || frame_h > fuzz_limits::kMaxSide);
  const int64_t limit = long_side ? 1 : fuzz_limits::kMaxPixels;
  wsq::decoded_image image;
  if (wsq::wsq_decode_mem(image, data, size, limit) != 0) {
    if (!image.pixels.empty() || image.width != 0) std::abort();  // outputs set on failure
    return 0;
  }
  if (image.width < 1 || image.height < 1 ||
      image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
    std::abort();
  if (image.pixels.size() >= 4096 && image.pixels.size() <= 16384) {
    std::vector<uint8_t> stream;
    if (wsq::wsq_encode_1(stream, 0.75f, image.pixels.data(), image.width, image.height, 8, image.ppi,
                          nullptr) == 0) {
      wsq::decoded_image again;
      if (wsq::wsq_decode_mem(again, stream.data(), stream.size(), limit) != 0) std::abort();
      if (again.width != image.width || again.height != image.height || again.ppi != image.ppi) std::abort();
    }
  }
  return 0;
}
