// Grey from colour, the one rule every grey writer and the converter use:
// (r + g + b) / 3, rounded down.
#pragma once

#include <cstdint>
#include <vector>

// width * height grey bytes from a planar RGB buffer (red, green, blue planes).
std::vector<uint8_t> planar_to_grey(const uint8_t* planar, int32_t width, int32_t height);
