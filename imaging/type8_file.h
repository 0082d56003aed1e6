// Type-8 data read from a file whatever its name: the Type-8 page opens the
// signature files other systems write under any extension, with the form and
// size the user states. The same decoder and rules as a ".bin" through
// read_image_file (image_file.h).
#pragma once

#include <cstdint>

#include "imaging/image_file.h"

// The form and size come from `params` (type8_*), and so does the pixel
// limit. 1 on success, else the failure code, with the reason in `error`.
int32_t read_type8_data_file(const char* path, const ImageFileParams& params, ImageFileData& out,
                             ImagingError* error = nullptr);
