// Type-8 data under any file name, for the Type-8 page: the form and size
// the user states, decoded by the library's Type-8 reader.
#pragma once

#include <QString>

#include "dispatch/image_dispatch.h"

namespace quorvel {

// The picture of `path` read as Type-8 data with `params`' form, size and
// pixel limit, whatever the name's extension.
LoadedImage load_type8_data(const QString& path, const ImageFileParams& params);

}  // namespace quorvel
