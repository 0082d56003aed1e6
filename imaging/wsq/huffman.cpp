// Entropy-coded data of a WSQ block: Huffman codes (MSB first) of symbols
//   1..100   run of that many zeros          105  run 101..255, 8 bits follow
//   101/102  +/- 75..255, 8 bits follow      106  run 256..65535, 16 bits follow
//   103/104  +/- 256.., 16 bits follow       107..254  value symbol - 180
// After each data byte 0xFF a 0x00 is stuffed; the last byte is padded with
// 1-bits. A block's data ends where the next marker (0xFF, non-zero) begins.
#include "imaging/diagnostics.h"
#include "imaging/wsq/huffman.h"

#include <algorithm>
#include <cstdio>

namespace wsq {

namespace {

constexpr int kMaxRun = 65535;
// Code lengths during construction can exceed 32 for skewed counts; the
// lists are sized for the deepest possible tree so nothing overruns.
constexpr int kMaxCodeLength = kMaxHuffCounts;

int value_symbol(int v) {
  if (v > kMaxCoeff) return v > 255 ? 103 : 101;
  if (v < 1 - kMaxCoeff) return v < -255 ? 104 : 102;
  return v + 180;
}

// The two-state walk shared by counting and coding. emit(symbol, extra, n)
// receives each symbol with n extra bits (n = 0, 8 or 16).
template <typename Emit>
int walk_block(std::span<const int16_t> coefficients, Emit&& emit) {
  auto emit_value = [&](int v) {
    const int sym = value_symbol(v);
    const int mag = v < 0 ? -v : v;
    const int nbits = (sym == 101 || sym == 102) ? 8 : (sym == 103 || sym == 104) ? 16 : 0;
    return emit(sym, static_cast<uint32_t>(mag), nbits);
  };
  auto emit_run = [&](int run) {
    if (run <= kMaxZrun) return emit(run, 0u, 0);
    if (run <= 255) return emit(105, static_cast<uint32_t>(run), 8);
    return emit(106, static_cast<uint32_t>(run), 16);
  };
  bool in_run = false;
  int run = 0;
  int ret;
  for (int16_t c : coefficients) {
    const int v = c;
    if (!in_run) {
      if (v == 0) {
        in_run = true;
        run = 1;
      } else if ((ret = emit_value(v))) {
        return ret;
      }
      continue;
    }
    if (v == 0 && run < kMaxRun) {
      ++run;
      continue;
    }
    if ((ret = emit_run(run))) return ret;
    if (v != 0) {
      if ((ret = emit_value(v))) return ret;
      in_run = false;
    } else {
      run = 1;
    }
  }
  if (in_run) return emit_run(run);
  return 0;
}

// Least and next least frequent symbols with non-zero counts; ties go to
// the larger symbol number.
void find_two_least(int& least, int& next, const std::vector<int>& freq) {
  least = next = -1;
  for (int s = 0; s < static_cast<int>(freq.size()); ++s) {
    const int f = freq[s];
    if (f == 0) continue;
    if (least < 0) {
      least = s;
    } else if (next < 0) {
      next = s;
      if (f <= freq[least]) std::swap(least, next);
    } else if (f > freq[least] && f > freq[next]) {
      continue;
    } else if (f <= freq[least]) {
      next = least;
      least = s;
    } else if (f <= freq[next]) {
      next = s;
    }
  }
}

// Code lengths per symbol (JPEG K.1 chains).
void find_huff_sizes(std::vector<int>& codesize, const std::array<int, kMaxHuffCounts>& counts) {
  std::vector<int> freq(counts.begin(), counts.end());
  std::vector<int> others(kMaxHuffCounts, -1);
  codesize.assign(kMaxHuffCounts, 0);
  for (;;) {
    int v1, v2;
    find_two_least(v1, v2, freq);
    if (v2 < 0) break;
    freq[v1] += freq[v2];
    freq[v2] = 0;
    ++codesize[v1];
    while (others[v1] >= 0) {
      v1 = others[v1];
      ++codesize[v1];
    }
    others[v1] = v2;
    ++codesize[v2];
    while (others[v2] >= 0) {
      v2 = others[v2];
      ++codesize[v2];
    }
  }
}

// Counts of codes per length (index L - 1), lengths limited to 16 and the
// reserved symbol's code removed (JPEG K.3).
int sort_huffbits(std::array<uint8_t, kMaxHuffBits>& bits, const std::vector<int>& codesize) {
  std::vector<int> count(kMaxCodeLength + 1, 0);  // by length L, 1-based
  int longest = 0;
  for (int size : codesize) {
    if (size > 0) {
      ++count[size];
      longest = std::max(longest, size);
    }
  }
  for (int i = longest; i > kMaxHuffBits; --i) {
    while (count[i] > 0) {
      int j = i - 2;
      while (j > 0 && count[j] == 0) --j;
      if (j == 0) break;  // not reachable for a tree built above
      count[i] -= 2;
      count[i - 1] += 1;
      count[j + 1] += 2;
      count[j] -= 1;
    }
  }
  for (int i = kMaxHuffBits + 1; i <= longest; ++i) {
    if (count[i] > 0) {
      quorvel::diagnostic("ERROR : sort_huffbits : Code length of %d is greater than 16.\n", i);
      return -3;
    }
  }
  for (int i = kMaxHuffBits; i > 0; --i) {
    if (count[i] > 0) {
      --count[i];
      break;
    }
  }
  for (int i = 0; i < kMaxHuffBits; ++i) bits[i] = static_cast<uint8_t>(count[i + 1]);
  return 0;
}

// Symbols 0..255 ordered by their code length, then by number.
void sort_code_sizes(std::vector<uint8_t>& values, const std::vector<int>& codesize) {
  // Counting by length, then placing each symbol: two passes over the
  // symbols instead of one for each of the 257 possible lengths, in the
  // same order (by length, then by symbol).
  std::vector<size_t> next(kMaxCodeLength + 2, 0);  // next[len]: first slot of length len
  for (int s = 0; s < kReservedSymbol; ++s)
    if (codesize[s] >= 1 && codesize[s] <= kMaxCodeLength) ++next[codesize[s] + 1];
  for (int len = 1; len <= kMaxCodeLength; ++len) next[len + 1] += next[len];
  values.assign(next[kMaxCodeLength + 1], 0);
  for (int s = 0; s < kReservedSymbol; ++s)
    if (codesize[s] >= 1 && codesize[s] <= kMaxCodeLength) values[next[codesize[s]]++] = static_cast<uint8_t>(s);
}

struct decode_limits {
  std::array<int32_t, kMaxHuffBits + 1> maxcode{};
  std::array<int32_t, kMaxHuffBits + 1> mincode{};
  std::array<int, kMaxHuffBits + 1> valptr{};
};

void build_decode_limits(decode_limits& lim, const std::array<uint8_t, kMaxHuffBits>& bits,
                         const std::vector<uint32_t>& codes) {
  int k = 0;
  for (int len = 1; len <= kMaxHuffBits; ++len) {
    if (bits[len - 1] > 0) {
      lim.valptr[len] = k;
      lim.mincode[len] = static_cast<int32_t>(codes[k]);
      k += bits[len - 1];
      lim.maxcode[len] = static_cast<int32_t>(codes[k - 1]);
    } else {
      lim.maxcode[len] = -1;
      lim.mincode[len] = 0;
      lim.valptr[len] = 0;
    }
  }
}

struct bit_state {
  uint8_t code = 0;
  int bits_left = 0;
};

// The next byte of coded data: a stuffed 0xFF 0x00 gives 0xFF; any other
// byte after 0xFF makes a marker, returned in `marker` (0 otherwise).
int fetch_coded_byte(uint8_t& byte, uint16_t& marker, ByteCursor& cursor) {
  int ret;
  marker = 0;
  if ((ret = getc_byte(byte, cursor))) return ret;
  if (byte != 0xFF) return 0;
  uint8_t next;
  if ((ret = getc_byte(next, cursor))) return ret;
  if (next != 0x00) marker = static_cast<uint16_t>(0xFF00 | next);
  return 0;
}

// Reads n <= 16 bits. A marker met when fetching a byte is handed back (bit
// value 1) only for a single code bit; inside extra bits it is an error.
int getc_nextbits_wsq(uint32_t& bits, uint16_t& marker, ByteCursor& cursor, bit_state& st, int n,
                      bool code_bit) {
  int ret;
  if (st.bits_left == 0) {
    uint8_t byte;
    uint16_t met = 0;
    if ((ret = fetch_coded_byte(byte, met, cursor))) return ret;
    if (met) {
      if (code_bit && n == 1) {
        marker = met;
        bits = 1;
        return 0;
      }
      quorvel::diagnostic("ERROR: getc_nextbits_wsq : No stuffed zeros\n");
      return -41;
    }
    st.code = byte;
    st.bits_left = 8;
  }
  if (n <= st.bits_left) {
    bits = (static_cast<uint32_t>(st.code) >> (st.bits_left - n)) & ((1u << n) - 1);
    st.bits_left -= n;
    return 0;
  }
  const int need = n - st.bits_left;
  const uint32_t high = st.code & ((1u << st.bits_left) - 1);
  st.bits_left = 0;
  uint32_t low = 0;
  if ((ret = getc_nextbits_wsq(low, marker, cursor, st, need, false))) return ret;
  bits = high << need | low;
  return 0;
}

// Codes that end within the bits left in the current byte, found by one
// lookup: entry (1 << n) + v for the n bits v still unread (n = 1..8) holds
// the code's length (0: none ends within them, or its value index is out of
// range) and its value index. Codes that cross a byte go bit by bit.
struct fast_table {
  std::array<uint8_t, 512> len{};
  std::array<uint16_t, 512> index{};
};

void build_fast_table(fast_table& t, const decode_limits& lim) {
  for (int n = 1; n <= 8; ++n) {
    for (int v = 0; v < (1 << n); ++v) {
      const int e = (1 << n) + v;
      t.len[e] = 0;
      int32_t code = 0;
      for (int len = 1; len <= n; ++len) {
        code = code * 2 + ((v >> (n - len)) & 1);
        if (code > lim.maxcode[len]) continue;
        const int64_t index = static_cast<int64_t>(lim.valptr[len]) + code - lim.mincode[len];
        if (index >= 0 && index < kMaxHuffCounts) {
          t.len[e] = static_cast<uint8_t>(len);
          t.index[e] = static_cast<uint16_t>(index);
        }
        break;
      }
    }
  }
}

// symbol -1 with marker set when the data ended at a marker.
int decode_symbol(int& symbol, uint16_t& marker, ByteCursor& cursor, bit_state& st,
                  const decode_limits& lim, const fast_table& fast,
                  const std::array<uint8_t, kMaxHuffCounts>& values) {
  int ret;
  if (st.bits_left == 0) {
    // The first code bit's byte, fetched as the bit-by-bit walk fetches it.
    uint8_t byte;
    uint16_t met = 0;
    if ((ret = fetch_coded_byte(byte, met, cursor))) return ret;
    if (met) {
      marker = met;
      symbol = -1;
      return 0;
    }
    st.code = byte;
    st.bits_left = 8;
  }
  const int n = st.bits_left;
  const int e = (1 << n) + (st.code & ((1 << n) - 1));
  if (fast.len[e] != 0) {
    st.bits_left -= fast.len[e];
    symbol = values[fast.index[e]];
    return 0;
  }
  uint32_t bit = 0;
  if ((ret = getc_nextbits_wsq(bit, marker, cursor, st, 1, true))) return ret;
  if (marker) {
    symbol = -1;
    return 0;
  }
  int32_t code = static_cast<int32_t>(bit);
  int len = 1;
  while (code > lim.maxcode[len]) {
    if (len == kMaxHuffBits) {
      quorvel::diagnostic("ERROR : decode_symbol : no code of up to 16 bits matches, data corrupt\n");
      return -53;
    }
    if ((ret = getc_nextbits_wsq(bit, marker, cursor, st, 1, true))) return ret;
    if (marker) {
      symbol = -1;
      return 0;
    }
    code = code * 2 + static_cast<int32_t>(bit);
    ++len;
  }
  const int64_t index = static_cast<int64_t>(lim.valptr[len]) + code - lim.mincode[len];
  if (index < 0 || index >= kMaxHuffCounts) {
    quorvel::diagnostic("ERROR : decode_symbol : no code of up to 16 bits matches, data corrupt\n");
    return -53;
  }
  symbol = values[static_cast<size_t>(index)];
  return 0;
}

// Packs codes and extra bits MSB first, stuffing 0x00 after every 0xFF.
class bit_writer {
 public:
  explicit bit_writer(OutputBuffer& out) : out_(out) {}

  int put_code_bits(uint32_t value, int n) {
    acc_ = acc_ << n | (value & ((1u << n) - 1));
    nacc_ += n;
    while (nacc_ >= 8) {
      nacc_ -= 8;
      const uint8_t byte = static_cast<uint8_t>(acc_ >> nacc_);
      if (int ret = store(byte)) return ret;
    }
    acc_ &= (1u << nacc_) - 1;
    return 0;
  }

  int flush_code_bits() {
    if (nacc_ == 0) return 0;
    const int pad = 8 - nacc_;
    const uint8_t byte = static_cast<uint8_t>(acc_ << pad | ((1u << pad) - 1));
    nacc_ = 0;
    acc_ = 0;
    return store(byte);
  }

 private:
  int store(uint8_t byte) {
    if (int ret = putc_byte(byte, out_)) return ret;
    if (byte == 0xFF) return putc_byte(0x00, out_);
    return 0;
  }

  OutputBuffer& out_;
  uint32_t acc_ = 0;
  int nacc_ = 0;
};

}  // namespace

int count_block(std::array<int, kMaxHuffCounts>& counts, std::span<const int16_t> coefficients) {
  std::array<int, kMaxHuffCounts> c{};
  walk_block(coefficients, [&c](int sym, uint32_t, int) {
    ++c[sym];
    return 0;
  });
  c[kReservedSymbol] = 1;
  counts = c;
  return 0;
}

int build_huffsizes(std::vector<int>& sizes, int& count, const std::array<uint8_t, kMaxHuffBits>& bits) {
  std::vector<int> s;
  s.reserve(kMaxHuffCounts + 1);
  for (int len = 1; len <= kMaxHuffBits; ++len)
    for (int j = 0; j < bits[len - 1]; ++j) s.push_back(len);
  const int n = static_cast<int>(s.size());
  s.push_back(0);
  sizes = std::move(s);
  count = n;
  return 0;
}

void assign_huffman_codes(std::vector<uint32_t>& codes, const std::vector<int>& sizes, int count) {
  codes.assign(static_cast<size_t>(count), 0);
  if (count == 0) return;
  uint32_t code = 0;
  int si = sizes[0];
  int k = 0;
  for (;;) {
    do {
      codes[k++] = code++;
    } while (k < count && sizes[k] == si);
    if (k >= count) break;
    while (sizes[k] != si) {
      code <<= 1;
      ++si;
    }
  }
}

int has_all_ones_code(const std::vector<uint32_t>& codes, const std::vector<int>& sizes, int count) {
  for (int i = 0; i < count; ++i) {
    const int size = sizes[i];
    const uint32_t all_ones = size >= 32 ? 0xFFFFFFFFu : (1u << size) - 1;
    if (codes[i] == all_ones) return -1;
  }
  return 0;
}

int make_block_huffman_table(std::array<uint8_t, kMaxHuffBits>& bits, std::vector<uint8_t>& values,
                             huffcode_table& codes, std::span<const int16_t> coefficients,
                             std::span<const int> block_sizes) {
  size_t total = 0;
  bool sizes_ok = !block_sizes.empty() && block_sizes.size() <= 2;
  for (int s : block_sizes) {
    if (s < 0) sizes_ok = false;
    total += static_cast<size_t>(std::max(s, 0));
  }
  if (!sizes_ok || total > coefficients.size()) {
    quorvel::diagnostic("ERROR : make_block_huffman_table : block sizes do not match the coefficients\n");
    return -2;
  }
  std::array<int, kMaxHuffCounts> counts;
  int ret;
  if ((ret = count_block(counts, coefficients.first(static_cast<size_t>(block_sizes[0]))))) return ret;
  if (block_sizes.size() == 2) {
    std::array<int, kMaxHuffCounts> counts2;
    if ((ret = count_block(counts2, coefficients.subspan(static_cast<size_t>(block_sizes[0]),
                                                         static_cast<size_t>(block_sizes[1])))))
      return ret;
    for (int s = 0; s < kReservedSymbol; ++s) counts[s] += counts2[s];
  }

  std::vector<int> codesize;
  find_huff_sizes(codesize, counts);
  std::array<uint8_t, kMaxHuffBits> b{};
  if ((ret = sort_huffbits(b, codesize))) return ret;
  std::vector<uint8_t> v;
  sort_code_sizes(v, codesize);

  std::vector<int> sizes;
  int n = 0;
  if ((ret = build_huffsizes(sizes, n, b))) return ret;
  std::vector<uint32_t> code_list;
  assign_huffman_codes(code_list, sizes, n);
  if (has_all_ones_code(code_list, sizes, n)) {
    quorvel::diagnostic("ERROR: This huffcode warning is an error for the encoder.\n");
    return -1;
  }
  huffcode_table table{};
  for (int i = 0; i < n; ++i) {
    table[v[i]].size = static_cast<int16_t>(sizes[i]);
    table[v[i]].code = code_list[i];
  }
  bits = b;
  values = std::move(v);
  codes = table;
  return 0;
}

int compress_block(OutputBuffer& out, int& byte_count, std::span<const int16_t> coefficients,
                   const huffcode_table& codes) {
  const size_t start = out.size();
  bit_writer writer(out);
  int ret = walk_block(coefficients, [&](int sym, uint32_t extra, int nbits) {
    const huff_code& hc = codes[sym];
    if (hc.size <= 0) {
      quorvel::diagnostic("ERROR : compress_block : no code for symbol %d\n", sym);
      return -53;
    }
    if (int r = writer.put_code_bits(hc.code, hc.size)) return r;
    return nbits ? writer.put_code_bits(extra, nbits) : 0;
  });
  if (ret) return ret;
  if ((ret = writer.flush_code_bits())) return ret;
  byte_count = static_cast<int>(out.size() - start);
  return 0;
}

namespace {
int overflow(int which) {
  quorvel::diagnostic("ERROR : huffman_decode_data_mem [%d]: Decoded data extends past image buffer. "
               "Encoded data appears corrupt or non-standard.\n",
               which);
  std::fflush(stderr);
  return -51;
}
}  // namespace

namespace {

// The decode loop shared by both forms of output. The sink receives each
// coefficient (put) and each zero run (skip) in stream order, and hears
// (coded_set) when the quantization table first fixes which subbands the
// data hold.
template <typename Sink>
int decode_blocks(Sink& sink, decoder_tables& tables, const subband_rects& subbands, ByteCursor& cursor) {
  const size_t area = static_cast<size_t>(tables.frame.width) * tables.frame.height;
  uint16_t marker = 0;
  int ret;
  if ((ret = getc_marker_wsq(marker, marker_kind::block_or_table, cursor))) return ret;
  int blk = 0;
  int64_t ipc = 0;
  int64_t expected = static_cast<int64_t>(area);
  bool areas_removed = false;
  decode_limits limits;
  fast_table fast;
  const huffman_slot* slot = nullptr;
  bit_state bits;

  while (marker != kEOI) {
    // A reduced decode ends as soon as the subbands it needs are complete.
    if constexpr (Sink::kCanStop) {
      if (sink.done()) return 0;
    }
    if (marker != 0) {
      ++blk;
      while (marker != kSOB) {
        if ((ret = getc_table_wsq(marker, tables, cursor))) return ret;
        if ((ret = getc_marker_wsq(marker, marker_kind::block_or_table, cursor))) return ret;
      }
      if (!areas_removed && tables.dqt.dqt_def) {
        for (int sb = 0; sb < kNumSubbands; ++sb)
          if (tables.dqt.q[sb] == 0.0f)
            expected -= static_cast<int64_t>(subbands[sb].lx) * subbands[sb].ly;
        areas_removed = true;
        sink.coded_set(tables.dqt);
      }
      uint8_t id;
      if ((ret = getc_block_segment(id, cursor))) return ret;
      if (id >= kMaxHuffmanTables || !tables.dht.slots[id].tabdef) {
        quorvel::diagnostic("ERROR : huffman_decode_data_mem : huffman table {%d} undefined.\n", id);
        return -51;
      }
      slot = &tables.dht.slots[id];
      std::vector<int> sizes;
      int n = 0;
      if ((ret = build_huffsizes(sizes, n, slot->huffbits))) return ret;
      std::vector<uint32_t> codes;
      assign_huffman_codes(codes, sizes, n);
      build_decode_limits(limits, slot->huffbits, codes);
      build_fast_table(fast, limits);
      marker = 0;
      bits = bit_state{};
    }

    int symbol = 0;
    if ((ret = decode_symbol(symbol, marker, cursor, bits, limits, fast, slot->huffvalues))) return ret;
    if (symbol == -1) {
      while (marker == kCOM && blk == 3) {
        if ((ret = getc_table_wsq(marker, tables, cursor))) return ret;
        if ((ret = getc_marker_wsq(marker, marker_kind::any, cursor))) return ret;
      }
      continue;
    }

    const bool single = (symbol >= 101 && symbol <= 104) || (symbol >= 107 && symbol <= 254);
    if (ipc > expected || (ipc == expected && single)) return overflow(1);

    uint32_t extra = 0;
    uint16_t no_marker = 0;
    if (symbol >= 1 && symbol <= kMaxZrun) {
      ipc += symbol;
      if (ipc > expected) return overflow(2);
      sink.skip(symbol);
    } else if (symbol >= 107 && symbol <= 254) {
      sink.put(ipc++, symbol - 180);
    } else if (symbol >= 101 && symbol <= 104) {
      const int nbits = symbol <= 102 ? 8 : 16;
      if ((ret = getc_nextbits_wsq(extra, no_marker, cursor, bits, nbits, false))) return ret;
      const int v = symbol % 2 ? static_cast<int>(extra) : -static_cast<int>(extra);
      // No encoder can write a value its 16-bit coefficients cannot hold;
      // storing it would silently flip its sign.
      if (v > 32767 || v < -32768) {
        quorvel::diagnostic("ERROR : huffman_decode_data_mem : coefficient %d outside 16 bits, data corrupt\n", v);
        return -54;
      }
      sink.put(ipc++, v);
    } else if (symbol == 105 || symbol == 106) {
      if ((ret = getc_nextbits_wsq(extra, no_marker, cursor, bits, symbol == 105 ? 8 : 16, false)))
        return ret;
      ipc += extra;
      if (ipc > expected) return overflow(symbol == 105 ? 3 : 4);
      sink.skip(static_cast<int64_t>(extra));
    } else {
      quorvel::diagnostic("ERROR: huffman_decode_data_mem : Invalid code %d (%x).\n", symbol, symbol);
      return -52;
    }
  }
  return 0;
}

// Coefficients in stream order into a cleared array.
struct sequential_sink {
  static constexpr bool kCanStop = false;
  std::span<int16_t> out;
  void coded_set(const quant_table&) {}
  void put(int64_t at, int v) { out[static_cast<size_t>(at)] = static_cast<int16_t>(v); }
  void skip(int64_t) {}
};

// Coefficients straight to their places in the subbands of the image (row by
// row through the coded subbands), as floats holding the quantized integers.
// Zero runs are written as zeros; everything else is cleared by finish().
// The region form keeps only subbands 0 to `last` (they lie in the top-left
// corner, rows `width` apart) and is done once they are complete.
template <bool Region>
class placing_sink {
 public:
  static constexpr bool kCanStop = Region;
  placing_sink(float* image, int width, const subband_rects& rects, int last = kNumSubbands - 1)
      : image_(image), width_(width), rects_(rects), end_(last + 1) {}
  bool done() const { return known_ && k_ >= end_; }

  void coded_set(const quant_table& dqt) {
    if (known_) return;
    for (int k = 0; k < kNumSubbands; ++k) coded_[k] = dqt.q[k] != 0.0f;
    known_ = true;
    k_ = -1;
    next_subband();
  }
  bool known() const { return known_; }
  const std::array<bool, kNumSubbands>& coded() const { return coded_; }

  // The decode loop's count check keeps every value inside the coded
  // subbands; values before the table or past the subbands spoil the placement.
  bool spoiled() const { return spoiled_; }
  void put(int64_t, int v) {
    if (!known_ || k_ >= end_) {
      spoiled_ = spoiled_ || !Region || !known_;
      return;
    }
    *p_++ = static_cast<float>(v);
    if (--left_ == 0) next_row();
  }
  void skip(int64_t n) {
    if (!known_) {
      spoiled_ = n > 0 || spoiled_;
      return;
    }
    while (n > 0) {
      if (k_ >= end_) {
        spoiled_ = spoiled_ || !Region;
        return;
      }
      const int64_t step = n < left_ ? n : left_;
      std::fill(p_, p_ + step, 0.0f);
      p_ += step;
      left_ -= step;
      n -= step;
      if (left_ == 0) next_row();
    }
  }
  // Zeros where the data stopped short, and over every subband not coded.
  void finish() {
    if (k_ < end_) skip(remaining());
    for (int k = 0; k < end_; ++k) {
      if (coded_[k]) continue;
      const subband_rect& r = rects_[k];
      for (int row = 0; row < r.ly; ++row) {
        float* p = image_ + static_cast<std::ptrdiff_t>(r.y + row) * width_ + r.x;
        std::fill(p, p + r.lx, 0.0f);
      }
    }
  }

 private:
  int64_t remaining() const {
    int64_t n = left_;
    if (k_ >= end_) return 0;
    n += static_cast<int64_t>(rects_[k_].ly - row_ - 1) * rects_[k_].lx;
    for (int k = k_ + 1; k < end_; ++k)
      if (coded_[k]) n += static_cast<int64_t>(rects_[k].lx) * rects_[k].ly;
    return n;
  }
  void next_subband() {
    for (++k_; k_ < end_; ++k_)
      if (coded_[k_] && rects_[k_].lx > 0 && rects_[k_].ly > 0) break;
    row_ = -1;
    if (k_ < end_) next_row();
  }
  void next_row() {
    if (++row_ >= rects_[k_].ly) {
      next_subband();
      return;
    }
    const subband_rect& r = rects_[k_];
    p_ = image_ + static_cast<std::ptrdiff_t>(r.y + row_) * width_ + r.x;
    left_ = r.lx;
  }

  float* image_;
  int width_;
  const subband_rects& rects_;
  std::array<bool, kNumSubbands> coded_{};
  bool known_ = false;
  bool spoiled_ = false;
  int end_;
  int k_ = kNumSubbands;
  int row_ = 0;
  float* p_ = nullptr;
  int64_t left_ = 0;
};

}  // namespace

int huffman_decode_data_mem(std::span<int16_t> coefficients, decoder_tables& tables,
                            const subband_rects& subbands, ByteCursor& cursor) {
  const size_t area = static_cast<size_t>(tables.frame.width) * tables.frame.height;
  if (coefficients.size() != area) {
    quorvel::diagnostic("ERROR : huffman_decode_data_mem : buffer of %zu coefficients for %zu pixels\n",
                 coefficients.size(), area);
    return -51;
  }
  std::fill(coefficients.begin(), coefficients.end(), int16_t{0});
  sequential_sink sink{coefficients};
  return decode_blocks(sink, tables, subbands, cursor);
}

int huffman_decode_placed(float* image, bool& placed, decoder_tables& tables, const subband_rects& subbands,
                          ByteCursor& cursor) {
  placed = false;
  placing_sink<false> sink(image, tables.frame.width, subbands);
  // The placement needs the coded subbands before the first value: a table
  // arriving only after the first block leaves the caller the sequential form.
  if (int ret = decode_blocks(sink, tables, subbands, cursor)) return ret;
  if (!sink.known() || sink.spoiled() || !tables.dqt.dqt_def) return 0;
  for (int k = 0; k < kNumSubbands; ++k)
    if (sink.coded()[k] != (tables.dqt.q[k] != 0.0f)) return 0;
  sink.finish();
  placed = true;
  return 0;
}

int huffman_decode_region(float* image, int stride, int last_subband, bool& placed, decoder_tables& tables,
                          const subband_rects& subbands, ByteCursor& cursor) {
  placed = false;
  placing_sink<true> sink(image, stride, subbands, last_subband);
  if (int ret = decode_blocks(sink, tables, subbands, cursor)) return ret;
  if (!sink.known() || sink.spoiled() || !tables.dqt.dqt_def) return 0;
  for (int k = 0; k <= last_subband; ++k)
    if (sink.coded()[k] != (tables.dqt.q[k] != 0.0f)) return 0;
  sink.finish();
  placed = true;
  return 0;
}

}  // namespace wsq
