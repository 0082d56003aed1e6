// WSQ segment readers, the block decoder and the NISTCOM parser on arbitrary
// bytes: the decoder's front end (SOI, tables, frame header, blocks), every
// reader started at the first byte, the comment scan and the FET text forms.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_limits.h"
#include "imaging/wsq/huffman.h"
#include "imaging/wsq/nistcom.h"
#include "imaging/wsq/wsq_stream.h"

namespace {

// Follows a stream in file order and stops quietly at the first reader that returns nonzero, since
// rejected input is an expected outcome here; the results are not compared with anything.
void decoder_front(const uint8_t* data, size_t size) {
  ByteCursor cur(data, size);
  wsq::decoder_tables tables;
  uint16_t marker;
  if (wsq::getc_marker_wsq(marker, wsq::marker_kind::soi, cur)) return;
  if (wsq::getc_marker_wsq(marker, wsq::marker_kind::frame_or_table, cur)) return;
  // On each pass marker names the segment the cursor stands in front of: the table it announced is
  // read, then the next marker, until the frame header is due.
  while (marker != wsq::kSOF) {
    if (wsq::getc_table_wsq(marker, tables, cur)) return;
    if (wsq::getc_marker_wsq(marker, wsq::marker_kind::frame_or_table, cur)) return;
  }
  if (wsq::getc_frame_segment(tables.frame, cur)) return;
  // Widening one factor first makes the product a size_t, and the check comes before the
  // allocation below.
  const size_t area = static_cast<size_t>(tables.frame.width) * tables.frame.height;
  if (area > static_cast<size_t>(fuzz_limits::kMaxPixels)) return;
  std::vector<int16_t> coefficients(area);
  wsq::subband_rects rects{};
  // Only the first rectangle gets a size, a quarter of the picture (50 x 30 for a 100 x 60 frame);
  // the others stay zero from the braces. With both sides nonzero the area check caps a side at
  // 16384, so its half fits int16_t.
  rects[0] = {0, 0, static_cast<int16_t>(tables.frame.width / 2), static_cast<int16_t>(tables.frame.height / 2)};
  wsq::huffman_decode_data_mem(coefficients, tables, rects, cur);
}

void each_reader(const uint8_t* data, size_t size) {
  wsq::decoder_tables t;
  for (int kind = 0; kind <= 4; ++kind) {
    ByteCursor cur(data, size);
    uint16_t marker;
    wsq::getc_marker_wsq(marker, static_cast<wsq::marker_kind>(kind), cur);
  }
  {
    ByteCursor cur(data, size);
    wsq::getc_frame_segment(t.frame, cur);
  }
  {
    ByteCursor cur(data, size);
    // Nothing before this call has written t.dtt, which the failure branch relies on when it
    // expects both filters empty.
    if (wsq::getc_transform_table(t.dtt, cur) == 0) {
      if (t.dtt.lofilt.size() != t.dtt.losize || t.dtt.hifilt.size() != t.dtt.hisize) std::abort();
    } else if (!t.dtt.lofilt.empty() || !t.dtt.hifilt.empty()) {
      std::abort();
    }
  }
  {
    ByteCursor cur(data, size);
    wsq::getc_quantization_segment(t.dqt, cur);
  }
  {
    ByteCursor cur(data, size);
    wsq::getc_huffman_segment(t.dht, cur);
  }
  {
    ByteCursor cur(data, size);
    std::string text;
    wsq::getc_comment(text, cur);
  }
  {
    ByteCursor cur(data, size);
    wsq::getc_skip_marker_segment(wsq::kCOM, cur);
    // A position past the end would make the cursor's remaining() wrap round to a huge count.
    if (cur.position() > size) std::abort();
  }
}

void nistcom(const uint8_t* data, size_t size) {
  int ppi;
  wsq::get_stream_ppi(ppi, data, size);

  // Built with an explicit length, so zero bytes inside the input reach the parser too.
  const std::string text(reinterpret_cast<const char*>(data), size);
  wsq::fet_ptr list;
  if (wsq::string2fet(list, text) == 0) {
    // The text form parses back to the same entries.
    std::string again;
    if (wsq::fet2string(again, *list)) std::abort();
    wsq::fet_ptr back;
    if (wsq::string2fet(back, again)) std::abort();
    // Comparing the counts first keeps the indexing of back within its entries.
    if (back->num != list->num) std::abort();
    for (int i = 0; i < list->num; ++i)
      if (back->names[i] != list->names[i] || back->values[i] != list->values[i]) std::abort();
  }
  const std::string comment(text.c_str());  // up to the first zero, as a caller would pass it
  wsq::OutputBuffer out(size + 4096);
  wsq::putc_nistcom_segments(comment.c_str(), 545, 622, 8, 500, 1, 0.75f, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  decoder_front(data, size);
  each_reader(data, size);
  nistcom(data, size);
  return 0;
}
