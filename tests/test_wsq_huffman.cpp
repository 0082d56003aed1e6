// WSQ entropy coding: symbol alphabet, table construction, bit packing and
// the decoder of all blocks, including damaged data.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "imaging/wsq/huffman.h"
#include "wsq_bytes_util.h"

using namespace wsq;
using namespace wsqtest;

namespace {

// Checks WSQ entropy coding in both directions. The encoder half turns coefficients into symbol
// counts, a Huffman table and packed bytes, and compares them with hand-worked symbols packed by a
// separate bit-string routine. The decoder half assembles streams from table, block and comment
// segments, decodes them into a prefilled array and checks the return code, coefficients and error
// text. A block can be decoded only after the table in the slot it names, so the order of the
// builder calls is part of each case.
struct Sym {
  int symbol;
  uint32_t extra = 0;
  int nbits = 0;
};

std::vector<int16_t> zeros(int n) { return std::vector<int16_t>(static_cast<size_t>(n), 0); }
Bytes concat_bytes(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<int16_t> concat(std::vector<int16_t> a, const std::vector<int16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Bit string of codes and extra bits, padded with 1s and stuffed, built
// independently of the coder's packing.
Bytes expected_bytes(const std::vector<Sym>& syms, const huffcode_table& codes) {
  std::string bits;
  // Writes the lowest n bits of v, highest bit first; n = 0 adds nothing, which is how symbols
  // without extra bits pass through.
  auto put = [&bits](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bits += (v >> i & 1) ? '1' : '0';
  };
  for (const Sym& s : syms) {
    put(codes[s.symbol].code, codes[s.symbol].size);
    put(s.extra, s.nbits);
  }
  while (bits.size() % 8) bits += '1';
  Bytes out;
  for (size_t i = 0; i < bits.size(); i += 8) {
    const uint8_t byte = static_cast<uint8_t>(std::stoi(bits.substr(i, 8), nullptr, 2));
    out.push_back(byte);
    // A data byte FF gets a 00 after it so that the decoder does not take it for the start of a
    // marker.
    if (byte == 0xFF) out.push_back(0);
  }
  return out;
}

// bits[i] is the number of codes of i + 1 bits, values lists the symbols from the shortest code to
// the longest, and codes is indexed by symbol.
struct Table {
  std::array<uint8_t, kMaxHuffBits> bits{};
  std::vector<uint8_t> values;
  huffcode_table codes{};
};

// Without sizes, all of c counts as one block. A failed build is reported by EXPECT but the table
// is still returned, since ASSERT cannot be used in a function that returns a value.
Table table_for(const std::vector<int16_t>& c, std::vector<int> sizes = {}) {
  if (sizes.empty()) sizes = {static_cast<int>(c.size())};
  Table t;
  EXPECT_EQ(make_block_huffman_table(t.bits, t.values, t.codes, c, sizes), 0);
  return t;
}

Bytes compress(const std::vector<int16_t>& c, const huffcode_table& codes) {
  // Four bytes hold a 16-bit code with 16 extra bits; the 16 spare bytes give very short blocks
  // some room.
  OutputBuffer out(c.size() * 4 + 16);
  // Starts at -1 so that a call that never sets the count is noticed, even for an empty block,
  // where the right count is 0.
  int n = -1;
  EXPECT_EQ(compress_block(out, n, c, codes), 0);
  EXPECT_EQ(n, static_cast<int>(out.size()));
  return Bytes(out.data(), out.data() + out.size());
}

}  // namespace

TEST(WsqHuffman, SymbolsOfCoefficients) {
  struct Case {
    const char* name;
    std::vector<int16_t> coefficients;
    std::vector<Sym> symbols;
  };
  // Values from -73 to 74 code directly as 180 + v, so 5 gives 185, and zero runs up to 100 code
  // as their own length. Beyond that, an escape symbol is followed by the magnitude or run length
  // in 8 or 16 bits. A run over 65535 is split: 70000 becomes 65535 + 4465, and 65536 leaves a run
  // of 1.
  const Case cases[] = {
      {"run then small value", {0, 0, 0, 5}, {{3}, {185}}},
      {"75", {75}, {{101, 75, 8}}},
      {"-74", {-74}, {{102, 74, 8}}},
      {"300", {300}, {{103, 0x012C, 16}}},
      {"-73 and 74 direct", {-73, 74}, {{107}, {254}}},
      {"escape limits", {255, 256, -255, -256, 32767, -32768},
       {{101, 255, 8}, {103, 256, 16}, {102, 255, 8}, {104, 256, 16}, {103, 32767, 16}, {104, 32768, 16}}},
      {"trailing zeros end in a run", {5, 0, 0}, {{185}, {2}}},
      {"run of 100", zeros(100), {{100}}},
      {"run of 101", zeros(101), {{105, 101, 8}}},
      {"run of 255", zeros(255), {{105, 255, 8}}},
      {"run of 256", zeros(256), {{106, 0x0100, 16}}},
      {"run of 70000", zeros(70000), {{106, 65535, 16}, {106, 4465, 16}}},
      {"run of 65536 then value", concat(zeros(65536), {1}), {{106, 65535, 16}, {1}, {181}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<int, kMaxHuffCounts> counts;
    ASSERT_EQ(count_block(counts, c.coefficients), 0);
    std::array<int, kMaxHuffCounts> want{};
    for (const Sym& s : c.symbols) ++want[s.symbol];
    // Entry 256 is counted once although no coefficient produces it. It takes part in the tree as
    // a reserved leaf and ends up without a code.
    want[256] = 1;
    EXPECT_EQ(counts, want);

    const Table t = table_for(c.coefficients);
    // Both sides use the same table, so this compares symbol choice and bit packing, not the code
    // lengths.
    EXPECT_EQ(compress(c.coefficients, t.codes), expected_bytes(c.symbols, t.codes));
  }
}

TEST(WsqHuffman, TableConstruction) {
  // Coefficient v codes as symbol 180 + v; `runs` gives (value, how often).
  const auto repeated = [](std::initializer_list<std::pair<int16_t, int>> runs) {
    std::vector<int16_t> c;
    for (auto [value, count] : runs) c.insert(c.end(), static_cast<size_t>(count), value);
    return c;
  };
  struct Code {
    int symbol;
    int size;
    uint32_t code;
  };
  // For counts 10, 5, 5 the reserved entry of count 1 first joins symbol 183, making 6. That joins
  // 182, making 11, and this joins 181. The depths are 1, 2 and 3 for 181, 182 and 183, and the
  // reserved leaf uses up 111.
  const struct {
    const char* name;
    std::vector<int16_t> coefficients;
    std::vector<uint8_t> bits;  // codes of 1, 2, ... bits; the rest none
    std::vector<uint8_t> values;
    std::vector<Code> codes;
  } cases[] = {
      // Equal counts: the larger symbol goes deeper.
      {"counts 10, 5, 5", repeated({{1, 10}, {2, 5}, {3, 5}}), {1, 1, 1}, {181, 182, 183},
       {{181, 1, 0b0}, {182, 2, 0b10}, {183, 3, 0b110}, {256, 0, 0}}},
      // The first two symbols tie: the second (larger) is merged first.
      {"counts 5, 5, 10", repeated({{1, 5}, {2, 5}, {3, 10}}), {1, 1, 1}, {183, 181, 182}, {}},
      {"one symbol alone: a one-bit code 0", {7}, {1}, {187}, {{187, 1, 0}}},
      {"no coefficients: no codes", {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Table t = table_for(c.coefficients);
    // Zero-filled before the copy, so the comparison also demands that no longer codes exist.
    std::array<uint8_t, kMaxHuffBits> bits{};
    std::copy(c.bits.begin(), c.bits.end(), bits.begin());
    EXPECT_EQ(t.bits, bits);
    EXPECT_EQ(t.values, c.values);
    // Rows with an empty code list are checked by lengths and symbol order alone.
    for (const Code& code : c.codes) {
      EXPECT_EQ(t.codes[code.symbol].size, code.size) << code.symbol;
      EXPECT_EQ(t.codes[code.symbol].code, code.code) << code.symbol;
    }
  }
  EXPECT_TRUE(compress({}, table_for({}).codes).empty());  // and no data

  // Two blocks together count as one.
  const std::vector<int16_t> two = {1, 1, 2, 9, 9, 9};
  // The data holds no zeros, so the block border cannot cut a run and both calls count the same
  // symbols.
  Table joint = table_for(two, {3, 3});
  Table whole = table_for(two);
  EXPECT_EQ(joint.bits, whole.bits);
  EXPECT_EQ(joint.values, whole.values);

  std::array<uint8_t, kMaxHuffBits> b;
  std::vector<uint8_t> v;
  huffcode_table h;
  // Block sizes 4 + 3 ask for 7 coefficients where there are 6.
  stderr_of([&] { EXPECT_EQ(make_block_huffman_table(b, v, h, two, std::vector<int>{4, 3}), -2); });
}

TEST(WsqHuffman, SkewedCountsAreLimitedTo16Bits) {
  // Fibonacci counts for 35 symbols give a Huffman tree of depth 34, deeper
  // than 16 and than 32.
  std::vector<int16_t> c;
  // The first 35 Fibonacci numbers add up to 24157816, so the vector never has to grow while it is
  // filled.
  c.reserve(24157817);
  int64_t a = 1, b = 1;
  for (int s = 0; s < 35; ++s) {
    // The values run from -73 to -39. None is zero and all code directly, so each coefficient is
    // exactly one symbol, 107 to 141, and the counts stay Fibonacci numbers.
    c.insert(c.end(), static_cast<size_t>(a), static_cast<int16_t>(s - 73));
    const int64_t next = a + b;
    a = b;
    b = next;
  }
  Table t = table_for(c);
  int total = 0;
  for (uint8_t n : t.bits) total += n;
  EXPECT_EQ(total, static_cast<int>(t.values.size()));
  std::vector<int> sizes;
  int n = 0;
  ASSERT_EQ(build_huffsizes(sizes, n, t.bits), 0);
  std::vector<uint32_t> codes;
  assign_huffman_codes(codes, sizes, n);
  EXPECT_EQ(has_all_ones_code(codes, sizes, n), 0);
  for (int i = 0; i < n; ++i) {
    EXPECT_LE(sizes[i], 16);
    // Codes derived again from the lengths alone must match those stored by symbol, because a
    // decoder receives just the lengths and the symbol order.
    EXPECT_EQ(t.codes[t.values[i]].code, codes[i]);
  }
  // Kraft sum stays below 1: the all-ones point is free.
  double kraft = 0;
  // A code of s bits uses up 2^-s of the code space. Lengths 1, 2 and 3 give 0.875, which leaves
  // 1/8 for the unused 111.
  for (int i = 0; i < n; ++i) kraft += std::ldexp(1.0, -sizes[i]);
  EXPECT_LT(kraft, 1.0);
}

TEST(WsqHuffman, CanonicalCodesAndAllOnes) {
  std::array<uint8_t, kMaxHuffBits> bits{};
  // Index 1 stands for 2-bit codes and index 2 for 3-bit codes.
  bits[1] = 2;
  bits[2] = 3;
  std::vector<int> sizes;
  int n = 0;
  ASSERT_EQ(build_huffsizes(sizes, n, bits), 0);
  EXPECT_EQ(n, 5);
  // The list of lengths ends with a 0 that n does not count.
  EXPECT_EQ(sizes, (std::vector<int>{2, 2, 3, 3, 3, 0}));
  std::vector<uint32_t> codes;
  assign_huffman_codes(codes, sizes, n);
  // Codes count up within a length and gain a zero bit when the length grows: after 01 comes 10,
  // which becomes 100.
  EXPECT_EQ(codes, (std::vector<uint32_t>{0b00, 0b01, 0b100, 0b101, 0b110}));
  EXPECT_EQ(has_all_ones_code(codes, sizes, n), 0);
  bits[2] = 4;  // 111 becomes a code
  ASSERT_EQ(build_huffsizes(sizes, n, bits), 0);
  assign_huffman_codes(codes, sizes, n);
  // Two 2-bit and four 3-bit codes fill the space completely (2/4 + 4/8 = 1), so the last one must
  // be 111. The result -1 means that such a code exists.
  EXPECT_EQ(has_all_ones_code(codes, sizes, n), -1);
}

TEST(WsqHuffman, StuffingAndPadding) {
  // A lone symbol 101 has code 0: 0 11111111 then padding: 7F FF 00.
  Table t = table_for({255});
  EXPECT_EQ(compress({255}, t.codes), (Bytes{0x7F, 0xFF, 0x00}));
  // Three times 0 01001101: 27 bits, the last three 101 become BF.
  const std::vector<int16_t> c = {77, 77, 77};
  t = table_for(c);
  EXPECT_EQ(compress(c, t.codes), (Bytes{0x26, 0x93, 0x49, 0xBF}));

  // A block that does not fit its buffer fails like any full buffer.
  OutputBuffer small(2);
  int n = 0;
  stderr_of([&] { EXPECT_EQ(compress_block(small, n, c, t.codes), -32); });
  // A table lacking a symbol is refused rather than written as nothing.
  huffcode_table empty{};
  // Ample room here, so the failure can only come from the missing code: a size of 0 means the
  // symbol has none.
  OutputBuffer out(16);
  stderr_of([&] { EXPECT_EQ(compress_block(out, n, c, empty), -53); });
}

namespace {

// Builds a stream body as the decoder sees it after the frame header.
struct StreamBuilder {
  // A full buffer makes the put functions fail, so this must exceed the longest stream a test
  // builds; the largest here codes 60000 coefficients.
  OutputBuffer out{1 << 22};
  // ASSERT leaves just this method, so after a failure the calling test still runs on.
  void table(uint8_t id, const Table& t) {
    ASSERT_EQ(putc_huffman_segment(id, t.bits, t.values.data(), out), 0);
  }
  // Writes the block header and then the packed data as it is. No length is stored, so the data
  // lasts until the next marker.
  void block(uint8_t id, const Bytes& data) {
    ASSERT_EQ(putc_block_segment(id, out), 0);
    ASSERT_EQ(putc_bytes(data.data(), data.size(), out), 0);
  }
  void comment(const std::string& s) {
    ASSERT_EQ(putc_comment_segment(reinterpret_cast<const uint8_t*>(s.data()), s.size(), out), 0);
  }
  void raw(const Bytes& b) { ASSERT_EQ(putc_bytes(b.data(), b.size(), out), 0); }
  void marker(uint16_t m) { ASSERT_EQ(putc_u16(m, out), 0); }
  Bytes bytes() const { return Bytes(out.data(), out.data() + out.size()); }
};

// Sets the image size that the decoder would know from the frame header; Huffman tables must come
// from the stream itself.
decoder_tables tables_for(int w, int h) {
  decoder_tables t;
  t.frame.width = static_cast<uint16_t>(w);
  t.frame.height = static_cast<uint16_t>(h);
  return t;
}

struct DecodeResult {
  int ret;
  std::vector<int16_t> coefficients;
  std::string err;
};

// The tables are taken by value, so definitions read from one stream cannot leak into the caller's
// copy.
DecodeResult decode(const Bytes& stream, decoder_tables t, const subband_rects& rects = {}) {
  DecodeResult r;
  // Prefilled with 1234 so that a place the decoder leaves untouched differs from a decoded zero.
  r.coefficients.assign(static_cast<size_t>(t.frame.width) * t.frame.height, 1234);
  ByteCursor cur = cursor_of(stream);
  r.err = stderr_of([&] { r.ret = huffman_decode_data_mem(r.coefficients, t, rects, cur); });
  return r;
}

// Three blocks the way the encoder lays them out.
Bytes encode_three(const std::vector<int16_t>& c, int n1, int n2, int n3) {
  StreamBuilder s;
  std::vector<int16_t> b1(c.begin(), c.begin() + n1), b2(c.begin() + n1, c.begin() + n1 + n2),
      b3(c.begin() + n1 + n2, c.begin() + n1 + n2 + n3);
  const Table t0 = table_for(b1);
  s.table(0, t0);
  s.block(0, compress(b1, t0.codes));
  // Blocks 2 and 3 share one table, counted with the border between them. If block 2 ends in three
  // zeros and block 3 starts with two, symbols 3 and 2 are needed; a joined count would supply 5
  // instead, and coding would be refused. The three sizes must add up to the length of c, since
  // this table covers everything after block 1.
  const Table t1 = table_for(std::vector<int16_t>(c.begin() + n1, c.end()), {n2, n3});
  s.table(1, t1);
  s.block(1, compress(b2, t1.codes));
  s.block(1, compress(b3, t1.codes));
  s.marker(kEOI);
  return s.bytes();
}

}  // namespace

TEST(WsqHuffmanDecode, RoundTripOfRandomCoefficients) {
  // A fixed seed, so a failure can be repeated with the same standard library.
  std::mt19937 rng(20261215);
  struct Shape {
    int w, h, n1, n2;
  };
  // The third block gets what remains: 1072, 29000, 0 and 0 coefficients. The last two shapes
  // therefore also cover empty blocks with empty tables, at the start, in the middle and at the
  // end.
  const Shape shapes[] = {{64, 48, 500, 1500}, {300, 200, 1000, 30000}, {10, 10, 0, 100}, {90, 90, 8100, 0}};
  for (const Shape& sh : shapes) {
    for (int flavour = 0; flavour < 3; ++flavour) {
      const int n = sh.w * sh.h;
      std::vector<int16_t> c(static_cast<size_t>(n));
      std::uniform_int_distribution<int> pick(0, 99);
      for (int16_t& v : c) {
        // Flavour 0 has about 40% draws around the direct range, whose edges are -73 and 74.
        // Flavour 1 has rare values over the full 16 bits. Flavour 2 is about 98% zeros, which
        // favours long runs.
        const int p = pick(rng);
        if (flavour == 0) v = static_cast<int16_t>(p < 60 ? 0 : std::uniform_int_distribution<int>(-80, 80)(rng));
        if (flavour == 1) v = static_cast<int16_t>(p < 97 ? 0 : std::uniform_int_distribution<int>(-32768, 32767)(rng));
        if (flavour == 2) v = static_cast<int16_t>(p < 2 ? std::uniform_int_distribution<int>(-300, 300)(rng) : 0);
      }
      const int n3 = n - sh.n1 - sh.n2;
      const DecodeResult r = decode(encode_three(c, sh.n1, sh.n2, n3), tables_for(sh.w, sh.h));
      ASSERT_EQ(r.ret, 0) << r.err;
      EXPECT_EQ(r.coefficients, c) << sh.w << "x" << sh.h << " flavour " << flavour;
    }
  }
}

TEST(WsqHuffmanDecode, TablesAndCommentsBetweenBlocks) {
  const std::vector<int16_t> b1 = {5, 0, 0, -3}, b2 = {75, 0}, b3 = {-300, 1};
  StreamBuilder s;
  s.comment("before the first table");
  const Table t1 = table_for(b1);
  s.table(3, t1);
  s.block(3, compress(b1, t1.codes));
  s.comment("after block 1");  // read as a table segment before the next SOB
  const Table t2 = table_for(b2);
  s.table(3, t2);  // redefines slot 3
  s.block(3, compress(b2, t2.codes));
  const Table t3 = table_for(b3);
  // Slot numbers need not follow one another.
  s.table(5, t3);
  s.block(5, compress(b3, t3.codes));
  s.comment("after block 3");
  s.comment("");
  s.marker(kEOI);
  s.raw({0xDE, 0xAD});  // never looked at
  // 4 x 2 gives exactly the 4 + 2 + 2 coefficients; a block continues where the previous one
  // stopped, whatever the row.
  const DecodeResult r = decode(s.bytes(), tables_for(4, 2));
  ASSERT_EQ(r.ret, 0) << r.err;
  EXPECT_EQ(r.coefficients, (std::vector<int16_t>{5, 0, 0, -3, 75, 0, -300, 1}));
}

TEST(WsqHuffmanDecode, EarlyEndLeavesZerosAndQZeroAreasAreNotExpected) {
  // Data for 2 of 6 coefficients, then EOI.
  StreamBuilder s;
  const Table t = table_for({9, 9});
  s.table(0, t);
  s.block(0, compress({9, 9}, t.codes));
  s.marker(kEOI);
  DecodeResult r = decode(s.bytes(), tables_for(3, 2));
  ASSERT_EQ(r.ret, 0) << r.err;
  // The four missing places must be 0, not the 1234 they were prefilled with.
  EXPECT_EQ(r.coefficients, (std::vector<int16_t>{9, 9, 0, 0, 0, 0}));

  // With a quantization table, a subband of Q = 0 and area 4 leaves room for
  // only 2 of 6 coefficients: a third overflows.
  subband_rects rects{};
  rects[0] = {0, 0, 2, 2};
  auto with_dqt = [&](const std::vector<int16_t>& c) {
    StreamBuilder b;
    quant_params p;
    for (int i = 1; i < kNumSubbands; ++i) p.qbss[i] = 1.0f;  // only subband 0 is Q = 0 ...
    for (int i = 60; i < kNumSubbands; ++i) p.qbss[i] = 0.0f;  // ... besides 60..63 (area 0 here)
    // The quantization table goes before the data, so the decoder already knows which areas to
    // leave out when it sets its limit: 6 - 4 = 2.
    EXPECT_EQ(putc_quantization_table(p, b.out), 0);
    const Table tc = table_for(c);
    b.table(0, tc);
    b.block(0, compress(c, tc.codes));
    b.marker(kEOI);
    return b.bytes();
  };
  r = decode(with_dqt({1, 2}), tables_for(3, 2), rects);
  EXPECT_EQ(r.ret, 0) << r.err;
  r = decode(with_dqt({1, 2, 3}), tables_for(3, 2), rects);
  EXPECT_EQ(r.ret, -51);
  EXPECT_NE(r.err.find("[1]"), std::string::npos);
}

TEST(WsqHuffmanDecode, DamagedStreams) {
  // A table with codes for every symbol the cases use.
  const std::vector<int16_t> all = {3, 75, 0, 5};
  const Table t = table_for(all);
  // The table is stored in slot 0 whatever slot the block names, so any other slot refers to a
  // table that was never defined.
  auto stream = [&](const std::vector<int16_t>& c, int slot, const Bytes& tail = {}) {
    StreamBuilder s;
    s.table(0, t);
    Bytes data = compress(c, t.codes);
    s.block(static_cast<uint8_t>(slot), data);
    s.raw(tail);
    return s.bytes();
  };
  Bytes eoi = {0xFF, 0xA1};
  Bytes whole = stream(all, 0, eoi);

  // 75 is coded as symbol 101 and 8 bits; a marker right after its code.
  StreamBuilder ext;
  ext.table(0, t);
  // Just the block header; the data byte is added by hand below.
  ext.block(0, {});
  {
    // code of 101, padded with 1s, then the marker in the middle of the 8 bits
    std::string bits;
    for (int i = t.codes[101].size - 1; i >= 0; --i) bits += (t.codes[101].code >> i & 1) ? '1' : '0';
    bits += "1";  // first extra bit, then the byte ends
    while (bits.size() % 8) bits += '0';
    // The code takes at least one bit, so this byte cannot also hold all 8 extra bits. The decoder
    // has to read on and meets the FF of the marker with no 00 after it.
    ext.raw({static_cast<uint8_t>(std::stoi(bits, nullptr, 2))});
  }
  ext.marker(kEOI);

  // A table whose only code is symbol 0, and one with a single code 0 for
  // coefficient 9 fed all 1-bits.
  Table invalid;
  // Filled by hand, because zero runs start at length 1 and no coefficients yield symbol 0.
  invalid.bits[0] = 1;
  invalid.values = {0};
  StreamBuilder inv;
  inv.table(0, invalid);
  inv.block(0, {0x00});
  inv.marker(kEOI);
  StreamBuilder ones;
  const Table nine = table_for({9});
  ones.table(0, nine);
  // Without the stuffed zeros this is 24 one-bits, more than the 16 a code may have, and none of
  // them matches the single code 0.
  ones.block(0, {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});
  ones.marker(kEOI);

  // One block coding `coefficients` with a table built for them.
  const auto coded = [](const std::vector<int16_t>& coefficients) {
    StreamBuilder b;
    const Table t = table_for(coefficients);
    b.table(0, t);
    b.block(0, compress(coefficients, t.codes));
    b.marker(kEOI);
    return b.bytes();
  };
  const Bytes runs = coded({1, 0, 0, 0, 0, 0, 0});  // run 6 > 5 left
  // After the value 1, a run of 150 uses the 8-bit form and one of 300 the 16-bit form. The cases
  // decode them into 120 and 280 places, so each passes the end through a different escape.
  const Bytes run105 = coded(concat({1}, zeros(150)));
  const Bytes run106 = coded(concat({1}, zeros(300)));

  struct Case {
    const char* name;
    Bytes bytes;
    int w, h;
    int code;
    const char* message;  // substring
  };
  // The undamaged stream comes first to show that the later failures stem from the damage.
  // Dropping 2 bytes removes the end marker, and dropping 3 also removes the last data byte. An
  // empty message matches any error text.
  const Case cases[] = {
      {"whole", whole, 4, 1, 0, ""},
      {"truncated data", Bytes(whole.begin(), whole.end() - 3), 4, 1, -39, "getc_byte : premature End"},
      {"no EOI", Bytes(whole.begin(), whole.end() - 2), 4, 1, -39, "premature End Of Buffer"},
      {"undefined table", stream(all, 2, eoi), 4, 1, -51, "huffman table {2} undefined.\n"},
      {"slot beyond 7", stream(all, 9, eoi), 4, 1, -51, "huffman table {9} undefined.\n"},
      {"too many coefficients [1]", whole, 3, 1, -51, "[1]: Decoded data extends past image buffer. "
                                                       "Encoded data appears corrupt or non-standard.\n"},
      {"run past the end [2]", runs, 5, 1, -51, "huffman_decode_data_mem [2]"},
      {"8-bit run past the end [3]", run105, 120, 1, -51, "huffman_decode_data_mem [3]"},
      {"16-bit run past the end [4]", run106, 280, 1, -51, "huffman_decode_data_mem [4]"},
      {"invalid symbol", inv.bytes(), 4, 1, -52, "ERROR: huffman_decode_data_mem : Invalid code 0 (0).\n"},
      {"marker in extra bits", ext.bytes(), 4, 1, -41, "ERROR: getc_nextbits_wsq : No stuffed zeros\n"},
      {"code longer than 16 bits", ones.bytes(), 4, 1, -53, "ERROR : decode_symbol"},
      {"no block", Bytes{0xFF, 0xA2}, 4, 1, -90, "No SOB, Table, or comment markers.{FFA2}"},
      {"frame marker between blocks", concat_bytes(stream({3}, 0), {0xFF, 0xA2}), 4, 1, -93,
       "Invalid table defined -> {65442}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodeResult r = decode(c.bytes, tables_for(c.w, c.h));
    EXPECT_EQ(r.ret, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(WsqHuffmanDecode, EscapedValuesMustFitSixteenBits) {
  // Symbols 103/104 carry 16 bits, but the coefficients are 16-bit signed:
  // only 32767 and -32768 at the edges fit, anything beyond would wrap.
  const Table t = table_for({300, -300});
  struct Case {
    int symbol;
    uint32_t extra;
    int code;
    int16_t value;
  };
  // The extra bits of 104 are a magnitude: 32768 stands for -32768, while 32769 would need -32769.
  // For 103 the limit is 32767. The value in the failing rows is not compared.
  const Case cases[] = {
      {103, 32767, 0, 32767},
      {104, 32768, 0, -32768},
      {103, 32768, -54, 0},
      {104, 32769, -54, 0},
      {103, 65535, -54, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.symbol << " " << c.extra);
    StreamBuilder s;
    s.table(0, t);
    // Packed by the test's own routine, because the encoder takes 16-bit coefficients and so could
    // not be given the values that are out of range.
    s.block(0, expected_bytes({{c.symbol, c.extra, 16}}, t.codes));
    s.marker(kEOI);
    const DecodeResult r = decode(s.bytes(), tables_for(1, 1));
    EXPECT_EQ(r.ret, c.code) << r.err;
    if (c.code == 0) {
      EXPECT_EQ(r.coefficients, std::vector<int16_t>{c.value});
    } else {
      EXPECT_NE(r.err.find("outside 16 bits"), std::string::npos) << r.err;
    }
  }
}
