// WSQ decoder: SOI, table and comment segments, SOF (frame header), then
// three blocks (tables and comments may stand before each SOB), EOI.
// Bytes after EOI are never looked at.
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
#include "imaging/wsq/wsq.h"
#include "imaging/wsq/wsq_stream.h"

namespace wsq {

int check_work_budget(const char* caller, const transform_table& dtt, size_t num_pix, int64_t max_pixels) {
  if (!dtt.lodef || !dtt.hidef) return 0;
  const int64_t taps = static_cast<int64_t>(dtt.lofilt.size() + dtt.hifilt.size());
  const bool standard = dtt.lofilt.size() == 7 && dtt.hifilt.size() == 9;
  const int64_t work = static_cast<int64_t>(num_pix) * taps * (standard ? 1 : kWalkTapCost);
  if (work <= max_pixels * kStandardTaps) return 0;
  quorvel::diagnostic("ERROR : %s : filters of %zu and %zu taps on %zu pixels exceed the decoder's work budget\n",
               caller, dtt.lofilt.size(), dtt.hifilt.size(), num_pix);
  return kDecodeOverWorkBudget;
}

// The cheapest code is a one-bit symbol with a 16-bit zero run of 65535, so
// a byte holds at most 65535 * 8 / 17 coefficients. A quantization table
// that only follows the frame is checked by the block decoder as it goes.
int check_coded_fit(const char* caller, const decoder_tables& tables, const subband_rects& rects, int last_subband,
                    const ByteCursor& cursor) {
  if (!tables.dqt.dqt_def) return 0;
  int64_t coded = 0;
  for (int i = 0; i <= last_subband; ++i)
    if (tables.dqt.q[i] != 0.0f) coded += int64_t{rects[i].lx} * rects[i].ly;
  if (coded <= static_cast<int64_t>(cursor.remaining()) * kMaxCoefficientsPerByte) return 0;
  quorvel::diagnostic("ERROR : %s : %zu bytes of data cannot hold %lld coded coefficients\n", caller,
               cursor.remaining(), static_cast<long long>(coded));
  return kDecodeDataTooShort;
}

int read_to_frame(decoder_tables& tables, ByteCursor& cursor) {
  int ret;
  uint16_t marker = 0;
  if ((ret = getc_marker_wsq(marker, marker_kind::soi, cursor))) return ret;
  if ((ret = getc_marker_wsq(marker, marker_kind::frame_or_table, cursor))) return ret;
  while (marker != kSOF) {
    if ((ret = getc_table_wsq(marker, tables, cursor))) return ret;
    if ((ret = getc_marker_wsq(marker, marker_kind::frame_or_table, cursor))) return ret;
  }
  return getc_frame_segment(tables.frame, cursor);
}

void set_decoded(decoded_image& out, std::vector<uint8_t>&& pixels, int width, int height, int ppi,
                 const frame_header& frame) {
  out.pixels = std::move(pixels);
  out.width = width;
  out.height = height;
  out.depth = 8;
  out.ppi = ppi;
  out.lossy = 1;
  out.encoder = frame.WSQ_encoder;
  out.software = frame.software;
}

int wsq_decode_mem(decoded_image& out, const uint8_t* data, size_t length, int64_t max_pixels) {
  decoder_tables tables;  // per call: nothing carries over from an earlier stream
  ByteCursor cursor(data, length);
  int ret;
  if ((ret = read_to_frame(tables, cursor))) return ret;

  int ppi = -1;
  if ((ret = get_stream_ppi(ppi, data, length))) return ret;

  const int width = tables.frame.width;
  const int height = tables.frame.height;
  // The subband tables hold 16-bit signed positions; a frame outside them
  // would place subbands outside the image.
  if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension) {
    quorvel::diagnostic("ERROR : wsq_decode_mem : image size %d x %d outside 1..%d\n", width, height,
                 kMaxDimension);
    return kDecodeFrameOutOfRange;
  }
  const size_t num_pix = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (static_cast<int64_t>(num_pix) > max_pixels) {
    quorvel::diagnostic("ERROR : wsq_decode_mem : image of %d x %d pixels is larger than the limit of %lld pixels\n",
                 width, height, static_cast<long long>(max_pixels));
    return kDecodeOverPixelLimit;
  }
  // Tables read before the frame already tell the reconstruction's cost;
  // refuse it here, before the image-sized arrays, when they can.
  if ((ret = check_work_budget("wsq_decode_mem", tables.dtt, num_pix, max_pixels))) return ret;

  wavelet_nodes nodes;
  subband_rects rects;
  build_subband_tables(nodes, rects, width, height);

  // The data must be able to hold the coded coefficients.
  if ((ret = check_coded_fit("wsq_decode_mem", tables, rects, kNumSubbands - 1, cursor))) return ret;

  // One image-sized float array: the Huffman decode places each quantized
  // value in its subband and unquantization then works in place.
  quorvel::LargeArray<float> placed_data(num_pix);
  if (!placed_data.ok()) {
    quorvel::diagnostic("ERROR: wsq_decode_mem : malloc : fdata\n");
    return -20;
  }
  float* fdata = placed_data.get();
  std::unique_ptr<float[]> sequential_data;
  {
    const ByteCursor blocks_start = cursor;
    const decoder_tables tables_before = tables;
    bool placed = false;
    if ((ret = huffman_decode_placed(fdata, placed, tables, rects, cursor))) return ret;
    if (placed) {
      unquantize_in_place(fdata, tables.dqt, rects, width);
    } else {
      // A stream whose table arrives late or changes between blocks: the
      // coefficients in stream order first, then to their places.
      placed_data.reset();
      cursor = blocks_start;
      tables = tables_before;
      quorvel::LargeArray<int16_t> qdata(num_pix);  // huffman_decode_data_mem clears it
      if (!qdata.ok()) {
        quorvel::diagnostic("ERROR: wsq_decode_mem : malloc : qdata1\n");
        return -20;
      }
      if ((ret = huffman_decode_data_mem(std::span<int16_t>(qdata.get(), num_pix), tables, rects, cursor)))
        return ret;
      if ((ret = unquantize(sequential_data, tables.dqt, rects, qdata.get(), num_pix, width, height))) return ret;
      fdata = sequential_data.get();
    }
  }
  // A transform table between the blocks replaces the one seen before.
  if ((ret = check_work_budget("wsq_decode_mem", tables.dtt, num_pix, max_pixels))) return ret;
  if ((ret = wsq_reconstruct(fdata, width, height, nodes, tables.dtt))) return ret;

  std::vector<uint8_t> pixels;
  try {
    if (!quorvel::reserve_large(pixels, num_pix)) throw std::bad_alloc();
    pixels.resize(num_pix);
  } catch (const std::bad_alloc&) {
    quorvel::diagnostic("ERROR: wsq_decode_mem : malloc : cdata\n");
    return -21;
  }
  convert_floats_to_pixels(pixels.data(), fdata, width, height, tables.frame.m_shift,
                           tables.frame.r_scale);

  set_decoded(out, std::move(pixels), width, height, ppi, tables.frame);
  return 0;
}

}  // namespace wsq
