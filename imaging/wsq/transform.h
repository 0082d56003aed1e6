// Wavelet transform of the WSQ codec: pixels to normalised floats and back,
// the 20 decomposition regions and 64 subband rectangles derived from the
// image size, and the separable in-place analysis / synthesis.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/wsq/wsq_records.h"

namespace wsq {

// Encoder analysis filters (single precision, symmetric).
inline constexpr int kLowpassTaps = 9;
inline constexpr int kHighpassTaps = 7;
extern const float kAnalysisLowpass[kLowpassTaps];
extern const float kAnalysisHighpass[kHighpassTaps];

int conv_img_2_flt(float* fip, float* m_shift, float* r_scale, const uint8_t* data, int num_pix);
void convert_floats_to_pixels(uint8_t* data, const float* img, int width, int height, float m_shift,
                              float r_scale);

void build_subband_tables(wavelet_nodes& nodes, subband_rects& rects, int width, int height);

// One-dimensional steps over `count` lines of `len` samples. Line i starts at
// src + i * src_line_step and its samples are src_step apart (same for dst).
void analyze_lines(float* dst, int dst_line_step, int dst_step, const float* src,
                   int src_line_step, int src_step, int count, int len, const float* lofilt,
                   int losize, const float* hifilt, int hisize, bool exchange);
void synthesize_lines(float* dst, int dst_line_step, int dst_step, const float* src,
                      int src_line_step, int src_step, int count, int len, const float* lofilt,
                      int losize, const float* hifilt, int hisize, bool exchange);
// The defining walk of synthesis for one line (no fast path); exposed so the
// fast path can be checked against it.
void synthesize_line_walk(float* dst, int dst_step, const float* src, int src_step, int len,
                          const float* lofilt, int losize, const float* hifilt, int hisize,
                          bool exchange);

int wsq_decompose(float* fdata, int width, int height, const wavelet_nodes& nodes,
                  const float* hifilt, int hisize, const float* lofilt, int losize);
// `node_mask` (bit k for node k) limits the reconstruction to those nodes, in
// the same order; rows of `fdata` are `width` apart.
inline constexpr uint32_t kAllWaveletNodes = (1u << kNumWaveletNodes) - 1;
int wsq_reconstruct(float* fdata, int width, int height, const wavelet_nodes& nodes,
                    const transform_table& dtt, uint32_t node_mask = kAllWaveletNodes);

}  // namespace wsq
