// JPEG 2000 branches of the library interface. Not landed yet: every call
// fails cleanly.
#include <cstdio>

#include "imaging/imaging.h"
#include "imaging/library_state.h"

namespace {
int32_t unavailable() {
  std::fprintf(stderr, "ERROR : jpeg2000 : JPEG 2000 is not available in this build\n");
  return library_fail(-1, "JPEG 2000 is not available in this build");
}
}  // namespace

int32_t load_jpeg2000_file(const char*, const char*, int32_t*, int32_t*, unsigned char**) { return unavailable(); }
int32_t save_jpeg2000_file(const char*, const char*, int32_t, int32_t, const uint8_t*) { return unavailable(); }
