// Reduced-size WSQ decoding: the low-frequency corner of the wavelet tree,
// reconstructed as far as it goes, then scaled back to pixel values.
#include "imaging/wsq/reduced.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "imaging/byte_cursor.h"
#include "imaging/diagnostics.h"
#include "imaging/large_buffer.h"
#include "imaging/wsq/decode_shared.h"
#include "imaging/wsq/huffman.h"
#include "imaging/wsq/nistcom.h"
#include "imaging/wsq/quantize.h"
#include "imaging/wsq/transform.h"
#include "imaging/wsq/wsq_stream.h"

namespace wsq {

namespace {

// Per level: the last subband it needs and the nodes reconstructed for it
// (all inside its corner; nodes 2 and 3 and node 0 only serve the full size).
struct level_plan {
  int last_subband;
  uint32_t nodes;
};
constexpr uint32_t node_bits(int first, int last) {
  uint32_t m = 0;
  for (int k = first; k <= last; ++k) m |= 1u << k;
  return m;
}
constexpr level_plan kPlans[kMaxReductionLevel + 1] = {
    {kNumCodedSubbands - 1, kAllWaveletNodes},    // the frame (not used: wsq_decode_mem)
    {51, node_bits(4, 19) | node_bits(1, 1)},     // node 1
    {18, node_bits(14, 19)},                      // node 14
    {6, node_bits(15, 15) | node_bits(19, 19)},   // node 15
    {3, node_bits(19, 19)},                       // node 19
    {0, 0},                                       // subband 0
};

void corner_size(const wavelet_nodes& nodes, const subband_rects& rects, int level, int& w, int& h) {
  static constexpr int kNodeOfLevel[] = {0, 1, 14, 15, 19};
  if (level >= kMaxReductionLevel) {
    w = rects[0].lx;
    h = rects[0].ly;
    return;
  }
  const wavelet_node& n = nodes[kNodeOfLevel[level]];
  w = n.lenx;
  h = n.leny;
}

// Each analysis level multiplied the corner by the square of the lowpass's
// DC gain, which is 2 / (sum of the synthesis lowpass taps).
float level_factor(const transform_table& dtt, int level) {
  double sum = 0.0;
  for (float t : dtt.lofilt) sum += t;
  double per_level = sum * sum / 4.0;
  if (!std::isfinite(per_level) || per_level <= 0.0) per_level = 0.25;
  double f = 1.0;
  for (int i = 0; i < level; ++i) f *= per_level;
  return static_cast<float>(f);
}

}  // namespace

void wsq_reduced_dimensions(int width, int height, int level, int& reduced_width, int& reduced_height) {
  if (level <= 0 || width < 1 || height < 1) {
    reduced_width = width;
    reduced_height = height;
    return;
  }
  wavelet_nodes nodes;
  subband_rects rects;
  build_subband_tables(nodes, rects, width, height);
  corner_size(nodes, rects, level > kMaxReductionLevel ? kMaxReductionLevel : level, reduced_width,
              reduced_height);
}

int wsq_reduction_level(int width, int height, int min_width, int min_height) {
  if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension) return 0;
  wavelet_nodes nodes;
  subband_rects rects;
  build_subband_tables(nodes, rects, width, height);
  int chosen = 0;
  for (int level = 1; level <= kMaxReductionLevel; ++level) {
    int w = 0, h = 0;
    corner_size(nodes, rects, level, w, h);
    if (w < min_width || h < min_height) break;
    chosen = level;
  }
  return chosen;
}

int wsq_frame_size(const uint8_t* data, size_t length, int& width, int& height) {
  decoder_tables tables;
  ByteCursor cursor(data, length);
  if (int ret = read_to_frame(tables, cursor)) return ret;
  width = tables.frame.width;
  height = tables.frame.height;
  return 0;
}

int wsq_decode_reduced(decoded_image& out, int& level, const uint8_t* data, size_t length, int min_width,
                       int min_height, int64_t max_pixels) {
  decoder_tables tables;
  ByteCursor cursor(data, length);
  int ret;
  if ((ret = read_to_frame(tables, cursor))) return ret;

  const int width = tables.frame.width;
  const int height = tables.frame.height;
  const int lvl = wsq_reduction_level(width, height, min_width, min_height);
  if (lvl == 0) {
    // The full size: the full decoder, byte for byte.
    decoded_image full;
    if ((ret = wsq_decode_mem(full, data, length, max_pixels))) return ret;
    out = std::move(full);
    level = 0;
    return 0;
  }

  int ppi = -1;
  if ((ret = get_stream_ppi(ppi, data, length))) return ret;
  // The same frame rules as the full decode: a reduced picture is no way
  // round the pixel limit.
  const size_t frame_pix = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (static_cast<int64_t>(frame_pix) > max_pixels) {
    quorvel::diagnostic("ERROR : wsq_decode_reduced : image of %d x %d pixels is larger than the limit of %lld pixels\n",
                 width, height, static_cast<long long>(max_pixels));
    return kDecodeOverPixelLimit;
  }

  wavelet_nodes nodes;
  subband_rects rects;
  build_subband_tables(nodes, rects, width, height);
  const level_plan& plan = kPlans[lvl];
  int cw = 0, ch = 0;
  corner_size(nodes, rects, lvl, cw, ch);
  const size_t corner_pix = static_cast<size_t>(cw) * static_cast<size_t>(ch);
  if ((ret = check_work_budget("wsq_decode_reduced", tables.dtt, corner_pix, max_pixels))) return ret;

  if ((ret = check_coded_fit("wsq_decode_reduced", tables, rects, plan.last_subband, cursor))) return ret;

  // The corner alone, rows cw apart: its subbands and nodes lie inside it.
  quorvel::LargeArray<float> corner(corner_pix);
  if (!corner.ok()) {
    quorvel::diagnostic("ERROR: wsq_decode_reduced : malloc : fdata\n");
    return -20;
  }
  {
    const ByteCursor blocks_start = cursor;
    const decoder_tables tables_before = tables;
    bool placed = false;
    if ((ret = huffman_decode_region(corner.get(), cw, plan.last_subband, placed, tables, rects, cursor)))
      return ret;
    if (placed) {
      subband_rects needed{};
      for (int k = 0; k <= plan.last_subband; ++k) needed[k] = rects[k];
      unquantize_in_place(corner.get(), tables.dqt, needed, cw);
    } else {
      // A table that arrives late or changes between blocks: every
      // coefficient in stream order, as the full decoder does, then the
      // corner's subbands copied out.
      cursor = blocks_start;
      tables = tables_before;
      quorvel::LargeArray<int16_t> qdata(frame_pix);
      if (!qdata.ok()) {
        quorvel::diagnostic("ERROR: wsq_decode_reduced : malloc : qdata1\n");
        return -20;
      }
      if ((ret = huffman_decode_data_mem(std::span<int16_t>(qdata.get(), frame_pix), tables, rects, cursor)))
        return ret;
      std::unique_ptr<float[]> full;
      if ((ret = unquantize(full, tables.dqt, rects, qdata.get(), frame_pix, width, height))) return ret;
      for (int y = 0; y < ch; ++y)
        std::copy(full.get() + static_cast<size_t>(y) * width, full.get() + static_cast<size_t>(y) * width + cw,
                  corner.get() + static_cast<size_t>(y) * cw);
    }
  }
  if (plan.nodes != 0) {
    if ((ret = check_work_budget("wsq_decode_reduced", tables.dtt, corner_pix, max_pixels))) return ret;
    if ((ret = wsq_reconstruct(corner.get(), cw, ch, nodes, tables.dtt, plan.nodes))) return ret;
  } else if (!tables.dtt.lodef || tables.dtt.lofilt.empty()) {
    // Nothing to reconstruct, but the level's scale comes from the filters.
    quorvel::diagnostic("ERROR: wsq_reconstruct : Lopass filter coefficients not defined\n");
    return -95;
  }

  const float factor = level_factor(tables.dtt, lvl);
  float* f = corner.get();
  for (size_t i = 0; i < corner_pix; ++i) f[i] *= factor;
  std::vector<uint8_t> pixels;
  try {
    pixels.resize(corner_pix);
  } catch (const std::bad_alloc&) {
    quorvel::diagnostic("ERROR: wsq_decode_reduced : malloc : cdata\n");
    return -21;
  }
  convert_floats_to_pixels(pixels.data(), f, cw, ch, tables.frame.m_shift, tables.frame.r_scale);

  set_decoded(out, std::move(pixels), cw, ch, ppi, tables.frame);
  level = lvl;
  return 0;
}

}  // namespace wsq
