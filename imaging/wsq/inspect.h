// What a WSQ stream says about itself, read segment by segment without
// decoding the image: every comment, the NISTCOM entries, the frame header,
// the transform, quantization and Huffman tables and the block count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wsq {

// Kept free of the codec's records so that Qt code can include it (the
// records have a member named like one of Qt's keywords).
struct stream_frame {
  int black = 0, white = 0, width = 0, height = 0;
  float shift = 0.0f, scale = 0.0f;
  int encoder = 0, software = 0;
};

struct stream_details {
  std::vector<std::string> comments;  // every comment segment, in stream order
  // Entries of the first NISTCOM comment, in order; a value-less entry has "".
  std::vector<std::pair<std::string, std::string>> nistcom;
  bool has_frame = false;
  stream_frame frame;
  int lowpass_taps = 0;  // 0: no transform table seen
  int highpass_taps = 0;
  bool has_quantization = false;
  float bin_centre = 0.0f;
  std::array<float, 64> bin_widths{};       // Q per subband; 0: not coded
  std::array<float, 64> zero_bin_widths{};  // Z per subband
  std::vector<int> huffman_table_ids;                 // in the order defined
  int blocks = 0;
};

// 0, or the negative code of the segment reader that failed (`out` is then
// left alone, and `why`, when given, says what is wrong and where). The stream
// must start with SOI, have a frame header before its first block, and end
// with EOI: what the decoder refuses is refused here too.
int inspect_stream(stream_details& out, const uint8_t* data, size_t length, std::string* why = nullptr);

}  // namespace wsq
