// Group 4 facsimile coder (two-dimensional coding, no EOLs, EOFB at the end).
//
// Bit images handed to and produced by the coder: 1 = black, 0 = white, most
// significant bit leftmost; each row starts on a byte boundary and takes
// ceil(width / 8) bytes (bits past the width are padding: ignored when
// encoding, zero when decoding). For widths that are multiples of 8 this is a
// continuous bit image.
//
// Both directions keep all state per call and may run on several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/type8/type8_codes.h"

// Bytes in one bit-image row.
inline size_t group4_row_bytes(int32_t width) { return (static_cast<size_t>(width) + 7) / 8; }

// Codes every line of the bit image (bits_length >= height * row bytes) and
// replaces `out` with the code bytes. The output grows as needed: noisy images
// may code to several times their bit-image size. Returns the byte count, or
// kType8BadSize, kType8NoInput, kType8NoMemory.
int64_t group4_encode(const uint8_t* bits, size_t bits_length, int32_t width, int32_t height,
                      std::vector<uint8_t>& out);

// What a decode met besides the lines themselves.
struct Group4DecodeReport {
  int32_t lines = 0;           // complete or partial lines written
  bool end_of_block = false;   // EOFB was read
  bool damaged = false;        // an invalid code, or a run that left its line
  bool extra_lines = false;    // more coded data followed the last line
};

// Decodes into `out` (at least height * row bytes, which are overwritten)
// until EOFB, the end of the code, `height` lines or damage, whichever comes
// first; lines not reached stay white. Never reads past `code_length` nor
// writes past height * row bytes. Returns the bit image's size, or
// kType8BadSize, kType8NoInput (no code buffer), kType8NoOutput (no output
// buffer or too small).
int64_t group4_decode(const uint8_t* code, size_t code_length, int32_t width, int32_t height,
                      uint8_t* out, size_t out_capacity, Group4DecodeReport* report = nullptr);
