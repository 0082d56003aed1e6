// JPEG 2000 (JP2 files and bare JPC code streams) to and from the planar RGB
// buffer, through OpenJPEG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Largest decoder working set a header may ask for.
constexpr uint64_t kJp2MaxMemory = uint64_t{1} << 30;
constexpr int32_t kJp2OverPixelLimit = -2;

// Decodes a .jp2 ("jp2") or .jpc ("jpc") file held in memory. Accepts grey
// and RGB images whose used components cover the whole image, unsubsampled
// and unsigned. Samples of up to 8 bits are kept as they are; deeper samples
// are scaled to 0..255 (v * 255 / (2^p - 1), rounded to nearest).
// 0 on success (slot replaced, width and height set); -1 on any failure,
// kJp2OverPixelLimit when the image is above the library's pixel limit,
// max_memory or the memory at hand; slot, width and height stay untouched on
// failure. Headers whose components need more than max_memory bytes of
// samples are refused before decoding.
int32_t jp2_decode_buffer(const uint8_t* data, size_t length, std::vector<uint8_t>& slot,
                          int32_t* width, int32_t* height, const char* format,
                          uint64_t max_memory = kJp2MaxMemory);

// The reason of this thread's last failure of either call below.
const std::string& jp2_last_reason();

// Encodes a planar RGB buffer as three 8-bit sRGB components, or as one grey
// component when every pixel is grey. 0 on success;
// -1 when the encoder cannot be set up or the image cannot be created; -2
// when encoding fails (nothing handed out).
int32_t jp2_encode_buffer(const uint8_t* planar, int32_t width, int32_t height,
                          std::vector<uint8_t>& out, const char* format);

// Target code-stream size as a fraction of the raw size: 1 (lossless) for
// 2500 pixels or fewer, else 100/225 + 834 / (9 * width * height).
double jp2_encode_rate(int32_t width, int32_t height);
// The rate as the encoder option text "rate=%g".
std::string jp2_rate_option(int32_t width, int32_t height);

// Test seam: forget the one-time set-up and make its next attempt fail, to
// show that a later call retries it.
void jp2_fail_next_setup_for_testing();
