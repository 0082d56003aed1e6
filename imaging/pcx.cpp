// PCX reader (in progress): fails cleanly until it lands.
#include "imaging/raster.h"

int read_pcx_bytes(const uint8_t*, size_t, RasterImage* image) {
  raster_record(kRasterOk);
  if (!image) return raster_record(kRasterNoImage, "no image record");
  raster_free(image);
  return raster_record(kRasterUnsupported, "PCX reading is not available in this build");
}

int read_pcx(const char* path, RasterImage* image) { return raster_read_path(path, image, read_pcx_bytes); }
