// Entropy coding of quantized WSQ coefficients: a 257-symbol alphabet of zero
// runs, small values and escapes (the reserved symbol 256 only shapes the
// table), JPEG-style canonical Huffman codes of at most 16 bits that never use
// the all-ones code, MSB-first bit packing with a 0x00 after every 0xFF and
// 1-bit padding of a block's last byte.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "imaging/byte_cursor.h"
#include "imaging/wsq/wsq_records.h"
#include "imaging/wsq/wsq_stream.h"

namespace wsq {

constexpr int kMaxCoeff = 74;   // largest value coded as a symbol of its own
constexpr int kMaxZrun = 100;   // longest zero run coded as a symbol of its own
constexpr int kReservedSymbol = 256;

struct huff_code {
  int16_t size = 0;  // 0: the symbol has no code
  uint32_t code = 0;
};
// The encoder's view of a table: indexed by symbol.
using huffcode_table = std::array<huff_code, kMaxHuffCounts>;

// Symbol counts of one block; counts[256] is always 1. -48 on allocation
// failure.
int count_block(std::array<int, kMaxHuffCounts>& counts, std::span<const int16_t> coefficients);

// Table of one block, or of two consecutive blocks together (block_sizes has
// one or two entries; the coefficients of the second follow the first).
// Outputs: bits per length, the values in code order, and the symbol-indexed
// codes. -1 when the table would use an all-ones code.
int make_block_huffman_table(std::array<uint8_t, kMaxHuffBits>& bits, std::vector<uint8_t>& values,
                             huffcode_table& codes, std::span<const int16_t> coefficients,
                             std::span<const int> block_sizes);

// Appends the entropy-coded bytes of one block to `out` and reports how many
// were appended. A block that does not fit fails with the writer's code
// (-32); a symbol without a code in `codes` fails with -53.
int compress_block(OutputBuffer& out, int& byte_count, std::span<const int16_t> coefficients,
                   const huffcode_table& codes);

// Decodes every block from just after the frame header up to EOI into
// `coefficients` (width x height entries, checked). Table and comment
// segments between blocks update `tables`. `subbands` are the rectangles of
// the frame's size: the areas of subbands whose Q is 0 are not expected in
// the data. Coefficients the data do not reach are 0. A bit string that
// matches no code of up to 16 bits fails with -53; an escaped value outside
// -32768..32767 with -54.
int huffman_decode_data_mem(std::span<int16_t> coefficients, decoder_tables& tables,
                            const subband_rects& subbands, ByteCursor& cursor);

// The same decode with each coefficient written straight to its place in the
// subbands of a width x height float image (the quantized integer as a float;
// zeros wherever no value was coded). `placed` is false when the stream does
// not allow that (its quantization table comes only after the first block, or
// the table changes which subbands are coded): the caller then decodes again
// with huffman_decode_data_mem. Errors are those of huffman_decode_data_mem.
int huffman_decode_placed(float* image, bool& placed, decoder_tables& tables, const subband_rects& subbands,
                          ByteCursor& cursor);

// The placed decode of subbands 0 to `last_subband` only, into an image whose
// rows are `stride` apart (those subbands lie in its top-left corner). The
// data stop being read once they are complete: later blocks are never
// looked at. `placed` as for huffman_decode_placed.
int huffman_decode_region(float* image, int stride, int last_subband, bool& placed, decoder_tables& tables,
                          const subband_rects& subbands, ByteCursor& cursor);

// ---- building blocks, exposed for tests --------------------------------------

// Sizes per code from bits (bits[0] ones, bits[1] twos, ...), and their count.
int build_huffsizes(std::vector<int>& sizes, int& count, const std::array<uint8_t, kMaxHuffBits>& bits);
// Canonical codes for a size list.
void assign_huffman_codes(std::vector<uint32_t>& codes, const std::vector<int>& sizes, int count);
// -1 when any code is all 1-bits over its size.
int has_all_ones_code(const std::vector<uint32_t>& codes, const std::vector<int>& sizes, int count);

}  // namespace wsq
