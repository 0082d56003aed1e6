/*
 * Converts between WSQ and PGM files while holding one byte per pixel. convert_grey_file checks
 * that the pair applies, then convert_grey decodes the input into a Grey, encodes it into a byte
 * vector and writes that out. Exceptions are turned into library failures at that outer function,
 * so callers see return codes.
 */
#include "imaging/grey_convert.h"

#include <climits>
#include <exception>
#include <new>
#include <vector>

#include "imaging/file_io.h"
#include "imaging/imaging.h"
#include "imaging/library_state.h"
#include "imaging/pnm/pnm.h"
#include "imaging/wsq/wsq.h"

namespace quorvel {

namespace {

// Holds width * height samples; both encoders rely on the three fields agreeing.
struct Grey {
  std::vector<uint8_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
};

// Returns 1 on success, although the file and WSQ calls inside report success as 0.
int32_t read_grey(const std::string& path, Grey& out) {
  std::vector<uint8_t> file;
  int32_t r = read_raw_from_filesize(path.c_str(), file);
  if (r != 0) return library_fail(r, "cannot read " + path);
  // The name decides the decoder, not the content. grey_conversion_applies has admitted WSQ and
  // PGM alone, so the rest of the function handles PGM.
  if (extension_key(path) == "WSQ") {
    wsq::decoded_image image;
    r = wsq::wsq_decode_mem(image, file.data(), file.size(), library_settings().max_pixels);
    if (r != 0) return library_fail(r, "not a valid WSQ file: " + path);
    out.pixels = std::move(image.pixels);
    out.width = image.width;
    out.height = image.height;
    return 1;
  }
  // The PGM reader takes a 32-bit length, so the size is checked before the cast.
  if (file.size() > INT32_MAX) return library_fail(kLoadTooLarge, "file too large: " + path);
  std::string why;
  r = pnm_read_pgm_grey(file.data(), static_cast<int32_t>(file.size()), out.pixels, &out.width, &out.height, &why);
  if (r != 1) return library_fail(r, "not a valid Netpbm file: " + path + ": " + why);
  return 1;
}

}  // namespace

bool grey_conversion_applies(const std::string& in, int32_t save_kind) {
  const std::string key = extension_key(in);
  return (key == "WSQ" || key == "PGM") && (save_kind == kSaveWsq || save_kind == kSavePgm);
}

namespace {

int32_t convert_grey(const std::string& in, const std::string& out, int32_t save_kind,
                     const GreyConvertSettings& settings, int32_t* width, int32_t* height, std::string* written,
                     bool* failed_reading) {
  Grey grey;
  int32_t r = read_grey(in, grey);
  if (r != 1) return r;
  *failed_reading = false;
  std::string target = out;
  // The extension is appended, not swapped: "a.pgm" saved as WSQ becomes "a.pgm.wsq".
  if (extension_key(target) != save_kind_name(save_kind)) target += save_kind_extension(save_kind);
  std::vector<uint8_t> bytes;
  if (save_kind == kSaveWsq) {
    r = wsq::wsq_encode_1(bytes, static_cast<float>(settings.wsq_bitrate), grey.pixels.data(), grey.width,
                          grey.height, 8, settings.wsq_ppi, settings.wsq_comment ? settings.wsq_comment : "");
    if (r != 0)
      return library_fail(r, "cannot save " + target + " as WSQ: " + wsq::wsq_encode_failure(r, grey.width, grey.height));
  } else {
    bytes = pnm_write_pgm_grey(grey.pixels.data(), grey.width, grey.height);
  }
  // Assigning a new vector releases the pixels before the write, where clear() would keep the
  // memory. The size fields are untouched and are still reported below.
  grey.pixels = std::vector<uint8_t>();
  r = write_raw_from_memsize(target.c_str(), bytes.data(), bytes.size());
  if (r != 0) return library_fail(r, "cannot write " + target);
  *width = grey.width;
  *height = grey.height;
  *written = target;
  return 1;
}

}  // namespace

// `failed_reading` starts true and is cleared once decoding has succeeded, so an exception thrown
// while decoding also counts as a read failure. The size and written path are set only on success.
int32_t convert_grey_file(const std::string& in, const std::string& out, int32_t save_kind,
                          const GreyConvertSettings& settings, int32_t* width, int32_t* height,
                          std::string* written, bool* failed_reading) {
  *failed_reading = true;
  if (!grey_conversion_applies(in, save_kind)) return library_fail(-1, "not a grey conversion: " + in);
  try {
    return convert_grey(in, out, save_kind, settings, width, height, written, failed_reading);
  } catch (const std::bad_alloc&) {
    return library_fail(kLoadTooLarge, "not enough memory to convert " + in);
  } catch (const std::exception& e) {
    return library_fail(-1, in + ": " + e.what());
  }
}

}  // namespace quorvel
