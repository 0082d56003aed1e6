// PNG writer for 8-bit grey and RGB pictures, made for archive conversion:
// every row Paeth-filtered, then deflated with zlib's run-length strategy.
// On fingerprint pictures that gives files within a few per cent of zlib's
// slowest settings at a fraction of their time (README, "PNG output").
//
// File written: signature; IHDR (width, height, depth 8, colour type 0 grey
// or 2 RGB, no interlace); pHYs in pixels per metre when a resolution is
// given; tEXt "Comment" (iTXt when the text is not ASCII) when a comment is
// given; IDAT chunks of at most 1 MiB; IEND.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

struct PngOptions {
  int32_t ppi = 0;      // pixels per inch; 0 or less: no pHYs chunk
  std::string comment;  // UTF-8; empty: no text chunk
};

// `pixels` holds height rows of width * channels bytes (channels 1 grey,
// 3 RGB interleaved), top to bottom. An empty vector when the sizes or the
// channel count are out of range or memory runs out.
std::vector<uint8_t> encode_png(const uint8_t* pixels, int32_t width, int32_t height, int channels,
                                const PngOptions& options = {});

}  // namespace quorvel
