// JPEG 2000 through OpenJPEG: a JP2 file (box structure: signature, ftyp,
// jp2h with ihdr/colr[/pclr/cdef], then the jp2c code-stream box) or a bare
// code stream (SOC marker 0xFF4F, SIZ with the image and component grid, then
// tiles). Both are read and written through in-memory streams; the library
// interface's JP2/JPC branches are the glue at the end.
#include "imaging/jpeg2000/jpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "imaging/byte_cursor.h"
#include "imaging/file_io.h"
#include "imaging/image_file.h"
#include "imaging/imaging.h"
#include "imaging/library_state.h"

namespace {

// ---- one-time set-up --------------------------------------------------------

std::mutex g_setup_mutex;
bool g_setup_done = false;
bool g_fail_next_setup = false;

// OpenJPEG needs no global initialisation, but the stream and codec calls
// below follow the 2.x interface: refuse a run-time library of another major
// version rather than misuse it. A failure leaves the flag clear, so the next
// call checks again.
bool setup_openjpeg() {
  std::lock_guard<std::mutex> lock(g_setup_mutex);
  if (g_setup_done) return true;
  if (g_fail_next_setup) {
    g_fail_next_setup = false;
    return false;
  }
  const char* v = opj_version();
  if (!v || v[0] != '2' || v[1] != '.') return false;
  g_setup_done = true;
  return true;
}

// ---- handles ----------------------------------------------------------------

struct CodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

// OpenJPEG reports through callbacks; info and warnings are dropped, the
// first error is kept so that a failure prints one line.
struct Messages {
  std::string first_error;
};

void ignore_message(const char*, void*) noexcept {}
void keep_error(const char* msg, void* user) noexcept {
  auto* m = static_cast<Messages*>(user);
  if (!m->first_error.empty() || !msg) return;
  try {
    m->first_error = msg;
  } catch (...) {
    return;  // the message is lost, the failure is still reported
  }
  while (!m->first_error.empty() && (m->first_error.back() == '\n' || m->first_error.back() == '\r'))
    m->first_error.pop_back();
}

void route_messages(opj_codec_t* codec, Messages& messages) {
  opj_set_info_handler(codec, ignore_message, nullptr);
  opj_set_warning_handler(codec, ignore_message, nullptr);
  opj_set_error_handler(codec, keep_error, &messages);
}

thread_local std::string g_last_reason;

int32_t fail(const char* function, const Messages& messages, const std::string& reason, int32_t code) {
  g_last_reason = messages.first_error.empty() ? reason : messages.first_error;
  std::fprintf(stderr, "ERROR : %s : %s\n", function, g_last_reason.c_str());
  return code;
}

bool codec_for(const char* format, OPJ_CODEC_FORMAT& codec) {
  if (!format) return false;
  if (std::strcmp(format, "jp2") == 0) {
    codec = OPJ_CODEC_JP2;
    return true;
  }
  if (std::strcmp(format, "jpc") == 0) {
    codec = OPJ_CODEC_J2K;
    return true;
  }
  return false;
}

// The number of tiles the first SIZ segment (SOC FF4F, then SIZ FF51) of the
// data declares: Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz, YTOsiz as
// big-endian 32-bit values after Lsiz and Rsiz. 0 when there is none or it
// is malformed (OpenJPEG then says why).
uint64_t siz_tile_count(const uint8_t* data, size_t length) {
  static constexpr uint8_t kSocSiz[] = {0xFF, 0x4F, 0xFF, 0x51};
  const uint8_t* end = data + length;
  const uint8_t* at = std::search(data, end, std::begin(kSocSiz), std::end(kSocSiz));
  if (at == end || end - at < 4 + 4 + 32) return 0;
  ByteCursor c(at + 8, 32);
  uint32_t v[8];
  for (uint32_t& x : v) c.u32be(x);
  const uint32_t xsiz = v[0], ysiz = v[1], xtsiz = v[4], ytsiz = v[5], xtosiz = v[6], ytosiz = v[7];
  if (xtsiz == 0 || ytsiz == 0 || xsiz <= xtosiz || ysiz <= ytosiz) return 0;
  return ((uint64_t{xsiz} - xtosiz + xtsiz - 1) / xtsiz) * ((uint64_t{ysiz} - ytosiz + ytsiz - 1) / ytsiz);
}

// ---- memory streams ---------------------------------------------------------

struct ReadBuffer {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

OPJ_SIZE_T read_fn(void* out, OPJ_SIZE_T n, void* user) noexcept {
  auto* b = static_cast<ReadBuffer*>(user);
  if (b->pos >= b->size) return static_cast<OPJ_SIZE_T>(-1);
  const size_t take = std::min<size_t>(n, b->size - b->pos);
  std::memcpy(out, b->data + b->pos, take);
  b->pos += take;
  return take;
}

OPJ_OFF_T read_skip_fn(OPJ_OFF_T n, void* user) noexcept {
  auto* b = static_cast<ReadBuffer*>(user);
  if (n < 0) return -1;
  if (static_cast<uint64_t>(n) > b->size - b->pos) {
    b->pos = b->size;
    return -1;
  }
  b->pos += static_cast<size_t>(n);
  return n;
}

OPJ_BOOL read_seek_fn(OPJ_OFF_T pos, void* user) noexcept {
  auto* b = static_cast<ReadBuffer*>(user);
  if (pos < 0 || static_cast<uint64_t>(pos) > b->size) return OPJ_FALSE;
  b->pos = static_cast<size_t>(pos);
  return OPJ_TRUE;
}

struct WriteBuffer {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
};

// The callbacks run inside OpenJPEG's C frames: no exception may leave them.
// A write that cannot grow the buffer returns (OPJ_SIZE_T)-1, which OpenJPEG
// takes as a failed write and reports as a failed encode.
OPJ_SIZE_T write_fn(void* in, OPJ_SIZE_T n, void* user) noexcept {
  auto* b = static_cast<WriteBuffer*>(user);
  try {
    if (b->pos + n > b->bytes.size()) b->bytes.resize(b->pos + n);
  } catch (...) {
    return static_cast<OPJ_SIZE_T>(-1);
  }
  std::memcpy(b->bytes.data() + b->pos, in, n);
  b->pos += n;
  return n;
}

OPJ_OFF_T write_skip_fn(OPJ_OFF_T n, void* user) noexcept {
  auto* b = static_cast<WriteBuffer*>(user);
  if (n < 0 || static_cast<uint64_t>(n) > (uint64_t{1} << 40)) return -1;
  try {
    if (b->pos + static_cast<size_t>(n) > b->bytes.size()) b->bytes.resize(b->pos + static_cast<size_t>(n));
  } catch (...) {
    return -1;
  }
  b->pos += static_cast<size_t>(n);
  return n;
}

OPJ_BOOL write_seek_fn(OPJ_OFF_T pos, void* user) noexcept {
  auto* b = static_cast<WriteBuffer*>(user);
  if (pos < 0 || static_cast<uint64_t>(pos) > b->bytes.size()) return OPJ_FALSE;
  b->pos = static_cast<size_t>(pos);
  return OPJ_TRUE;
}

StreamPtr reader_stream(ReadBuffer& buffer) {
  // The stream's buffer need not be larger than the data: OpenJPEG's default
  // of 1 MiB, cleared on every call, cost more than decoding a small file.
  const size_t chunk = std::clamp<size_t>(buffer.size, 4096, OPJ_J2K_STREAM_CHUNK_SIZE);
  StreamPtr s(opj_stream_create(chunk, OPJ_TRUE));
  if (!s) return s;
  opj_stream_set_user_data(s.get(), &buffer, nullptr);
  opj_stream_set_user_data_length(s.get(), buffer.size);
  opj_stream_set_read_function(s.get(), read_fn);
  opj_stream_set_skip_function(s.get(), read_skip_fn);
  opj_stream_set_seek_function(s.get(), read_seek_fn);
  return s;
}

StreamPtr writer_stream(WriteBuffer& buffer) {
  // Flushed into the growing output: a small buffer costs only more calls.
  StreamPtr s(opj_stream_create(size_t{64} << 10, OPJ_FALSE));
  if (!s) return s;
  opj_stream_set_user_data(s.get(), &buffer, nullptr);
  opj_stream_set_write_function(s.get(), write_fn);
  opj_stream_set_skip_function(s.get(), write_skip_fn);
  opj_stream_set_seek_function(s.get(), write_seek_fn);
  return s;
}

// ---- decoding ---------------------------------------------------------------

enum class Family { Grey, Rgb, Refused };

// The colour space of an ICC profile sits at bytes 16..19 of its header.
Family icc_family(const opj_image_t* image) {
  if (!image->icc_profile_buf || image->icc_profile_len < 20) return Family::Refused;
  const auto* p = image->icc_profile_buf + 16;
  if (std::memcmp(p, "GRAY", 4) == 0) return Family::Grey;
  if (std::memcmp(p, "RGB ", 4) == 0) return Family::Rgb;
  return Family::Refused;
}

Family colour_family(const opj_image_t* image, OPJ_CODEC_FORMAT codec) {
  switch (image->color_space) {
    case OPJ_CLRSPC_GRAY:
      return Family::Grey;
    case OPJ_CLRSPC_SRGB:
      return Family::Rgb;
    case OPJ_CLRSPC_UNSPECIFIED:
    case OPJ_CLRSPC_UNKNOWN:
      if (codec == OPJ_CODEC_JP2) return icc_family(image);
      // A bare code stream names no colour space: three or more components
      // are taken as RGB, fewer as grey.
      return image->numcomps >= 3 ? Family::Rgb : Family::Grey;
    default:  // YCbCr, e-YCC, CMYK
      return Family::Refused;
  }
}

bool component_covers_image(const opj_image_comp_t& c, uint32_t w, uint32_t h) {
  return c.x0 == 0 && c.y0 == 0 && c.dx == 1 && c.dy == 1 && c.w == w && c.h == h && c.sgnd == 0 &&
         c.prec >= 1 && c.prec <= 31 && c.factor == 0;
}

// p <= 8 keeps the value (the 16-bit multiplier leaves the low byte alone);
// deeper samples are scaled over their whole range so the picture survives.
uint8_t convert_sample(int32_t v, uint32_t prec) {
  const uint64_t max = (uint64_t{1} << prec) - 1;
  uint64_t u = v < 0 ? 0 : static_cast<uint64_t>(v);
  if (u > max) u = max;
  if (prec <= 8) return static_cast<uint8_t>(u);
  return static_cast<uint8_t>((u * 255 + max / 2) / max);
}

}  // namespace

double jp2_encode_rate(int32_t width, int32_t height) {
  const double pixels = static_cast<double>(width) * static_cast<double>(height);
  if (pixels <= 2500) return 1.0;
  const int n = 3;
  const double raw = pixels * 3 * n;
  return (raw * 100 / 225 + 550 + 142 * (n - 1)) / raw;
}

std::string jp2_rate_option(int32_t width, int32_t height) {
  char text[64];
  std::snprintf(text, sizeof text, "rate=%g", jp2_encode_rate(width, height));
  return text;
}

void jp2_fail_next_setup_for_testing() {
  std::lock_guard<std::mutex> lock(g_setup_mutex);
  g_setup_done = false;
  g_fail_next_setup = true;
}

int32_t jp2_decode_buffer(const uint8_t* data, size_t length, std::vector<uint8_t>& slot,
                          int32_t* width, int32_t* height, const char* format, uint64_t max_memory) {
  static const char* kFn = "jp2_decode_buffer";
  Messages messages;
  if (!setup_openjpeg()) return fail(kFn, messages, "JPEG 2000 decoder cannot be set up", -1);
  OPJ_CODEC_FORMAT codec_format;
  if (!codec_for(format, codec_format)) return fail(kFn, messages, "unknown JPEG 2000 format name", -1);
  if (!data || length == 0) return fail(kFn, messages, "no data", -1);

  ReadBuffer buffer{data, length, 0};
  StreamPtr stream = reader_stream(buffer);
  CodecPtr codec(opj_create_decompress(codec_format));
  if (!stream || !codec) return fail(kFn, messages, "cannot create the decoder", -1);
  route_messages(codec.get(), messages);
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  if (!opj_setup_decoder(codec.get(), &params)) return fail(kFn, messages, "decoder set-up failed", -1);

  // OpenJPEG sets up every tile of the grid while it reads the header (a
  // 155-byte stream naming 50,000 tiles took a minute and 700 MiB): the
  // tile rule below is checked on the raw SIZ segment first.
  if (const uint64_t tiles = siz_tile_count(data, length); tiles > length / 14)
    return fail(kFn, messages,
                "code stream of " + std::to_string(length) + " bytes cannot hold " + std::to_string(tiles) + " tiles",
                -1);

  opj_image_t* raw_image = nullptr;
  const bool header_ok = opj_read_header(stream.get(), codec.get(), &raw_image);
  ImagePtr image(raw_image);
  if (!header_ok || !image) return fail(kFn, messages, "cannot read the header", -1);
  if (image->x1 <= image->x0 || image->y1 <= image->y0)
    return fail(kFn, messages, "empty image", -1);
  const uint32_t w = image->x1 - image->x0;
  const uint32_t h = image->y1 - image->y0;
  // Every tile of a whole code stream has a tile-part header (SOT, 12 bytes,
  // and SOD, 2): a grid of more tiles than that is damaged, and decoding it
  // would walk every missing tile.
  if (opj_codestream_info_v2_t* info = opj_get_cstr_info(codec.get())) {
    const uint64_t tiles = uint64_t{info->tw} * info->th;
    opj_destroy_cstr_info(&info);
    if (tiles > length / 14)
      return fail(kFn, messages,
                  "code stream of " + std::to_string(length) + " bytes cannot hold " + std::to_string(tiles) + " tiles",
                  -1);
  }
  if (planar_size(w, h) < 0) return fail(kFn, messages, pixel_limit_message(w, h), kJp2OverPixelLimit);
  // Every component is decoded into 32-bit samples: refuse a header that
  // would need more than the limit before any tile is touched.
  uint64_t need = 0;
  for (uint32_t i = 0; i < image->numcomps; ++i)
    need += uint64_t{image->comps[i].w} * image->comps[i].h * sizeof(OPJ_INT32);
  if (need > max_memory) return fail(kFn, messages, "image needs too much memory", kJp2OverPixelLimit);

  if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
    return fail(kFn, messages, "decoding failed", -1);

  // The JP2 colour box is applied with the decode, and a palette or channel
  // definition may have changed the components.
  const Family family = colour_family(image.get(), codec_format);
  if (family == Family::Refused) return fail(kFn, messages, "colour space is neither grey nor RGB", -1);
  const uint32_t used = family == Family::Grey ? 1 : 3;
  if (image->numcomps < used) return fail(kFn, messages, "missing colour component", -1);
  for (uint32_t i = 0; i < used; ++i)
    if (!component_covers_image(image->comps[i], w, h) || !image->comps[i].data)
      return fail(kFn, messages, "component is subsampled, offset, signed or not full size", -1);

  const size_t plane = size_t{w} * h;
  std::vector<uint8_t> out;
  try {
    out.resize(3 * plane);
  } catch (const std::bad_alloc&) {
    return fail(kFn, messages, "not enough memory for the image", kJp2OverPixelLimit);
  }
  for (uint32_t c = 0; c < 3; ++c) {
    const opj_image_comp_t& comp = image->comps[family == Family::Grey ? 0 : c];
    uint8_t* dst = out.data() + c * plane;
    for (size_t i = 0; i < plane; ++i) dst[i] = convert_sample(comp.data[i], comp.prec);
  }
  slot = std::move(out);
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return 0;
}

int32_t jp2_encode_buffer(const uint8_t* planar, int32_t width, int32_t height,
                          std::vector<uint8_t>& out, const char* format) {
  static const char* kFn = "jp2_encode_buffer";
  Messages messages;
  if (!setup_openjpeg()) return fail(kFn, messages, "JPEG 2000 encoder cannot be set up", -1);
  OPJ_CODEC_FORMAT codec_format;
  if (!codec_for(format, codec_format)) return fail(kFn, messages, "unknown JPEG 2000 format name", -1);
  if (!planar || width <= 0 || height <= 0 || height > kMaxImagePixels / width)
    return fail(kFn, messages, "image size out of range", -1);
  const size_t plane = size_t(width) * size_t(height);
  if (3 * plane * sizeof(OPJ_INT32) > kJp2MaxMemory)
    return fail(kFn, messages, "image needs too much memory", -1);

  opj_image_cmptparm_t parms[3];
  std::memset(parms, 0, sizeof parms);
  for (auto& p : parms) {
    p.dx = p.dy = 1;
    p.w = static_cast<OPJ_UINT32>(width);
    p.h = static_cast<OPJ_UINT32>(height);
    p.prec = 8;
    p.sgnd = 0;
  }
  ImagePtr image(opj_image_create(3, parms, OPJ_CLRSPC_SRGB));
  if (!image) return fail(kFn, messages, "cannot create the image", -1);
  image->x0 = image->y0 = 0;
  image->x1 = static_cast<OPJ_UINT32>(width);
  image->y1 = static_cast<OPJ_UINT32>(height);
  for (size_t c = 0; c < 3; ++c) {
    const uint8_t* src = planar + c * plane;
    OPJ_INT32* dst = image->comps[c].data;
    for (size_t i = 0; i < plane; ++i) dst[i] = src[i];
  }

  opj_cparameters_t params;
  opj_set_default_encoder_parameters(&params);
  params.tcp_numlayers = 1;
  params.cp_disto_alloc = 1;
  // OpenJPEG takes a compression ratio; 0 asks for the lossless stream.
  const double rate = jp2_encode_rate(width, height);
  params.tcp_rates[0] = rate >= 1 ? 0.0f : static_cast<float>(1.0 / rate);
  params.irreversible = 0;
  params.tcp_mct = 1;
  // Each resolution level halves the image; the smallest must keep a pixel.
  const int32_t smallest = std::min(width, height);
  while (params.numresolution > 1 && (smallest >> (params.numresolution - 1)) == 0) --params.numresolution;

  CodecPtr codec(opj_create_compress(codec_format));
  WriteBuffer buffer;
  StreamPtr stream = writer_stream(buffer);
  if (!codec || !stream) return fail(kFn, messages, "cannot create the encoder", -1);
  route_messages(codec.get(), messages);
  if (!opj_setup_encoder(codec.get(), &params, image.get()))
    return fail(kFn, messages, "encoder set-up failed", -1);
  if (!opj_start_compress(codec.get(), image.get(), stream.get()) || !opj_encode(codec.get(), stream.get()) ||
      !opj_end_compress(codec.get(), stream.get()))
    return fail(kFn, messages, "encoding failed", -2);
  stream.reset();  // flushes the stream's buffer into ours
  out = std::move(buffer.bytes);
  return 0;
}

// ---- library interface glue -------------------------------------------------

int32_t read_jpeg2000_file(const char* path, const char* format, ImageFileData& out) {
  std::vector<uint8_t> file;
  int32_t r = read_raw_from_filesize(path, file);
  if (r != 0) return library_fail(r, std::string("cannot read ") + path);
  std::vector<uint8_t> decoded;
  int32_t w = 0, h = 0;
  r = jp2_decode_buffer(file.data(), file.size(), decoded, &w, &h, format);
  if (r != 0)
    return library_fail(r == kJp2OverPixelLimit ? kLoadTooLarge : -1,
                        std::string("cannot decode JPEG 2000 file ") + path + ": " + g_last_reason);
  out.planar = std::move(decoded);
  out.width = w;
  out.height = h;
  return 1;
}

int32_t save_jpeg2000_file(const char* path, const char* format, int32_t width, int32_t height,
                           const uint8_t* planar) {
  std::vector<uint8_t> bytes;
  int32_t r = jp2_encode_buffer(planar, width, height, bytes, format);
  if (r != 0) return library_fail(r, std::string("cannot encode JPEG 2000 file ") + path + ": " + g_last_reason);
  r = write_raw_from_memsize(path, bytes.data(), bytes.size());
  if (r != 0) return library_fail(r, std::string("cannot write ") + path);
  return 1;
}
