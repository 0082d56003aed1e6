// Byte level of a WSQ stream: big-endian integers, markers 0xFFA0..0xFFA8,
// segments that start with a u16 length counting itself (SOF, DTT, DQT, DHT,
// SOB, COM) and real numbers stored as a scale byte s plus an unsigned
// integer m meaning m / 10^s.
//
// Readers work on a ByteCursor over bytes the caller owns; writers append to
// an OutputBuffer whose capacity is fixed when it is made. Every function
// returns 0 or a negative code, writes one line to stderr on failure and sets
// its output parameters only on success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/byte_cursor.h"
#include "imaging/wsq/wsq_records.h"

namespace wsq {

// An output buffer. A fixed one never grows: running out of room is an
// ordinary failure (-32 / -33). A growing one (the encoder's) only fails
// when memory runs out, so a stream may be larger than the raw image.
class OutputBuffer {
 public:
  OutputBuffer() = default;
  // Left uninitialised: only the filled part is ever read, and the encoder's
  // buffers are as large as the image.
  explicit OutputBuffer(size_t capacity)
      : buf_(std::make_unique_for_overwrite<uint8_t[]>(capacity)), capacity_(capacity) {}
  static OutputBuffer growing(size_t initial_capacity) {
    OutputBuffer b(initial_capacity);
    b.growing_ = true;
    return b;
  }
  OutputBuffer(OutputBuffer&& o) noexcept
      : buf_(std::move(o.buf_)), capacity_(std::exchange(o.capacity_, 0)), len_(std::exchange(o.len_, 0)),
        growing_(std::exchange(o.growing_, false)) {}
  OutputBuffer& operator=(OutputBuffer&& o) noexcept {
    buf_ = std::move(o.buf_);
    capacity_ = std::exchange(o.capacity_, 0);
    len_ = std::exchange(o.len_, 0);
    growing_ = std::exchange(o.growing_, false);
    return *this;
  }

  size_t capacity() const { return capacity_; }
  size_t size() const { return len_; }
  const uint8_t* data() const { return buf_.get(); }
  void clear() { len_ = 0; }
  // A copy of the written bytes; the buffer is left empty with capacity 0.
  std::vector<uint8_t> take() {
    std::vector<uint8_t> bytes(buf_.get(), buf_.get() + len_);
    *this = OutputBuffer();
    return bytes;
  }

  // Primitives for the put* functions below: room for n more bytes (a
  // growing buffer grows; false when it cannot), then unchecked appends.
  bool fits(size_t n) { return n <= capacity_ - len_ || (growing_ && grow(n)); }
  void append(const uint8_t* p, size_t n);
  void append(uint8_t b) { buf_[len_++] = b; }

 private:
  bool grow(size_t n);

  std::unique_ptr<uint8_t[]> buf_;
  size_t capacity_ = 0;
  size_t len_ = 0;
  bool growing_ = false;
};

// ---- bytes and integers -------------------------------------------------
int getc_byte(uint8_t& value, ByteCursor& cursor);                       // -39
int getc_bytes(uint8_t* out, size_t n, ByteCursor& cursor);              // -40
int getc_u16(uint16_t& value, ByteCursor& cursor);                       // -40
int getc_u32(uint32_t& value, ByteCursor& cursor);                       // -40
int putc_byte(uint8_t value, OutputBuffer& out);                         // -32
int putc_bytes(const uint8_t* bytes, size_t n, OutputBuffer& out);       // -33
int putc_u16(uint16_t value, OutputBuffer& out);                         // -33
int putc_u32(uint32_t value, OutputBuffer& out);                         // -33

// ---- scaled numbers -----------------------------------------------------
// m / 10^s, each division by 10 in single precision.
float scaled_value(uint8_t scale, uint32_t magnitude);
// The writing rule. Values <= 0 (and NaN) become scale 0, magnitude 0.
// Returns false, leaving the outputs alone, when v is not below the field's
// limit (65535 for u16, 4294967295 for u32).
bool scale_u16(float v, uint8_t& scale, uint16_t& magnitude);
bool scale_u32(float v, uint8_t& scale, uint32_t& magnitude);

// ---- markers --------------------------------------------------------------
enum class marker_kind : int {
  soi = 0,             // 0xFFA0 only                     (-88)
  frame_or_table = 1,  // DTT, DQT, DHT, SOF, COM         (-89)
  block_or_table = 2,  // DTT, DQT, DHT, SOB, COM         (-90)
  any = 3,             // 0xFFA0..0xFFA8                  (-91, -92)
};                     // any other value: -93

// Reads a u16 and checks it against the kind; on failure the two bytes stay
// consumed.
int getc_marker_wsq(uint16_t& marker, marker_kind kind, ByteCursor& cursor);

// DTT, DQT, DHT fill their record in `tables`; COM is read and discarded.
// Any other marker: -93.
int getc_table_wsq(uint16_t marker, decoder_tables& tables, ByteCursor& cursor);

// ---- segment readers (cursor just after the marker) -----------------------
int getc_frame_segment(frame_header& frame, ByteCursor& cursor);
// Builds the synthesis filters (hifilt from the first tap group, lofilt from
// the second). Filter lengths of 0 are refused with -98. On any failure the
// record holds no filters.
int getc_transform_table(transform_table& dtt, ByteCursor& cursor);
int getc_quantization_segment(quant_table& dqt, ByteCursor& cursor);
// One table of a DHT segment; bytes_left is decreased by what was read and
// may go negative. Ids 8 and up have no slot: -2.
int getc_huffman_table(uint8_t& table_id, std::array<uint8_t, kMaxHuffBits>& bits,
                       std::array<uint8_t, kMaxHuffCounts>& values, int& bytes_left,
                       ByteCursor& cursor);
// All tables of a DHT segment. The first replaces its slot; a later table for
// a slot already defined fails with -2 (no message).
int getc_huffman_segment(huffman_table& dht, ByteCursor& cursor);
// A block header's length must be 3 (-99 otherwise).
int getc_block_segment(uint8_t& table_id, ByteCursor& cursor);
// Text up to the first zero byte. A length field below 2 is refused with -2.
int getc_comment(std::string& text, ByteCursor& cursor);
// Skips a segment that ends strictly before the end of the buffer; -2 else.
int getc_skip_marker_segment(uint16_t marker, ByteCursor& cursor);

// ---- segment writers (marker included) -------------------------------------
// Sizes above 65535: -81; m_shift / r_scale not below 65535: -84 / -85.
int putc_frame_segment(int width, int height, float m_shift, float r_scale, uint16_t software,
                       OutputBuffer& out);
// Writes the taps from the centre (index size/2) to the end of each filter.
int putc_transform_table(const float* lofilt, int losize, const float* hifilt, int hisize,
                         OutputBuffer& out);  // -82, -83
// Q from qbss, Z from qzbs; subbands 60..63 and Q = 0 as four zero fields.
int putc_quantization_table(const quant_params& params, OutputBuffer& out);  // -86, -87
// n = sum of bits values.
int putc_huffman_segment(uint8_t table_id, const std::array<uint8_t, kMaxHuffBits>& bits,
                         const uint8_t* values, OutputBuffer& out);
int putc_block_segment(uint8_t table_id, OutputBuffer& out);
// Texts longer than 65533 bytes do not fit the length field: -34.
int putc_comment_segment(const uint8_t* text, size_t n, OutputBuffer& out);

}  // namespace wsq
