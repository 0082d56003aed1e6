// WSQ branches of the library interface. The codec has not landed yet: every
// call fails cleanly.
#include <cstdio>

#include "imaging/imaging.h"
#include "imaging/library_state.h"

namespace {
// Reports the failure twice, once as a line on stderr and once through library_fail, and returns
// whatever library_fail yields, so the four entry points below share one outcome.
int32_t unavailable() {
  std::fprintf(stderr, "ERROR : wsq : WSQ coding is not available in this build\n");
  return library_fail(kLoadUnknownFormat, "WSQ coding is not available in this build");
}
}  // namespace

int32_t load_wsq_file(const char*, int32_t*, int32_t*, unsigned char**) { return unavailable(); }
int32_t save_wsq_file(const char*, int32_t, int32_t, const uint8_t*) { return unavailable(); }

int32_t wsq_decode_buffer(const unsigned char*, int32_t, unsigned char** pixels, int32_t* width,
                          int32_t* height, int32_t* ppi, char**) {
  *pixels = nullptr;
  *width = *height = 0;
  *ppi = -1;
  return unavailable();
}

int32_t wsq_encode_buffer(const unsigned char*, int32_t, int32_t, double, int32_t, const char*,
                          unsigned char** out, int32_t* length) {
  *out = nullptr;
  *length = 0;
  return unavailable();
}
