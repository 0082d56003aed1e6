/*
 * Builds a complete PNG in memory from interleaved 8-bit grey or RGB pixels. Each row is
 * Paeth-filtered against the row above and fed to a single zlib stream, which the last row
 * finishes. Only then is the container put together: signature, header, optional resolution and
 * comment, the compressed data in slices, and the end chunk. An empty vector is the only sign of
 * failure, whether from bad arguments, zlib or lack of memory.
 */
#include "imaging/png/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace quorvel {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t kMaxIdatChunk = size_t{1} << 20;

// PNG integers are big-endian, whatever the byte order of the machine.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v)};
  out.insert(out.end(), b, b + 4);
}

void put_chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t n) {
  put_u32(out, static_cast<uint32_t>(n));
  // Taken after the length is written, because the CRC covers the type and the data but not the
  // length. The length itself counts only the data, so an empty chunk stores 0.
  const size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  if (n) out.insert(out.end(), data, data + n);
  const uLong crc = crc32(0L, out.data() + at, static_cast<uInt>(4 + n));
  put_u32(out, static_cast<uint32_t>(crc));
}

// Paeth prediction from left (a), up (b) and up-left (c); `bpp` bytes per
// pixel. The first row's "up" is zero.
void paeth_row(uint8_t* out, const uint8_t* row, const uint8_t* up, size_t n, int bpp) {
  // The first pixel has no left neighbour, so a and c count as zero and the Paeth choice comes
  // down to the byte above.
  for (int i = 0; i < bpp; ++i) out[i] = static_cast<uint8_t>(row[i] - up[i]);
  for (size_t x = static_cast<size_t>(bpp); x < n; ++x) {
    const int a = row[x - bpp], b = up[x], c = up[x - bpp];
    // These are the distances of a, b and c from a + b - c, with that sum cancelled out. For a =
    // 10, b = 20, c = 12 they are 8, 2 and 6, so b is the prediction.
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    // Ties go to a, then b, then c. A decoder repeats this choice, so another order would corrupt
    // the picture.
    const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
    out[x] = static_cast<uint8_t>(row[x] - pred);
  }
}

bool is_ascii(const std::string& s) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and would pass as
  // ASCII.
  return std::all_of(s.begin(), s.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80 && ch != '\0'; });
}

class Deflater {
 public:
  // Z_RLE looks only for runs of a repeated byte, which is quick and suits filtered rows. The
  // positive window size of 15 gives the zlib wrapper that PNG requires.
  Deflater() { ok_ = deflateInit2(&z_, 6, Z_DEFLATED, 15, 9, Z_RLE) == Z_OK; }
  ~Deflater() {
    if (ok_) deflateEnd(&z_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  bool ok() const { return ok_; }

  // Appends the compressed form of [data, data + n) to `out`.
  bool add(const uint8_t* data, size_t n, bool last, std::vector<uint8_t>& out) {
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(n);
    for (;;) {
      // Growing by half the capacity each time keeps the number of reallocations low however many
      // rows are added.
      if (out.capacity() - out.size() < 4096) out.reserve(out.capacity() + out.capacity() / 2 + 65536);
      const size_t at = out.size();
      // The cap keeps `room` within zlib's 32-bit avail_out.
      const size_t room = std::min<size_t>(out.capacity() - at, size_t{1} << 30);
      out.resize(at + room);
      z_.next_out = out.data() + at;
      z_.avail_out = static_cast<uInt>(room);
      const int r = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
      // Cuts the vector back to the bytes deflate really wrote, so the next call appends right
      // behind them.
      out.resize(at + room - z_.avail_out);
      if (r == Z_STREAM_END) return true;
      // Z_BUF_ERROR only means that no progress was possible this time, so the loop goes round
      // again with fresh room.
      if (r != Z_OK && r != Z_BUF_ERROR) return false;
      // Before the last row, consumed input is enough, as zlib may hold output back until later.
      // The last row has to loop until Z_STREAM_END, or the stream would be cut short.
      if (!last && z_.avail_in == 0) return true;
    }
  }

 private:
  z_stream z_{};
  bool ok_ = false;
};

std::vector<uint8_t> encode(const uint8_t* pixels, int32_t width, int32_t height, int channels,
                            const PngOptions& options) {
  const size_t row_bytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
  Deflater z;
  if (!z.ok()) return {};
  std::vector<uint8_t> stream;
  // Fingerprints come to about half their raw size.
  stream.reserve(row_bytes * static_cast<size_t>(height) / 2 + 65536);
  std::vector<uint8_t> filtered(row_bytes + 1);
  const std::vector<uint8_t> zero_row(row_bytes, 0);
  filtered[0] = 4;  // Paeth
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * row_bytes;
    const uint8_t* up = y ? row - row_bytes : zero_row.data();
    paeth_row(filtered.data() + 1, row, up, row_bytes, channels);
    // The height is at least 1 by the time this runs, so exactly one row carries the finishing
    // flag.
    if (!z.add(filtered.data(), filtered.size(), y + 1 == height, stream)) return {};
  }

  std::vector<uint8_t> out;
  out.reserve(stream.size() + 256 + options.comment.size());
  out.insert(out.end(), kSignature, kSignature + 8);
  uint8_t ihdr[13];
  for (int i = 0; i < 4; ++i) {
    ihdr[i] = static_cast<uint8_t>(static_cast<uint32_t>(width) >> (24 - 8 * i));
    ihdr[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(height) >> (24 - 8 * i));
  }
  ihdr[8] = 8;
  // Colour type 0 is grey and 2 is RGB; the zeros after it select deflate, the standard filter set
  // and no interlacing.
  ihdr[9] = channels == 1 ? 0 : 2;
  ihdr[10] = ihdr[11] = ihdr[12] = 0;
  put_chunk(out, "IHDR", ihdr, sizeof ihdr);
  if (options.ppi > 0) {
    // Pixels per metre, rounded; 1000 ppi is 39370.
    const auto ppm = static_cast<uint32_t>(std::lround(options.ppi / 0.0254));
    uint8_t phys[9];
    // Both axes get the same density: 500 ppi becomes 19685, stored twice as the bytes 0, 0, 76,
    // 229.
    for (int i = 0; i < 4; ++i) phys[i] = phys[4 + i] = static_cast<uint8_t>(ppm >> (24 - 8 * i));
    phys[8] = 1;  // unit: metre
    put_chunk(out, "pHYs", phys, sizeof phys);
  }
  if (!options.comment.empty()) {
    std::vector<uint8_t> text;
    const char keyword[] = "Comment";
    text.insert(text.end(), keyword, keyword + sizeof keyword);  // with its zero
    // tEXt is defined as Latin-1 and iTXt as UTF-8, so a comment beyond ASCII must already be
    // UTF-8 to read back correctly.
    if (is_ascii(options.comment)) {
      text.insert(text.end(), options.comment.begin(), options.comment.end());
      put_chunk(out, "tEXt", text.data(), text.size());
    } else {
      // Not compressed, no language tag, no translated keyword.
      const uint8_t rest[4] = {0, 0, 0, 0};
      text.insert(text.end(), rest, rest + 4);
      text.insert(text.end(), options.comment.begin(), options.comment.end());
      put_chunk(out, "iTXt", text.data(), text.size());
    }
  }
  // Decoders join IDAT chunks before inflating, so the cuts may fall anywhere. A stream of 2.5 MiB
  // gives chunks of 1, 1 and 0.5 MiB.
  for (size_t at = 0; at < stream.size(); at += kMaxIdatChunk)
    put_chunk(out, "IDAT", stream.data() + at, std::min(kMaxIdatChunk, stream.size() - at));
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace

std::vector<uint8_t> encode_png(const uint8_t* pixels, int32_t width, int32_t height, int channels,
                                const PngOptions& options) {
  if (!pixels || width <= 0 || height <= 0 || (channels != 1 && channels != 3)) return {};
  // Keeps a row plus its filter byte within zlib's 32-bit input count.
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(channels) >= (uint64_t{1} << 31)) return {};
  try {
    return encode(pixels, width, height, channels, options);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace quorvel
