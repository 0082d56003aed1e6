// PNG files from toolkit pictures through the library's own PNG writer: one
// grey channel when every pixel is grey, RGB otherwise.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

// Empty when the picture is null or memory runs out. `ppi` > 0 is written as
// the file's resolution; a non-empty comment as its Comment text.
std::vector<uint8_t> png_file_bytes(const QImage& image, int32_t ppi = 0, const std::string& comment = {});

}  // namespace quorvel
