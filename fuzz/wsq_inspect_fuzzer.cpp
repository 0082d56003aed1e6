// The WSQ stream inspector (what `info --all` shows) on arbitrary bytes: it
// must fail with a reason without touching its result, or succeed with a
// consistent one: a frame header, every Huffman table named once, the NISTCOM
// entries taken from a comment that is kept, and the block count bounded by
// the bytes that hold blocks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "imaging/wsq/inspect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  wsq::stream_details details;
  details.blocks = -7;  // a failure leaves this alone
  std::string why;
  const int r = wsq::inspect_stream(details, data, size, &why);
  if (r != 0) {
    if (r > 0 || why.empty() || details.blocks != -7 || !details.comments.empty()) std::abort();
    return 0;
  }
  // A stream that passes has its frame header (marker and 17 bytes), SOI and
  // EOI, and every block its marker and 3-byte header (its data may be empty).
  if (!details.has_frame) std::abort();
  if (details.blocks < 0 || static_cast<size_t>(details.blocks) * 5 + 2 + 19 + 2 > size) std::abort();
  const auto& ids = details.huffman_table_ids;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] < 0 || ids[i] > 7) std::abort();
    if (std::find(ids.begin() + static_cast<std::ptrdiff_t>(i) + 1, ids.end(), ids[i]) != ids.end()) std::abort();
  }
  size_t text = 0;
  for (const std::string& c : details.comments) text += c.size();
  if (text > size) std::abort();
  if (!details.nistcom.empty() &&
      std::none_of(details.comments.begin(), details.comments.end(),
                   [](const std::string& c) { return c.rfind("NIST_COM", 0) == 0; }))
    std::abort();
  // A transform table has both filters, each of 1 to 255 taps, or none was seen.
  if ((details.lowpass_taps == 0) != (details.highpass_taps == 0) || details.lowpass_taps < 0 ||
      details.lowpass_taps > 255 || details.highpass_taps < 0 || details.highpass_taps > 255)
    std::abort();
  return 0;
}
