// Per-call forms of load_image_file and save_image_file: the same formats
// chosen by the same extension key, but nothing process-wide is read or
// written. The caller passes what the slot interface would take from the
// library settings and receives the pixels in its own buffer, so several
// threads may load and save at once (the batch converter's workers do).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ImageFileParams {
  // WSQ output.
  double wsq_bitrate = 0.75;
  int32_t wsq_ppi = 500;
  std::optional<std::string> wsq_comment;  // none writes an empty comment, as the slot interface does
  // Type-8 (".bin") input: the form (0 uncompressed, 1 Group 4) and size.
  int32_t type8_width = 0;
  int32_t type8_height = 0;
  int32_t type8_compression = 0;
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
// return; imaging_last_error() on this thread gives the reason.
int32_t read_image_file(const char* path, const ImageFileParams& params, ImageFileData& out);

// The result save_image_file would return (1 on success, an extension
// appended when the key differs from the kind's name).
int32_t write_image_file(const char* path, int32_t save_kind, int32_t width, int32_t height,
                         const unsigned char* pixels, const ImageFileParams& params);
