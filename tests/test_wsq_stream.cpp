// WSQ byte level: cursor and output buffer limits, scaled numbers, markers and
// every segment reader and writer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "imaging/wsq/wsq_stream.h"
#include "wsq_bytes_util.h"

using namespace wsq;
using namespace wsqtest;

namespace {

// Both filters are symmetric about their centre tap, which lets the writer store only the centre
// and one half. Their signs are mixed, and the DTT segment keeps each sign in a byte of its own.
const float kLowpass[9] = {0.037828457f, -0.023849465f, -0.1106244f, 0.37740284f, 0.8526987f,
                           0.37740284f,  -0.1106244f,   -0.023849465f, 0.037828457f};
const float kHighpass[7] = {0.06453888f, -0.040689416f, -0.41809228f, 0.7884856f,
                            -0.41809228f, -0.040689416f, 0.06453888f};

// Copies only what has been written, up to size() and not capacity(), so the result can still be
// compared after the buffer is cleared or refilled.
Bytes bytes_of(const OutputBuffer& out) { return Bytes(out.data(), out.data() + out.size()); }

}  // namespace

TEST(WsqCursor, ReadsStopExactlyAtTheEnd) {
  const Bytes b = {1, 2, 3, 4};
  ByteCursor c = cursor_of(b);
  uint8_t four[4];
  EXPECT_EQ(getc_bytes(four, 4, c), 0);
  EXPECT_TRUE(c.at_end());
  // Starts at a value that is not in the data, so the check below shows that a failed read leaves
  // its destination alone.
  uint8_t one = 77;
  std::string err = stderr_of([&] { EXPECT_EQ(getc_byte(one, c), -39); });
  EXPECT_EQ(err, "ERROR : getc_byte : premature End Of Buffer\n");
  EXPECT_EQ(one, 77);

  // Three bytes are too few for a u32. The failed read must not move the cursor: the u16 read that
  // follows still gets the first two bytes, 0x1234.
  const Bytes three = {0x12, 0x34, 0x56};
  ByteCursor c3 = cursor_of(three);
  uint32_t v32 = 9;
  err = stderr_of([&] { EXPECT_EQ(getc_u32(v32, c3), -40); });
  EXPECT_EQ(err, "ERROR : getc_bytes : premature End Of Buffer\n");
  EXPECT_EQ(v32, 9u);
  uint16_t v16 = 0;
  EXPECT_EQ(getc_u16(v16, c3), 0);
  EXPECT_EQ(v16, 0x1234);
}

TEST(WsqCursor, WritersNeverGrowTheBuffer) {
  OutputBuffer out(100);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(putc_byte(static_cast<uint8_t>(i), out), 0);
  std::string err = stderr_of([&] { EXPECT_EQ(putc_byte(1, out), -32); });
  EXPECT_EQ(err, "ERROR : putc_byte : buffer overflow : alloc = 100, request = 100\n");

  OutputBuffer small(5);
  EXPECT_EQ(putc_u16(0xABCD, small), 0);
  // Two bytes are held and four more are asked for, so the request is 6 against 5. The single-byte
  // writer above reports just the count already held, 100. Nothing is written in part: the size
  // stays 2.
  err = stderr_of([&] { EXPECT_EQ(putc_u32(1, small), -33); });
  EXPECT_EQ(err, "ERROR : putc_bytes : buffer overflow : alloc = 5, request = 6\n");
  EXPECT_EQ(small.size(), 2u);
  EXPECT_EQ(bytes_of(small), (Bytes{0xAB, 0xCD}));

  // Handing the bytes over gives exactly what was written and leaves no room.
  EXPECT_EQ(small.take(), (Bytes{0xAB, 0xCD}));
  EXPECT_EQ(small.size(), 0u);
  EXPECT_EQ(small.capacity(), 0u);
  // After take() the capacity is 0, so even one byte is refused until a new buffer is made.
  stderr_of([&] { EXPECT_EQ(putc_byte(1, small), -32); });
}

TEST(WsqScaled, WritingRuleAndReadBack) {
  struct Case {
    float v;
    int scale;
    uint32_t m16;  // expected u16 form (0 when not checked)
  };
  // 1.0 climbs to 100000 (five steps), then backs off one: scale 4, 10000.
  const Case cases[] = {{0.0f, 0, 0}, {1.0f, 4, 10000}, {255.0f, 2, 25500}, {127.5f, 2, 12750},
                        {0.44f, 5, 44000}, {6.5534f, 4, 65534}, {6.5535f, 3, 6554},
                        {6554.5f, 0, 6555}};  // last: half rounds away from zero
  for (const Case& c : cases) {
    uint8_t s = 99;
    uint16_t m = 0;
    // The u16 form must stay below 65535. 6.5534 reaches 65534 at scale 4 and fits, but 6.5535
    // would reach 65535, so it drops to scale 3, where 6553.5 rounds to 6554.
    ASSERT_TRUE(scale_u16(c.v, s, m)) << c.v;
    EXPECT_EQ(s, c.scale) << c.v;
    EXPECT_EQ(m, c.m16) << c.v;
    // The tolerance is relative because rounding costs up to half a unit: 6554.5 comes back as
    // 6555, an error of 0.5 against the 0.655 allowed. For 0.0 the tolerance is 0 and the match
    // must be exact.
    EXPECT_NEAR(scaled_value(s, m), c.v, c.v * 1e-4f) << c.v;
  }
  // Non-positive values never enter the loop.
  for (float v : {-3.0f, NAN}) {
    // Both outputs start at 9, so the zeros below prove that they are written and not merely left
    // alone.
    uint8_t s = 9;
    uint16_t m = 9;
    ASSERT_TRUE(scale_u16(v, s, m));
    EXPECT_EQ(s, 0);
    EXPECT_EQ(m, 0);
  }
  uint8_t s = 7;
  uint16_t m16 = 7;
  // 65535 is already at the limit with scale 0, and there is no negative scale to shrink it, so
  // the call refuses and s keeps its 7.
  EXPECT_FALSE(scale_u16(65535.0f, s, m16));
  EXPECT_EQ(s, 7);

  uint32_t m32 = 0;
  // With 32 bits, 1.0 can climb to 10^9. One more step would give 10^10, past the largest u32 of
  // 4294967295.
  ASSERT_TRUE(scale_u32(1.0f, s, m32));
  EXPECT_EQ(s, 9);
  EXPECT_EQ(m32, 1000000000u);
  // The magnitude is passed because a negative value would come out as zero. The lower bound is a
  // tenth of the u32 range: with a smaller result, one more factor of ten would still have fitted
  // and kept another digit.
  for (float v : kLowpass) {
    ASSERT_TRUE(scale_u32(std::fabs(v), s, m32));
    EXPECT_GE(m32, 429496729u);
    EXPECT_FLOAT_EQ(scaled_value(s, m32), std::fabs(v));
  }
  EXPECT_FALSE(scale_u32(4294967296.0f, s, m32));
  EXPECT_EQ(scaled_value(0, 0), 0.0f);
  // The scale counts decimal places: 44 / 10^2 = 0.44.
  EXPECT_FLOAT_EQ(scaled_value(2, 44), 0.44f);
}

TEST(WsqMarkers, KindsAcceptAndRefuse) {
  struct Case {
    uint16_t value;
    int kind;
    int code;
    const char* message;
  };
  // Kind 3 takes FFA7, which kind 1 refuses. A value with the FF prefix but no known meaning gives
  // -92, one without the prefix gives -91, and a kind outside the known four gives -93 even for a
  // good marker.
  const Case cases[] = {
      {0xFFA0, 0, 0, ""},
      {0xFFD8, 0, -88, "ERROR : getc_marker_wsq : No SOI marker. {FFD8}\n"},
      {0xFFA2, 1, 0, ""},
      {0xFFA8, 1, 0, ""},
      {0xFFA7, 1, -89, "ERROR : getc_marker_wsq : No SOF, Table, or comment markers.\n"},
      {0xFFA3, 1, -89, "ERROR : getc_marker_wsq : No SOF, Table, or comment markers.\n"},
      {0xFFA3, 2, 0, ""},
      {0xFFA6, 2, 0, ""},
      {0xFFA2, 2, -90, "ERROR : getc_marker_wsq : No SOB, Table, or comment markers.{FFA2}\n"},
      {0xFFA7, 3, 0, ""},
      {0xFFA1, 3, 0, ""},
      {0xFFB0, 3, -92, "ERROR : getc_marker_wsq : {FFB0} not a valid marker\n"},
      {0xFF00, 3, -92, "ERROR : getc_marker_wsq : {FF00} not a valid marker\n"},
      {0x1234, 3, -91, "ERROR : getc_marker_wsq : no marker found {1234}\n"},
      {0xFFA0, 9, -93, "ERROR : getc_marker_wsq : Invalid marker -> {FFA0}\n"},
  };
  for (const Case& c : cases) {
    Bytes b;
    add16(b, c.value);
    ByteCursor cur = cursor_of(b);
    // A value that no case uses, so a failure can be seen to leave the caller's marker unchanged
    // although the cursor has moved on.
    uint16_t marker = 0x4242;
    int ret = 1;
    const std::string err =
        stderr_of([&] { ret = getc_marker_wsq(marker, static_cast<marker_kind>(c.kind), cur); });
    EXPECT_EQ(ret, c.code) << std::hex << c.value << " kind " << c.kind;
    EXPECT_EQ(err, c.message);
    EXPECT_EQ(marker, c.code ? 0x4242 : c.value);
    EXPECT_EQ(cur.position(), 2u);  // consumed also on failure
  }
  const Bytes one = {0xFF};
  ByteCursor cur = cursor_of(one);
  uint16_t marker;
  // The marker is read as a u16, so a lone byte fails in the multi-byte reader and its -40 is
  // passed up unchanged.
  stderr_of([&] { EXPECT_EQ(getc_marker_wsq(marker, marker_kind::any, cur), -40); });
}

TEST(WsqSegments, TableDispatcherRefusesNonTables) {
  decoder_tables t;
  const Bytes b = {0, 17};
  ByteCursor cur = cursor_of(b);
  // The refused marker is printed in decimal: 65442 is 0xFFA2, the SOF marker.
  const std::string err = stderr_of([&] { EXPECT_EQ(getc_table_wsq(kSOF, t, cur), -93); });
  EXPECT_EQ(err, "ERROR: getc_table_wsq : Invalid table defined -> {65442}\n");

  Bytes com;
  // A segment length counts its own two bytes: 2 + 3 characters = 5.
  add16(com, 5);
  add_text(com, "abc");
  ByteCursor c2 = cursor_of(com);
  EXPECT_EQ(getc_table_wsq(kCOM, t, c2), 0);
  EXPECT_TRUE(c2.at_end());
}

TEST(WsqSegments, FrameHeaderLayoutAndRoundTrip) {
  OutputBuffer out(64);
  ASSERT_EQ(putc_frame_segment(545, 622, 0.0f, 117.25f, 0x1234, out), 0);
  const Bytes b = bytes_of(out);
  ASSERT_EQ(b.size(), 19u);
  // The length 0x0011 is 17, the 19 bytes less the marker. Height (0x026E = 622) is stored before
  // width (0x0221 = 545), the reverse of the argument order, so swapping either side alone would
  // transpose the image.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 10), (Bytes{0xFF, 0xA2, 0x00, 0x11, 0x00, 0xFF, 0x02, 0x6E, 0x02, 0x21}));
  // m_shift 0 (an all-black image) is scale 0, value 0.
  EXPECT_EQ(Bytes(b.begin() + 10, b.begin() + 13), (Bytes{0, 0, 0}));
  // Each scaled number takes a scale byte and a u16, so m_shift fills bytes 10 to 12 and r_scale
  // 13 to 15. The encoder number follows at 16 and the software number at 17 and 18.
  EXPECT_EQ(b[16], 2);
  EXPECT_EQ(b[17], 0x12);
  EXPECT_EQ(b[18], 0x34);

  // Segment readers start at the length field, because the marker has already been consumed to
  // choose the reader. Hence the offset of 2 here and in the tests below.
  ByteCursor cur(b.data() + 2, b.size() - 2);
  frame_header f;
  ASSERT_EQ(getc_frame_segment(f, cur), 0);
  EXPECT_TRUE(cur.at_end());
  EXPECT_EQ(f.black, 0);
  EXPECT_EQ(f.white, 255);
  EXPECT_EQ(f.width, 545);
  EXPECT_EQ(f.height, 622);
  EXPECT_EQ(f.m_shift, 0.0f);
  EXPECT_FLOAT_EQ(f.r_scale, 117.25f);
  EXPECT_EQ(f.WSQ_encoder, 2);
  EXPECT_EQ(f.software, 0x1234);

  // A cut frame leaves the record untouched.
  frame_header g;
  g.width = 7;
  ByteCursor cut(b.data() + 2, 8);  // ends before m_shift's scale byte
  stderr_of([&] { EXPECT_EQ(getc_frame_segment(g, cut), -39); });
  EXPECT_EQ(g.width, 7);

  OutputBuffer o2(64);
  // 70000 does not fit the u16 width, and as a shift it has no scaled u16 form. Both are found
  // before the first byte goes out, so the buffer stays empty.
  stderr_of([&] { EXPECT_EQ(putc_frame_segment(70000, 10, 1.0f, 1.0f, 0, o2), -81); });
  stderr_of([&] { EXPECT_EQ(putc_frame_segment(10, 10, 70000.0f, 1.0f, 0, o2), -84); });
  EXPECT_EQ(o2.size(), 0u);
}

TEST(WsqSegments, TransformTableGivesSynthesisFilters) {
  OutputBuffer out(100);
  ASSERT_EQ(putc_transform_table(kLowpass, 9, kHighpass, 7, out), 0);
  const Bytes b = bytes_of(out);
  // The marker takes 2 bytes, the length 2 and the filter sizes 2. Then come 5 of the 9 and 4 of
  // the 7 taps, each with a sign byte, a scale byte and a u32: 6 + 9 * 6 = 60.
  ASSERT_EQ(b.size(), 60u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 6), (Bytes{0xFF, 0xA4, 0x00, 0x3A, 0x09, 0x07}));
  // The same bytes every time: nothing depends on the image.
  OutputBuffer again(100);
  ASSERT_EQ(putc_transform_table(kLowpass, 9, kHighpass, 7, again), 0);
  EXPECT_EQ(bytes_of(again), b);

  transform_table t;
  ByteCursor cur(b.data() + 2, b.size() - 2);
  ASSERT_EQ(getc_transform_table(t, cur), 0);
  EXPECT_TRUE(cur.at_end());
  // The filters change roles on reading: the 9-tap analysis lowpass becomes hifilt and the 7-tap
  // highpass becomes lofilt. In hifilt the odd taps change sign, in lofilt the even ones.
  ASSERT_EQ(t.hisize, 9);
  ASSERT_EQ(t.losize, 7);
  EXPECT_TRUE(t.lodef && t.hidef);
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(t.hifilt[i], i % 2 ? -kLowpass[i] : kLowpass[i]) << i;
  for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(t.lofilt[i], i % 2 ? kHighpass[i] : -kHighpass[i]) << i;

  // A cut segment leaves no filters behind, even those of an earlier one.
  ByteCursor cut(b.data() + 2, 30);
  // Thirty bytes hold the length, the sizes, four whole taps and the sign and scale of a fifth, so
  // the read stops at that tap's u32. Table t was filled above, which shows that old filters are
  // dropped as well.
  stderr_of([&] { EXPECT_EQ(getc_transform_table(t, cut), -40); });
  EXPECT_TRUE(t.lofilt.empty());
  EXPECT_TRUE(t.hifilt.empty());
  EXPECT_FALSE(t.lodef || t.hidef);

  // The first filter size is 0. A filter without taps is refused with -98 although the length
  // field of 4 matches the bytes present.
  const Bytes zero = {0, 4, 0, 7};
  ByteCursor zc = cursor_of(zero);
  const std::string err = stderr_of([&] { EXPECT_EQ(getc_transform_table(t, zc), -98); });
  EXPECT_NE(err.find("ERROR : getc_transform_table"), std::string::npos);

  // 5e9 exceeds the u32 range even at scale 0, so it cannot be stored. The return code tells which
  // filter holds it: -82 for the lowpass, -83 for the highpass.
  const float huge[1] = {5e9f};
  OutputBuffer o2(100);
  EXPECT_EQ(stderr_of([&] { EXPECT_EQ(putc_transform_table(huge, 1, kHighpass, 7, o2), -82); }),
            "ERROR: putc_transform_table : lofilt[0] to high at 5000000000.000000\n");
  o2.clear();
  stderr_of([&] { EXPECT_EQ(putc_transform_table(kLowpass, 9, huge, 1, o2), -83); });
}

TEST(WsqSegments, EvenLengthTransformFilters) {
  // L0 = 4 taps a = {1, 2}, L1 = 2 taps b = {3}; magnitude m with scale 0.
  Bytes b;
  // The length is 0 and the read still succeeds: this reader takes the number of taps from the two
  // filter sizes and not from the length.
  add16(b, 0);
  add(b, {4, 2});
  // An even filter stores half its taps, from the centre outwards: 4 / 2 + 2 / 2 = 3. The values
  // read are 1, -2 and 3.
  for (int m : {1, 2, 3}) add(b, {m == 2 ? 1 : 0, 0, 0, 0, 0, m});  // tap 2 negative
  ByteCursor cur = cursor_of(b);
  transform_table t;
  ASSERT_EQ(getc_transform_table(t, cur), 0);
  // hifilt[2 + k] = sgn(k) a[k], hifilt[1 - k] = -hifilt[2 + k]
  EXPECT_EQ(t.hifilt, (std::vector<float>{-2.0f, -1.0f, 1.0f, 2.0f}));
  // lofilt[1 + k] = sgn(k + 1) b[k], lofilt[0 - k] = lofilt[1 + k]
  EXPECT_EQ(t.lofilt, (std::vector<float>{-3.0f, -3.0f}));
}

TEST(WsqSegments, QuantizationTable) {
  quant_params p;
  for (int i = 0; i < kNumSubbands; ++i) {
    p.qbss[i] = 1.5f + i;
    p.qzbs[i] = 1.2f * (1.5f + i);
  }
  // A zero bin width marks a subband that is not coded. The reader must then give 0 for the zero
  // bin too, although qzbs[7] is 10.2 here.
  p.qbss[7] = 0.0f;
  OutputBuffer out(400);
  ASSERT_EQ(putc_quantization_table(p, out), 0);
  const Bytes b = bytes_of(out);
  // The count is 2 for the marker, 2 for the length, 3 for the bin centre and 64 * 6 for a scaled
  // Q and Z per subband. Subbands 60 to 63 are written too, as zeros.
  ASSERT_EQ(b.size(), 391u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 7), (Bytes{0xFF, 0xA5, 0x01, 0x85, 0x02, 0x00, 0x2C}));
  quant_table q;
  ByteCursor cur(b.data() + 2, b.size() - 2);
  ASSERT_EQ(getc_quantization_segment(q, cur), 0);
  EXPECT_TRUE(cur.at_end());
  EXPECT_TRUE(q.dqt_def);
  EXPECT_FLOAT_EQ(q.cr, 0.44f);
  for (int i = 0; i < kNumSubbands; ++i) {
    const bool coded = i < 60 && i != 7;
    EXPECT_NEAR(q.q[i], coded ? p.qbss[i] : 0.0f, 1e-3f) << i;
    EXPECT_NEAR(q.z[i], coded ? p.qzbs[i] : 0.0f, 1e-3f) << i;
  }

  // Cut short: nothing defined.
  quant_table q2;
  ByteCursor cut(b.data() + 2, 300);
  // After the length and bin centre, 295 bytes hold 49 whole subbands and one scale byte. The next
  // u16 is missing, hence -40.
  stderr_of([&] { EXPECT_EQ(getc_quantization_segment(q2, cut), -40); });
  EXPECT_FALSE(q2.dqt_def);

  p.qbss[3] = 70000.0f;
  OutputBuffer o2(400);
  EXPECT_EQ(stderr_of([&] { EXPECT_EQ(putc_quantization_table(p, o2), -86); }),
            "ERROR : putc_quantization_table : Q[3] to high at 70000.000000\n");
  // Q[3] gets a valid width again, as it would otherwise stop the writer before it came to Z[5].
  // 65535 is the smallest whole number without a u16 form.
  p.qbss[3] = 4.0f;
  p.qzbs[5] = 65535.0f;
  o2.clear();
  EXPECT_EQ(stderr_of([&] { EXPECT_EQ(putc_quantization_table(p, o2), -87); }),
            "ERROR : putc_quantization_table : Z[5] to high at 65535.000000\n");
  // Out of range subbands 60..63 are never checked.
  p.qzbs[5] = 1.0f;
  p.qbss[62] = 1e9f;
  o2.clear();
  EXPECT_EQ(putc_quantization_table(p, o2), 0);
}

namespace {
// A DHT segment (after the marker) with the given tables, each {id, bits, values}.
struct Table {
  int id;
  std::vector<int> bits;  // leading counts, rest 0
  std::vector<int> values;
};
// Builds the length field and body but no marker. A nonzero length_adjust makes the length
// disagree with the body, which stays complete.
Bytes dht(const std::vector<Table>& tables, int length_adjust = 0) {
  Bytes body;
  for (const Table& t : tables) {
    body.push_back(static_cast<uint8_t>(t.id));
    for (int i = 0; i < 16; ++i) body.push_back(static_cast<uint8_t>(i < static_cast<int>(t.bits.size()) ? t.bits[i] : 0));
    for (int v : t.values) body.push_back(static_cast<uint8_t>(v));
  }
  const unsigned length = static_cast<unsigned>(body.size() + 2 + length_adjust);
  Bytes b(2 + body.size());
  b[0] = static_cast<uint8_t>(length >> 8);
  b[1] = static_cast<uint8_t>(length & 0xFF);
  std::copy(body.begin(), body.end(), b.begin() + 2);
  return b;
}
}  // namespace

TEST(WsqSegments, HuffmanSegmentSlots) {
  huffman_table h;
  {
    // The counts say how many values follow: {1, 1} means one code of length 1 and one of length
    // 2, so two values. The second table must start right after them.
    const Bytes b = dht({{2, {1, 1}, {7, 9}}, {3, {0, 2}, {4, 5}}});
    ByteCursor cur = cursor_of(b);
    ASSERT_EQ(getc_huffman_segment(h, cur), 0);
    EXPECT_TRUE(cur.at_end());
    EXPECT_TRUE(h.slots[2].tabdef && h.slots[3].tabdef);
    EXPECT_FALSE(h.slots[1].tabdef);
    EXPECT_EQ(h.slots[2].huffbits[1], 1);
    EXPECT_EQ(h.slots[3].huffvalues[1], 5);
    EXPECT_EQ(h.slots[3].huffvalues[2], 0);
  }
  {
    // The same slot twice in one segment: -2 and no message.
    const Bytes b = dht({{1, {1}, {3}}, {1, {1}, {4}}});
    ByteCursor cur = cursor_of(b);
    int ret = 0;
    EXPECT_EQ(stderr_of([&] { ret = getc_huffman_segment(h, cur); }), "");
    EXPECT_EQ(ret, -2);
  }
  {
    // A later segment's first table replaces a defined slot.
    const Bytes b = dht({{1, {0, 1}, {200}}});
    ByteCursor cur = cursor_of(b);
    ASSERT_EQ(getc_huffman_segment(h, cur), 0);
    EXPECT_EQ(h.slots[1].huffbits[0], 0);
    EXPECT_EQ(h.slots[1].huffvalues[0], 200);
  }
  struct Bad {
    Bytes bytes;
    int code;
    std::string message;
  };
  // Each count fits its byte, but 16 * 17 = 272 exceeds the limit of 257, so the sum has to be
  // checked before the values are read.
  std::vector<int> many(16, 17);  // 272 values
  const Bad bad[] = {
      {dht({}), -2, "ERROR : getc_huffman_table : no huffman table bytes remaining\n"},
      {dht({{0, many, {}}}), -4,
       "ERROR : getc_huffman_table : num_hufvals (272) is largerthan MAX_HUFFCOUNTS (257)\n"},
      {dht({{8, {1}, {1}}}), -2, "ERROR : getc_huffman_table : table id 8 has no slot\n"},
      // Length shorter than the table it holds.
      {dht({{4, {2}, {1, 2}}}, -3), -2, "ERROR : getc_huffman_table : no huffman table bytes remaining\n"},
      // Length promising a second table that is not there.
      {dht({{4, {1}, {1}}}, 1), -39, "ERROR : getc_byte : premature End Of Buffer\n"},
      {dht({{4, {1}, {1, 2}}}, 0), -40, "ERROR : getc_bytes : premature End Of Buffer\n"},
  };
  for (const Bad& c : bad) {
    Bytes b = c.bytes;
    // The error code picks out the one case that needs its bytes cut. Both values go, so the
    // single value its counts ask for is missing.
    if (c.code == -40) b.resize(b.size() - 2);  // values cut off
    ByteCursor cur = cursor_of(b);
    // A fresh table per case keeps a slot filled by one case from changing the result of the next.
    huffman_table fresh;
    int ret = 0;
    EXPECT_EQ(stderr_of([&] { ret = getc_huffman_segment(fresh, cur); }), c.message);
    EXPECT_EQ(ret, c.code);
  }
}

TEST(WsqSegments, HuffmanAndBlockWritersRoundTrip) {
  std::array<uint8_t, kMaxHuffBits> bits{};
  bits[1] = 2;
  bits[2] = 1;
  const uint8_t values[3] = {181, 3, 101};
  OutputBuffer out(64);
  ASSERT_EQ(putc_huffman_segment(1, bits, values, out), 0);
  ASSERT_EQ(putc_block_segment(1, out), 0);
  const Bytes b = bytes_of(out);
  // The Huffman length is 2 + 1 for the id + 16 counts + 3 values = 22, with its marker on top.
  // The block segment adds a marker, a length and the id, 5 bytes.
  ASSERT_EQ(b.size(), 2u + 22u + 5u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 5), (Bytes{0xFF, 0xA6, 0x00, 22, 1}));
  EXPECT_EQ(Bytes(b.end() - 5, b.end()), (Bytes{0xFF, 0xA3, 0x00, 0x03, 0x01}));

  ByteCursor cur(b.data() + 2, b.size() - 2);
  huffman_table h;
  ASSERT_EQ(getc_huffman_segment(h, cur), 0);
  EXPECT_EQ(h.slots[1].huffbits, bits);
  EXPECT_EQ(h.slots[1].huffvalues[2], 101);
  uint16_t marker;
  // The same cursor goes on from the table, so this works only if the Huffman reader stopped
  // exactly at the end of its segment.
  ASSERT_EQ(getc_marker_wsq(marker, marker_kind::block_or_table, cur), 0);
  EXPECT_EQ(marker, kSOB);
  uint8_t id = 0;
  ASSERT_EQ(getc_block_segment(id, cur), 0);
  EXPECT_EQ(id, 1);

  // A table of no codes: length 19, no values.
  OutputBuffer empty(64);
  // A null value pointer is accepted here because all counts are zero and there is nothing to
  // copy.
  ASSERT_EQ(putc_huffman_segment(0, std::array<uint8_t, kMaxHuffBits>{}, nullptr, empty), 0);
  EXPECT_EQ(empty.size(), 21u);
  EXPECT_EQ(bytes_of(empty)[3], 19);
}

TEST(WsqSegments, Comments) {
  struct Case {
    Bytes bytes;
    int code;
    std::string text;
  };
  Bytes twelve;
  add16(twelve, 12);
  // The text ends at the zero byte, giving "abcd", but the cursor must still pass all ten bytes so
  // that the next marker is found.
  add(twelve, {'a', 'b', 'c', 'd', 0, 'f', 'g', 'h', 'i', 'j'});
  Bytes empty;
  add16(empty, 2);
  Bytes zero_len;
  // A length of 1 cannot even cover the length field itself, so it is refused with -2.
  add16(zero_len, 1);
  Bytes cut;
  add16(cut, 10);
  add_text(cut, "abc");
  const Case cases[] = {
      {twelve, 0, "abcd"}, {empty, 0, ""}, {zero_len, -2, ""}, {cut, -40, ""}};
  for (const Case& c : cases) {
    ByteCursor cur = cursor_of(c.bytes);
    std::string text = "unchanged";
    int ret = 1;
    stderr_of([&] { ret = getc_comment(text, cur); });
    EXPECT_EQ(ret, c.code);
    EXPECT_EQ(text, c.code ? "unchanged" : c.text);
    if (c.code == 0) {
      EXPECT_TRUE(cur.at_end());
    }
  }

  OutputBuffer out(16);
  ASSERT_EQ(putc_comment_segment(reinterpret_cast<const uint8_t*>("hello"), 5, out), 0);
  EXPECT_EQ(bytes_of(out), (Bytes{0xFF, 0xA8, 0x00, 0x07, 'h', 'e', 'l', 'l', 'o'}));
  out.clear();
  ASSERT_EQ(putc_comment_segment(nullptr, 0, out), 0);
  EXPECT_EQ(bytes_of(out), (Bytes{0xFF, 0xA8, 0x00, 0x02}));

  // The u16 length includes its own 2 bytes, so 65533 is the longest text. The buffer has room for
  // more, which leaves the length as the cause of the refusal. The final size, 65533 + 4, shows
  // that the refused call wrote nothing.
  const std::string big(65534, 'x');
  OutputBuffer large(70000);
  stderr_of([&] {
    EXPECT_EQ(putc_comment_segment(reinterpret_cast<const uint8_t*>(big.data()), big.size(), large), -34);
  });
  EXPECT_EQ(putc_comment_segment(reinterpret_cast<const uint8_t*>(big.data()), 65533, large), 0);
  EXPECT_EQ(large.size(), 65537u);
}

TEST(WsqSegments, SkipNeedsAByteAfterTheSegment) {
  Bytes b;
  add16(b, 6);
  add(b, {1, 2, 3, 4});
  ByteCursor cur = cursor_of(b);
  // The segment is complete but ends the buffer, and that counts as an error here. The message
  // gives the length without its own two bytes, 6 - 2 = 4.
  const std::string err = stderr_of([&] { EXPECT_EQ(getc_skip_marker_segment(kCOM, cur), -2); });
  EXPECT_EQ(err,
            "ERROR : getc_skip_marker_segment : unexpected end of buffer when parsing marker 65448 "
            "segment of length 4\n");

  b.push_back(0xFF);
  ByteCursor more = cursor_of(b);
  ASSERT_EQ(getc_skip_marker_segment(kCOM, more), 0);
  // The extra byte is only required to exist: the cursor stops in front of it.
  EXPECT_EQ(more.position(), 6u);

  // A length below 2 wraps to a huge size instead of moving backwards.
  Bytes tiny = {0, 1, 5, 5, 5};
  ByteCursor tc = cursor_of(tiny);
  // 1 - 2 wraps to 65535 in 16 bits, far past the five bytes present, so the end check catches it.
  const std::string err2 = stderr_of([&] { EXPECT_EQ(getc_skip_marker_segment(kDRT, tc), -2); });
  EXPECT_NE(err2.find("marker 65447 segment of length 65535"), std::string::npos);
}
