// The ".bin" branch of load_image_file: Type-8 data decoded with the size and
// form set by set_type8_parameters (or given per call), delivered as three
// equal planes.
#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "imaging/file_io.h"
#include "imaging/image_file.h"
#include "imaging/imaging.h"
#include "imaging/large_buffer.h"
#include "imaging/library_state.h"
#include "imaging/type8/type8.h"

// Turns a file of Type-8 data into planar pixels in `out`, taking the form and size from `params`
// and not from the file. Those values are checked before the file is read. The bytes are then
// decoded to one grey plane, which grey_to_planar expands. Each failure goes through library_fail,
// and `out` is written only once every step has succeeded.
int32_t read_type8_file(const char* path, const ImageFileParams& params, ImageFileData& out) {
  const int32_t w = params.type8_width, h = params.type8_height, form = params.type8_compression;
  if (form != 0 && form != 1)
    return library_fail(kType8BadCompression,
                        "Type-8 compression must be 0 (uncompressed) or 1 (Group 4), not " + std::to_string(form));
  // Only the sign matters here: a negative result marks a size out of range.
  if (type8_uncompressed_size(w, h) < 0)
    return library_fail(kType8BadSize, "Type-8 image size " + std::to_string(w) + " x " + std::to_string(h) +
                                           " is out of range");
  if (over_pixel_limit(w, h)) return library_fail(kLoadTooLarge, "Type-8 " + pixel_limit_message(w, h));
  std::vector<uint8_t> file;
  int32_t r = read_raw_from_filesize(path, file);
  if (r != 0) return library_fail(r, std::string("cannot read ") + path);
  // Keeps the narrowing to the decoders' int32_t length below from changing the value.
  if (file.size() > INT32_MAX) return library_fail(kLoadTooLarge, std::string("file too large: ") + path);

  // Room for the pixels in huge pages before the decoder first writes them
  // (its clearing keeps this capacity).
  std::vector<uint8_t> grey;
  // Each side is widened before multiplying: 50000 x 50000 is 2500000000, more than an int32_t
  // holds.
  if (!quorvel::reserve_large(grey, static_cast<size_t>(w) * static_cast<size_t>(h)))
    return library_fail(kType8NoMemory, "Type-8 image cannot be held in memory");
  const int64_t bytes = static_cast<int64_t>(file.size());
  if (!type8_data_can_hold(form, w, h, bytes))
    return library_fail(kType8BadSize, "Type-8 data of " + std::to_string(bytes) + " bytes cannot hold an image of " +
                                           std::to_string(w) + " x " + std::to_string(h) + " pixels: " + path);
  const int32_t length = static_cast<int32_t>(file.size());
  r = form == 0 ? type8_decode_uncompressed(file.data(), length, w, h, grey)
                : type8_decode_fax(file.data(), length, w, h, grey);
  // The decoders report success as 1, whereas read_raw_from_filesize above reports it as 0.
  if (r != 1) return library_fail(r, std::string("cannot decode Type-8 data: ") + path);
  file = {};
  std::vector<uint8_t> planar;
  try {
    grey_to_planar(grey.data(), w, h, planar);
  } catch (const std::bad_alloc&) {
    // Turns a failed allocation into a return code, so this bad_alloc does not reach the caller.
    return library_fail(kType8NoMemory, "Type-8 image cannot be held in memory");
  }
  out.planar = std::move(planar);
  out.width = w;
  out.height = h;
  return 1;
}
