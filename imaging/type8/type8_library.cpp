// Type-8 (.bin) branch of the library interface. The codec has not landed
// yet: loads fail cleanly.
#include <cstdio>

#include "imaging/imaging.h"
#include "imaging/library_state.h"

int32_t load_type8_file(const char*, int32_t*, int32_t*, unsigned char**) {
  std::fprintf(stderr, "ERROR : type8 : Type-8 signature images are not available in this build\n");
  return library_fail(kLoadUnknownFormat, "Type-8 signature images are not available in this build");
}
