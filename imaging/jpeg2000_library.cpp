// JP2 and JPC branches of the library interface: files through the
// in-memory codec (imaging/jpeg2000/).
#include <string>
#include <string_view>
#include <vector>

#include "imaging/file_io.h"
#include "imaging/image_file.h"
#include "imaging/imaging.h"
#include "imaging/jpeg2000/jpeg2000.h"
#include "imaging/library_state.h"
#include "imaging/stated_facts.h"

// The decoded planes are moved into `out` only after both the read and the decode have succeeded,
// so a failed call leaves `out` as it was. Success is 1 here, although the helpers called below
// report it as 0.
int32_t read_jpeg2000_file(const char* path, const char* format, ImageFileData& out) {
  std::vector<uint8_t> file;
  int32_t r = read_raw_from_filesize(path, file);
  if (r != 0) return library_fail(r, std::string("cannot read ") + path);
  std::vector<uint8_t> decoded;
  int32_t w = 0, h = 0;
  r = jp2_decode_buffer(file.data(), file.size(), decoded, &w, &h, format);
  // The decoder's own too-large code (-2) is translated to kLoadTooLarge; its other failures
  // become -1, with the detail left to the reason text.
  if (r != 0)
    return library_fail(r == kJp2OverPixelLimit ? kLoadTooLarge : -1,
                        std::string("cannot decode JPEG 2000 file ") + path + ": " + jp2_last_reason());
  out.planar = std::move(decoded);
  out.width = w;
  out.height = h;
  return 1;
}

// Encoding and the resolution step work on `bytes` in memory, so `path` is not written until both
// have succeeded. The encoder's code (-1 or -2) is passed on unchanged.
int32_t save_jpeg2000_file(const char* path, const char* format, int32_t width, int32_t height,
                           const uint8_t* planar, int32_t ppi) {
  std::vector<uint8_t> bytes;
  int32_t r = jp2_encode_buffer(planar, width, height, bytes, format);
  if (r != 0) return library_fail(r, std::string("cannot encode JPEG 2000 file ") + path + ": " + jp2_last_reason());
  // A code stream alone has nowhere to state a resolution.
  if (std::string_view(format) == "jp2" && !quorvel::add_jp2_resolution(bytes, ppi))
    return library_fail(-2, std::string("cannot record the resolution in ") + path);
  r = write_raw_from_memsize(path, bytes.data(), bytes.size());
  if (r != 0) return library_fail(r, std::string("cannot write ") + path);
  return 1;
}
