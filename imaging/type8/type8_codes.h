// Failure codes of the Type-8 codec and the Group 4 coder. Negative, and
// apart from the library's other codes, so a caller can tell them apart.
#pragma once

#include <cstdint>

constexpr int32_t kType8BadSize = -120;         // width or height < 1, or the image is too large
constexpr int32_t kType8BadCompression = -121;  // a form other than 0 (bits) or 1 (Group 4)
constexpr int32_t kType8NoInput = -122;         // no input buffer, or fewer bytes than the image needs
constexpr int32_t kType8NoOutput = -123;        // no output buffer, or one too small
constexpr int32_t kType8NoMemory = -124;        // a buffer could not be allocated
constexpr int32_t kType8TooLong = -125;         // the code would exceed a 32-bit length
