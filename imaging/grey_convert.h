// Conversions between the library's grey formats (WSQ and PGM) that keep one
// byte per pixel from file to file: no planar RGB buffer, no toolkit image.
// The bytes written are the same as through load_image_file/save_image_file
// (a grey image's three planes are equal, and both writers take their mean).
#pragma once

#include <cstdint>
#include <string>

#include "imaging/limits.h"

namespace quorvel {

struct GreyConvertSettings {
  double wsq_bitrate = 0.75;
  int32_t wsq_ppi = 500;
  const char* wsq_comment = nullptr;  // none: an empty comment, as save_image_file writes it
  int64_t max_pixels = kDefaultMaxImagePixels;  // the largest image read
};

// True when `in` (by its extension key) is WSQ or PGM and `save_kind` is WSQ
// or PGM (1 or 11).
bool grey_conversion_applies(const std::string& in, int32_t save_kind);

// Decodes `in` and writes `out` (with the kind's extension appended when its
// key differs, as save_image_file does). 1 on success with the size and the
// path written; otherwise a negative code, imaging_last_error() says why and
// `failed_reading` tells a failure to read `in` from one to write.
int32_t convert_grey_file(const std::string& in, const std::string& out, int32_t save_kind,
                          const GreyConvertSettings& settings, int32_t* width, int32_t* height,
                          std::string* written, bool* failed_reading);

}  // namespace quorvel
