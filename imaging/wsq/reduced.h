// Reduced-size WSQ decoding. The wavelet tree's low-frequency corner holds
// the picture at about 1/2, 1/4, ... 1/32 of the frame's size, and it is
// coded ahead of the finer subbands: subbands 0-51 (blocks 1 and 2) give
// level 1, subbands 0-18 (block 1) level 2, 0-6 level 3, 0-3 level 4 and
// subband 0 alone level 5. Only those subbands are decoded and only the nodes
// inside that corner are reconstructed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/wsq/wsq.h"

namespace wsq {

constexpr int kMaxReductionLevel = 5;

// The frame's width and height from the segments before it (no block data
// is read). 0 or a negative code.
int wsq_frame_size(const uint8_t* data, size_t length, int& width, int& height);

// The size of a width x height frame decoded at `level` (0 = the frame).
void wsq_reduced_dimensions(int width, int height, int level, int& reduced_width, int& reduced_height);

// The most reduced level whose picture is at least min_width x min_height,
// 0 when no reduced picture is that large.
int wsq_reduction_level(int width, int height, int min_width, int min_height);

// Decodes the stream at wsq_reduction_level(frame, min_width, min_height):
// `out` holds that picture (its width and height) and `level` the level used.
// Level 0 is exactly wsq_decode_mem. The frame is held to `max_pixels` as in
// wsq_decode_mem. 0 or a negative code; nothing is set on failure.
int wsq_decode_reduced(decoded_image& out, int& level, const uint8_t* data, size_t length, int min_width,
                       int min_height, int64_t max_pixels = kMaxImagePixels);

}  // namespace wsq
