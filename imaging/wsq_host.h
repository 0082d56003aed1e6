// What programs hosting WSQ reading need beyond the codec (the converter's
// thumbnails, the Qt image plugin, the gdk-pixbuf loader): recognising a
// stream by its first bytes, the comment the viewer shows, and thumbnails
// through the reduced-size decode. Qt-free; nothing process-wide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// SOI followed by a marker that may follow it (a table, a comment or the
// frame header). Needs 4 bytes.
bool wsq_signature(const uint8_t* data, size_t length);

// The text of the last comment segment before the first block (the one the
// viewer shows), if any; a damaged segment ends the scan.
std::optional<std::string> wsq_last_comment(const uint8_t* data, size_t length);

// A stream's grey thumbnail: decoded at the most reduced size still at least
// the thumbnail's (the longest side at most `size`, never enlarged), then
// area-filtered to it. 0 or the decoder's negative code.
int wsq_thumbnail(std::vector<uint8_t>& pixels, int& width, int& height, const uint8_t* data, size_t length,
                  int size, int64_t max_pixels);

// The picture at exactly width x height (either may be larger than the
// frame): the reduced-size decode nearest above it, then the area filter
// (or, to enlarge, the nearest pixel). 0 or the decoder's negative code.
int wsq_decode_scaled(std::vector<uint8_t>& pixels, int& ppi, const uint8_t* data, size_t length, int width,
                      int height, int64_t max_pixels);

}  // namespace quorvel
