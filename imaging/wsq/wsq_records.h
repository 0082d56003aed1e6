// Records shared by the parts of the WSQ codec: the tables a decode reads
// from a stream, the encoder's quantizer parameters and the subband layout.
// One set exists per encode or decode call; nothing here is global.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace wsq {

constexpr int kNumWaveletNodes = 20;
constexpr int kNumSubbands = 64;   // 0..59 coded, 60..63 never transformed further
constexpr int kNumCodedSubbands = 60;
constexpr int kMaxHuffmanTables = 8;
constexpr int kMaxHuffCounts = 257;  // values per table
constexpr int kMaxHuffBits = 16;

// Markers.
constexpr uint16_t kSOI = 0xFFA0;
constexpr uint16_t kEOI = 0xFFA1;
constexpr uint16_t kSOF = 0xFFA2;
constexpr uint16_t kSOB = 0xFFA3;
constexpr uint16_t kDTT = 0xFFA4;
constexpr uint16_t kDQT = 0xFFA5;
constexpr uint16_t kDHT = 0xFFA6;
constexpr uint16_t kDRT = 0xFFA7;
constexpr uint16_t kCOM = 0xFFA8;

struct frame_header {
  uint8_t black = 0;
  uint8_t white = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  float m_shift = 0.0f;
  float r_scale = 0.0f;
  uint8_t WSQ_encoder = 0;
  uint16_t software = 0;
};

// Synthesis filters built from a DTT segment.
struct transform_table {
  uint8_t losize = 0;
  uint8_t hisize = 0;
  std::vector<float> lofilt;
  std::vector<float> hifilt;
  bool lodef = false;
  bool hidef = false;
};

struct quant_table {
  float cr = 0.0f;  // bin centre
  std::array<float, kNumSubbands> q{};
  std::array<float, kNumSubbands> z{};
  bool dqt_def = false;
};

struct huffman_slot {
  bool tabdef = false;
  std::array<uint8_t, kMaxHuffBits> huffbits{};
  std::array<uint8_t, kMaxHuffCounts> huffvalues{};
};

struct huffman_table {
  std::array<huffman_slot, kMaxHuffmanTables> slots{};
};

// Everything the segment readers fill during one decode.
struct decoder_tables {
  frame_header frame;
  transform_table dtt;
  quant_table dqt;
  huffman_table dht;
};

// Encoder-side quantizer parameters.
struct quant_params {
  float r = 0.0f;  // target bits per pixel
  std::array<float, kNumSubbands> var{};
  std::array<float, kNumSubbands> qbss{};  // bin width Q (0: subband not coded)
  std::array<float, kNumSubbands> qzbs{};  // zero-bin width Z
};

struct wavelet_node {
  int x = 0, y = 0, lenx = 0, leny = 0;
  int inv_rw = 0;  // rows transformed highpass first
  int inv_cl = 0;  // columns transformed highpass first
};

struct subband_rect {
  int16_t x = 0, y = 0, lx = 0, ly = 0;
};

using wavelet_nodes = std::array<wavelet_node, kNumWaveletNodes>;
using subband_rects = std::array<subband_rect, kNumSubbands>;

}  // namespace wsq
