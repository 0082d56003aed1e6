// The imaging library's public interface: load and save image files, run the
// WSQ codec on memory buffers, and the process-wide library settings.
//
// Pixels cross this interface as a planar RGB buffer: 3 * width * height
// bytes, the red plane, then green, then blue; rows top to bottom, no padding.
// Grey images carry three equal planes.
//
// Results: 1 on success, a negative number on failure (see the codes below and
// each format module). The library is not reentrant at this level: the
// settings and output slots are process-wide. The codecs underneath keep their
// state per call and may run on several threads.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/limits.h"

// Save kinds: the 1-based index of a format in the viewer's save dialog (the
// output kinds of the format table, imaging/formats.h).
enum SaveKind : int32_t {
  kSaveWsq = 1,
  kSaveBmp = 2,
  kSaveTif = 3,
  kSavePng = 4,
  kSaveJpg = 5,
  kSaveRgb = 6,
  kSaveTga = 7,
  kSaveJp2 = 8,
  kSaveJpc = 9,
  kSavePbm = 10,
  kSavePgm = 11,
  kSavePpm = 12,
  kSaveType8Uncompressed = 13,
  kSaveType8Group4 = 14,
};

// Failures of our own choosing (the file helpers use -2..-4, the codecs their
// own codes). Success is 1 and only 1: save_image_file returns 0 for a kind
// it does not know.
constexpr int32_t kLoadNoExtension = -10;    // path without '.'
constexpr int32_t kLoadUnknownFormat = -11;  // key that selects no module
constexpr int32_t kLoadReaderFailed = -12;   // a legacy reader reported an error
constexpr int32_t kLoadTooLarge = -13;       // image size cannot be allocated
constexpr int32_t kSaveWriterFailed = -14;   // a legacy writer refused the image (size, depth)

// Loads the file and returns its planar RGB buffer in the output slot of its
// format. The pointer stays valid until the next load of the same format; the
// caller never frees it.
int32_t load_image_file(const char* path, int32_t* width, int32_t* height, unsigned char** pixels);

// Writes the image in the format of the save kind (1..kLibraryKindCount, 12).
// Kinds 2..5 write nothing (the application's toolkit writes them) and return
// 1. A kind outside that range returns 0.
int32_t save_image_file(const char* path, int32_t save_kind, int32_t width, int32_t height,
                        const unsigned char* pixels);

// WSQ on memory buffers. `pixels` / `out` are handed over to the caller; on
// later calls on the same thread, a buffer the same function handed out
// that is still held in the variable is freed by the library (release with
// free_image_buffer otherwise). Anything else the variable holds is never
// freed: it may hold garbage before the first call.
int32_t wsq_decode_buffer(const unsigned char* data, int32_t length, unsigned char** pixels,
                          int32_t* width, int32_t* height, int32_t* ppi, char** comment);
int32_t wsq_encode_buffer(const unsigned char* pixels, int32_t width, int32_t height,
                          double bitrate, int32_t ppi, const char* comment, unsigned char** out,
                          int32_t* length);
// Releases a buffer or comment handed out by wsq_decode_buffer / wsq_encode_buffer.
void free_image_buffer(void* buffer);

void set_wsq_bitrate(double bitrate);
double get_wsq_bitrate();
void set_wsq_ppi(int32_t ppi);
int32_t get_wsq_ppi();
void set_wsq_comment(const char* text);
const char* get_wsq_comment();  // nullptr when none
// What the last WSQ decode on the calling thread found.
int32_t get_wsq_implementation_number();
int32_t get_wsq_encoder_number();
void set_type8_parameters(int32_t width, int32_t height, int32_t compression);

// The largest image, in pixels, that load_image_file allocates: a larger one
// is refused with kLoadTooLarge and a message before anything image-sized is
// allocated. kDefaultMaxImagePixels (limits.h) by default; a value below 1
// restores the default, and values above 2^28 pixels are taken as 2^28. The
// per-call functions (image_file.h) take their limit as a parameter instead.
void set_max_image_pixels(int64_t pixels);
int64_t get_max_image_pixels();

// The format selector: at most three characters after the last '.', ASCII
// letters upper-cased, other bytes kept. `has_dot` tells a path without '.'
// apart from one ending in '.'.
std::string extension_key(const std::string& path, bool* has_dot = nullptr);

// Name compared with the key and the extension appended when it differs, for
// save kinds 1..12 (from the format table); nullptr outside that range.
const char* save_kind_name(int32_t save_kind);
const char* save_kind_extension(int32_t save_kind);

// A one-line description of the last failure of load_image_file or
// save_image_file on this thread (empty after a success).
const std::string& imaging_last_error();

// The software implementation number this build writes into WSQ frame headers.
int32_t wsq_software_implementation_number();
