// Per-call forms of load_image_file and save_image_file: the same formats
// chosen by the same extension key, but nothing process-wide is read or
// written. The caller passes what the slot interface would take from the
// library settings (the pixel limit included) and receives the pixels in its
// own buffer and the reason of a failure in its own error slot, so several
// threads may load and save at once (the batch converter's workers do).
//
//   ImageFileParams params;
//   params.max_pixels = 20'000'000;
//   ImageFileData data;
//   ImagingError error;
//   if (read_image_file("scan.wsq", params, data, &error) != 1)
//     report(error.message, error.detail);  // "cannot decode WSQ file scan.wsq: ...", "premature End Of Buffer"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/limits.h"

struct ImageFileParams {
  // WSQ output.
  double wsq_bitrate = 0.75;
  int32_t wsq_ppi = 500;
  std::optional<std::string> wsq_comment;  // none writes an empty comment, as the slot interface does
  // JP2 output: the resolution its header states; 0 states none.
  int32_t stated_ppi = 0;
  // Type-8 (".bin") input: the form (0 uncompressed, 1 Group 4) and size.
  int32_t type8_width = 0;
  int32_t type8_height = 0;
  int32_t type8_compression = 0;
  // Reading: images of more pixels are refused before anything image-sized
  // is allocated (at most kMaxImagePixels).
  int64_t max_pixels = kDefaultMaxImagePixels;
};

// Why a call failed, handed back by the call itself.
struct ImagingError {
  int32_t code = 1;     // the call's result: 1 on success, else its failure code (imaging.h)
  std::string message;  // one line saying what failed, naming the file; empty on success
  // The codec's own reason when it gave one ("premature End Of Buffer"), from
  // its last error line (diagnostics.h); empty when none.
  std::string detail;
  bool ok() const { return code == 1; }
};

struct ImageFileData {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> planar;  // 3 * width * height: red, green, blue planes
  // WSQ input only: what the frame header and comment segments said.
  int32_t wsq_ppi = -1;
  std::optional<std::string> wsq_comment;
  int32_t wsq_encoder_number = 0;
  int32_t wsq_software_number = 0;
};

// 1 on success (`out` filled), otherwise the code load_image_file would
// return; `error`, when given, receives the code and the reason (so does
// imaging_last_error() on this thread, for callers of the slot interface).
int32_t read_image_file(const char* path, const ImageFileParams& params, ImageFileData& out,
                        ImagingError* error = nullptr);

// The result save_image_file would return (1 on success, an extension
// appended when the key differs from the kind's name).
int32_t write_image_file(const char* path, int32_t save_kind, int32_t width, int32_t height,
                         const unsigned char* pixels, const ImageFileParams& params, ImagingError* error = nullptr);
