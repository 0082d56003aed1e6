// Binary Netpbm readers and writers.
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/pnm/pnm.h"
#include "support/test_support.h"

using testsupport::bytes_of;
using testsupport::run_command;
using testsupport::shell_quote;
using testsupport::TempDir;

namespace {

struct Decoded {
  int32_t result = 0, width = 0, height = 0;
  std::string why;
  std::vector<uint8_t> planar;
  uint8_t at(int plane, int x, int y) const { return planar[static_cast<size_t>(plane * width * height + y * width + x)]; }
};

using Reader = int32_t (*)(const uint8_t*, int32_t, std::vector<uint8_t>&, int32_t*, int32_t*, std::string*);

Decoded decode(Reader reader, const std::vector<uint8_t>& data) {
  Decoded d;
  d.result = reader(data.data(), static_cast<int32_t>(data.size()), d.planar, &d.width, &d.height, &d.why);
  return d;
}

TEST(PnmRead, MagicAndLengthChecks) {
  struct Case {
    Reader reader;
    std::string data;
    int32_t result;
  } cases[] = {
      {pnm_read_pbm, "P4", -1},       {pnm_read_pbm, "P4\n", -1},  // no size is no image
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
      {"P5\n# w=99 h=7\n3 2\n255\n", 3, 2},        // comment before the width
      {"P5 3 # w\n2\t#h\n\f255\n", 3, 2},         // comments and any whitespace between numbers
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

// A width or height of 0 is no image: every reader, plain or raw, refuses it
// and says why (they once returned an empty image as success).
TEST(PnmRead, ZeroSizeIsRefusedWithReason) {
  const struct {
    Reader reader;
    std::string data;
  } cases[] = {
      {pnm_read_pbm, "P4\n0 5\n"},          {pnm_read_pbm, "P1\n3 0\n"},
      {pnm_read_pgm, "P5\n5 0\n255\n\x01"}, {pnm_read_pgm, "P2\n0 0\n255\n"},
      {pnm_read_ppm, "P6\n0 1\n255\n\x01"}, {pnm_read_ppm, "P3 1 0 255 1 2 3"},
  };
  for (const auto& c : cases) {
    const Decoded d = decode(c.reader, bytes_of(c.data));
    EXPECT_EQ(d.result, -1) << c.data;
    EXPECT_TRUE(d.planar.empty()) << c.data;
    EXPECT_NE(d.why.find("must be at least 1"), std::string::npos) << c.data << ": " << d.why;
  }
  std::vector<uint8_t> grey;
  int32_t w = -1, h = -1;
  std::string why;
  const auto zero = bytes_of("P5\n5 0\n255\n\x01");
  EXPECT_EQ(pnm_read_pgm_grey(zero.data(), int32_t(zero.size()), grey, &w, &h, &why), -1);
  EXPECT_NE(why.find("must be at least 1"), std::string::npos) << why;
}

// Malformed headers and plain samples are refused with what is wrong.
TEST(PnmRead, MalformedHeadersAndSamplesSayWhy) {
  const struct {
    Reader reader;
    std::string data, reason;
  } cases[] = {
      {pnm_read_pgm, "P5\n3 2\n0\n", "maxval 0 is out of range"},
      {pnm_read_pgm, "P5\n3 2\n65536\n", "maxval 65536 is out of range"},
      {pnm_read_pgm, "P5\n3 x\n255\n", "height is not a number"},
      {pnm_read_ppm, "P6\n3 2\n", "ends before the maxval"},
      {pnm_read_pbm, "P1\n2 1\n0 2", "plain PBM pixel 1 is not 0 or 1"},
      {pnm_read_pgm, "P2\n2 1\n255\n7 x", "plain PGM sample 1 is not a number"},
      {pnm_read_ppm, "P5\n1 1\n255\n\x01", "no PPM magic"},
  };
  for (const auto& c : cases) {
    const Decoded d = decode(c.reader, bytes_of(c.data));
    EXPECT_EQ(d.result, -1) << c.data;
    EXPECT_NE(d.why.find(c.reason), std::string::npos) << c.data << ": " << d.why;
  }
}

// The samples Pillow (/usr/bin/python3's PIL) and ImageMagick decode from the
// same file, as interleaved 8-bit RGB. Pillow scales a PPM's samples to
// 8 bits itself; it keeps a PGM above maxval 255 as 32-bit integers, so
// grey files are compared through their PPM twin (the same samples in all
// three channels). ImageMagick 6 scales to 8 bits through 16, which can
// come out one lower than the rounded value.
std::vector<uint8_t> pillow_rgb(const std::string& path) {
  const auto r = run_command(
      "/usr/bin/python3 -c 'import sys; from PIL import Image; "
      "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(\"RGB\").tobytes())' " + shell_quote(path));
  EXPECT_EQ(r.status, 0) << r.err;
  return bytes_of(r.out);
}

std::vector<uint8_t> magick_rgb(const std::string& path) {
  const auto r = run_command("convert " + shell_quote(path) + " -depth 8 rgb:-");
  EXPECT_EQ(r.status, 0) << r.err;
  return bytes_of(r.out);
}

std::vector<uint8_t> interleaved(const Decoded& d) {
  const size_t plane = size_t(d.width) * size_t(d.height);
  std::vector<uint8_t> rgb(3 * plane);
  for (size_t i = 0; i < plane; ++i)
    for (size_t c = 0; c < 3; ++c) rgb[3 * i + c] = d.planar[c * plane + i];
  return rgb;
}

// Samples of a 7 x 5 test picture from a fixed generator, every value from 0
// to the maxval likely, the corners 0 and maxval.
std::vector<uint32_t> samples(uint32_t maxval, size_t count) {
  std::vector<uint32_t> v(count);
  uint32_t x = 12345;
  for (size_t i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345u;
    v[i] = (x >> 8) % (maxval + 1);
  }
  v.front() = 0;
  v.back() = maxval;
  return v;
}

// Headers appended piece by piece: gcc 12 at -O3 misreads "literal" +
// std::string as an overlapping copy.
std::string header(char digit, const char* comment, int w, int h, uint32_t maxval) {
  std::string f = "P";
  f += digit;
  f += '\n';
  f += comment;
  f += std::to_string(w);
  f += ' ';
  f += std::to_string(h);
  f += '\n';
  if (digit != '1' && digit != '4') {
    f += std::to_string(maxval);
    f += '\n';
  }
  return f;
}

std::string raw_file(char digit, int w, int h, uint32_t maxval, const std::vector<uint32_t>& s) {
  std::string f = header(digit, "", w, h, maxval);
  for (uint32_t v : s) {
    if (maxval > 255) f.push_back(char(v >> 8));
    f.push_back(char(v & 0xFF));
  }
  return f;
}

std::string plain_file(char digit, int w, int h, uint32_t maxval, const std::vector<uint32_t>& s) {
  std::string f = header(digit, "# plain\n", w, h, maxval);
  for (size_t i = 0; i < s.size(); ++i) {
    f += std::to_string(s[i]);
    f += i % 5 == 4 ? '\n' : ' ';
  }
  return f;
}

// 16-bit and low-maxval PGM and PPM, plain and raw, read as Pillow reads them
// (and as ImageMagick does, to within one level); 16-bit PGM was once read as
// one byte per sample.
TEST(PnmRead, AgreesWithPillowAndImageMagick) {
  TempDir dir;
  const int w = 7, h = 5;
  for (uint32_t maxval : {1u, 6u, 100u, 255u, 256u, 1000u, 4095u, 65535u}) {
    const auto grey = samples(maxval, size_t(w * h));
    std::vector<uint32_t> rgb;  // the grey samples in all three channels, the twin of the grey file
    for (uint32_t v : grey) rgb.insert(rgb.end(), {v, v, v});
    const auto colour = samples(maxval, size_t(3 * w * h));
    const struct {
      std::string name;
      Reader reader;
      std::string data;
      std::string twin;  // what Pillow reads in its place ("": the file itself)
    } files[] = {
        {"raw.pgm", pnm_read_pgm, raw_file('5', w, h, maxval, grey), raw_file('6', w, h, maxval, rgb)},
        {"plain.pgm", pnm_read_pgm, plain_file('2', w, h, maxval, grey), plain_file('3', w, h, maxval, rgb)},
        {"raw.ppm", pnm_read_ppm, raw_file('6', w, h, maxval, colour), ""},
        {"plain.ppm", pnm_read_ppm, plain_file('3', w, h, maxval, colour), ""},
    };
    for (const auto& f : files) {
      const std::string label = f.name + " maxval " + std::to_string(maxval);
      const std::string path = dir.file(std::to_string(maxval) + f.name);
      testsupport::write_file(path, f.data);
      const Decoded d = decode(f.reader, bytes_of(f.data));
      ASSERT_EQ(d.result, 1) << label << ": " << d.why;
      ASSERT_EQ(d.width, w) << label;
      const std::vector<uint8_t> ours = interleaved(d);
      std::string pillow_path = path;
      if (!f.twin.empty()) testsupport::write_file(pillow_path = path + ".ppm", f.twin);
      EXPECT_EQ(ours, pillow_rgb(pillow_path)) << label;
      const std::vector<uint8_t> magick = magick_rgb(path);
      ASSERT_EQ(magick.size(), ours.size()) << label;
      for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_LE(std::abs(int(ours[i]) - int(magick[i])), maxval == 255 ? 0 : 1) << label << " sample " << i;
    }
  }
}

// Plain PBM: '1' is black, separators optional; equal to the raw file.
TEST(PnmRead, PlainPbmMatchesRawAndPillow) {
  TempDir dir;
  const std::string plain = "P1\n# 5 x 2\n5 2\n10110\n0 1 0 0 1\n";
  const Decoded p = decode(pnm_read_pbm, bytes_of(plain));
  ASSERT_EQ(p.result, 1) << p.why;
  const Decoded r = decode(pnm_read_pbm, bytes_of(std::string("P4\n5 2\n") + char(0xB0) + char(0x48)));
  ASSERT_EQ(r.result, 1) << r.why;
  EXPECT_EQ(p.planar, r.planar);
  const std::string path = dir.file("plain.pbm");
  testsupport::write_file(path, plain);
  EXPECT_EQ(interleaved(p), pillow_rgb(path));
  EXPECT_EQ(interleaved(p), magick_rgb(path));
}

}  // namespace

