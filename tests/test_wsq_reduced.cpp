// Reduced-size WSQ decoding: the corner sizes of the wavelet tree, the level
// chosen for a requested size, and pictures that look like the full decode
// scaled down, got without reading the blocks they do not need.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/wsq/reduced.h"
#include "imaging/wsq/wsq.h"
#include "imaging/wsq/wsq_records.h"
#include "support/test_support.h"
#include "wsq_bytes_util.h"

namespace {

using wsqtest::Bytes;

Bytes print_stream() { return testsupport::read_file(testsupport::data_path("fp_545x622.wsq")); }

// Offset of the n-th (1-based) occurrence of a marker in the stream's bytes.
size_t nth_marker(const Bytes& b, uint16_t marker, int n) {
  for (size_t i = 0; i + 1 < b.size(); ++i)
    if (b[i] == (marker >> 8) && b[i + 1] == (marker & 0xFF) && --n == 0) return i;
  return b.size();
}

// Mean absolute difference of `small` against the full picture averaged
// over the area each of its pixels stands for: pixel i of level L is the
// lowpass centred on full pixel 2^L * i, so the window runs from 2^(L-1)
// before it to 2^(L-1) after it, the two end pixels counted half (their
// other halves belong to the neighbours), mirrored at the picture's edges.
double mad_against_centred_box(const wsq::decoded_image& full, const wsq::decoded_image& small, int level) {
  const int f = 1 << level, half = f / 2;
  auto mirror = [](int i, int n) {
    while (i < 0 || i >= n) i = i < 0 ? -i : 2 * (n - 1) - i;
    return i;
  };
  double sum = 0.0;
  for (int y = 0; y < small.height; ++y)
    for (int x = 0; x < small.width; ++x) {
      double acc = 0.0, weight = 0.0;
      for (int dy = -half; dy <= half; ++dy)
        for (int dx = -half; dx <= half; ++dx) {
          const double w = (dy == -half || dy == half ? 0.5 : 1.0) * (dx == -half || dx == half ? 0.5 : 1.0);
          const int yy = mirror(y * f + dy, full.height), xx = mirror(x * f + dx, full.width);
          acc += w * full.pixels[static_cast<size_t>(yy) * full.width + xx];
          weight += w;
        }
      sum += std::fabs(acc / weight - small.pixels[static_cast<size_t>(y) * small.width + x]);
    }
  return sum / (static_cast<double>(small.width) * small.height);
}

// The worked example of the tree for 545 x 622: node 1 273 x 311, node 14
// 137 x 156, node 15 69 x 78, node 19 35 x 39, subband 0 18 x 20.
struct LevelSize {
  int level, width, height;
};
constexpr LevelSize k545x622[] = {{0, 545, 622}, {1, 273, 311}, {2, 137, 156},
                                  {3, 69, 78},   {4, 35, 39},   {5, 18, 20}};

TEST(WsqReduced, CornerSizesFollowTheTree) {
  for (const LevelSize& c : k545x622) {
    int w = 0, h = 0;
    wsq::wsq_reduced_dimensions(545, 622, c.level, w, h);
    EXPECT_EQ(w, c.width) << "level " << c.level;
    EXPECT_EQ(h, c.height) << "level " << c.level;
  }
  // Each level rounds up: 4000 x 2500 halves to 2000 x 1250, ... 125 x 79.
  int w = 0, h = 0;
  wsq::wsq_reduced_dimensions(4000, 2500, 3, w, h);
  EXPECT_EQ(w, 500);
  EXPECT_EQ(h, 313);
  wsq::wsq_reduced_dimensions(4000, 2500, 5, w, h);
  EXPECT_EQ(w, 125);
  EXPECT_EQ(h, 79);
}

TEST(WsqReduced, MostReducedLevelNotBelowTheRequest) {
  struct Row {
    int min_w, min_h, level;
  };
  const Row rows[] = {
      {545, 622, 0}, {546, 1, 0},  {274, 1, 0},  // nothing below the frame is that large
      {273, 311, 1}, {138, 1, 1},  {1, 157, 1},  //
      {137, 156, 2}, {70, 78, 2},  {69, 78, 3},  //
      {35, 39, 4},   {19, 20, 4},  {18, 20, 5},  {1, 1, 5}, {0, 0, 5},
  };
  for (const Row& r : rows)
    EXPECT_EQ(wsq::wsq_reduction_level(545, 622, r.min_w, r.min_h), r.level) << r.min_w << " x " << r.min_h;
}

TEST(WsqReduced, EveryLevelLooksLikeTheFullDecodeScaledDown) {
  const Bytes stream = print_stream();
  ASSERT_FALSE(stream.empty());
  wsq::decoded_image full;
  ASSERT_EQ(wsq::wsq_decode_mem(full, stream.data(), stream.size()), 0);
  for (const LevelSize& c : k545x622) {
    SCOPED_TRACE(c.level);
    wsq::decoded_image small;
    int level = -1;
    ASSERT_EQ(wsq::wsq_decode_reduced(small, level, stream.data(), stream.size(), c.width, c.height), 0);
    EXPECT_EQ(level, c.level);
    ASSERT_EQ(small.width, c.width);
    ASSERT_EQ(small.height, c.height);
    ASSERT_EQ(small.pixels.size(), static_cast<size_t>(c.width) * c.height);
    EXPECT_EQ(small.ppi, full.ppi);
    EXPECT_EQ(small.software, full.software);
    if (c.level == 0) {
      EXPECT_EQ(small.pixels, full.pixels);
      continue;
    }
    // 1.5 to 3.3 grey levels on this print; against blocks that start at
    // 2^L * i (half a pixel off) the same pictures differ by 8 to 9 at
    // levels 1 to 3.
    EXPECT_LE(mad_against_centred_box(full, small, c.level), 4.0);
    // Not a flat grey either: the corner keeps the print's light and dark.
    const auto [lo, hi] = std::minmax_element(small.pixels.begin(), small.pixels.end());
    EXPECT_GT(*hi - *lo, 60);
  }
}

// Blocks 2 and 3 are never read below half size, block 3 never at half size:
// a stream cut where block 2 begins still gives levels 2 to 5 (the full and
// half-size decodes run into the cut), one cut where block 3 begins level 1.
TEST(WsqReduced, UnneededBlocksAreNotRead) {
  const Bytes stream = print_stream();
  const Bytes before_block2(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(nth_marker(stream, wsq::kDHT, 2)));
  const Bytes before_block3(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(nth_marker(stream, wsq::kSOB, 3)));
  ASSERT_LT(before_block2.size(), before_block3.size());
  ASSERT_LT(before_block3.size(), stream.size());
  for (const LevelSize& c : k545x622) {
    SCOPED_TRACE(c.level);
    wsq::decoded_image whole, cut2, cut3;
    int level = -1;
    ASSERT_EQ(wsq::wsq_decode_reduced(whole, level, stream.data(), stream.size(), c.width, c.height), 0);
    const int r2 =
        wsq::wsq_decode_reduced(cut2, level, before_block2.data(), before_block2.size(), c.width, c.height);
    const int r3 = wsq::wsq_decode_reduced(cut3, level, before_block3.data(), before_block3.size(), c.width, c.height);
    if (c.level >= 2) {
      ASSERT_EQ(r2, 0);
      EXPECT_EQ(cut2.pixels, whole.pixels);
    } else {
      EXPECT_LT(r2, 0);
    }
    if (c.level >= 1) {
      ASSERT_EQ(r3, 0);
      EXPECT_EQ(cut3.pixels, whole.pixels);
    } else {
      EXPECT_LT(r3, 0);
    }
  }
}

// A quantization table that only arrives after the first block cannot be
// placed as the data come; the reduced decode then takes the coefficients in
// stream order and must give the same picture.
TEST(WsqReduced, LateQuantizationTableGivesTheSamePicture) {
  const Bytes stream = print_stream();
  const size_t dqt = nth_marker(stream, wsq::kDQT, 1);
  ASSERT_LT(dqt, stream.size());
  const size_t dqt_len = static_cast<size_t>(stream[dqt + 2] << 8 | stream[dqt + 3]) + 2;
  const Bytes segment(stream.begin() + static_cast<ptrdiff_t>(dqt), stream.begin() + static_cast<ptrdiff_t>(dqt + dqt_len));
  Bytes late(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(dqt));
  late.insert(late.end(), stream.begin() + static_cast<ptrdiff_t>(dqt + dqt_len), stream.end());
  const size_t block2 = nth_marker(late, wsq::kDHT, 2);
  late.insert(late.begin() + static_cast<ptrdiff_t>(block2), segment.begin(), segment.end());

  for (int level : {1, 2, 4}) {
    int w = 0, h = 0;
    wsq::wsq_reduced_dimensions(545, 622, level, w, h);
    wsq::decoded_image placed, sequential;
    int got = -1;
    ASSERT_EQ(wsq::wsq_decode_reduced(placed, got, stream.data(), stream.size(), w, h), 0);
    ASSERT_EQ(wsq::wsq_decode_reduced(sequential, got, late.data(), late.size(), w, h), 0);
    EXPECT_EQ(got, level);
    EXPECT_EQ(sequential.pixels, placed.pixels) << "level " << level;
  }
}

TEST(WsqReduced, RefusalsOfTheFullDecodeHold) {
  const Bytes stream = print_stream();
  wsq::decoded_image out;
  int level = -1;
  // The pixel limit is the frame's, however small the picture asked for.
  EXPECT_EQ(wsq::wsq_decode_reduced(out, level, stream.data(), stream.size(), 16, 16, 545 * 622 - 1),
            wsq::kDecodeOverPixelLimit);
  EXPECT_EQ(wsq::wsq_decode_reduced(out, level, stream.data(), stream.size(), 16, 16, 545 * 622), 0);
  // Not a WSQ stream, and a stream cut inside the first block.
  const Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0, 16};
  EXPECT_EQ(wsq::wsq_decode_reduced(out, level, jpeg.data(), jpeg.size(), 16, 16), -88);
  const size_t sob1 = nth_marker(stream, wsq::kSOB, 1);
  for (size_t cut : {sob1 + 5, sob1 + 200}) {
    wsq::decoded_image none;
    const int r = wsq::wsq_decode_reduced(none, level, stream.data(), cut, 16, 16);
    EXPECT_LT(r, 0) << cut;
    EXPECT_TRUE(none.pixels.empty());
  }
}

}  // namespace
