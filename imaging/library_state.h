// Process-wide state behind the library interface: settings and output slots.
// Only the thin layer in imaging.h and the per-format glue use it; the codecs
// themselves keep their state per call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "imaging/limits.h"

struct LibrarySettings {
  double wsq_bitrate = 0.75;
  int32_t wsq_ppi = 500;
  int32_t wsq_depth = 8;
  std::optional<std::string> wsq_comment;
  int32_t type8_width = 0;
  int32_t type8_height = 0;
  int32_t type8_compression = 0;
  int64_t max_pixels = kDefaultMaxImagePixels;
};

LibrarySettings& library_settings();

// What the last WSQ decode found, for get_wsq_encoder_number and
// get_wsq_implementation_number: kept per thread, because the buffer
// functions may decode on several threads at once.
struct LastWsqDecode {
  int32_t encoder_number = 0;
  int32_t software_number = 0;
};
LastWsqDecode& last_wsq_decode();

enum class OutputSlot { Wsq, Jp2, Jpc, Pbm, Pgm, Ppm, Type8, Legacy, Count };
std::vector<uint8_t>& output_slot(OutputSlot slot);

// Records a failure for imaging_last_error() and returns `code`.
int32_t library_fail(int32_t code, std::string message);

// Fills `slot` with three equal planes from width*height grey bytes.
void grey_to_planar(const uint8_t* grey, int32_t width, int32_t height, std::vector<uint8_t>& slot);

// wsq_decode_buffer / wsq_encode_buffer stop tracking `buffer` as one they
// handed out on this thread (free_image_buffer releases it).
void forget_handed_out_buffer(const void* buffer);

// Per-format glue: each format module implements its branch of
// read_image_file / write_image_file with no process-wide state (WSQ keeps a
// slot form too: its settings change part-way through a failed load).
// Readers take the pixel limit from reading_pixel_limit() (limits.h), which
// read_image_file and load_image_file set for the length of the call.
struct ImageFileParams;
struct ImageFileData;
int32_t read_wsq_file(const char* path, ImageFileData& out);
int32_t load_wsq_file(const char* path, int32_t* width, int32_t* height, unsigned char** pixels);
int32_t write_wsq_file(const char* path, int32_t width, int32_t height, const uint8_t* planar,
                       const ImageFileParams& params);
int32_t read_type8_file(const char* path, const ImageFileParams& params, ImageFileData& out);
int32_t read_jpeg2000_file(const char* path, const char* format, ImageFileData& out);
int32_t save_jpeg2000_file(const char* path, const char* format, int32_t width, int32_t height,
                           const uint8_t* planar, int32_t ppi = 0);
int32_t read_legacy_file(const char* path, ImageFileData& out);
// Kinds 6 (SGI) and 7 (TGA).
int32_t save_legacy_file(const char* path, int32_t save_kind, int32_t width, int32_t height,
                         const uint8_t* planar);
