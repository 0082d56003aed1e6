// Photoshop PSD reader on bytes held in memory (read_psd in raster.h reads
// the file and calls this).
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/raster/raster.h"

int read_psd_bytes(const uint8_t* data, size_t size, RasterImage* image);
