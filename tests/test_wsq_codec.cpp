// WSQ encoder and decoder drivers: stream layout, round trips, damaged
// streams, and coding on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/wsq/wsq.h"
#include "wsq_test_util.h"

using namespace wsq;
using wsqtest::Grey;

namespace {

using Bytes = std::vector<uint8_t>;

// Pictures, either cut from this print or computed, are encoded to WSQ and the stream is examined
// byte by byte or decoded again. The header walker splits a stream into marker segments, and the
// helpers built on it drop or rewrite segments to make the damaged streams for the decoder tests.
// Round trips are judged by size and PSNR, refusals by their return code and by the output staying
// untouched. The final test compares concurrent runs with results made beforehand on one thread.
// The print is loaded once, on first use, and shared by later calls.
const Grey& small_fingerprint() {
  static const Grey g = wsqtest::load_pgm(testsupport::data_path("fp_small.pgm"));
  return g;
}

// A fingerprint-like image of any size: the committed crop mirrored as tiles.
Grey tiled(int width, int height) {
  const Grey& s = small_fingerprint();
  Grey g;
  g.width = width;
  g.height = height;
  g.pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    // Odd tiles run backwards so that edges meet without a jump. With a source height of 100, rows
    // 99 and 100 both read source row 99, and rows 199 and 200 both read row 0.
    const int ty = (y / s.height) % 2 ? s.height - 1 - y % s.height : y % s.height;
    for (int x = 0; x < width; ++x) {
      const int tx = (x / s.width) % 2 ? s.width - 1 - x % s.width : x % s.width;
      g.pixels[static_cast<size_t>(y) * width + x] = s.pixels[static_cast<size_t>(ty) * s.width + tx];
    }
  }
  return g;
}

Bytes encode(const Grey& g, float rate = 0.75f, int ppi = 500, const char* comment = nullptr, int depth = 8) {
  Bytes out;
  const int r = wsq_encode_1(out, rate, g.pixels.data(), g.width, g.height, depth, ppi, comment);
  // A fatal assertion cannot be used in a function that returns a value, so a failure is recorded
  // here and the caller carries on with whatever out holds.
  EXPECT_EQ(r, 0);
  return out;
}

struct Segment {
  uint16_t marker;
  size_t offset;  // of the marker
  size_t size;    // marker and segment bytes
};

// The segments from SOI up to the first SOB (its header included).
std::vector<Segment> header_segments(const Bytes& s) {
  // SOI has no length field, so its two bytes are entered by hand and the walk starts after them.
  std::vector<Segment> out{{0xFFA0, 0, 2}};
  size_t pos = 2;
  while (pos + 4 <= s.size()) {
    const uint16_t m = static_cast<uint16_t>(s[pos] << 8 | s[pos + 1]);
    // The length field counts its own two bytes but not the marker, so a segment takes 2 + len
    // bytes in the stream.
    const size_t len = static_cast<size_t>(s[pos + 2] << 8 | s[pos + 3]);
    out.push_back({m, pos, 2 + len});
    // Coded data follows the first SOB header and has no length field, so the walk cannot go
    // further.
    if (m == 0xFFA3) break;
    pos += 2 + len;
  }
  return out;
}

Bytes without_segments(const Bytes& s, uint16_t marker) {
  Bytes out;
  // This is the start of the bytes not yet copied. A match copies up to its marker and moves the
  // start past the segment; what is left is added after the loop. Segments behind the first SOB
  // are not listed and so remain.
  size_t copied = 0;
  for (const auto& seg : header_segments(s)) {
    if (seg.marker != marker) continue;
    out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(copied), s.begin() + static_cast<std::ptrdiff_t>(seg.offset));
    copied = seg.offset + seg.size;
  }
  out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(copied), s.end());
  return out;
}

std::string comment_text(const Bytes& s, const Segment& seg) {
  // The text begins after the two marker bytes and the two length bytes.
  return std::string(s.begin() + static_cast<std::ptrdiff_t>(seg.offset + 4), s.begin() + static_cast<std::ptrdiff_t>(seg.offset + seg.size));
}

std::vector<std::string> comments(const Bytes& s) {
  std::vector<std::string> out;
  for (const auto& seg : header_segments(s))
    if (seg.marker == 0xFFA8) out.push_back(comment_text(s, seg));
  return out;
}

// The stream with its first comment segment holding `text` instead.
Bytes with_first_comment(const Bytes& s, const std::string& text) {
  for (const auto& seg : header_segments(s)) {
    if (seg.marker != 0xFFA8) continue;
    Bytes out(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(seg.offset));
    // The new length includes its own two bytes: a 14-character text gives 16, stored as 0x00
    // 0x10.
    const size_t len = text.size() + 2;
    out.insert(out.end(), {0xFF, 0xA8, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)});
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(seg.offset + seg.size), s.end());
    return out;
  }
  // A stream without a comment segment comes back unchanged.
  return s;
}

// The stream with the frame header's width replaced.
Bytes with_frame_width(const Bytes& s, uint16_t width) {
  Bytes out = s;
  for (const auto& seg : header_segments(s)) {
    if (seg.marker != 0xFFA2) continue;
    // The width follows the marker, the length, one byte each for black and white, and the
    // two-byte height: 2 + 2 + 2 + 2 = 8. The high byte comes first.
    out[seg.offset + 8] = static_cast<uint8_t>(width >> 8);
    out[seg.offset + 9] = static_cast<uint8_t>(width);
  }
  return out;
}

Bytes slice(const Bytes& s, size_t offset, size_t n) {
  // The caller must keep offset + n within the stream, since nothing is checked here.
  return Bytes(s.begin() + static_cast<std::ptrdiff_t>(offset), s.begin() + static_cast<std::ptrdiff_t>(offset + n));
}

int decode(const Bytes& s, decoded_image& out) {
  // Messages about refused streams are kept out of the test log. gtest allows a single stderr
  // capture at a time for the whole process, so this helper must not run inside another capture or
  // on two threads at once.
  testing::internal::CaptureStderr();
  const int r = wsq_decode_mem(out, s.data(), s.size());
  testing::internal::GetCapturedStderr();
  return r;
}

TEST(WsqEncoder, StreamLayoutOf545x622) {
  const Grey g = tiled(545, 622);
  const Bytes s = encode(g);
  ASSERT_GT(s.size(), 1000u);
  const auto segs = header_segments(s);
  ASSERT_GE(segs.size(), 7u);
  EXPECT_EQ(slice(s, 0, 4), (Bytes{0xFF, 0xA0, 0xFF, 0xA8}));
  EXPECT_EQ(segs[1].marker, 0xFFA8);
  const std::string nistcom = comment_text(s, segs[1]);
  EXPECT_EQ(nistcom.rfind("NIST_COM 9\n", 0), 0u) << nistcom;
  EXPECT_NE(nistcom.find("PIX_WIDTH 545\n"), std::string::npos);
  EXPECT_NE(nistcom.find("PIX_HEIGHT 622\n"), std::string::npos);
  EXPECT_NE(nistcom.find("PIX_DEPTH 8\n"), std::string::npos);
  EXPECT_NE(nistcom.find("PPI 500\n"), std::string::npos);
  // From here on the position moves by 2 plus the expected segment length, so an extra or a
  // missing byte makes the next comparison fail.
  size_t at = segs[1].offset + segs[1].size;
  EXPECT_EQ(slice(s, at, 6), (Bytes{0xFF, 0xA4, 0x00, 0x3A, 0x09, 0x07}));
  at += 2 + 0x3A;
  // The length 0x0185 is 389: two length bytes, three for the bin centre, and 64 pairs of widths
  // at six bytes a pair.
  EXPECT_EQ(slice(s, at, 7), (Bytes{0xFF, 0xA5, 0x01, 0x85, 0x02, 0x00, 0x2C}));
  at += 2 + 0x185;
  // Height comes before width: 0x026E is 622 and 0x0221 is 545.
  EXPECT_EQ(slice(s, at, 10), (Bytes{0xFF, 0xA2, 0x00, 0x11, 0x00, 0xFF, 0x02, 0x6E, 0x02, 0x21}));
  // Frame header tail: WSQ_encoder 2, then the software number.
  const uint16_t software = wsq_software_number();
  // The frame header takes 2 + 0x11 = 19 bytes, so offsets 16 to 18 are its last three and the
  // first Huffman table starts at 19.
  EXPECT_EQ(slice(s, at + 16, 3), (Bytes{0x02, static_cast<uint8_t>(software >> 8), static_cast<uint8_t>(software)}));
  EXPECT_EQ(slice(s, at + 19, 2), (Bytes{0xFF, 0xA6}));
  EXPECT_EQ(slice(s, s.size() - 2, 2), (Bytes{0xFF, 0xA1}));
  // Three SOB segments: table 0, then table 1 twice.
  std::vector<int> tables;
  // Searching the coded data for a marker works because an 0xFF data byte is followed there by a
  // stuffed zero. The table number comes after the marker and the two length bytes, at i + 4.
  for (size_t i = 0; i + 4 < s.size(); ++i)
    if (s[i] == 0xFF && s[i + 1] == 0xA3) tables.push_back(s[i + 4]);
  EXPECT_EQ(tables, (std::vector<int>{0, 1, 1}));
}

TEST(WsqEncoder, CommentSegments) {
  const Grey g = tiled(200, 180);
  struct Case {
    const char* comment;
    std::vector<std::string> expected_second;  // empty: a single comment segment
  } cases[] = {
      {nullptr, {}},
      {"", {""}},
      {"taken at desk 4", {"taken at desk 4"}},
      {"NIST_COM 2\nOPERATOR jane", {}},
  };
  for (const auto& c : cases) {
    const Bytes s = encode(g, 0.75f, 500, c.comment);
    const auto texts = comments(s);
    // Null and an empty string differ: null adds no second comment, while "" adds an empty one.
    ASSERT_EQ(texts.size(), 1 + c.expected_second.size()) << (c.comment ? c.comment : "(none)");
    EXPECT_EQ(texts[0].rfind("NIST_COM ", 0), 0u);
    if (!c.expected_second.empty()) {
      EXPECT_EQ(texts[1], c.expected_second[0]);
    }
  }
  // The empty general comment is a bare segment right after the NISTCOM one.
  const Bytes s = encode(g, 0.75f, 500, "");
  const auto segs = header_segments(s);
  // Length 2 covers the length field itself and no text.
  EXPECT_EQ(slice(s, segs[2].offset, 4), (Bytes{0xFF, 0xA8, 0x00, 0x02}));
  // A caller's NISTCOM text is merged: its own entry survives in the one segment.
  const Bytes merged = encode(g, 0.75f, 500, "NIST_COM 2\nOPERATOR jane");
  EXPECT_NE(comments(merged)[0].find("OPERATOR jane"), std::string::npos);
}

TEST(WsqEncoder, DepthArgumentIsNotUsed) {
  const Grey g = tiled(120, 130);
  const Bytes a = encode(g, 0.75f, 500, nullptr, 8);
  // Depth 24 goes with the same 8-bit pixels, and both the stream and its PIX_DEPTH entry must
  // ignore it.
  const Bytes b = encode(g, 0.75f, 500, nullptr, 24);
  EXPECT_EQ(a, b);
  EXPECT_NE(comments(b)[0].find("PIX_DEPTH 8\n"), std::string::npos);
}

TEST(WsqEncoder, RefusedInputs) {
  const Grey tiny = tiled(20, 20);
  // The output starts with known bytes, so a refused call that clears or fills it is noticed.
  Bytes out{1, 2, 3};
  testing::internal::CaptureStderr();
  EXPECT_EQ(wsq_encode_1(out, 0.75f, tiny.pixels.data(), 0, 20, 8, 500, nullptr), -33);
  EXPECT_EQ(out, (Bytes{1, 2, 3})) << "output set on failure";
  // The subband tables hold positions in 16 bits.
  const std::vector<uint8_t> wide(32768, 7);
  EXPECT_EQ(wsq_encode_1(out, 0.75f, wide.data(), 32768, 1, 8, 500, nullptr), kEncodeSizeOutOfRange);
  EXPECT_STREQ(wsq_encode_failure(kEncodeSizeOutOfRange, 32768, 1), "WSQ holds images of at most 32767 pixels a side");
  // A general comment must fit the 16-bit segment length.
  const Grey g = tiled(300, 300);
  // The length field holds at most 65535 and counts its own two bytes, which leaves 65533 for the
  // text.
  const std::string fits(65533, 'c'), too_long(65534, 'c');
  Bytes ok;
  // The accepted stream goes into a separate vector, because out must still hold its first bytes
  // at the end.
  EXPECT_EQ(wsq_encode_1(ok, 0.75f, g.pixels.data(), 300, 300, 8, 500, fits.c_str()), 0);
  EXPECT_EQ(comments(ok).at(1).size(), 65533u);
  EXPECT_EQ(wsq_encode_1(out, 0.75f, g.pixels.data(), 300, 300, 8, 500, too_long.c_str()), kCommentTooLong);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, (Bytes{1, 2, 3}));
}

// Images a user may convert besides prints: smooth areas, hard edges, fine
// detail, and sizes far below one subband tree.
Grey pattern(int width, int height, auto pixel) {
  // The pixel function is called row by row from the left, so one that keeps state, as the noise
  // does, gives a repeatable picture. Fractional results are cut off by the cast, and values have
  // to lie in 0 to 255.
  Grey g;
  g.width = width;
  g.height = height;
  g.pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) g.pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(pixel(x, y));
  return g;
}

struct RateCase {
  const char* name;
  // A plain function pointer accepts just lambdas without captures. The table therefore holds no
  // pixels, and a picture is built when its test runs.
  Grey (*make)();
  bool smooth;  // must come back above 30 dB at 0.75
};

const RateCase kRateCases[] = {
    {"vertical_ramp", [] { return pattern(400, 300, [](int, int y) { return y * 255 / 299; }); }, true},
    {"horizontal_ramp", [] { return pattern(400, 300, [](int x, int) { return x * 255 / 399; }); }, true},
    {"diagonal_ramp", [] { return pattern(300, 300, [](int x, int y) { return (x + y) * 255 / 598; }); }, true},
    {"ramp_100_to_160", [] { return pattern(400, 300, [](int, int y) { return 100 + y * 60 / 299; }); }, true},
    {"step_50_200", [] { return pattern(400, 300, [](int x, int) { return x < 200 ? 50 : 200; }); }, true},
    {"radial", [] {
       // The cosine swings between -1 and 1, so values cover 0 to 255 and fit a byte.
       return pattern(300, 300, [](int x, int y) { return 127.5 + 127.5 * std::cos(std::hypot(x - 150.0, y - 150.0) / 12.0); });
     }, true},
    {"checkerboard", [] { return pattern(256, 256, [](int x, int y) { return (x / 8 + y / 8) % 2 ? 230 : 20; }); }, false},
    {"noise", [] {
       // The state is local to the maker, so each call starts again from the same number and gives
       // the same noise. The shift by 24 keeps the top byte.
       uint32_t state = 12345;
       return pattern(256, 256, [&state](int, int) { return (state = state * 1664525u + 1013904223u) >> 24; });
     }, false},
    {"strokes", [] {
       return pattern(320, 200, [](int x, int y) { return (y % 20) < 3 || (x + y / 2) % 37 < 4 ? 10 : 245; });
     }, false},
    {"one_pixel", [] { return pattern(1, 1, [](int, int) { return 77; }); }, false},
    {"seven_by_five", [] { return pattern(7, 5, [](int x, int y) { return x * 30 + y * 5; }); }, false},
    {"odd_33x17", [] { return pattern(33, 17, [](int x, int y) { return (x * 7 + y * 13) % 256; }); }, false},
    {"print", [] { return small_fingerprint(); }, false},
};

// gtest calls this to show a parameter; without it the log would list the raw bytes of the struct,
// pointers included.
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class WsqBitRates : public testing::TestWithParam<RateCase> {};

// Before bin widths were kept wide enough for 16-bit values, the ramps came
// back flat at 10.8 dB, the step fell from 74 dB at 0.75 to 10.6 dB at 5,
// bit rate 8 overran the output buffer and tiny images did not encode at all.
TEST_P(WsqBitRates, EveryRateEncodesAndQualityRisesWithIt) {
  const RateCase& c = GetParam();
  const Grey g = c.make();
  // The rates must stay in rising order, because the check below compares a result with those
  // before it.
  const float rates[] = {0.1f, 0.25f, 0.5f, 0.75f, 1.0f, 1.5f, 2.25f, 3.0f, 5.0f, 8.0f};
  double best_below = 0.0;
  for (float rate : rates) {
    Bytes s;
    ASSERT_EQ(wsq_encode_1(s, rate, g.pixels.data(), g.width, g.height, 8, 500, nullptr), 0) << "rate " << rate;
    decoded_image d;
    ASSERT_EQ(decode(s, d), 0) << "rate " << rate;
    ASSERT_EQ(d.width, g.width);
    ASSERT_EQ(d.height, g.height);
    const double psnr = wsqtest::psnr(g.pixels, d.pixels);
    // Comparing with the best result so far, not just the previous one, catches a slow decline:
    // after 40 and 39.5 dB, 38.9 is just 0.6 below its neighbour but 1.1 below the best. The 1 dB
    // margin allows for small dips.
    EXPECT_GE(psnr, best_below - 1.0) << "rate " << rate << " is worse than a lower rate";
    // Exact comparison of floats works here because both sides come from the same literal.
    if (c.smooth && rate == 0.75f) {
      EXPECT_GT(psnr, 30.0);
    }
    best_below = std::max(best_below, psnr);
  }
}

// gtest allows letters, digits and underscores in these names, so new entries in kRateCases have
// to keep to them.
INSTANTIATE_TEST_SUITE_P(Images, WsqBitRates, testing::ValuesIn(kRateCases),
                         [](const testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

TEST(WsqEncoder, StreamsMayBeLargerThanTheImage) {
  // Headers alone take about 660 bytes; a 1 x 1 picture still comes back.
  const Grey dot = pattern(1, 1, [](int, int) { return 200; });
  const Bytes s = encode(dot);
  EXPECT_GT(s.size(), 600u);
  decoded_image d;
  ASSERT_EQ(decode(s, d), 0);
  EXPECT_EQ(d.pixels, dot.pixels);
  // Rates beyond what the dialog suggests still give a stream, however large.
  const Grey g = tiled(300, 300);
  Bytes high;
  // At 12 bits a pixel the target exceeds the 8 bits of the raw image, so the output buffer cannot
  // be sized from the picture.
  ASSERT_EQ(wsq_encode_1(high, 12.0f, g.pixels.data(), 300, 300, 8, 500, nullptr), 0);
  ASSERT_EQ(decode(high, d), 0);
  EXPECT_GT(wsqtest::psnr(g.pixels, d.pixels), 40.0);
}

TEST(WsqEncoder, FlatImageCodesNothingAndComesBackExactly) {
  Grey g;
  g.width = 150;
  g.height = 140;
  g.pixels.assign(150 * 140, 201);
  const Bytes s = encode(g);
  for (const auto& seg : header_segments(s)) {
    // The widths start 7 bytes in: marker, length and the three-byte bin centre come first.
    if (seg.marker == 0xFFA5) {
      // Bin centre, then 64 pairs of zero widths.
      for (size_t i = seg.offset + 7; i < seg.offset + seg.size; ++i) ASSERT_EQ(s[i], 0) << i;
    }
  }
  // Both DHT segments have no codes and every SOB is followed by a marker at once.
  int dht = 0, sob = 0;
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] != 0xFF) continue;
    if (s[i + 1] == 0xA6) {
      ++dht;
      // After the marker, the length and the table number come 16 counts, one per code length, at
      // i + 5 to i + 20. Zeros throughout mean a table without codes.
      for (size_t j = i + 5; j < i + 21; ++j) ASSERT_EQ(s[j], 0);
    }
    if (s[i + 1] == 0xA3) {
      ++sob;
      // The SOB header takes five bytes, so an 0xFF at i + 5 is already the next marker and the
      // block is empty.
      EXPECT_EQ(s[i + 5], 0xFF);
    }
  }
  // Blocks two and three share a table, hence two tables for three blocks.
  EXPECT_EQ(dht, 2);
  EXPECT_EQ(sob, 3);
  decoded_image d;
  ASSERT_EQ(decode(s, d), 0);
  // With no coefficients in the stream, the grey level 201 can only be rebuilt from the header
  // values.
  EXPECT_EQ(d.pixels, g.pixels);
}

TEST(WsqCodec, RoundTripOfFingerprints) {
  for (const auto& path : wsqtest::fingerprint_paths()) {
    const Grey g = wsqtest::load_pgm(path);
    // 333 is an unusual resolution, so a decoder that fell back on a common default would be
    // caught.
    const Bytes s = encode(g, 0.75f, 333);
    decoded_image d;
    ASSERT_EQ(decode(s, d), 0) << path;
    EXPECT_EQ(d.width, g.width);
    EXPECT_EQ(d.height, g.height);
    EXPECT_EQ(d.depth, 8);
    EXPECT_EQ(d.lossy, 1);
    EXPECT_EQ(d.ppi, 333);
    EXPECT_EQ(d.encoder, 2);
    EXPECT_EQ(d.software, wsq_software_number());
    // The ratio is raw bytes, one per pixel, to the whole stream with its headers.
    const double ratio = static_cast<double>(g.pixels.size()) / static_cast<double>(s.size());
    const double psnr = wsqtest::psnr(g.pixels, d.pixels);
    // Measured: 7.3:1 at 31.6 dB for the crop (headers weigh on 24 000
    // pixels), 18.7 to 23.7:1 at 33.3 to 35.7 dB for the shared images. A
    // broken transform, quantizer or coder falls far outside these bounds.
    EXPECT_GT(ratio, 6.0) << path;
    EXPECT_LT(ratio, 40.0) << path;
    EXPECT_GT(psnr, 30.5) << path;
    // A higher rate gives a larger stream and a better image.
    const Bytes fine = encode(g, 2.0f, 333);
    decoded_image d2;
    ASSERT_EQ(decode(fine, d2), 0);
    EXPECT_GT(fine.size(), s.size());
    EXPECT_GT(wsqtest::psnr(g.pixels, d2.pixels), psnr + 3.0) << path;
  }
}

TEST(WsqDecoder, PpiFromTheNistcomComment) {
  const Grey g = tiled(130, 120);
  // Zero and -1 are included because they must come back as given and not be replaced by a
  // default.
  for (int ppi : {500, -1, 1000, 0}) {
    decoded_image d;
    ASSERT_EQ(decode(encode(g, 0.75f, ppi), d), 0);
    EXPECT_EQ(d.ppi, ppi);
  }
  decoded_image d;
  // With the comments removed there is no source for the resolution, and the decoder reports -1
  // rather than failing.
  ASSERT_EQ(decode(without_segments(encode(g), 0xFFA8), d), 0);
  EXPECT_EQ(d.ppi, -1);
  // A PPI entry without a value also means unknown.
  ASSERT_EQ(decode(with_first_comment(encode(g), "NIST_COM 2\nPPI"), d), 0);
  EXPECT_EQ(d.ppi, -1);
  // Trailing bytes after EOI are never looked at.
  Bytes trailing = encode(g);
  // The reference is decoded before the extra bytes are added to the same vector. Those bytes
  // start like a JPEG file, which the decoder refuses at the beginning of a stream.
  const decoded_image reference = [&] { decoded_image r; decode(trailing, r); return r; }();
  trailing.insert(trailing.end(), {0xFF, 0xD8, 0x00, 0x12});
  ASSERT_EQ(decode(trailing, d), 0);
  EXPECT_EQ(d.pixels, reference.pixels);
}

// A stream with a hand-made DHT (one code "0" for symbol 101, an escape
// followed by 8 bits) and the given block data.
Bytes with_block(const Bytes& base, std::vector<uint8_t> dht_and_block) {
  Bytes s;
  for (const auto& seg : header_segments(base)) {
    // Copying stops at the first Huffman table or block, so the transform, quantization and frame
    // segments stay valid and a failure must come from the bytes added after them.
    if (seg.marker == 0xFFA6 || seg.marker == 0xFFA3) break;
    s.insert(s.end(), base.begin() + static_cast<std::ptrdiff_t>(seg.offset), base.begin() + static_cast<std::ptrdiff_t>(seg.offset + seg.size));
  }
  s.insert(s.end(), dht_and_block.begin(), dht_and_block.end());
  return s;
}

TEST(WsqDecoder, DamagedStreamsFailCleanly) {
  const Grey g = tiled(200, 190);
  const Bytes good = encode(g);
  const Bytes big = encode(tiled(400, 380));
  // The cut for the first case is made 12 bytes after this marker: past the five-byte block header
  // and seven bytes into the coded data.
  size_t third_sob = 0;
  for (size_t i = 0, n = 0; i + 1 < good.size(); ++i)
    if (good[i] == 0xFF && good[i + 1] == 0xA3 && ++n == 3) third_sob = i;
  ASSERT_GT(third_sob, 0u);
  // Header of the small image with the blocks (and tables) of the large one:
  // more coefficients than the small image's subbands hold.
  Bytes overflowing;
  {
    const auto segs = header_segments(good);
    const auto bsegs = header_segments(big);
    // These are the offsets just behind the frame headers. The joined stream keeps the small
    // image's size and quantization and takes its Huffman tables and blocks from the large one.
    size_t sof_end = 0, big_sof_end = 0;
    for (const auto& seg : segs) {
      if (seg.marker == 0xFFA2) sof_end = seg.offset + seg.size;
    }
    for (const auto& seg : bsegs) {
      if (seg.marker == 0xFFA2) big_sof_end = seg.offset + seg.size;
    }
    overflowing = slice(good, 0, sof_end);
    overflowing.insert(overflowing.end(), big.begin() + static_cast<std::ptrdiff_t>(big_sof_end), big.end());
  }
  // The length 0x14 is 20: two length bytes, the table number, 16 counts and one symbol. The first
  // count is 1, so the single code is one bit long.
  const Bytes dht_101 = {0xFF, 0xA6, 0x00, 0x14, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 101};
  Bytes marker_in_bits = dht_101;
  // In 0x7F the leading 0 is the code for symbol 101 and the seven ones are extra bits. The eighth
  // has to come from the next byte, where the decoder meets the EOI marker.
  marker_in_bits.insert(marker_in_bits.end(), {0xFF, 0xA3, 0x00, 0x03, 0x00, 0x7F, 0xFF, 0xA1});
  // The block asks for table 5, and with_block has removed the Huffman tables of the original
  // stream.
  const Bytes undefined_table = {0xFF, 0xA3, 0x00, 0x03, 0x05, 0x12, 0x34, 0xFF, 0xA1};

  struct Case {
    const char* name;
    Bytes stream;
    // Any of the listed codes passes, since a cut may be noticed while reading a single byte or a
    // longer item.
    std::vector<int> codes;
  } cases[] = {
      {"truncated in block 3", slice(good, 0, third_sob + 12), {-39, -40}},
      {"JPEG start", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}, {-88}},
      {"empty", Bytes{}, {-40}},
      {"no DQT", without_segments(good, 0xFFA5), {-92}},
      {"no DTT", without_segments(good, 0xFFA4), {-95}},
      {"undefined table", with_block(good, undefined_table), {-51}},
      {"overflowing coefficients", overflowing, {-51}},
      {"marker inside extra bits", with_block(good, marker_in_bits), {-41}},
      {"cut in the header", slice(good, 0, 40), {-39, -40}},
      {"NISTCOM without PPI", with_first_comment(good, "NIST_COM 2\nPIX_WIDTH 200"), {-2}},
      {"frame width 0", with_frame_width(good, 0), {kDecodeFrameOutOfRange}},
      {"frame width beyond the subband tables", with_frame_width(good, 40000), {kDecodeFrameOutOfRange}},
  };
  for (const auto& c : cases) {
    decoded_image d;
    // 77 is the width of none of the streams, so it shows whether a failed decode wrote to its
    // output.
    d.width = 77;
    const int r = decode(c.stream, d);
    EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), r), c.codes.end()) << c.name << ": " << r;
    EXPECT_EQ(d.width, 77) << c.name << ": output set on failure";
    EXPECT_TRUE(d.pixels.empty()) << c.name;
  }
}

// The first stream's tables do not carry over into the next decode.
TEST(WsqDecoder, TablesDoNotCarryOverBetweenDecodes) {
  const Grey g = tiled(150, 150);
  const Bytes good = encode(g);
  decoded_image d;
  ASSERT_EQ(decode(good, d), 0);
  // The good stream just before defined the quantization table. If that survived the call, this
  // decode would succeed instead of reporting -92.
  EXPECT_EQ(decode(without_segments(good, 0xFFA5), d), -92);
  // The failed decode must not spoil the next one either.
  EXPECT_EQ(decode(good, d), 0);
}

TEST(WsqCodec, TwoImagesOnTwoThreadsMatchSequentialResults) {
  const Grey a = tiled(545, 622);
  const Grey b = small_fingerprint();
  // The reference streams and images are made on one thread first. Size, rate, resolution and
  // comment all differ between the two, so state shared by the codec calls would show as a
  // mismatch.
  const Bytes sa = encode(a, 0.75f, 500, "left");
  const Bytes sb = encode(b, 1.5f, 1000, nullptr);
  decoded_image da, db;
  ASSERT_EQ(decode(sa, da), 0);
  ASSERT_EQ(decode(sb, db), 0);
  Bytes ta, tb;
  decoded_image pa, pb;
  // Codes start at -1, so a call that did not finish cannot look like success.
  int ra = -1, rb = -1, qa = -1, qb = -1;
  // Repeating the race gives the threads more chances to overlap in different ways.
  for (int round = 0; round < 3; ++round) {
    std::thread t1([&] {
      // The codec is called directly, since the decode helper captures stderr for the whole
      // process. A thread writes just its own results, and the inputs it shares are const, so no
      // lock is needed.
      ra = wsq_encode_1(ta, 0.75f, a.pixels.data(), a.width, a.height, 8, 500, "left");
      qa = wsq_decode_mem(pa, sa.data(), sa.size());
    });
    std::thread t2([&] {
      rb = wsq_encode_1(tb, 1.5f, b.pixels.data(), b.width, b.height, 8, 1000, nullptr);
      qb = wsq_decode_mem(pb, sb.data(), sb.size());
    });
    // Both threads must have ended before the results are read, and a failing ASSERT may leave the
    // test only after the joins: destroying a running std::thread ends the program.
    t1.join();
    t2.join();
    ASSERT_EQ(ra, 0);
    ASSERT_EQ(rb, 0);
    ASSERT_EQ(qa, 0);
    ASSERT_EQ(qb, 0);
    EXPECT_EQ(ta, sa);
    EXPECT_EQ(tb, sb);
    EXPECT_EQ(pa.pixels, da.pixels);
    EXPECT_EQ(pb.pixels, db.pixels);
  }
}

}  // namespace
