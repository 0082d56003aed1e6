// WSQ branches of the library interface: files and memory buffers through
// the codec drivers, with the comment a host shows (wsq_host.h) and the WSQ
// settings.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "imaging/diagnostics.h"
#include "imaging/file_io.h"
#include "imaging/grey.h"
#include "imaging/image_file.h"
#include "imaging/imaging.h"
#include "imaging/library_state.h"
#include "imaging/wsq/wsq.h"
#include "imaging/wsq_host.h"

namespace {

// The buffers the two buffer functions last handed out on this thread and
// that were not released since. A caller's variable is freed only when it
// still holds exactly that buffer of that function: anything else in it (a
// stack array, a pointer from elsewhere, one handed out on another thread)
// is never ours to free, and threads never share this state.
struct HandedOut {
  void* pixels = nullptr;   // wsq_decode_buffer's image
  void* comment = nullptr;  // wsq_decode_buffer's comment
  void* stream = nullptr;   // wsq_encode_buffer's stream
};
thread_local HandedOut t_handed_out;

// Frees the caller's `*held` when it is the buffer `handed` records, and
// forgets it.
template <typename T>
void release_if_ours(T** held, void*& handed) {
  // The caller's variable is read before anything is written to it, so it must hold null or some
  // pointer value on entry. The null test keeps an empty variable from matching an empty record,
  // which is null as well.
  if (*held && static_cast<void*>(*held) == handed) {
    std::free(*held);
    *held = nullptr;
    // Clearing the record matters because malloc may hand the same address out again: a stale
    // record would then claim a buffer that belongs to someone else.
    handed = nullptr;
  }
}

// Copies n bytes into a block the receiver releases with free(), as release_if_ours does. Null
// means the allocation failed, and nothing else.
char* malloc_copy(const void* data, size_t n, bool terminate) {
  // At least one byte is requested, because malloc(0) may return null and would look like a
  // failure. With n = 5 and a terminator it asks for 6 bytes; with n = 0 for 1, or 2 with a
  // terminator.
  char* p = static_cast<char*>(std::malloc(n + (terminate ? 1 : 0) + (n == 0 ? 1 : 0)));
  if (!p) return nullptr;
  // An empty vector's data() may be null, which memcpy does not accept even for a length of zero.
  if (n) std::memcpy(p, data, n);
  if (terminate) p[n] = '\0';
  return p;
}

// The reason a decode failed, for the one-line message of the library.
std::string decode_failure(int r, const char* path) {
  std::string why;
  switch (r) {
    case wsq::kDecodeOverPixelLimit:
      why = "image is larger than the limit of " + std::to_string(reading_pixel_limit()) + " pixels";
      break;
    case wsq::kDecodeOverWorkBudget:
      why = "its transform filters are too long for an image of this size";
      break;
    case wsq::kDecodeFrameOutOfRange:
      why = "frame size outside 1..32767";
      break;
    case -20:
    case -21:
      why = "not enough memory";
      break;
    case wsq::kDecodeDataTooShort:
      why = "the data is far too short for the frame's size";
      break;
    case -95:
    case -96:
      why = "transform table missing";
      break;
    default:
      why = "damaged or not a WSQ stream";
      break;
  }
  return std::string("cannot decode WSQ file ") + path + ": " + why;
}

// Decodes a whole WSQ file held in memory. The planes go into `planar` (its
// capacity reused) only on success; the header's numbers and the last
// comment go into `out`.
int32_t decode_wsq_bytes(const std::vector<uint8_t>& file, const char* path, std::vector<uint8_t>& planar,
                         ImageFileData& out) {
  wsq::decoded_image image;
  const int32_t r = wsq::wsq_decode_mem(image, file.data(), file.size(), reading_pixel_limit());
  if (r != 0) {
    // Both refusals on grounds of cost become the one result kLoadTooLarge; the message still
    // tells them apart, since it is built from the original code. Other codes pass through
    // unchanged.
    const bool too_large = r == wsq::kDecodeOverPixelLimit || r == wsq::kDecodeOverWorkBudget;
    return library_fail(too_large ? kLoadTooLarge : r, decode_failure(r, path));
  }
  out.wsq_comment = quorvel::wsq_last_comment(file.data(), file.size());
  grey_to_planar(image.pixels.data(), image.width, image.height, planar);
  out.width = image.width;
  out.height = image.height;
  out.wsq_ppi = image.ppi;
  out.wsq_encoder_number = image.encoder;
  out.wsq_software_number = image.software;
  // Success is 1 here, while the decoder and the file reader use 0. Callers have to compare with 1
  // and not test for zero.
  return 1;
}

}  // namespace

// Everything learned goes into `out`; unlike load_wsq_file, this function writes neither the WSQ
// settings nor the numbers of the last decode itself.
int32_t read_wsq_file(const char* path, ImageFileData& out) {
  std::vector<uint8_t> file;
  const int32_t r = read_raw_from_filesize(path, file);
  if (r != 0) return library_fail(r, std::string("cannot read ") + path);
  return decode_wsq_bytes(file, path, out.planar, out);
}

// On success *pixels points into the library's output slot. It is not a malloc block: the caller
// must not free it, and it holds only until that slot's vector is next changed. On failure the
// three outputs stay zero and null.
int32_t load_wsq_file(const char* path, int32_t* width, int32_t* height, unsigned char** pixels) {
  *width = 0;
  *height = 0;
  *pixels = nullptr;
  std::vector<uint8_t> file;
  int32_t r = read_raw_from_filesize(path, file);
  if (r != 0) return library_fail(r, std::string("cannot read ") + path);

  LibrarySettings& settings = library_settings();
  LastWsqDecode& last = last_wsq_decode();
  // Reset ahead of the decode, so that a damaged stream does not leave the numbers of an earlier
  // one behind. A file that cannot be read has returned before this point and leaves them as they
  // were.
  last = {};
  auto& slot = output_slot(OutputSlot::Wsq);
  ImageFileData info;
  r = decode_wsq_bytes(file, path, slot, info);
  if (r != 1) return r;

  // A stream without a comment keeps the comment setting from before, whereas the ppi is replaced
  // after every successful decode.
  if (info.wsq_comment) settings.wsq_comment = std::move(info.wsq_comment);
  settings.wsq_ppi = info.wsq_ppi;
  last.encoder_number = info.wsq_encoder_number;
  last.software_number = info.wsq_software_number;
  *width = info.width;
  *height = info.height;
  *pixels = slot.data();
  return 1;
}

// The whole stream is built in memory before the file is touched, so an image the encoder refuses
// leaves whatever stands at `path` unchanged.
int32_t write_wsq_file(const char* path, int32_t width, int32_t height, const uint8_t* planar,
                       const ImageFileParams& params) {
  const std::vector<uint8_t> grey = planar_to_grey(planar, width, height);
  const char* comment = params.wsq_comment ? params.wsq_comment->c_str() : "";
  std::vector<uint8_t> stream;
  const int r = wsq::wsq_encode_1(stream, static_cast<float>(params.wsq_bitrate), grey.data(), width, height, 8,
                                  params.wsq_ppi, comment);
  if (r != 0)
    return library_fail(r, std::string("cannot save ") + path + " as WSQ: " + wsq::wsq_encode_failure(r, width, height));
  const int32_t w = write_raw_from_memsize(path, stream.data(), stream.size());
  if (w != 0) return library_fail(w, std::string("cannot write ") + path);
  return 1;
}

namespace {

// The image and the comment are handed out as separate malloc blocks, each recorded in
// t_handed_out so that the next call can free it. The previous image is freed before decoding
// starts, so `data` must not point into it.
int32_t decode_buffer(const unsigned char* data, int32_t length, unsigned char** pixels, int32_t* width,
                      int32_t* height, int32_t* ppi, char** comment) {
  release_if_ours(pixels, t_handed_out.pixels);
  LastWsqDecode& last = last_wsq_decode();
  last = {};
  wsq::decoded_image image;
  // A null pointer or a length of zero or less counts as an empty stream. Without the test a
  // length of -1 would become a huge size_t.
  const size_t n = length > 0 && data ? static_cast<size_t>(length) : 0;
  int r = wsq::wsq_decode_mem(image, data, n, library_settings().max_pixels);
  unsigned char* out = nullptr;
  if (r == 0) {
    out = reinterpret_cast<unsigned char*>(malloc_copy(image.pixels.data(), image.pixels.size(), false));
    if (!out) {
      quorvel::diagnostic("ERROR: wsq_decode_buffer : malloc : pixels\n");
      r = -21;
    }
  }
  // Decoder failures and a failed copy leave through this one exit. The image outputs are reset,
  // but *comment is not touched and may still hold an earlier text.
  if (r != 0) {
    *pixels = nullptr;
    *width = 0;
    *height = 0;
    *ppi = -1;
    return r;
  }
  // The comment is an extra: a stream without one, or a failed copy of it, does not fail the
  // decode and leaves *comment alone. The old text is freed only once the new copy exists.
  if (auto text = quorvel::wsq_last_comment(data, n)) {
    char* copy = malloc_copy(text->data(), text->size(), true);
    if (copy) {
      release_if_ours(comment, t_handed_out.comment);
      *comment = copy;
      t_handed_out.comment = copy;
    }
  }
  t_handed_out.pixels = out;
  last.encoder_number = image.encoder;
  last.software_number = image.software;
  *pixels = out;
  *width = image.width;
  *height = image.height;
  *ppi = image.ppi;
  return 1;
}

int32_t encode_buffer(const unsigned char* pixels, int32_t width, int32_t height, double bitrate, int32_t ppi,
                      const char* comment, unsigned char** out, int32_t* length) {
  // The old stream goes first, so `pixels` must not lie inside the buffer that *out still holds.
  release_if_ours(out, t_handed_out.stream);
  std::vector<uint8_t> stream;
  int r = wsq::wsq_encode_1(stream, static_cast<float>(bitrate), pixels, width, height, 8, ppi, comment);
  unsigned char* copy = nullptr;
  if (r == 0) {
    copy = reinterpret_cast<unsigned char*>(malloc_copy(stream.data(), stream.size(), false));
    if (!copy) {
      quorvel::diagnostic("ERROR : wsq_encode_buffer : malloc : wsq_data\n");
      // A failed copy takes a code of its own and joins the encoder's failures, so that one exit
      // below resets the outputs and composes the message.
      r = -12;
    }
  }
  if (r != 0) {
    *out = nullptr;
    *length = 0;
    return library_fail(r, std::string("cannot encode the image as WSQ: ") + wsq::wsq_encode_failure(r, width, height));
  }
  t_handed_out.stream = copy;
  *out = copy;
  *length = static_cast<int32_t>(stream.size());
  return 1;
}

}  // namespace

// Allocation failure inside the codec becomes the "too large" result.
int32_t wsq_decode_buffer(const unsigned char* data, int32_t length, unsigned char** pixels,
                          int32_t* width, int32_t* height, int32_t* ppi, char** comment) {
  try {
    return decode_buffer(data, length, pixels, width, height, ppi, comment);
  } catch (const std::bad_alloc&) {
    *pixels = nullptr;
    *width = 0;
    *height = 0;
    *ppi = -1;
    return library_fail(kLoadTooLarge, "not enough memory to decode the WSQ buffer");
  }
}

int32_t wsq_encode_buffer(const unsigned char* pixels, int32_t width, int32_t height, double bitrate,
                          int32_t ppi, const char* comment, unsigned char** out, int32_t* length) {
  try {
    return encode_buffer(pixels, width, height, bitrate, ppi, comment, out, length);
  } catch (const std::bad_alloc&) {
    *out = nullptr;
    *length = 0;
    return library_fail(kLoadTooLarge, "not enough memory to encode the WSQ buffer");
  }
}

// For a buffer that gets freed by other means than the two buffer functions. If its address stayed
// recorded, a later allocation at the same place could be taken for ours and freed. Only the
// calling thread's records are searched.
void forget_handed_out_buffer(const void* buffer) {
  if (!buffer) return;
  for (void** handed : {&t_handed_out.pixels, &t_handed_out.comment, &t_handed_out.stream})
    if (*handed == buffer) *handed = nullptr;
}

int32_t wsq_software_implementation_number() { return wsq::wsq_software_number(); }
