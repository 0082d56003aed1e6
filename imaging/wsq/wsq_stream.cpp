// WSQ stream layout read and written here (all integers big-endian):
//   SOI 0xFFA0, EOI 0xFFA1, SOF 0xFFA2, SOB 0xFFA3, DTT 0xFFA4, DQT 0xFFA5,
//   DHT 0xFFA6, DRT 0xFFA7 (never written, refused by the table readers),
//   COM 0xFFA8. After every marker except SOI/EOI: u16 length counting itself.
//   SOF: black u8, white u8, height u16, width u16, m_shift and r_scale as
//        scale u8 + u16, encoder u8, software u16 (length 17).
//   DTT: L0 u8, L1 u8, ceil(L0/2) + ceil(L1/2) taps from the centre outwards,
//        each sign u8, scale u8, magnitude u32.
//   DQT: bin centre (scale u8 + u16), then 64 x (Q, Z) as scale u8 + u16.
//   DHT: one or more of: id u8, 16 counts u8, sum(counts) values u8.
//   SOB: table id u8, followed at once by the entropy-coded data.
//   COM: the text bytes.
#include "imaging/wsq/wsq_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace wsq {

// Does no bounds check: the caller must have had true from fits(n) just before. The test for n ==
// 0 matters because a default-constructed buffer has a null buf_, which memcpy must not be given
// even for zero bytes.
void OutputBuffer::append(const uint8_t* p, size_t n) {
  if (n) std::memcpy(buf_.get() + len_, p, n);
  len_ += n;
}

// Reached through fits() when the free room is too small. The new capacity is the larger of the
// exact need and one and a half times the old one plus 4096, so many small appends cause few
// copies: with 1000 of 1000 bytes used, one more byte gives 5596.
bool OutputBuffer::grow(size_t n) {
  // Written as a subtraction so that the sum len_ + n on the next line cannot wrap around.
  if (n > SIZE_MAX / 2 - len_) return false;
  const size_t capacity = std::max(len_ + n, capacity_ + capacity_ / 2 + 4096);
  // The nothrow form turns lack of memory into false. The old block is still in place then, so the
  // bytes written so far survive and the put function reports -32 or -33.
  std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[capacity]);
  if (!bigger) return false;
  if (len_) std::memcpy(bigger.get(), buf_.get(), len_);
  buf_ = std::move(bigger);
  capacity_ = capacity;
  return true;
}

// ---- bytes and integers -------------------------------------------------

int getc_byte(uint8_t& value, ByteCursor& cursor) {
  if (!cursor.u8(value)) {
    std::fprintf(stderr, "ERROR : getc_byte : premature End Of Buffer\n");
    return -39;
  }
  return 0;
}

int getc_bytes(uint8_t* out, size_t n, ByteCursor& cursor) {
  if (!cursor.read_bytes(out, n)) {
    std::fprintf(stderr, "ERROR : getc_bytes : premature End Of Buffer\n");
    return -40;
  }
  return 0;
}

int getc_u16(uint16_t& value, ByteCursor& cursor) {
  uint8_t b[2];
  if (int ret = getc_bytes(b, 2, cursor)) return ret;
  // The first byte is the high one: FF A2 gives 0xFFA2. Reading both bytes in one call means a
  // lone last byte fails with -40.
  value = static_cast<uint16_t>(b[0] << 8 | b[1]);
  return 0;
}

int getc_u32(uint32_t& value, ByteCursor& cursor) {
  uint8_t b[4];
  if (int ret = getc_bytes(b, 4, cursor)) return ret;
  // The casts come before the shifts because a byte of 0x80 or more, promoted to a signed int,
  // would not fit after a shift by 24.
  value = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
          static_cast<uint32_t>(b[2]) << 8 | b[3];
  return 0;
}

int putc_byte(uint8_t value, OutputBuffer& out) {
  // fits() may replace the storage of a growing buffer, so it has to run before the append.
  if (!out.fits(1)) {
    std::fprintf(stderr, "ERROR : putc_byte : buffer overlow : alloc = %zu, request = %zu\n",
                 out.capacity(), out.size());
    return -32;
  }
  out.append(value);
  return 0;
}

int putc_bytes(const uint8_t* bytes, size_t n, OutputBuffer& out) {
  // The group is written whole or not at all. Bytes from earlier calls stay in the buffer, so a
  // segment that fails midway leaves its beginning behind.
  if (!out.fits(n)) {
    std::fprintf(stderr, "ERROR : putc_bytes : buffer overlow : alloc = %zu, request = %zu\n",
                 out.capacity(), out.size() + n);
    return -33;
  }
  out.append(bytes, n);
  return 0;
}

int putc_u16(uint16_t value, OutputBuffer& out) {
  const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return putc_bytes(b, 2, out);
}

int putc_u32(uint32_t value, OutputBuffer& out) {
  const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return putc_bytes(b, 4, out);
}

// ---- scaled numbers -----------------------------------------------------

float scaled_value(uint8_t scale, uint32_t magnitude) {
  // Dividing step by step rounds at each step, so one division by a power of ten could differ in
  // the last bits and change the decoded values. Scale 2 with magnitude 44 goes 44, 4.4, 0.44. A
  // large scale simply runs down to 0.
  float v = static_cast<float>(magnitude);
  for (int i = 0; i < scale; ++i) v /= 10.0f;
  return v;
}

namespace {
// The loop runs while t is below the limit; the limit test is done by the
// caller in the precision the field needs. Non-positive values would never
// reach the limit, so they are written as 0 before the loop.
template <typename LimitTest>
void scale_loop(float v, LimitTest below_limit, int& scale, double& magnitude) {
  // Multiplies by 10 until the limit is reached, then takes the last step back, which keeps as
  // many digits as the field can hold. For 0.44 and the limit 65535 the sixth product is 440000,
  // giving scale 5 and magnitude 44000. The starting value must be below the limit, or scale would
  // come out as -1.
  float t = v;
  int s = 0;
  while (below_limit(t)) {
    ++s;
    t *= 10.0f;
  }
  scale = s - 1;
  magnitude = std::round(static_cast<double>(t) / 10.0);
}
}  // namespace

bool scale_u16(float v, uint8_t& scale, uint16_t& magnitude) {
  if (std::isnan(v) || v <= 0.0f) {
    scale = 0;
    magnitude = 0;
    return true;
  }
  // The limit itself and infinity are refused here, which guarantees scale_loop at least one
  // round. A value of 300 runs to 300000 in three rounds and is stored as scale 2, magnitude
  // 30000.
  if (!(v < 65535.0f)) return false;
  int s = 0;
  double m = 0;
  scale_loop(v, [](float t) { return t < 65535.0f; }, s, m);
  // The cast loses nothing: even the smallest positive float passes the limit after about fifty
  // multiplications, far below 255.
  scale = static_cast<uint8_t>(s);
  magnitude = static_cast<uint16_t>(m);
  return true;
}

bool scale_u32(float v, uint8_t& scale, uint32_t& magnitude) {
  if (std::isnan(v) || v <= 0.0f) {
    scale = 0;
    magnitude = 0;
    return true;
  }
  // Compared in double because 4294967295 has no exact float form. The largest float that passes
  // is 4294967040.
  if (!(static_cast<double>(v) < 4294967295.0)) return false;
  int s = 0;
  double m = 0;
  scale_loop(v, [](float t) { return static_cast<double>(t) < 4294967295.0; }, s, m);
  scale = static_cast<uint8_t>(s);
  magnitude = static_cast<uint32_t>(m);
  return true;
}

namespace {

int getc_scaled_u16(float& value, ByteCursor& cursor) {
  uint8_t s;
  uint16_t m;
  // Three bytes in all, scale first. The value is assigned only when both parts were read, though
  // a failure in the second part leaves the scale byte consumed.
  if (int ret = getc_byte(s, cursor)) return ret;
  if (int ret = getc_u16(m, cursor)) return ret;
  value = scaled_value(s, m);
  return 0;
}

int putc_scaled_u16(uint8_t s, uint16_t m, OutputBuffer& out) {
  if (int ret = putc_byte(s, out)) return ret;
  return putc_u16(m, out);
}

// The markers getc_table_wsq can handle. A comment counts as one because it may stand wherever a
// table may. DRT is left out, so both kinds that use this test refuse it, while marker_kind::any
// lets it through.
bool is_table_marker(uint16_t m) { return m == kDTT || m == kDQT || m == kDHT || m == kCOM; }

}  // namespace

// ---- markers --------------------------------------------------------------

int getc_marker_wsq(uint16_t& marker, marker_kind kind, ByteCursor& cursor) {
  uint16_t m;
  if (int ret = getc_u16(m, cursor)) return ret;
  switch (kind) {
    case marker_kind::soi:
      if (m != kSOI) {
        std::fprintf(stderr, "ERROR : getc_marker_wsq : No SOI marker. {%04X}\n", m);
        return -88;
      }
      break;
    case marker_kind::frame_or_table:
      if (m != kSOF && !is_table_marker(m)) {
        std::fprintf(stderr, "ERROR : getc_marker_wsq : No SOF, Table, or comment markers.\n");
        return -89;
      }
      break;
    case marker_kind::block_or_table:
      if (m != kSOB && !is_table_marker(m)) {
        std::fprintf(stderr, "ERROR : getc_marker_wsq : No SOB, Table, or comment markers.{%04X}\n", m);
        return -90;
      }
      break;
    case marker_kind::any:
      // Two tests give two codes: 0x1234 is no marker at all and yields -91, while 0xFFC0 has the
      // right high byte but lies outside the range and yields -92.
      if ((m & 0xFF00) != 0xFF00) {
        std::fprintf(stderr, "ERROR : getc_marker_wsq : no marker found {%04X}\n", m);
        return -91;
      }
      // A plain range test is enough because the nine marker constants are consecutive.
      if (m < kSOI || m > kCOM) {
        std::fprintf(stderr, "ERROR : getc_marker_wsq : {%04X} not a valid marker\n", m);
        return -92;
      }
      break;
    default:
      std::fprintf(stderr, "ERROR : getc_marker_wsq : Invalid marker -> {%4X}\n", m);
      return -93;
  }
  marker = m;
  return 0;
}

int getc_table_wsq(uint16_t marker, decoder_tables& tables, ByteCursor& cursor) {
  // SOF and SOB end in the default branch, although getc_marker_wsq accepts them beside the
  // tables. The caller has to pick them out and call getc_frame_segment or getc_block_segment
  // itself.
  switch (marker) {
    case kDTT:
      return getc_transform_table(tables.dtt, cursor);
    case kDQT:
      return getc_quantization_segment(tables.dqt, cursor);
    case kDHT:
      return getc_huffman_segment(tables.dht, cursor);
    case kCOM: {
      // The text is still parsed, into a temporary, so that the cursor ends up on the marker after
      // the comment.
      std::string discarded;
      return getc_comment(discarded, cursor);
    }
    default:
      std::fprintf(stderr, "ERROR: getc_table_wsq : Invalid table defined -> {%u}\n",
                   static_cast<unsigned>(marker));
      return -93;
  }
}

// ---- segment readers --------------------------------------------------------

int getc_frame_segment(frame_header& frame, ByteCursor& cursor) {
  // Filled as a local and copied at the end, so a segment that breaks off leaves the caller's
  // frame as it was.
  frame_header f;
  uint16_t length;
  int ret;
  if ((ret = getc_u16(length, cursor))) return ret;
  if ((ret = getc_byte(f.black, cursor))) return ret;
  if ((ret = getc_byte(f.white, cursor))) return ret;
  // Height comes before width in the stream, the same order putc_frame_segment writes. Swapping
  // the two reads would transpose the image size.
  if ((ret = getc_u16(f.height, cursor))) return ret;
  if ((ret = getc_u16(f.width, cursor))) return ret;
  if ((ret = getc_scaled_u16(f.m_shift, cursor))) return ret;
  if ((ret = getc_scaled_u16(f.r_scale, cursor))) return ret;
  if ((ret = getc_byte(f.WSQ_encoder, cursor))) return ret;
  if ((ret = getc_u16(f.software, cursor))) return ret;
  frame = f;
  return 0;
}

namespace {
int read_taps(std::vector<float>& taps, int count, ByteCursor& cursor) {
  // The filter lengths are single bytes, so count is at most 128. After a failure the vector is
  // partly filled, which does no harm because the caller's vectors are locals it then drops.
  taps.resize(static_cast<size_t>(count));
  for (float& tap : taps) {
    uint8_t sign, scale;
    uint32_t magnitude;
    int ret;
    if ((ret = getc_byte(sign, cursor))) return ret;
    if ((ret = getc_byte(scale, cursor))) return ret;
    if ((ret = getc_u32(magnitude, cursor))) return ret;
    tap = scaled_value(scale, magnitude);
    // Any nonzero sign byte means negative; putc_taps writes 1.
    if (sign != 0) tap = -tap;
  }
  return 0;
}

float sgn(int k) { return k % 2 == 0 ? 1.0f : -1.0f; }

// A filter of `length` taps from the half the segment stores, middle outwards
// with alternating signs. Odd lengths mirror about the middle tap; even
// lengths about the middle gap, the high-pass filter antisymmetric with signs
// from +1, the low-pass one symmetric with signs from -1.
std::vector<float> expand_filter(const std::vector<float>& half, int length, bool high_pass) {
  // The half must hold (length + 1) / 2 taps. Then each loop below writes every element of f and
  // stays inside it.
  std::vector<float> f(static_cast<size_t>(length));
  const int n = static_cast<int>(half.size());
  if (length % 2) {
    // Length 5 with the half a, b, c gives c, -b, a, -b, c. The high_pass flag plays no part for
    // odd lengths.
    const int mid = (length - 1) / 2;
    for (int k = 0; k < n; ++k) {
      f[mid + k] = sgn(k) * half[k];
      if (k >= 1) f[mid - k] = f[mid + k];
    }
  } else {
    // Length 4 with the half a, b gives b, -a, a, -b for the high-pass filter and b, -a, -a, b for
    // the low-pass one. Starting the low-pass signs one step later is what k + 1 does.
    const int mid = length / 2 - 1;
    for (int k = 0; k < n; ++k) {
      f[mid + 1 + k] = sgn(high_pass ? k : k + 1) * half[k];
      f[mid - k] = high_pass ? -f[mid + 1 + k] : f[mid + 1 + k];
    }
  }
  return f;
}
}  // namespace

int getc_transform_table(transform_table& dtt, ByteCursor& cursor) {
  // A new segment replaces whatever an earlier one defined, also on failure.
  dtt.lofilt.clear();
  dtt.hifilt.clear();
  dtt.losize = dtt.hisize = 0;
  dtt.lodef = dtt.hidef = false;

  uint16_t length;
  uint8_t l0, l1;
  int ret;
  if ((ret = getc_u16(length, cursor))) return ret;
  if ((ret = getc_byte(l0, cursor))) return ret;
  if ((ret = getc_byte(l1, cursor))) return ret;
  // Lengths 1 to 255 pass, so each group read below has at least one tap.
  if (l0 == 0 || l1 == 0) {
    std::fprintf(stderr, "ERROR : getc_transform_table : invalid filter lengths %d and %d\n", l0, l1);
    return -98;
  }
  std::vector<float> a, b;
  // Half of the length rounded up: 9 taps are stored as 5 and 8 taps as 4. This must match the
  // number putc_taps writes.
  if ((ret = read_taps(a, (l0 + 1) / 2, cursor))) return ret;
  if ((ret = read_taps(b, (l1 + 1) / 2, cursor))) return ret;

  // The groups change roles here. The group stored first, which putc_transform_table takes from
  // its lofilt, becomes the high-pass filter for synthesis, and the second becomes the low-pass
  // one. The sizes below cross over in the same way.
  std::vector<float> hifilt = expand_filter(a, l0, true);
  std::vector<float> lofilt = expand_filter(b, l1, false);
  dtt.hisize = l0;
  dtt.losize = l1;
  dtt.hifilt = std::move(hifilt);
  dtt.lofilt = std::move(lofilt);
  // Set last, after both filters are in place, so a true flag implies a complete filter with its
  // matching size.
  dtt.lodef = dtt.hidef = true;
  return 0;
}

int getc_quantization_segment(quant_table& dqt, ByteCursor& cursor) {
  // Collected in a local so that a truncated segment neither changes the caller's table nor sets
  // its dqt_def.
  quant_table t;
  uint16_t length;
  int ret;
  if ((ret = getc_u16(length, cursor))) return ret;
  if ((ret = getc_scaled_u16(t.cr, cursor))) return ret;
  // Q and Z alternate for all 64 subbands, including the four that are not coded, so the position
  // in the stream alone tells which subband a pair belongs to.
  for (int i = 0; i < kNumSubbands; ++i) {
    if ((ret = getc_scaled_u16(t.q[i], cursor))) return ret;
    if ((ret = getc_scaled_u16(t.z[i], cursor))) return ret;
  }
  t.dqt_def = true;
  dqt = t;
  return 0;
}

int getc_huffman_table(uint8_t& table_id, std::array<uint8_t, kMaxHuffBits>& bits,
                       std::array<uint8_t, kMaxHuffCounts>& values, int& bytes_left,
                       ByteCursor& cursor) {
  // Also catches a negative count, which is how a segment length too short for its tables comes to
  // light on the next call.
  if (bytes_left <= 0) {
    std::fprintf(stderr, "ERROR : getc_huffman_table : no huffman table bytes remaining\n");
    return -2;
  }
  // Counted in a copy, because bytes_left, like the other outputs, may change only on success. A
  // table with 20 values uses 1 + 16 + 20 = 37 bytes.
  int left = bytes_left;
  uint8_t id;
  int ret;
  if ((ret = getc_byte(id, cursor))) return ret;
  left -= 1;
  // The id becomes an index into dht.slots in getc_huffman_segment, so it is checked before it
  // leaves this function.
  if (id >= kMaxHuffmanTables) {
    std::fprintf(stderr, "ERROR : getc_huffman_table : table id %d has no slot\n", id);
    return -2;
  }
  std::array<uint8_t, kMaxHuffBits> b{};
  if ((ret = getc_bytes(b.data(), b.size(), cursor))) return ret;
  left -= kMaxHuffBits;
  int num_hufvals = 0;
  // Sixteen counts of up to 255 can add up to 4080, far more than the value array holds. The sum
  // is therefore checked before it is used as a read size.
  for (uint8_t count : b) num_hufvals += count;
  if (num_hufvals > kMaxHuffCounts) {
    std::fprintf(stderr, "ERROR : getc_huffman_table : num_hufvals (%d) is largerthan MAX_HUFFCOUNTS (%d)\n",
                 num_hufvals, kMaxHuffCounts);
    return -4;
  }
  // Zeroed first, so the entries beyond num_hufvals are 0 and not leftovers.
  std::array<uint8_t, kMaxHuffCounts> v{};
  if ((ret = getc_bytes(v.data(), static_cast<size_t>(num_hufvals), cursor))) return ret;
  left -= num_hufvals;
  table_id = id;
  bits = b;
  values = v;
  bytes_left = left;
  return 0;
}

int getc_huffman_segment(huffman_table& dht, ByteCursor& cursor) {
  uint16_t length;
  int ret;
  if ((ret = getc_u16(length, cursor))) return ret;
  // The length includes its own two bytes. With a length of 2 nothing remains, yet the loop body
  // still runs once and getc_huffman_table answers -2, so an empty segment is an error.
  int bytes_left = static_cast<int>(length) - 2;
  bool first = true;
  do {
    uint8_t id;
    std::array<uint8_t, kMaxHuffBits> bits;
    std::array<uint8_t, kMaxHuffCounts> values;
    if ((ret = getc_huffman_table(id, bits, values, bytes_left, cursor))) return ret;
    huffman_slot& slot = dht.slots[id];
    // Only the first table may overwrite a slot filled by an earlier segment. Later ones need an
    // empty slot, whichever segment filled it. Tables stored in earlier rounds remain in dht when
    // a later round fails.
    if (!first && slot.tabdef) return -2;
    slot.huffbits = bits;
    slot.huffvalues = values;
    slot.tabdef = true;
    first = false;
    // A length shorter than its tables drives the count below zero; the
    // next read then reports that no bytes remain.
  } while (bytes_left != 0);
  return 0;
}

int getc_block_segment(uint8_t& table_id, ByteCursor& cursor) {
  uint16_t length;
  uint8_t id;
  int ret;
  if ((ret = getc_u16(length, cursor))) return ret;
  // The header is the length and the table id, nothing more: any other length
  // is a header that cannot hold itself or one that runs into the data.
  if (length != 3) {
    std::fprintf(stderr, "ERROR : getc_block_segment : block header length %d, not 3\n", length);
    return -99;
  }
  // After this byte the cursor stands on the first byte of the entropy-coded data.
  if ((ret = getc_byte(id, cursor))) return ret;
  table_id = id;
  return 0;
}

int getc_comment(std::string& text, ByteCursor& cursor) {
  uint16_t length;
  int ret;
  if ((ret = getc_u16(length, cursor))) return ret;
  // Below 2 the unsigned subtraction that sizes the vector would wrap to about four billion. A
  // length of exactly 2 is a valid empty comment.
  if (length < 2) {
    std::fprintf(stderr, "ERROR : getc_comment : invalid segment length %d\n", length);
    return -2;
  }
  std::vector<uint8_t> bytes(length - 2u);
  if ((ret = getc_bytes(bytes.data(), bytes.size(), cursor))) return ret;
  // The whole segment has been consumed by now, whatever the text holds. For the seven bytes
  // "abc", zero, "xyz" the result is "abc" and the cursor is past the z. Without a zero byte all
  // of it is kept.
  const auto zero = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  text.assign(bytes.begin(), zero);
  return 0;
}

int getc_skip_marker_segment(uint16_t marker, ByteCursor& cursor) {
  uint16_t length;
  int ret;
  if ((ret = getc_u16(length, cursor))) return ret;
  const uint16_t n = static_cast<uint16_t>(length - 2);
  // Strictly less, so at least one byte must follow the segment. With length 10 the rest is 8
  // bytes: 9 remaining bytes are enough, 8 are not. On refusal the cursor stays just after the
  // length field.
  if (n < cursor.remaining()) {
    cursor.skip(n);
    return 0;
  }
  std::fprintf(stderr,
               "ERROR : getc_skip_marker_segment : unexpected end of buffer when parsing marker %d segment of length %d\n",
               marker, n);
  return -2;
}

// ---- segment writers ----------------------------------------------------------

int putc_frame_segment(int width, int height, float m_shift, float r_scale, uint16_t software,
                       OutputBuffer& out) {
  // The size and both scaled numbers are checked before the first byte is written, so a value that
  // does not fit leaves the buffer unchanged.
  if (width < 0 || width > 0xFFFF || height < 0 || height > 0xFFFF) {
    std::fprintf(stderr, "ERROR : putc_frame_segment : image size %d x %d does not fit\n", width, height);
    return -81;
  }
  uint8_t shift_scale, rscale_scale;
  uint16_t shift_m, rscale_m;
  if (!scale_u16(m_shift, shift_scale, shift_m)) {
    std::fprintf(stderr, "ERROR : putc_frame_segment : m_shift to high at %f\n", m_shift);
    return -84;
  }
  if (!scale_u16(r_scale, rscale_scale, rscale_m)) {
    std::fprintf(stderr, "ERROR : putc_frame_segment : r_scale to high at %f\n", r_scale);
    return -85;
  }
  int ret;
  if ((ret = putc_u16(kSOF, out))) return ret;
  // 17 is 2 for the length itself, 2 for black and white, 4 for the size, 3 for each scaled
  // number, 1 for the encoder and 2 for the software number.
  if ((ret = putc_u16(17, out))) return ret;
  if ((ret = putc_byte(0, out))) return ret;
  if ((ret = putc_byte(255, out))) return ret;
  if ((ret = putc_u16(static_cast<uint16_t>(height), out))) return ret;
  if ((ret = putc_u16(static_cast<uint16_t>(width), out))) return ret;
  if ((ret = putc_scaled_u16(shift_scale, shift_m, out))) return ret;
  if ((ret = putc_scaled_u16(rscale_scale, rscale_m, out))) return ret;
  if ((ret = putc_byte(2, out))) return ret;
  return putc_u16(software, out);
}

namespace {
int putc_taps(const float* filt, int size, const char* name, int code, OutputBuffer& out) {
  // Starting at size / 2 gives the middle tap and those after it for odd sizes, or the upper half
  // for even ones: indices 4 to 8 of 9 taps, 4 to 7 of 8. The lower half is not stored, because
  // expand_filter rebuilds it by mirroring.
  for (int i = size / 2; i < size; ++i) {
    const float v = filt[i];
    // scale_u32 turns negative input into 0, so the sign has to be split off first and sent as its
    // own byte.
    const float magnitude = std::fabs(v);
    uint8_t scale;
    uint32_t m;
    // By this point the marker, the header and any earlier taps are already in the buffer, so
    // after a failure its contents end in a broken segment.
    if (!scale_u32(magnitude, scale, m)) {
      std::fprintf(stderr, "ERROR: putc_transform_table : %s[%d] to high at %f\n", name, i, v);
      return code;
    }
    int ret;
    if ((ret = putc_byte(v < 0.0f ? 1 : 0, out))) return ret;
    if ((ret = putc_byte(scale, out))) return ret;
    if ((ret = putc_u32(m, out))) return ret;
  }
  return 0;
}
}  // namespace

int putc_transform_table(const float* lofilt, int losize, const float* hifilt, int hisize,
                         OutputBuffer& out) {
  const int entries = (losize + 1) / 2 + (hisize + 1) / 2;
  int ret;
  if ((ret = putc_u16(kDTT, out))) return ret;
  // Each tap takes 6 bytes: sign, scale and a four-byte magnitude. The 4 covers the length field
  // and the two sizes. Sizes 9 and 7 give 5 + 4 = 9 entries and a length of 58.
  if ((ret = putc_u16(static_cast<uint16_t>(4 + 6 * entries), out))) return ret;
  if ((ret = putc_byte(static_cast<uint8_t>(losize), out))) return ret;
  if ((ret = putc_byte(static_cast<uint8_t>(hisize), out))) return ret;
  if ((ret = putc_taps(lofilt, losize, "lofilt", -82, out))) return ret;
  return putc_taps(hifilt, hisize, "hifilt", -83, out);
}

int putc_quantization_table(const quant_params& params, OutputBuffer& out) {
  int ret;
  if ((ret = putc_u16(kDQT, out))) return ret;
  // 2 bytes for the length, 3 for the bin centre and 64 times 6 for the Q and Z pairs make 389.
  if ((ret = putc_u16(389, out))) return ret;
  // The bin centre is a constant: scale 2 and magnitude 44 read back as 0.44.
  if ((ret = putc_scaled_u16(2, 44, out))) return ret;
  for (int sb = 0; sb < kNumSubbands; ++sb) {
    const float q = params.qbss[sb];
    const float z = params.qzbs[sb];
    // These zeros are what an uncoded subband writes. The pair cannot be left out, because the
    // reader expects 64 of them.
    uint8_t qs = 0, zs = 0;
    uint16_t qm = 0, zm = 0;
    // For subbands from 60 on, the contents of qbss and qzbs are ignored. When Q is 0, Z is not
    // looked at either, so it may hold anything.
    if (sb < kNumCodedSubbands && q != 0.0f) {
      if (!scale_u16(q, qs, qm)) {
        std::fprintf(stderr, "ERROR : putc_quantization_table : Q[%d] to high at %f\n", sb, q);
        return -86;
      }
      if (!scale_u16(z, zs, zm)) {
        std::fprintf(stderr, "ERROR : putc_quantization_table : Z[%d] to high at %f\n", sb, z);
        return -87;
      }
    }
    if ((ret = putc_scaled_u16(qs, qm, out))) return ret;
    if ((ret = putc_scaled_u16(zs, zm, out))) return ret;
  }
  return 0;
}

int putc_huffman_segment(uint8_t table_id, const std::array<uint8_t, kMaxHuffBits>& bits,
                         const uint8_t* values, OutputBuffer& out) {
  // The counts decide how many bytes are taken from values, so the array must hold at least their
  // sum.
  size_t n = 0;
  for (uint8_t count : bits) n += count;
  int ret;
  if ((ret = putc_u16(kDHT, out))) return ret;
  // The length covers itself, the id, the 16 counts and the values: 39 for 20 values. Reading it
  // back leaves exactly 0 bytes after the one table, which ends the loop in getc_huffman_segment.
  if ((ret = putc_u16(static_cast<uint16_t>(3 + kMaxHuffBits + n), out))) return ret;
  if ((ret = putc_byte(table_id, out))) return ret;
  if ((ret = putc_bytes(bits.data(), bits.size(), out))) return ret;
  return putc_bytes(values, n, out);
}

int putc_block_segment(uint8_t table_id, OutputBuffer& out) {
  int ret;
  if ((ret = putc_u16(kSOB, out))) return ret;
  // getc_block_segment accepts no other length. The coded data is not counted in it and must be
  // appended directly after the table id.
  if ((ret = putc_u16(3, out))) return ret;
  return putc_byte(table_id, out);
}

int putc_comment_segment(const uint8_t* text, size_t n, OutputBuffer& out) {
  // The largest u16 is 65535 and the length field counts its own 2 bytes, which leaves 65533.
  // Checking before the marker is written keeps the buffer unchanged on refusal.
  if (n > 65533) {
    std::fprintf(stderr, "ERROR : putc_comment_segment : comment of %zu bytes does not fit a segment\n", n);
    return -34;
  }
  int ret;
  if ((ret = putc_u16(kCOM, out))) return ret;
  if ((ret = putc_u16(static_cast<uint16_t>(2 + n), out))) return ret;
  return putc_bytes(text, n, out);
}

}  // namespace wsq
