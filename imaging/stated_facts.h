// What a picture file says about its picture besides the pixels: the
// resolution and a comment. Read from PNG, JPEG, TIFF, BMP and JP2 files, and
// written into the toolkit's JPEG, TIFF and BMP output, which otherwise state
// a resolution of their own making (96 or 100 ppi) and drop the comment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

struct StatedFacts {
  int32_t ppi = 0;                     // pixels per inch; 0: the file states none
  std::optional<std::string> comment;  // none: the file has no comment
};

// The resolution and comment of a PNG (pHYs in metres, tEXt "Comment"), JPEG
// (JFIF density in inches or centimetres, the first COM), TIFF (X resolution,
// inches or centimetres), BMP (pixels per metre) or JP2 (capture resolution)
// file; nothing for other bytes or where the file states nothing.
StatedFacts read_stated_facts(const uint8_t* data, size_t size);

// Rewrites the resolution of a JPEG (JFIF), TIFF or BMP file in place: `ppi`
// > 0 is stated exactly (TIFF: X/Y resolution ppi/1, unit inch), 0 removes
// the statement (JFIF unit 0 and aspect 1:1, TIFF tags removed, BMP 0 pixels
// per metre). A comment goes into a JPEG COM segment after the JFIF header.
// False when the bytes are not a file of that shape.
bool restate_facts(std::vector<uint8_t>& file, int32_t ppi, const std::optional<std::string>& comment);

// A JP2 file with its capture resolution (pixels per metre, as the format
// counts) added to its header box; false when the bytes have no header box.
bool add_jp2_resolution(std::vector<uint8_t>& file, int32_t ppi);

}  // namespace quorvel
