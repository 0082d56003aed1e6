// Subband variances, bit allocation and scalar quantization of the WSQ codec,
// and the decoder's dequantizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/wsq/wsq_records.h"

namespace wsq {

inline constexpr float kBinCenter = 0.44f;

// One coefficient through the quantizer with bin width `Q` and half zero bin `half`.
int16_t quantize_value(float c, float Q, float half);
// When a value of a subband whose coefficients span [lowest, highest] would
// leave 16 bits with bin width Q and zero bin Z, sets Q to the least wider
// width the DQT can state exactly at which all fit, and Z to 1.2 times it
// (as written likewise); true then. false leaves both alone.
bool widen_bin_to_fit(float& Q, float& Z, float lowest, float highest);
// One quantized value back with bin centre `C`, bin width `q` and zero bin `z`.
float unquantize_value(int v, float C, float q, float z);

void compute_subband_variances(quant_params& qp, const subband_rects& rects, const float* fip,
                               int width, int height);
// Sets the bin widths of `qp` and fills `sip` (resized to width * height;
// `count` values used) with the quantized coefficients of the coded subbands.
int quantize_wsq(std::vector<int16_t>& sip, int& count, quant_params& qp,
                 const subband_rects& rects, const float* fip, int width, int height);
void block_coefficient_counts(int& count1, int& count2, int& count3, const quant_params& qp,
                              const wavelet_nodes& nodes, const subband_rects& rects);
// `count` values of `sip` are available; a stream that holds fewer than the
// subbands need leaves the rest 0.
int unquantize(std::unique_ptr<float[]>& fip, const quant_table& dqt, const subband_rects& rects,
               const int16_t* sip, size_t count, int width, int height);

// The same for an image whose coded subbands hold the quantized integers in
// place (as floats): each becomes its value as unquantize gives it.
void unquantize_in_place(float* image, const quant_table& dqt, const subband_rects& rects, int width);

}  // namespace wsq
