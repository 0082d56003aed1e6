// Legacy raster branch of the library interface (every key without a module
// of its own). The raster readers have not landed yet: loads and the SGI and
// TGA saves fail cleanly.
#include <cstdio>

#include "imaging/imaging.h"
#include "imaging/library_state.h"

int32_t load_legacy_file(const char* path, int32_t*, int32_t*, unsigned char**) {
  std::fprintf(stderr, "ERROR : load_image_file : no reader for %s\n", path);
  return library_fail(kLoadUnknownFormat, std::string("unknown image format: ") + path);
}

int32_t save_legacy_file(const char* path, int32_t, int32_t, int32_t, const uint8_t*) {
  std::fprintf(stderr, "ERROR : save_image_file : SGI and TGA writing are not available in this build\n");
  return library_fail(kLoadUnknownFormat, std::string("cannot write ") + path + ": format not available");
}
