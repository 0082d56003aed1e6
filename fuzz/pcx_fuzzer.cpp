// PCX reader on arbitrary bytes.
#include "raster_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return raster_fuzz::run(data, size, read_pcx); }
