// GIF reader on bytes held in memory (read_gif in raster.h reads the file
// and calls this).
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/raster/raster.h"

int read_gif_bytes(const uint8_t* data, size_t size, RasterImage* image);
