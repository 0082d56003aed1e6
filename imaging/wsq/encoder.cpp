// WSQ encoder. Stream written: SOI; COM with the NISTCOM text; COM with the
// caller's general comment (when one is given that is not NISTCOM text); DTT;
// DQT; SOF; DHT table 0; SOB 0 + block 1; DHT table 1; SOB 1 + block 2;
// SOB 1 + block 3; EOI. The output starts as large as the raw image and grows
// when a stream needs more (tiny images, high bit rates).
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "imaging/large_buffer.h"
#include "imaging/wsq/huffman.h"
#include "imaging/wsq/nistcom.h"
#include "imaging/wsq/quantize.h"
#include "imaging/wsq/transform.h"
#include "imaging/wsq/wsq.h"
#include "imaging/wsq/wsq_stream.h"

#ifndef QUORVEL_SOFTWARE_IMPLEMENTATION_NUMBER
#define QUORVEL_SOFTWARE_IMPLEMENTATION_NUMBER 0
#endif

namespace wsq {

// A build setting (QUORVEL_SOFTWARE_IMPLEMENTATION_NUMBER, set on the whole
// imaging library); the library interface reports it from here.
static_assert(QUORVEL_SOFTWARE_IMPLEMENTATION_NUMBER >= 0 && QUORVEL_SOFTWARE_IMPLEMENTATION_NUMBER <= 65535,
              "the frame header holds the software implementation number in 16 bits");
uint16_t wsq_software_number() { return static_cast<uint16_t>(QUORVEL_SOFTWARE_IMPLEMENTATION_NUMBER); }

namespace {

// Room for the segments before the first block (about 660 bytes).
constexpr size_t kHeaderRoom = 1024;

// One block: its Huffman-coded bytes go through a work buffer as large as
// the raw image, then after an SOB segment into the stream.
int write_block(OutputBuffer& stream, OutputBuffer& work, uint8_t table_id,
                std::span<const int16_t> coefficients, const huffcode_table& codes) {
  work.clear();
  int byte_count = 0;
  int ret;
  if ((ret = compress_block(work, byte_count, coefficients, codes))) return ret;
  if ((ret = putc_block_segment(table_id, stream))) return ret;
  return putc_bytes(work.data(), work.size(), stream);
}

}  // namespace

int wsq_encode_1(std::vector<uint8_t>& stream_out, float r_bitrate, const uint8_t* pixels,
                 int width, int height, int /*depth*/, int ppi, const char* comment) {
  int ret;
  if (width <= 0 || height <= 0) {
    // Its output buffer has no room, not even for SOI.
    OutputBuffer empty;
    return putc_u16(kSOI, empty);
  }
  if (width > kMaxDimension || height > kMaxDimension) {
    std::fprintf(stderr, "ERROR : wsq_encode_1 : image size %d x %d above %d\n", width, height,
                 kMaxDimension);
    return kEncodeSizeOutOfRange;
  }
  if (comment && std::strncmp(comment, "NIST_COM", 8) != 0 && std::strlen(comment) > 65533) {
    std::fprintf(stderr, "ERROR : wsq_encode_1 : comment of %zu bytes too long for a segment\n",
                 std::strlen(comment));
    return kCommentTooLong;
  }
  const size_t num_pix = static_cast<size_t>(width) * static_cast<size_t>(height);

  // conv_img_2_flt writes every value: no need to clear the array first.
  quorvel::LargeArray<float> fdata(num_pix);
  if (!fdata.ok()) {
    std::fprintf(stderr, "ERROR : wsq_encode_1 : malloc : fdata\n");
    return -10;
  }
  float m_shift = 0.0f, r_scale = 0.0f;
  conv_img_2_flt(fdata.get(), &m_shift, &r_scale, pixels, static_cast<int>(num_pix));

  wavelet_nodes nodes;
  subband_rects rects;
  build_subband_tables(nodes, rects, width, height);
  if ((ret = wsq_decompose(fdata.get(), width, height, nodes, kAnalysisHighpass, kHighpassTaps,
                           kAnalysisLowpass, kLowpassTaps)))
    return ret;

  quant_params qp;
  qp.r = r_bitrate;
  compute_subband_variances(qp, rects, fdata.get(), width, height);
  std::vector<int16_t> qdata;
  int qsize = 0;
  if ((ret = quantize_wsq(qdata, qsize, qp, rects, fdata.get(), width, height))) return ret;
  fdata.reset();

  int qsize1, qsize2, qsize3;
  block_coefficient_counts(qsize1, qsize2, qsize3, qp, nodes, rects);
  if (qsize1 + qsize2 + qsize3 != qsize) {
    std::fprintf(stderr, "ERROR : wsq_encode_1 : problem w/quantization block sizes\n");
    return -11;
  }

  OutputBuffer stream;
  OutputBuffer work;
  try {
    stream = OutputBuffer::growing(num_pix + kHeaderRoom);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "ERROR : wsq_encode_1 : malloc : wsq_data\n");
    return -12;
  }
  if ((ret = putc_u16(kSOI, stream))) return ret;
  if ((ret = putc_nistcom_segments(comment, width, height, 8, ppi, 1, r_bitrate, stream))) return ret;
  if ((ret = putc_transform_table(kAnalysisLowpass, kLowpassTaps, kAnalysisHighpass, kHighpassTaps,
                                  stream)))
    return ret;
  if ((ret = putc_quantization_table(qp, stream))) return ret;
  if ((ret = putc_frame_segment(width, height, m_shift, r_scale, wsq_software_number(), stream)))
    return ret;

  try {
    work = OutputBuffer::growing(num_pix);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "ERROR : wsq_encode_1 : malloc : huff_buf\n");
    return -13;
  }
  const std::span<const int16_t> all(qdata.data(), static_cast<size_t>(qsize));
  const auto block1 = all.subspan(0, static_cast<size_t>(qsize1));
  const auto block23 = all.subspan(static_cast<size_t>(qsize1));
  const auto block2 = block23.subspan(0, static_cast<size_t>(qsize2));
  const auto block3 = block23.subspan(static_cast<size_t>(qsize2));

  std::array<uint8_t, kMaxHuffBits> bits{};
  std::vector<uint8_t> values;
  huffcode_table codes{};
  const int size1[] = {qsize1};
  if ((ret = make_block_huffman_table(bits, values, codes, block1, size1))) return ret;
  if ((ret = putc_huffman_segment(0, bits, values.data(), stream))) return ret;
  if ((ret = write_block(stream, work, 0, block1, codes))) return ret;

  const int size23[] = {qsize2, qsize3};
  if ((ret = make_block_huffman_table(bits, values, codes, block23, size23))) return ret;
  if ((ret = putc_huffman_segment(1, bits, values.data(), stream))) return ret;
  if ((ret = write_block(stream, work, 1, block2, codes))) return ret;
  if ((ret = write_block(stream, work, 1, block3, codes))) return ret;
  if ((ret = putc_u16(kEOI, stream))) return ret;

  stream_out = stream.take();
  return 0;
}

const char* wsq_encode_failure(int code, int width, int height) {
  if (width <= 0 || height <= 0) return "the image has no pixels";
  switch (code) {
    case kEncodeSizeOutOfRange:
      return "WSQ holds images of at most 32767 pixels a side";
    case kCommentTooLong:
      return "the comment is too long for a WSQ file (at most 65533 bytes)";
    // Allocations of the float image, the coefficients, the transform's work
    // array and the growing stream and block buffers.
    case -10:
    case -12:
    case -13:
    case -32:
    case -33:
    case -90:
    case -94:
      return "not enough memory to encode the image";
    default:
      return "the WSQ encoder could not code this image";
  }
}

}  // namespace wsq
