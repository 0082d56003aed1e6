// Thumbnails: the size a picture is shown at, an area filter to get there and
// a small PNG writer. Qt-free, so the converter's toolkit-free entry point
// and the desktop integrations share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel {

// The longest side scaled to at most `size` (never enlarged), aspect kept,
// each side at least 1.
void thumbnail_dimensions(int width, int height, int size, int& out_width, int& out_height);

// Each output pixel is the mean of the source area it covers (partly covered
// pixels count by their share). `channels` interleaved 8-bit samples per
// pixel. The output must not be larger than the input.
std::vector<uint8_t> area_scale(const uint8_t* src, int width, int height, int channels, int out_width,
                                int out_height);

// The same for source rows `src_stride` bytes apart.
std::vector<uint8_t> area_scale_rows(const uint8_t* src, size_t src_stride, int width, int height, int channels,
                                     int out_width, int out_height);

// The same with the footprint given: output pixel (x, y) covers source
// columns [x * scale_x + shift, (x + 1) * scale_x + shift) and rows likewise;
// what falls outside the source is left out of the mean. Source rows are
// `src_stride` bytes apart (0: width * channels).
std::vector<uint8_t> area_resample(const uint8_t* src, int width, int height, int channels, int out_width,
                                   int out_height, double scale_x, double scale_y, double shift,
                                   size_t src_stride = 0);

// Three-channel pixels whose channels are all equal become one channel
// (`channels` set to 1); others stay as they are.
void collapse_grey(std::vector<uint8_t>& pixels, int& channels);

// An 8-bit grey (channels 1) or RGB (channels 3) PNG, written beside `path`
// and renamed into place. 0, or a negative code with one line on stderr.
int32_t write_png_file(const char* path, const uint8_t* pixels, int width, int height, int channels);

}  // namespace quorvel
