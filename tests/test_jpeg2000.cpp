// JPEG 2000: files made by OpenJPEG's own encoder (tests/data/jpeg2000,
// see make_fixtures.sh) against their netpbm sources, refusals, the encoder's
// rate, and files we write read back by OpenJPEG's decoder tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "imaging/imaging.h"
#include "imaging/jpeg2000/jpeg2000.h"
#include "support/test_support.h"

using testsupport::TempDir;

namespace {

// Checks the JPEG 2000 codec through its buffer calls, through the load and save interface, and
// against a separate decoder tool. The codec's pictures are planar (the whole first channel, then
// the second, then the third), while netpbm files interleave the channels, so comparisons with
// those files translate the index. Decode tests start from fixture files; encode tests start from
// test_picture and usually come back through the same decode wrapper. Pictures of up to 2500
// pixels must return exactly, larger ones only within size and error bounds.
struct Pnm {
  int w = 0, h = 0, channels = 0;
  uint32_t maxval = 0;
  std::vector<uint32_t> samples;  // interleaved
};

// Reads the plain headers make_fixtures.sh writes: "P5|P6\nW H\nMAX\n".
Pnm read_pnm(const std::string& name) {
  // The text is cut to 40 bytes so that sscanf gets a short terminated string. %n stores how many
  // characters were read without adding to the return value, hence 4 matches for five outputs. It
  // stops right after MAX, so one more byte, the newline, is skipped to reach the samples.
  auto bytes = testsupport::read_file(testsupport::data_path(name));
  Pnm p;
  char magic[3] = {};
  int consumed = 0;
  std::string text(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 40));
  EXPECT_EQ(std::sscanf(text.c_str(), "%2s %d %d %u%n", magic, &p.w, &p.h, &p.maxval, &consumed), 4) << name;
  p.channels = std::strcmp(magic, "P6") == 0 ? 3 : 1;
  const uint8_t* d = bytes.data() + consumed + 1;
  const size_t n = size_t(p.w) * p.h * p.channels;
  // Above a maxval of 255 netpbm stores each sample in two bytes, high byte first, so sample i
  // starts at byte 2 * i.
  for (size_t i = 0; i < n; ++i)
    p.samples.push_back(p.maxval > 255 ? uint32_t(d[2 * i] << 8 | d[2 * i + 1]) : d[i]);
  return p;
}

std::vector<uint8_t> fixture(const std::string& name) {
  return testsupport::read_file(testsupport::data_path("jpeg2000/" + name));
}

// Returns the codec's own result: 0 for success, a nonzero code for a refusal.
int32_t decode(const std::vector<uint8_t>& bytes, const char* format, std::vector<uint8_t>& slot, int32_t& w,
               int32_t& h) {
  return jp2_decode_buffer(bytes.data(), bytes.size(), slot, &w, &h, format);
}

// The format is passed to the decoder separately from the file name; source names a file in the
// same jpeg2000 folder.
struct FixtureCase {
  const char* file;
  const char* format;
  const char* source;
};
constexpr FixtureCase kFixtures[] = {
    {"grey8.jp2", "jp2", "grey8.pgm"}, {"grey8.jpc", "jpc", "grey8.pgm"},
    {"rgb8.jp2", "jp2", "rgb8.ppm"},   {"rgb8.jpc", "jpc", "rgb8.ppm"},
    {"grey1.jp2", "jp2", "grey1.pgm"},  // values 0 and 1 stay as they are
    {"grey16.jp2", "jp2", "grey16.pgm"},
};

// Deep samples are scaled to the nearest of 0..255 over their whole range.
uint8_t expected_sample(uint32_t v, uint32_t maxval) {
  // A one-bit picture has maxval 1 and takes this branch, so its 1 stays 1 and is not stretched to
  // 255.
  if (maxval <= 255) return static_cast<uint8_t>(v);
  // The divisor is fixed, so a deep source must have maxval 65535. For example 32768 gives 127.502
  // and rounds to 128.
  return static_cast<uint8_t>(std::lround(v / 65535.0 * 255.0));
}

TEST(Jpeg2000Decode, FixturesMatchTheirSources) {
  for (const auto& c : kFixtures) {
    SCOPED_TRACE(c.file);
    Pnm src = read_pnm("jpeg2000/" + std::string(c.source));
    std::vector<uint8_t> slot;
    int32_t w = 0, h = 0;
    ASSERT_EQ(decode(fixture(c.file), c.format, slot, w, h), 0);
    ASSERT_EQ(w, src.w);
    ASSERT_EQ(h, src.h);
    const size_t plane = size_t(w) * h;
    ASSERT_EQ(slot.size(), 3 * plane);
    for (size_t i = 0; i < plane; ++i)
      for (size_t p = 0; p < 3; ++p) {
        // A grey source has one sample per pixel, which all three planes must repeat. For RGB,
        // pixel 2 in plane 1 is samples[7] in the source and slot[plane + 2] in the decoded
        // picture.
        uint32_t v = src.samples[i * src.channels + (src.channels == 3 ? p : 0)];
        ASSERT_EQ(slot[p * plane + i], expected_sample(v, src.maxval)) << "pixel " << i << " plane " << p;
      }
  }
}

TEST(Jpeg2000Decode, SixteenBitEndsMapToBlackAndWhite) {
  std::vector<uint8_t> slot;
  int32_t w = 0, h = 0;
  ASSERT_EQ(decode(fixture("grey16.jp2"), "jp2", slot, w, h), 0);
  EXPECT_EQ(slot[0], 0);    // sample 0
  EXPECT_EQ(slot[1], 255);  // sample 65535
  EXPECT_EQ(slot[2], 39);   // 10006 * 255 / 65535 = 38.93
}

// The slot and both sizes start with marker values, so a decoder that writes anything before it
// refuses is caught. The bare code stream passed as "jp2" shows that the format name must fit the
// content.
TEST(Jpeg2000Decode, RefusalsLeaveTheSlotAlone) {
  auto truncated = fixture("rgb8.jp2");
  truncated.resize(truncated.size() / 2);
  const std::vector<uint8_t> garbage(200, 0x5a);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* format;
  } cases[] = {
      {"YCbCr colour space", fixture("ycc.jp2"), "jp2"},
      {"4:2:0 subsampled", fixture("sub420.jp2"), "jp2"},
      {"signed samples", fixture("signed.jpc"), "jpc"},
      {"truncated", truncated, "jp2"},
      {"garbage", garbage, "jp2"},
      {"code stream named jp2", fixture("grey8.jpc"), "jp2"},
      {"unknown format name", fixture("grey8.jp2"), "png"},
      {"empty", {}, "jpc"},
  };
  for (auto& c : cases) {
    std::vector<uint8_t> slot = {1, 2, 3};
    int32_t w = 7, h = 9;
    EXPECT_EQ(decode(c.bytes, c.format, slot, w, h), -1) << c.what;
    EXPECT_EQ(slot, (std::vector<uint8_t>{1, 2, 3})) << c.what;
    EXPECT_EQ(w, 7) << c.what;
    EXPECT_EQ(h, 9) << c.what;
  }
}

// SIZ of a bare code stream: FF4F FF51 Lsiz Rsiz Xsiz Ysiz XOsiz YOsiz XTsiz YTsiz ...
std::vector<uint8_t> with_size(std::vector<uint8_t> jpc, uint32_t w, uint32_t h) {
  // Writes v as four bytes, highest first: 16000 (0x3E80) becomes 00 00 3E 80. Counting from the
  // start of the stream, Xsiz is at byte 8, Ysiz at 12, XTsiz at 24 and YTsiz at 28.
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) jpc[at + i] = uint8_t(v >> (24 - 8 * i));
  };
  // The fixed offsets hold only if SIZ directly follows the two-byte SOC marker.
  EXPECT_EQ(jpc[2], 0xFF);
  EXPECT_EQ(jpc[3], 0x51);
  put(8, w);
  put(12, h);
  put(24, w);  // one tile
  put(28, h);
  return jpc;
}

TEST(Jpeg2000Decode, HostileSizesAreRefusedBeforeDecoding) {
  // 3 x 16000 x 16000 samples would need 3 GiB; 60000 x 60000 is past the pixel limit.
  for (auto [w, h] : {std::pair<uint32_t, uint32_t>{16000, 16000}, {60000, 60000}}) {
    // Only the header is changed; the coded data is still that of the small fixture, so the
    // expected code has to come from the declared size.
    std::vector<uint8_t> slot;
    int32_t ow = 0, oh = 0;
    EXPECT_EQ(decode(with_size(fixture("rgb8.jpc"), w, h), "jpc", slot, ow, oh), kJp2OverPixelLimit) << w;
    EXPECT_TRUE(slot.empty());
  }
}

// Returns planar samples. The seed is fixed, so the same arguments give the same picture on each
// call. Without noise the index runs on through the three planes and values stay in 0..250: for w
// = 100, i = 100 gives (700 + 1) % 251 = 199.
std::vector<uint8_t> test_picture(int w, int h, bool noise) {
  std::vector<uint8_t> p(3 * size_t(w) * h);
  std::mt19937 rng(7);
  for (size_t i = 0; i < p.size(); ++i) p[i] = noise ? uint8_t(rng()) : uint8_t((i * 7 + i / w) % 251);
  return p;
}

TEST(Jpeg2000Encode, SmallImagesRoundTripExactlyInBothFormats) {
  for (const char* format : {"jp2", "jpc"}) {
    // 50 x 50 is exactly 2500 pixels, the largest count here that still gets rate=1 in
    // RateOptionText; noise makes any loss visible.
    for (auto [w, h] : {std::pair{1, 1}, {50, 50}, {3, 17}}) {
      SCOPED_TRACE(std::string(format) + " " + std::to_string(w) + "x" + std::to_string(h));
      auto px = test_picture(w, h, true);
      std::vector<uint8_t> bytes, back;
      ASSERT_EQ(jp2_encode_buffer(px.data(), w, h, bytes, format), 0);
      int32_t dw = 0, dh = 0;
      ASSERT_EQ(decode(bytes, format, back, dw, dh), 0);
      EXPECT_EQ(dw, w);
      EXPECT_EQ(dh, h);
      EXPECT_EQ(back, px);
    }
  }
}

TEST(Jpeg2000Encode, FileFormatFollowsTheName) {
  auto px = test_picture(4, 4, false);
  std::vector<uint8_t> jp2, jpc;
  ASSERT_EQ(jp2_encode_buffer(px.data(), 4, 4, jp2, "jp2"), 0);
  ASSERT_EQ(jp2_encode_buffer(px.data(), 4, 4, jpc, "jpc"), 0);
  // A JP2 file opens with a signature box: its length, 12, as four bytes, then its type.
  const uint8_t jp2_signature[] = {0, 0, 0, 12, 'j', 'P', ' ', ' '};
  ASSERT_GE(jp2.size(), 8u);
  EXPECT_EQ(std::memcmp(jp2.data(), jp2_signature, 8), 0);
  ASSERT_GE(jpc.size(), 4u);
  EXPECT_EQ(jpc[0], 0xFF);  // SOC
  EXPECT_EQ(jpc[1], 0x4F);
  // One buffer serves both refused calls, an unknown format name and a zero width, and must still
  // be empty after them.
  std::vector<uint8_t> out;
  EXPECT_EQ(jp2_encode_buffer(px.data(), 4, 4, out, "j2k"), -1);
  EXPECT_EQ(jp2_encode_buffer(px.data(), 0, 4, out, "jp2"), -1);
  EXPECT_TRUE(out.empty());
}

TEST(Jpeg2000Encode, RateOptionText) {
  // 2500 x 1 and 2501 x 1 pin the switch to a reduced rate, and show that the pixel count decides
  // it, not the side length.
  struct Case {
    int w, h;
    const char* text;
  } cases[] = {{50, 50, "rate=1"}, {100, 100, "rate=0.453711"}, {1000, 1000, "rate=0.444537"},
               {2500, 1, "rate=1"}, {2501, 1, "rate=0.481496"}};
  for (const auto& c : cases) EXPECT_EQ(jp2_rate_option(c.w, c.h), c.text) << c.w << "x" << c.h;
}

// Noise does not compress: only the rate control keeps it near the target.
TEST(Jpeg2000Encode, LargerImagesMeetTheTargetSize) {
  const int w = 100, h = 100;
  auto px = test_picture(w, h, true);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(jp2_encode_buffer(px.data(), w, h, bytes, "jpc"), 0);
  // Raw size is 30000 bytes. At the 0.453711 listed in RateOptionText the target is about 13611,
  // so the stream must have between 10890 and 13883 bytes. The lower bound catches an encoder that
  // discards more than it has to.
  const double raw = 3.0 * w * h;
  EXPECT_LE(bytes.size(), raw * jp2_encode_rate(w, h) * 1.02);
  EXPECT_GE(bytes.size(), raw * jp2_encode_rate(w, h) * 0.8);
  std::vector<uint8_t> back;
  int32_t dw = 0, dh = 0;
  ASSERT_EQ(decode(bytes, "jpc", back, dw, dh), 0);
  ASSERT_EQ(dw, w);
  ASSERT_EQ(dh, h);
  ASSERT_EQ(back.size(), px.size());
  double squared = 0;
  int worst = 0;
  for (size_t i = 0; i < px.size(); ++i) {
    const int d = std::abs(int(back[i]) - int(px[i]));
    squared += double(d) * d;
    worst = std::max(worst, d);
  }
  // Noise keeps about 3.5 of its 8 bits a sample at this rate; each bit is
  // worth about 6 dB, so some 26 dB. No sample lands a quarter of the range off.
  const double psnr = 10.0 * std::log10(255.0 * 255.0 * double(px.size()) / squared);
  EXPECT_GT(psnr, 24.0);
  EXPECT_LT(worst, 64);
}

TEST(Jpeg2000Setup, AFailedSetUpIsRetried) {
  auto px = test_picture(2, 2, false);
  std::vector<uint8_t> bytes;
  // The forced failure must hit one call only: the same encode succeeds right after, and its bytes
  // feed the decode half below.
  jp2_fail_next_setup_for_testing();
  EXPECT_EQ(jp2_encode_buffer(px.data(), 2, 2, bytes, "jp2"), -1);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(jp2_encode_buffer(px.data(), 2, 2, bytes, "jp2"), 0);
  // Forced again after a successful encode, to show that decoding recovers in the same way.
  jp2_fail_next_setup_for_testing();
  std::vector<uint8_t> slot;
  int32_t w = 0, h = 0;
  EXPECT_EQ(decode(bytes, "jp2", slot, w, h), -1);
  EXPECT_EQ(decode(bytes, "jp2", slot, w, h), 0);
}

TEST(Jpeg2000Library, LoadAndSaveThroughTheInterface) {
  TempDir dir;
  const int w = 9, h = 5;
  auto px = test_picture(w, h, false);
  for (auto [kind, ext] : {std::pair{kSaveJp2, ".jp2"}, {kSaveJpc, ".jpc"}}) {
    // The name has no extension here; the library appends the one for the kind, and the load below
    // relies on that.
    ASSERT_EQ(save_image_file(dir.file("pic").c_str(), kind, w, h, px.data()), 1);
    int32_t lw = 0, lh = 0;
    unsigned char* pixels = nullptr;
    ASSERT_EQ(load_image_file(dir.file(std::string("pic") + ext).c_str(), &lw, &lh, &pixels), 1);
    ASSERT_EQ(lw, w);
    ASSERT_EQ(lh, h);
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + px.size()), px);
    // A failed load of the same format leaves the earlier image in its slot.
    testsupport::write_file(dir.file(std::string("bad") + ext), std::string("not a picture"));
    // A separate pointer keeps pixels out of the failing call, so the check after it reads the
    // memory the first load handed out.
    unsigned char* again = nullptr;
    EXPECT_EQ(load_image_file(dir.file(std::string("bad") + ext).c_str(), &lw, &lh, &again), -1);
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + px.size()), px);
  }
  int32_t lw = 0, lh = 0;
  unsigned char* pixels = nullptr;
  // A missing file gives -2, distinct from the -1 for a file that exists but does not decode.
  EXPECT_EQ(load_image_file(dir.file("missing.jp2").c_str(), &lw, &lh, &pixels), -2);
}

// Our files must be readable by OpenJPEG's own decoder tool.
TEST(Jpeg2000Interop, WrittenFilesDecodeWithOpjDecompress) {
  QUORVEL_REQUIRE_TOOL("command -v opj_decompress", "OpenJPEG's opj_decompress");
  TempDir dir;
  // 21 x 11 is 231 pixels and must match exactly; 120 x 90 is 10800 and is coded at the reduced
  // rate.
  for (auto [w, h] : {std::pair{21, 11}, {120, 90}}) {
    for (auto [kind, ext] : {std::pair{kSaveJp2, ".jp2"}, {kSaveJpc, ".jpc"}}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + ext);
      auto px = test_picture(w, h, false);
      const std::string in = dir.file(std::string("ours") + ext), out = dir.file(std::string("back") + ext + ".ppm");
      ASSERT_EQ(save_image_file(in.c_str(), kind, w, h, px.data()), 1);
      auto r = testsupport::run_command("opj_decompress -i " + testsupport::shell_quote(in) + " -o " +
                                        testsupport::shell_quote(out));
      ASSERT_EQ(r.status, 0) << r.err;
      // The tool writes "P6\n#comment\nW H\n255\n"; the pixels are the last 3*w*h bytes.
      auto ppm = testsupport::read_file(out);
      const size_t plane = size_t(w) * h;
      ASSERT_GT(ppm.size(), 3 * plane);
      // Cutting the header off from the end makes the length of the tool's comment line
      // irrelevant.
      const std::string head(ppm.begin(), ppm.end() - static_cast<ptrdiff_t>(3 * plane));
      // The leading newline ties the match to the start of a line, so "21 11" is not found inside
      // "121 11".
      std::string size_lines = "\n";
      size_lines += std::to_string(w) + " " + std::to_string(h) + "\n255\n";
      EXPECT_NE(head.find(size_lines), std::string::npos) << head;
      // Small pictures are lossless; larger ones stay close at the reduced rate.
      const uint8_t* data = ppm.data() + head.size();
      double error = 0;
      for (size_t i = 0; i < plane; ++i)
        for (size_t p = 0; p < 3; ++p) {
          // This limit must stay equal to the pixel count up to which the encoder uses rate=1, or
          // the exact comparison would run on lossy pictures.
          if (plane <= 2500) {
            ASSERT_EQ(data[3 * i + p], px[p * plane + i]) << i;
          }
          error += std::abs(int(data[3 * i + p]) - int(px[p * plane + i]));
        }
      // The mean absolute difference per sample must stay below 4 levels; for 120 x 90 that is a
      // sum under 129600 over 32400 samples.
      EXPECT_LT(error / (3.0 * plane), 4.0);
    }
  }
}

}  // namespace
