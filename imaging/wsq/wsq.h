// The WSQ codec's drivers: a whole stream in memory to 8-bit grey pixels and
// back. Every call keeps its tables and work arrays to itself, so several
// images can be coded on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/limits.h"

namespace wsq {

// Our choices for failures the format leaves open.
constexpr int kDecodeFrameOutOfRange = -22;  // frame size 0 or above the subband tables' range
constexpr int kEncodeSizeOutOfRange = -14;   // width or height above the subband tables' range
constexpr int kCommentTooLong = -34;         // general comment longer than 65533 bytes
constexpr int kDecodeOverPixelLimit = -23;   // frame larger than the caller's pixel limit
constexpr int kDecodeOverWorkBudget = -24;   // reconstruction would take pixels x taps beyond the budget
constexpr int kDecodeDataTooShort = -25;     // the stream is too short for the coefficients its frame needs
// The most coefficients one byte of block data can stand for (65535 * 8 / 17).
constexpr int64_t kMaxCoefficientsPerByte = 30840;

// Reconstruction work is pixels x (lowpass + highpass taps), and filters
// other than the encoder's 7/9 pair go through the general walk, which costs
// about kWalkTapCost times more per tap. The budget is what the 7/9 pair
// needs on the largest image the caller allows.
constexpr int64_t kStandardTaps = 16;
constexpr int64_t kWalkTapCost = 8;

// The largest frame the subband tables describe (positions are 16-bit signed).
constexpr int kMaxDimension = 32767;

struct decoded_image {
  std::vector<uint8_t> pixels;  // width * height, rows top to bottom
  int width = 0;
  int height = 0;
  int depth = 0;
  int ppi = -1;
  int lossy = 0;
  int encoder = 0;   // WSQ_encoder of the frame header
  int software = 0;  // software implementation number of the frame header
};

// 0 or a negative code; `out` is set only on success. Frames of more than
// `max_pixels` pixels are refused before anything is allocated, and so are
// transform tables whose work on the frame exceeds max_pixels x kStandardTaps.
int wsq_decode_mem(decoded_image& out, const uint8_t* data, size_t length,
                   int64_t max_pixels = kMaxImagePixels);

// 0 or a negative code; `stream` is set only on success. `depth` is accepted
// and not used; comment nullptr means none.
int wsq_encode_1(std::vector<uint8_t>& stream, float r_bitrate, const uint8_t* pixels, int width,
                 int height, int depth, int ppi, const char* comment);

// Why wsq_encode_1 failed with `code` on a width x height image, in words for
// the user (no codes, no internal sizes).
const char* wsq_encode_failure(int code, int width, int height);

// The software implementation number this build writes into frame headers.
uint16_t wsq_software_number();

}  // namespace wsq
