// Group 4 code stream (T.6, K = infinity), as read and written here:
//   line 1 .. line N, each coded against the line above it (an imaginary
//   all-white line above the first); every line starts with an imaginary
//   white pixel; no EOL codes between lines
//   EOFB = 000000000001 000000000001, then zero bits to a byte boundary
// Codes are packed most significant bit first. Mode codes: pass 0001,
// horizontal 001 + two runs, vertical V0 1, VR1 011, VR2 000011, VR3 0000011,
// VL1 010, VL2 000010, VL3 0000010. Runs use the T.4 white and black code
// words: make-up codes (64..1728 per colour, 1792..2560 shared) then one
// terminating code (0..63); longer runs repeat the 2560 make-up code.
#include "imaging/type8/group4.h"

#include <array>
#include <cstring>
#include <new>

#include "imaging/limits.h"

namespace {

struct Code {
  uint16_t bits;
  uint8_t len;
};

constexpr Code kWhiteTerm[64] = {
    {0b00110101, 8}, {0b000111, 6},   {0b0111, 4},     {0b1000, 4},     {0b1011, 4},     {0b1100, 4},
    {0b1110, 4},     {0b1111, 4},     {0b10011, 5},    {0b10100, 5},    {0b00111, 5},    {0b01000, 5},
    {0b001000, 6},   {0b000011, 6},   {0b110100, 6},   {0b110101, 6},   {0b101010, 6},   {0b101011, 6},
    {0b0100111, 7},  {0b0001100, 7},  {0b0001000, 7},  {0b0010111, 7},  {0b0000011, 7},  {0b0000100, 7},
    {0b0101000, 7},  {0b0101011, 7},  {0b0010011, 7},  {0b0100100, 7},  {0b0011000, 7},  {0b00000010, 8},
    {0b00000011, 8}, {0b00011010, 8}, {0b00011011, 8}, {0b00010010, 8}, {0b00010011, 8}, {0b00010100, 8},
    {0b00010101, 8}, {0b00010110, 8}, {0b00010111, 8}, {0b00101000, 8}, {0b00101001, 8}, {0b00101010, 8},
    {0b00101011, 8}, {0b00101100, 8}, {0b00101101, 8}, {0b00000100, 8}, {0b00000101, 8}, {0b00001010, 8},
    {0b00001011, 8}, {0b01010010, 8}, {0b01010011, 8}, {0b01010100, 8}, {0b01010101, 8}, {0b00100100, 8},
    {0b00100101, 8}, {0b01011000, 8}, {0b01011001, 8}, {0b01011010, 8}, {0b01011011, 8}, {0b01001010, 8},
    {0b01001011, 8}, {0b00110010, 8}, {0b00110011, 8}, {0b00110100, 8},
};

constexpr Code kBlackTerm[64] = {
    {0b0000110111, 10},   {0b010, 3},           {0b11, 2},            {0b10, 2},
    {0b011, 3},           {0b0011, 4},          {0b0010, 4},          {0b00011, 5},
    {0b000101, 6},        {0b000100, 6},        {0b0000100, 7},       {0b0000101, 7},
    {0b0000111, 7},       {0b00000100, 8},      {0b00000111, 8},      {0b000011000, 9},
    {0b0000010111, 10},   {0b0000011000, 10},   {0b0000001000, 10},   {0b00001100111, 11},
    {0b00001101000, 11},  {0b00001101100, 11},  {0b00000110111, 11},  {0b00000101000, 11},
    {0b00000010111, 11},  {0b00000011000, 11},  {0b000011001010, 12}, {0b000011001011, 12},
    {0b000011001100, 12}, {0b000011001101, 12}, {0b000001101000, 12}, {0b000001101001, 12},
    {0b000001101010, 12}, {0b000001101011, 12}, {0b000011010010, 12}, {0b000011010011, 12},
    {0b000011010100, 12}, {0b000011010101, 12}, {0b000011010110, 12}, {0b000011010111, 12},
    {0b000001101100, 12}, {0b000001101101, 12}, {0b000011011010, 12}, {0b000011011011, 12},
    {0b000001010100, 12}, {0b000001010101, 12}, {0b000001010110, 12}, {0b000001010111, 12},
    {0b000001100100, 12}, {0b000001100101, 12}, {0b000001010010, 12}, {0b000001010011, 12},
    {0b000000100100, 12}, {0b000000110111, 12}, {0b000000111000, 12}, {0b000000100111, 12},
    {0b000000101000, 12}, {0b000001011000, 12}, {0b000001011001, 12}, {0b000000101011, 12},
    {0b000000101100, 12}, {0b000001011010, 12}, {0b000001100110, 12}, {0b000001100111, 12},
};

// Make-up codes for 64 * (i + 1), i = 0..26 (64..1728).
constexpr Code kWhiteMakeup[27] = {
    {0b11011, 5},     {0b10010, 5},     {0b010111, 6},    {0b0110111, 7},   {0b00110110, 8},
    {0b00110111, 8},  {0b01100100, 8},  {0b01100101, 8},  {0b01101000, 8},  {0b01100111, 8},
    {0b011001100, 9}, {0b011001101, 9}, {0b011010010, 9}, {0b011010011, 9}, {0b011010100, 9},
    {0b011010101, 9}, {0b011010110, 9}, {0b011010111, 9}, {0b011011000, 9}, {0b011011001, 9},
    {0b011011010, 9}, {0b011011011, 9}, {0b010011000, 9}, {0b010011001, 9}, {0b010011010, 9},
    {0b011000, 6},    {0b010011011, 9},
};

constexpr Code kBlackMakeup[27] = {
    {0b0000001111, 10},    {0b000011001000, 12},  {0b000011001001, 12},  {0b000001011011, 12},
    {0b000000110011, 12},  {0b000000110100, 12},  {0b000000110101, 12},  {0b0000001101100, 13},
    {0b0000001101101, 13}, {0b0000001001010, 13}, {0b0000001001011, 13}, {0b0000001001100, 13},
    {0b0000001001101, 13}, {0b0000001110010, 13}, {0b0000001110011, 13}, {0b0000001110100, 13},
    {0b0000001110101, 13}, {0b0000001110110, 13}, {0b0000001110111, 13}, {0b0000001010010, 13},
    {0b0000001010011, 13}, {0b0000001010100, 13}, {0b0000001010101, 13}, {0b0000001011010, 13},
    {0b0000001011011, 13}, {0b0000001100100, 13}, {0b0000001100101, 13},
};

// Shared make-up codes for 1792 + 64 * i, i = 0..12 (1792..2560).
constexpr Code kExtendedMakeup[13] = {
    {0b00000001000, 11},  {0b00000001100, 11},  {0b00000001101, 11},  {0b000000010010, 12},
    {0b000000010011, 12}, {0b000000010100, 12}, {0b000000010101, 12}, {0b000000010110, 12},
    {0b000000010111, 12}, {0b000000011100, 12}, {0b000000011101, 12}, {0b000000011110, 12},
    {0b000000011111, 12},
};

constexpr int32_t kMaxMakeup = 2560;
constexpr Code kPass = {0b0001, 4};
constexpr Code kHorizontal = {0b001, 3};
// Vertical codes indexed by a1 - b1 + 3.
constexpr Code kVertical[7] = {{0b0000010, 7}, {0b000010, 6}, {0b010, 3}, {0b1, 1},
                               {0b011, 3},     {0b000011, 6}, {0b0000011, 7}};
constexpr Code kEol = {0b000000000001, 12};

// ---------------------------------------------------------------- encoder

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void put(Code c) {
    acc_ = (acc_ << c.len) | c.bits;
    bits_ += c.len;
    while (bits_ >= 8) {
      bits_ -= 8;
      out_.push_back(static_cast<uint8_t>(acc_ >> bits_));
    }
    acc_ &= (1u << bits_) - 1;
  }
  void flush() {
    if (bits_) out_.push_back(static_cast<uint8_t>(acc_ << (8 - bits_)));
    acc_ = 0;
    bits_ = 0;
  }

 private:
  std::vector<uint8_t>& out_;
  uint32_t acc_ = 0;
  int bits_ = 0;
};

void put_run(BitWriter& w, int32_t run, bool black) {
  while (run >= kMaxMakeup) {
    w.put(kExtendedMakeup[12]);
    run -= kMaxMakeup;
  }
  if (run >= 64) {
    const int32_t k = run / 64;  // 1..39
    w.put(k <= 27 ? (black ? kBlackMakeup : kWhiteMakeup)[k - 1] : kExtendedMakeup[k - 28]);
    run %= 64;
  }
  w.put((black ? kBlackTerm : kWhiteTerm)[run]);
}

// For every byte value (after XOR with the colour of the bit before it, so
// the bit before is always white): the bit positions 0-7 where the colour
// changes.
struct ByteChanges {
  uint8_t count;
  uint8_t at[8];
};

constexpr std::array<ByteChanges, 256> make_change_table() {
  std::array<ByteChanges, 256> t{};
  for (int v = 0; v < 256; ++v) {
    int prev = 0;
    ByteChanges c{};
    for (int i = 0; i < 8; ++i) {
      const int bit = (v >> (7 - i)) & 1;
      if (bit != prev) c.at[c.count++] = static_cast<uint8_t>(i);
      prev = bit;
    }
    t[static_cast<size_t>(v)] = c;
  }
  return t;
}

constexpr std::array<ByteChanges, 256> kChanges = make_change_table();

// Changing elements of one row, then the width three times so that the
// searches below never run off the end.
void find_changes(const uint8_t* row, int32_t width, std::vector<int32_t>& list) {
  list.clear();
  const int32_t bytes = static_cast<int32_t>(group4_row_bytes(width));
  uint8_t colour = 0;  // 0x00 white, 0xFF black
  for (int32_t b = 0; b < bytes; ++b) {
    const uint8_t v = row[b];
    if (v == colour) continue;
    const ByteChanges& c = kChanges[static_cast<uint8_t>(v ^ colour)];
    for (int i = 0; i < c.count; ++i) {
      const int32_t pos = b * 8 + c.at[i];
      if (pos >= width) break;  // padding bits
      list.push_back(pos);
    }
    colour = (v & 1) ? 0xFF : 0x00;
  }
  list.insert(list.end(), 3, width);
}

// Index of b1: the first element > a0 whose colour (even index = change to
// black) is opposite to `colour`. `j` is a hint, moved to the answer.
size_t find_b1(const std::vector<int32_t>& ref, size_t j, int32_t a0, int colour) {
  while (j > 0 && ref[j - 1] > a0) --j;
  while (ref[j] <= a0) ++j;  // the sentinels stop this
  if ((j & 1) != static_cast<size_t>(colour)) ++j;
  return j;
}

}  // namespace

int64_t group4_encode(const uint8_t* bits, size_t bits_length, int32_t width, int32_t height,
                      std::vector<uint8_t>& out) {
  out.clear();
  if (width < 1 || height < 1 || static_cast<int64_t>(width) * height > kMaxImagePixels) return kType8BadSize;
  const size_t row_bytes = group4_row_bytes(width);
  if (!bits || bits_length < row_bytes * static_cast<size_t>(height)) return kType8NoInput;
  try {
    out.reserve(2 * row_bytes * static_cast<size_t>(height));  // a first guess; the vector grows
    std::vector<int32_t> ref, cur;
    ref.reserve(static_cast<size_t>(width) + 25);
    cur.reserve(static_cast<size_t>(width) + 25);
    ref.assign(3, width);  // imaginary white line above the first
    BitWriter w(out);
    for (int32_t y = 0; y < height; ++y) {
      find_changes(bits + static_cast<size_t>(y) * row_bytes, width, cur);
      int32_t a0 = -1;
      int colour = 0;  // 0 white, 1 black
      size_t ia = 0;   // index of a1 in cur
      size_t jb = 0;   // index of b1 in ref
      while (a0 < width) {
        while (cur[ia] <= a0) ++ia;
        const int32_t a1 = cur[ia];
        jb = find_b1(ref, jb, a0, colour);
        const int32_t b1 = ref[jb];
        const int32_t b2 = ref[jb + 1];
        if (b2 < a1) {
          w.put(kPass);
          a0 = b2;
        } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
          w.put(kVertical[a1 - b1 + 3]);
          a0 = a1;
          colour ^= 1;
        } else {
          const int32_t a2 = cur[ia + 1];
          w.put(kHorizontal);
          put_run(w, a0 < 0 ? a1 : a1 - a0, colour == 1);
          put_run(w, a2 - a1, colour == 0);
          a0 = a2;
        }
      }
      ref.swap(cur);
    }
    w.put(kEol);
    w.put(kEol);
    w.flush();
  } catch (const std::bad_alloc&) {
    out.clear();
    out.shrink_to_fit();
    return kType8NoMemory;
  }
  return static_cast<int64_t>(out.size());
}

// ---------------------------------------------------------------- decoder

namespace {

// Reads at most `size` bytes; bits past the end peek as zeros but can never
// be consumed.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), total_bits_(static_cast<uint64_t>(size) * 8) {}
  // The next n (<= 24) bits, most significant first.
  uint32_t peek(int n) const {
    const uint64_t byte = pos_ >> 3;
    uint32_t window = 0;
    for (uint64_t i = 0; i < 4; ++i) {
      window <<= 8;
      if ((byte + i) * 8 < total_bits_) window |= data_[byte + i];
    }
    return (window << (pos_ & 7)) >> (32 - n);
  }
  bool consume(int n) {
    if (static_cast<uint64_t>(n) > total_bits_ - pos_) return false;
    pos_ += static_cast<uint64_t>(n);
    return true;
  }
  bool exhausted() const { return pos_ >= total_bits_; }
  uint64_t remaining() const { return total_bits_ - pos_; }

 private:
  const uint8_t* data_;
  uint64_t total_bits_;
  uint64_t pos_ = 0;
};

enum Mode : uint8_t { kModeInvalid, kModePass, kModeHorizontal, kModeVertical, kModeEnd };

struct ModeEntry {
  uint8_t mode;
  int8_t offset;  // a1 - b1 for vertical modes
  uint8_t len;
};

constexpr int kModePeek = 7;
constexpr int kRunPeek = 13;

struct RunEntry {
  int16_t run;  // -1: no code word starts with these bits
  uint8_t len;
};

struct DecodeTables {
  std::array<ModeEntry, 1 << kModePeek> mode{};
  std::array<RunEntry, 1 << kRunPeek> white{};
  std::array<RunEntry, 1 << kRunPeek> black{};
};

template <size_t N>
void fill(std::array<RunEntry, N>& t, Code c, int run) {
  const int shift = kRunPeek - c.len;
  for (uint32_t s = 0; s < (1u << shift); ++s) t[(static_cast<uint32_t>(c.bits) << shift) | s] = {static_cast<int16_t>(run), c.len};
}

void fill_mode(std::array<ModeEntry, 1 << kModePeek>& t, Code c, ModeEntry e) {
  const int shift = kModePeek - c.len;
  e.len = c.len;
  for (uint32_t s = 0; s < (1u << shift); ++s) t[(static_cast<uint32_t>(c.bits) << shift) | s] = e;
}

DecodeTables build_tables() {
  DecodeTables t;
  for (auto& e : t.white) e = {-1, 0};
  for (auto& e : t.black) e = {-1, 0};
  for (int i = 0; i < 64; ++i) {
    fill(t.white, kWhiteTerm[i], i);
    fill(t.black, kBlackTerm[i], i);
  }
  for (int i = 0; i < 27; ++i) {
    fill(t.white, kWhiteMakeup[i], 64 * (i + 1));
    fill(t.black, kBlackMakeup[i], 64 * (i + 1));
  }
  for (int i = 0; i < 13; ++i) {
    fill(t.white, kExtendedMakeup[i], 1792 + 64 * i);
    fill(t.black, kExtendedMakeup[i], 1792 + 64 * i);
  }
  for (auto& e : t.mode) e = {kModeInvalid, 0, 0};
  fill_mode(t.mode, kPass, {kModePass, 0, 0});
  fill_mode(t.mode, kHorizontal, {kModeHorizontal, 0, 0});
  for (int d = -3; d <= 3; ++d) fill_mode(t.mode, kVertical[d + 3], {kModeVertical, static_cast<int8_t>(d), 0});
  // Six zero bits start EOFB; nothing else this decoder knows begins so.
  fill_mode(t.mode, {0, 6}, {kModeEnd, 0, 0});
  return t;
}

const DecodeTables& tables() {
  static const DecodeTables t = build_tables();
  return t;
}

enum class Stop { None, EndOfBlock, OutOfData, Damaged };

// Six zero bits end the code. It is a proper EOFB when an EOL is there to
// read; a code cut short or any other zero-led code (such as the extension
// codes this decoder does not support) ends it too.
Stop end_code(const BitReader& in) {
  if (in.remaining() >= static_cast<uint64_t>(kEol.len) && in.peek(kEol.len) == kEol.bits) return Stop::EndOfBlock;
  return in.remaining() < static_cast<uint64_t>(kEol.len) ? Stop::OutOfData : Stop::Damaged;
}

// One run: make-up codes summed until a terminating code. Runs longer than
// `limit` are held at limit + 1 (they are clipped by the caller anyway).
Stop read_run(BitReader& in, bool black, int32_t limit, int32_t& run) {
  const auto& table = black ? tables().black : tables().white;
  run = 0;
  for (;;) {
    if (in.exhausted()) return Stop::OutOfData;
    const RunEntry e = table[in.peek(kRunPeek)];
    if (e.run < 0) return Stop::Damaged;
    if (!in.consume(e.len)) return Stop::OutOfData;
    run += e.run;
    if (run > limit) run = limit + 1;
    if (e.run < 64) return Stop::None;
  }
}

void fill_black(uint8_t* row, int32_t from, int32_t to) {
  if (from >= to) return;
  int32_t first = from >> 3, last = (to - 1) >> 3;
  const uint8_t head = static_cast<uint8_t>(0xFF >> (from & 7));
  const uint8_t tail = static_cast<uint8_t>(0xFF << (7 - ((to - 1) & 7)));
  if (first == last) {
    row[first] |= head & tail;
    return;
  }
  row[first] |= head;
  if (last > first + 1) std::memset(row + first + 1, 0xFF, static_cast<size_t>(last - first - 1));
  row[last] |= tail;
}

}  // namespace

int64_t group4_decode(const uint8_t* code, size_t code_length, int32_t width, int32_t height,
                      uint8_t* out, size_t out_capacity, Group4DecodeReport* report) {
  Group4DecodeReport local;
  Group4DecodeReport& rep = report ? *report : local;
  rep = {};
  if (width < 1 || height < 1 || static_cast<int64_t>(width) * height > kMaxImagePixels) return kType8BadSize;
  if (!code && code_length > 0) return kType8NoInput;
  const size_t row_bytes = group4_row_bytes(width);
  const size_t image_bytes = row_bytes * static_cast<size_t>(height);
  if (!out || out_capacity < image_bytes) return kType8NoOutput;
  std::memset(out, 0, image_bytes);

  std::vector<int32_t> ref, cur;
  // A valid line has at most width + 2 changing elements; more means damage.
  const size_t max_changes = static_cast<size_t>(width) + 25;
  try {
    ref.reserve(max_changes + 3);
    cur.reserve(max_changes + 3);
  } catch (const std::bad_alloc&) {
    return kType8NoMemory;
  }
  ref.assign(3, width);

  BitReader in(code, code_length);
  const auto& modes = tables().mode;
  Stop stop = Stop::None;
  int32_t y = 0;
  for (; y < height && stop == Stop::None; ++y) {
    uint8_t* row = out + static_cast<size_t>(y) * row_bytes;
    cur.clear();
    int32_t a0 = -1;
    int colour = 0;
    size_t jb = 0;
    bool started = false;
    while (a0 < width) {
      if (in.exhausted()) {
        stop = Stop::OutOfData;
        break;
      }
      const ModeEntry m = modes[in.peek(kModePeek)];
      if (m.mode == kModeEnd) {
        stop = end_code(in);
        break;
      }
      if (m.mode == kModeInvalid) {
        stop = Stop::Damaged;
        break;
      }
      if (!in.consume(m.len)) {
        stop = Stop::OutOfData;
        break;
      }
      if (cur.size() + 2 > max_changes) {
        stop = Stop::Damaged;
        break;
      }
      started = true;
      const int32_t start = a0 < 0 ? 0 : a0;
      jb = find_b1(ref, jb, a0, colour);
      const int32_t b1 = ref[jb];
      if (m.mode == kModePass) {
        const int32_t b2 = ref[jb + 1];
        if (colour) fill_black(row, start, b2);
        a0 = b2;
      } else if (m.mode == kModeVertical) {
        int32_t a1 = b1 + m.offset;
        if (a1 < start || a1 > width) {
          rep.damaged = true;
          a1 = a1 < start ? start : width;
        }
        if (colour) fill_black(row, start, a1);
        cur.push_back(a1);
        a0 = a1;
        colour ^= 1;
      } else {
        int32_t r1 = 0, r2 = 0;
        stop = read_run(in, colour == 1, width, r1);
        if (stop == Stop::None) stop = read_run(in, colour == 0, width, r2);
        if (stop != Stop::None) break;
        if (static_cast<int64_t>(start) + r1 + r2 > width) rep.damaged = true;
        const int32_t a1 = start + r1 > width ? width : start + r1;
        const int32_t a2 = a1 + r2 > width ? width : a1 + r2;
        fill_black(row, colour ? start : a1, colour ? a1 : a2);
        cur.push_back(a1);
        cur.push_back(a2);
        a0 = a2;
      }
    }
    if (stop == Stop::None) {
      cur.insert(cur.end(), 3, width);
      ref.swap(cur);
      rep.lines = y + 1;
    } else if (started) {
      rep.lines = y + 1;  // a partial line keeps what it decoded
    }
  }
  if (stop == Stop::None) {
    // All lines decoded: the code should end here.
    if (!in.exhausted() && modes[in.peek(kModePeek)].mode == kModeEnd) {
      stop = end_code(in);
      if (stop == Stop::Damaged) stop = Stop::None;  // whatever follows is not ours to judge
      if (stop == Stop::None) rep.extra_lines = true;
    } else if (!in.exhausted()) {
      rep.extra_lines = true;
    }
  }
  rep.end_of_block = stop == Stop::EndOfBlock;
  if (stop == Stop::Damaged) rep.damaged = true;
  return static_cast<int64_t>(image_bytes);
}
