// Binary Netpbm readers and writers.
#include <gtest/gtest.h>

#include "imaging/pnm/pnm.h"
#include "support/test_support.h"

using testsupport::bytes_of;

namespace {

struct Decoded {
  int32_t result = 0, width = 0, height = 0;
  std::vector<uint8_t> planar;
  uint8_t at(int plane, int x, int y) const { return planar[static_cast<size_t>(plane * width * height + y * width + x)]; }
};

using Reader = int32_t (*)(const uint8_t*, int32_t, std::vector<uint8_t>&, int32_t*, int32_t*);

Decoded decode(Reader reader, const std::vector<uint8_t>& data) {
  Decoded d;
  d.result = reader(data.data(), static_cast<int32_t>(data.size()), d.planar, &d.width, &d.height);
  return d;
}

TEST(PnmRead, MagicAndLengthChecks) {
  struct Case {
    Reader reader;
    std::string data;
    int32_t result;
  } cases[] = {
      {pnm_read_pbm, "P4", -1},       {pnm_read_pbm, "P4\n", 1},  // 3 bytes: no size, empty image
      {pnm_read_pbm, "P5\n1 1\n", -1}, {pnm_read_pgm, "Q5\n1 1\n255\n\x01", -1},
      {pnm_read_ppm, "P5\n1 1\n255\n\x01", -1}, {pnm_read_pgm, "P6\n1 1\n255\n\x01", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.reader, bytes_of(c.data)).result, c.result) << c.data;
}

TEST(PnmRead, PbmCommentPaddingBitsAndRowLayout) {
  // 10 x 2: two bytes per row, the last 6 bits of each second byte are padding.
  auto data = bytes_of("P4\n# a comment 123\n10 2\n");
  data.insert(data.end(), {0x80, 0x7F, 0x00, 0xC0});
  Decoded d = decode(pnm_read_pbm, data);
  ASSERT_EQ(d.result, 1);
  ASSERT_EQ(d.width, 10);
  ASSERT_EQ(d.height, 2);
  EXPECT_EQ(d.at(0, 0, 0), 0);
  EXPECT_EQ(d.at(0, 1, 0), 255);
  EXPECT_EQ(d.at(0, 8, 0), 255);  // bit 7 of 0x7F is clear
  EXPECT_EQ(d.at(0, 9, 0), 0);
  EXPECT_EQ(d.at(0, 8, 1), 0);
  EXPECT_EQ(d.at(2, 9, 1), 0);
  EXPECT_EQ(d.at(1, 0, 1), 255);
}

TEST(PnmRead, HeaderVariants) {
  struct Case {
    std::string header;
    int32_t width, height;
  } cases[] = {
      {"P5\n900 1\n255\n", 900, 1},                // a width starting with 9
      {"P5\r\n3 2\r\n255\r\n", 3, 2},              // CR LF lines: tokens end at the LF
      {"P5\n# w=99 h=7\n3 2\n65535\n", 3, 2},      // comment before the width; 16-bit maxval
      {"P5 3 2 255 ", 3, 2},                       // one line
  };
  for (const auto& c : cases) {
    auto data = bytes_of(c.header);
    // CR LF: the maxval line's LF ends the header, so the data starts right after it.
    for (int i = 0; i < c.width * c.height; ++i) data.push_back(static_cast<uint8_t>(10 + i));
    Decoded d = decode(pnm_read_pgm, data);
    ASSERT_EQ(d.result, 1) << c.header;
    EXPECT_EQ(d.width, c.width) << c.header;
    EXPECT_EQ(d.height, c.height) << c.header;
    EXPECT_EQ(d.at(0, 0, 0), 10) << c.header;
    EXPECT_EQ(d.at(1, c.width - 1, c.height - 1), static_cast<uint8_t>(10 + c.width * c.height - 1)) << c.header;
  }
}

// Short data never reads past the end; uncovered pixels stay white.
TEST(PnmRead, ShortDataLeavesWhite) {
  Decoded g = decode(pnm_read_pgm, bytes_of("P5\n4 4\n255\n\x01\x02"));
  ASSERT_EQ(g.result, 1);
  EXPECT_EQ(g.at(0, 1, 0), 2);
  EXPECT_EQ(g.at(0, 2, 0), 255);
  EXPECT_EQ(g.at(2, 3, 3), 255);

  Decoded p = decode(pnm_read_ppm, bytes_of("P6\n2 1\n255\n\x01\x02\x03\x04"));
  ASSERT_EQ(p.result, 1);
  EXPECT_EQ(p.at(2, 0, 0), 3);
  EXPECT_EQ(p.at(0, 1, 0), 4);
  EXPECT_EQ(p.at(1, 1, 0), 255);

  Decoded b = decode(pnm_read_pbm, bytes_of("P4\n16 2\n\xff"));
  ASSERT_EQ(b.result, 1);
  EXPECT_EQ(b.at(0, 7, 0), 0);
  EXPECT_EQ(b.at(0, 8, 0), 255);
}

TEST(PnmRead, HugeDeclaredSizeIsRefused) {
  testing::internal::CaptureStderr();
  Decoded d = decode(pnm_read_pgm, bytes_of("P5\n99999999 99999999\n255\n\x01"));
  testing::internal::GetCapturedStderr();
  EXPECT_LT(d.result, 0);
}

TEST(PnmWrite, HeadersByteForByte) {
  // 3 x 1: (127,127,128) averages to 127 -> black; 128 -> white; 0 -> black.
  std::vector<uint8_t> px = {127, 128, 0, 127, 128, 0, 128, 128, 0};
  auto pbm = pnm_write_pbm(px.data(), 3, 1);
  auto head = bytes_of("P4\n# Created by Brantel Sorvane\n3 1\n");
  head.push_back(0xA0);
  EXPECT_EQ(pbm, head);

  auto ppm = pnm_write_ppm(px.data(), 3, 1);
  auto expect = bytes_of("P6\n# Created by Brantel Sorvane\n3 1\n255\n");
  expect.insert(expect.end(), {127, 127, 128, 128, 128, 128, 0, 0, 0});
  EXPECT_EQ(ppm, expect);

  std::vector<uint8_t> grey = {255, 1, 255, 1, 254, 0};  // 2 x 1
  auto pgm = pnm_write_pgm(grey.data(), 2, 1);
  auto g = bytes_of("P5\n# Created by Brantel Sorvane\n2 1\n255\n");
  g.insert(g.end(), {254, 0});
  EXPECT_EQ(pgm, g);
}

TEST(PnmWrite, RoundTripsThroughReaders) {
  const int w = 13, h = 5;
  std::vector<uint8_t> px(3 * w * h);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 37);
  Decoded ppm = decode(pnm_read_ppm, pnm_write_ppm(px.data(), w, h));
  EXPECT_EQ(ppm.planar, px);
  Decoded pbm = decode(pnm_read_pbm, pnm_write_pbm(px.data(), w, h));
  ASSERT_EQ(pbm.width, w);
  for (int i = 0; i < w * h; ++i) {
    int grey = (px[i] + px[i + w * h] + px[i + 2 * w * h]) / 3;
    EXPECT_EQ(pbm.planar[i], grey < 128 ? 0 : 255) << i;
  }
}

}  // namespace
