// Autodesk Animator CEL/FLI reader. Not built yet: the reader fails cleanly.
#include "imaging/raster.h"

int read_cel(const char* path, RasterImage* image) {
  raster_record(kRasterOk);
  if (!image) return raster_record(kRasterNoImage, "no image record");
  raster_free(image);
  return raster_record(kRasterUnsupported, std::string("CEL reading is not available in this build: ") + (path ? path : ""));
}
