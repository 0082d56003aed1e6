// GIF reader. Not built yet: the reader fails cleanly.
#include "imaging/raster.h"

int read_gif(const char* path, RasterImage* image) {
  raster_record(kRasterOk);
  if (!image) return raster_record(kRasterNoImage, "no image record");
  raster_free(image);
  return raster_record(kRasterUnsupported, std::string("GIF reading is not available in this build: ") + (path ? path : ""));
}
