// Bilevel test pictures shared by the Type-8 tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace type8test {

// Rows a bilevel coder finds hard or easy, chosen at random: all white, all
// black, any grey, single black pixels, long runs (up to 3000), checkerboard.
inline std::vector<uint8_t> mixed_image(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = px.data() + static_cast<size_t>(y) * w;
    switch (rng() % 6) {
      case 0: std::memset(row, 255, static_cast<size_t>(w)); break;
      case 1: std::memset(row, 0, static_cast<size_t>(w)); break;
      case 2:
        for (int x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(rng());
        break;
      case 3:
        std::memset(row, 255, static_cast<size_t>(w));
        for (int x = static_cast<int>(rng() % 5); x < w; x += 1 + static_cast<int>(rng() % 40)) row[x] = 0;
        break;
      case 4:
        for (int x = 0, c = 0; x < w; c ^= 1) {
          int len = 1 + static_cast<int>(rng() % 3000);
          for (int i = 0; i < len && x < w; ++i) row[x++] = c ? 0 : 255;
        }
        break;
      default:
        for (int x = 0; x < w; ++x) row[x] = ((x + y) & 1) ? 0 : 255;
    }
  }
  return px;
}

// 0 for pixels <= 128, else 255: what the decoders give back.
inline std::vector<uint8_t> threshold(const std::vector<uint8_t>& px) {
  std::vector<uint8_t> out(px.size());
  for (size_t i = 0; i < px.size(); ++i) out[i] = px[i] > 128 ? 255 : 0;
  return out;
}

}  // namespace type8test
