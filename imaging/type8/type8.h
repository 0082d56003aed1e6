// Type-8 signature image data: bilevel images held either as uncompressed
// bits or as a Group 4 code stream, neither of which records the image size.
//
// Pixel images are width * height bytes, rows top to bottom. Decoders produce
// 0 (black) and 255 (white); encoders take any byte, > 128 white.
//
// Uncompressed layout: 1 bit per pixel, 1 = white, most significant bit
// leftmost; every row starts on a byte boundary, so the data is
// height * ceil(width / 8) bytes and a row's last byte ends in zero padding
// bits when the width is not a multiple of 8.
//
// Results are 1 on success or a kType8* code. Outputs go into the caller's
// vectors (replaced on every call, emptied on failure), so calls on separate
// vectors may run on several threads.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/type8/group4.h"
#include "imaging/type8/type8_codes.h"

// Uncompressed size of a width x height image: height * ceil(width / 8), or
// -1 when the size is out of range.
int64_t type8_uncompressed_size(int32_t width, int32_t height);

// Whether `bytes` bytes of data can hold a width x height image in `form`
// (0 uncompressed, 1 Group 4): uncompressed rows may be padded up to 64
// times what is there (short data is not damage); Group 4 codes at least one
// bit per row (an unchanged row is a single vertical code). Anything less is a
// header promising far more than the data, refused before image-sized work.
bool type8_data_can_hold(int32_t form, int64_t width, int64_t height, int64_t bytes);

// Data shorter than the image leaves the remaining pixels black; bytes past
// the image are ignored.
int32_t type8_decode_uncompressed(const uint8_t* data, int32_t length, int32_t width, int32_t height,
                                  std::vector<uint8_t>& pixels);

// Lines the code does not reach (early EOFB, code cut short, damage) are
// white; coded lines past the height are ignored. A damaged or incomplete
// code is not a failure: `report` (optional) tells what was met.
int32_t type8_decode_fax(const uint8_t* data, int32_t length, int32_t width, int32_t height,
                         std::vector<uint8_t>& pixels, Group4DecodeReport* report = nullptr);

int32_t type8_encode_uncompressed(const uint8_t* pixels, int32_t width, int32_t height,
                                  std::vector<uint8_t>& out);
// kType8TooLong when the code would not fit a 32-bit length.
int32_t type8_encode_fax(const uint8_t* pixels, int32_t width, int32_t height, std::vector<uint8_t>& out);
