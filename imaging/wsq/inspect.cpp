/*
 * Walks a WSQ byte stream from SOI to EOI with one cursor, which the segment readers move on to
 * the next marker. inspect_stream dispatches on the marker and gathers results in a local record
 * that reaches the caller only at EOI, so a failure part way leaves the output untouched. Table
 * segments are parsed by the shared readers, while entropy-coded data is only scanned for its end.
 * Comments also pass through take_nistcom, which fills the entry list from the first NISTCOM text
 * that parses.
 */
#include "imaging/wsq/inspect.h"

#include <algorithm>
#include <cstdio>

#include "imaging/byte_cursor.h"
#include "imaging/wsq/nistcom.h"
#include "imaging/wsq/wsq_records.h"
#include "imaging/wsq/wsq_stream.h"

namespace wsq {
namespace {

// Entropy-coded data runs to the next marker; a 0xFF inside it is followed by
// a stuffed zero byte. Leaves the cursor on the marker.
int skip_block_data(ByteCursor& cursor) {
  // Looks at bytes in pairs: in 12 FF 00 34 FF A1 the pair at index 1 is stuffing and the scan
  // stops at index 4. A lone 0xFF as the last byte has no partner, so it does not count as a
  // marker.
  const uint8_t* p = cursor.here();
  const size_t n = cursor.remaining();
  for (size_t i = 0; i + 1 < n; ++i) {
    if (p[i] == 0xFF && p[i + 1] != 0x00) {
      cursor.skip(i);
      return 0;
    }
  }
  std::fprintf(stderr, "ERROR : inspect_stream : block data runs to the end of the stream\n");
  return -2;
}

void take_nistcom(stream_details& d, const std::string& text) {
  if (!d.nistcom.empty() || text.rfind("NIST_COM", 0) != 0) return;
  fet_ptr list;
  // A text that does not parse is no error here: it is still kept as a plain comment, and a later
  // NISTCOM may fill the list.
  if (string2fet(list, text) != 0 || !list) return;
  // Bounded by num, not by the vector size, because string2fet allocates 100 slots up front.
  for (int i = 0; i < list->num; ++i)
    d.nistcom.emplace_back(list->names[i], list->values[i].value_or(std::string()));
}

}  // namespace

int inspect_stream(stream_details& out, const uint8_t* data, size_t length, std::string* why) {
  ByteCursor cursor(data, length);
  size_t segment_start = 0;
  // Captures segment_start by reference, so a message gives the start of the current segment, not
  // the point where its reader stopped.
  const auto fail = [&](int code, const char* what) {
    if (why) {
      char text[160];
      std::snprintf(text, sizeof text, "%s at byte %zu (code %d)", what, segment_start, code);
      *why = text;
    }
    return code;
  };
  const auto segment_fail = [&](int code) {
    return fail(code, code == -99 ? "a block header length other than 3" : "a damaged or cut segment");
  };
  stream_details d;
  uint16_t marker;
  int ret;
  if ((ret = getc_marker_wsq(marker, marker_kind::soi, cursor))) return fail(ret, "no start-of-image marker");
  for (;;) {
    segment_start = cursor.position();
    if ((ret = getc_marker_wsq(marker, marker_kind::any, cursor))) return fail(ret, "no marker");
    switch (marker) {
      case kEOI:
        // Same code as the decoder's for a stream that ends before its frame.
        if (!d.has_frame) return fail(-89, "no frame header");
        out = std::move(d);
        return 0;
      case kCOM: {
        std::string text;
        if ((ret = getc_comment(text, cursor))) return segment_fail(ret);
        // Has to come before the move below, which gives the text away.
        take_nistcom(d, text);
        d.comments.push_back(std::move(text));
        break;
      }
      case kSOF: {
        frame_header f;
        if ((ret = getc_frame_segment(f, cursor))) return segment_fail(ret);
        d.frame = {f.black, f.white, f.width, f.height, f.m_shift, f.r_scale, f.WSQ_encoder, f.software};
        d.has_frame = true;
        break;
      }
      case kDTT: {
        transform_table dtt;
        if ((ret = getc_transform_table(dtt, cursor))) return segment_fail(ret);
        d.lowpass_taps = dtt.losize;
        d.highpass_taps = dtt.hisize;
        break;
      }
      case kDQT: {
        quant_table dqt;
        if ((ret = getc_quantization_segment(dqt, cursor))) return segment_fail(ret);
        d.has_quantization = true;
        d.bin_centre = dqt.cr;
        d.bin_widths = dqt.q;
        d.zero_bin_widths = dqt.z;
        break;
      }
      case kDHT: {
        huffman_table dht;
        if ((ret = getc_huffman_segment(dht, cursor))) return segment_fail(ret);
        // dht holds this segment's tables only; the search keeps a redefined id from being listed
        // twice.
        for (int id = 0; id < kMaxHuffmanTables; ++id)
          if (dht.slots[id].tabdef && std::find(d.huffman_table_ids.begin(), d.huffman_table_ids.end(), id) ==
                                          d.huffman_table_ids.end())
            d.huffman_table_ids.push_back(id);
        break;
      }
      case kSOB: {
        if (!d.has_frame) return fail(-89, "a block before the frame header");
        uint8_t table_id;
        if ((ret = getc_block_segment(table_id, cursor))) return segment_fail(ret);
        if ((ret = skip_block_data(cursor))) return fail(ret, "block data running to the end of the stream");
        ++d.blocks;
        break;
      }
      default:
        if ((ret = getc_skip_marker_segment(marker, cursor))) return segment_fail(ret);
        break;
    }
  }
}

}  // namespace wsq
