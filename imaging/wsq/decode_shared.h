// What both decoders (the whole frame and the reduced corner) share: the
// reading up to the frame, the checks before image-sized work (`caller`
// names the decoder in the diagnostic) and the filling of their result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/byte_cursor.h"
#include "imaging/wsq/wsq.h"
#include "imaging/wsq/wsq_records.h"

namespace wsq {

// SOI, the tables and comments before the frame, and the frame header: 0 or
// the segment reader's negative code.
int read_to_frame(decoder_tables& tables, ByteCursor& cursor);

// kDecodeOverWorkBudget when the transform table's filters on `num_pix`
// pixels would exceed the budget for `max_pixels` (wsq.h); 0 otherwise, and
// while no filters are known yet.
int check_work_budget(const char* caller, const transform_table& dtt, size_t num_pix, int64_t max_pixels);

// kDecodeDataTooShort when the data left cannot hold the coded coefficients
// of subbands 0..last_subband (those quantized to nothing are not coded); 0
// otherwise, and while no quantization table is known yet.
int check_coded_fit(const char* caller, const decoder_tables& tables, const subband_rects& rects, int last_subband,
                    const ByteCursor& cursor);

// Sets `out` to the decoded pixels of a width x height picture of `frame`.
void set_decoded(decoded_image& out, std::vector<uint8_t>&& pixels, int width, int height, int ppi,
                 const frame_header& frame);

}  // namespace wsq
