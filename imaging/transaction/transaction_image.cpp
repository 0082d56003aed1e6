// Decoding a record's image through the codecs we own (WSQ, JPEG 2000,
// Type-8 data, uncompressed pixels), and naming records' files.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "imaging/jpeg2000/jpeg2000.h"
#include "imaging/transaction/transaction.h"
#include "imaging/type8/type8.h"
#include "imaging/wsq/wsq.h"

namespace transaction {

namespace {

// Compares the first eight bytes only: the length and type of the signature box that opens a JP2
// file. Data shorter than that, or a bare codestream, gives false, which the callers treat as
// "jpc".
bool is_jp2_file(const uint8_t* d, size_t n) {
  static constexpr uint8_t kSignature[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' '};
  return n >= sizeof kSignature && std::memcmp(d, kSignature, sizeof kSignature) == 0;
}

// Sets the reason and hands the code back, so that each refusal is a single return statement.
int fail(std::string& why, int code, std::string text) {
  why = std::move(text);
  return code;
}

std::string size_text(int w, int h) { return std::to_string(w) + " x " + std::to_string(h); }

}  // namespace

// Works in three steps: codecs that need no decoding here are turned away, the record's byte range
// and size are checked, then the codec's own branch fills a local image. `out` is assigned only at
// the very end, which is what keeps it untouched on every failure.
int decode_record(const uint8_t* data, size_t size, const Record& rec, DecodedImage& out, std::string& why,
                  int64_t max_pixels) {
  // These answers depend on the codec alone, so they come before the data range is looked at. A
  // caller given kNeedsToolkit has to check that range itself.
  switch (rec.codec) {
    case Codec::kNone:
      return fail(why, kNoImage, type_name(rec.type) + " records hold no image");
    case Codec::kVector:
      return fail(why, kNoImage, "the signature is held as vector data, not as an image");
    case Codec::kUnsupported:
      return fail(why, kUnsupportedCoding, rec.note.empty() ? "compression not supported" : rec.note);
    case Codec::kJpeg:
    case Codec::kJpegLossless:
    case Codec::kPng:
      return fail(why, kNeedsToolkit, "decoded by the toolkit");
    default:
      break;
  }
  // The offset is tested first so that the subtraction cannot wrap, and nothing is added that
  // could overflow. With size 1000, offset 900 and data_size 200, 200 > 100 refuses the record.
  if (rec.data_offset > size || rec.data_size > size - rec.data_offset)
    return fail(why, kBadImage, "the image data lies outside the file");
  const uint8_t* bytes = data + rec.data_offset;
  const size_t n = rec.data_size;
  // Also consulted at the end: a WSQ or JPEG 2000 record without a size still decodes, there is
  // just nothing to compare.
  const bool sized = rec.width >= 1 && rec.height >= 1;
  // Widened before multiplying, since 50000 x 50000 is already more than 32 bits can hold.
  const int64_t pixels = static_cast<int64_t>(rec.width) * rec.height;
  // The coded streams name their own size; every other form takes the record's.
  if (rec.codec != Codec::kWsq && rec.codec != Codec::kJpeg2000) {
    if (!sized) return fail(why, kBadImage, "the record gives no image size");
    if (pixels > max_pixels)
      return fail(why, kTooLarge, "an image of " + size_text(rec.width, rec.height) + " pixels is too large");
  }

  DecodedImage img;
  switch (rec.codec) {
    case Codec::kUncompressed: {
      const int channels = rec.bits_per_pixel == 8 ? 1 : rec.bits_per_pixel == 24 ? 3 : 0;
      if (channels == 0)
        return fail(why, kUnsupportedCoding,
                    "uncompressed images of " + std::to_string(rec.bits_per_pixel) + " bits per pixel are not supported");
      // Cannot be negative, as unsized records have been refused above. A 500 x 500 image at 24
      // bits needs 750000 bytes.
      const uint64_t need = static_cast<uint64_t>(pixels) * static_cast<uint64_t>(channels);
      if (n < need)
        return fail(why, kBadImage,
                    "the record holds " + std::to_string(n) + " bytes; " + size_text(rec.width, rec.height) +
                        " pixels need " + std::to_string(need));
      // Surplus bytes are left out of the pixels and only mentioned in the note; too few bytes are
      // an error.
      img.pixels.assign(bytes, bytes + need);
      img.width = rec.width;
      img.height = rec.height;
      img.channels = channels;
      if (n > need) img.note = std::to_string(n - need) + " bytes after the pixels";
      break;
    }
    case Codec::kWsq: {
      wsq::decoded_image w;
      // The size comes from the stream, so the pixel limit goes into the decoder. Its two limit
      // codes are told apart from damaged data below and become kTooLarge.
      const int r = wsq::wsq_decode_mem(w, bytes, n, max_pixels);
      if (r == wsq::kDecodeOverPixelLimit)
        return fail(why, kTooLarge, "the WSQ image is too large: over the limit of " + std::to_string(max_pixels) + " pixels");
      if (r == wsq::kDecodeOverWorkBudget)
        return fail(why, kTooLarge, "the WSQ image is too large for the length of its transform filters");
      if (r != 0) return fail(why, kBadImage, "the WSQ data cannot be decoded (code " + std::to_string(r) + ")");
      img.pixels = std::move(w.pixels);
      img.width = w.width;
      img.height = w.height;
      img.channels = 1;
      img.wsq_software = w.software;
      break;
    }
    case Codec::kJpeg2000: {
      std::vector<uint8_t> planar;
      int32_t w = 0, h = 0;
      // Samples are decoded as 32-bit values, up to three components.
      const uint64_t memory = std::min<uint64_t>(kJp2MaxMemory, static_cast<uint64_t>(max_pixels) * 12);
      // The memory cap is 12 bytes per allowed pixel, three components of four bytes: a limit of
      // 1,000,000 pixels gives 12,000,000 bytes, or kJp2MaxMemory if that is less. The container
      // is chosen from the data's first bytes, not from the record's label.
      const int32_t r = jp2_decode_buffer(bytes, n, planar, &w, &h, is_jp2_file(bytes, n) ? "jp2" : "jpc", memory);
      if (r == kJp2OverPixelLimit) return fail(why, kTooLarge, "the JPEG 2000 image is too large");
      if (r != 0) return fail(why, kBadImage, "the JPEG 2000 data cannot be decoded");
      // The memory cap counts bytes, not pixels, so the decoded size is still held against the
      // caller's limit.
      if (static_cast<int64_t>(w) * h > max_pixels)
        return fail(why, kTooLarge, "an image of " + size_text(w, h) + " pixels is too large");
      const size_t plane = static_cast<size_t>(w) * static_cast<size_t>(h);
      // `planar` is read as three planes of w * h bytes, one after the other, for grey images too.
      // Three identical planes mean grey, so a colour image whose channels are all equal also
      // comes out with one channel.
      const bool grey = std::memcmp(planar.data(), planar.data() + plane, plane) == 0 &&
                        std::memcmp(planar.data(), planar.data() + 2 * plane, plane) == 0;
      img.width = w;
      img.height = h;
      img.channels = grey ? 1 : 3;
      if (grey) {
        planar.resize(plane);
        img.pixels = std::move(planar);
      } else {
        // Interleaves the planes. With plane = 4, pixel 1 takes planar[1], planar[5] and planar[9]
        // into pixels[3] to pixels[5].
        img.pixels.resize(3 * plane);
        for (size_t i = 0; i < plane; ++i) {
          img.pixels[3 * i] = planar[i];
          img.pixels[3 * i + 1] = planar[plane + i];
          img.pixels[3 * i + 2] = planar[2 * plane + i];
        }
      }
      break;
    }
    case Codec::kType8Bits:
    case Codec::kType8Group4: {
      // The Type-8 decoders are given a 32-bit length, so this has to come before the narrowing
      // cast.
      if (n > static_cast<size_t>(INT32_MAX)) return fail(why, kBadImage, "the signature data is too long");
      const auto length = static_cast<int32_t>(n);
      int32_t r = 0;
      if (rec.codec == Codec::kType8Bits) {
        const int64_t need = type8_uncompressed_size(rec.width, rec.height);
        if (need < 0 || static_cast<int64_t>(n) < need)
          return fail(why, kBadImage,
                      "the record holds " + std::to_string(n) + " bytes; " + size_text(rec.width, rec.height) +
                          " bits need " + std::to_string(need));
        r = type8_decode_uncompressed(bytes, length, rec.width, rec.height, img.pixels);
      } else {
        if (!type8_data_can_hold(1, rec.width, rec.height, static_cast<int64_t>(n)))
          return fail(why, kBadImage,
                      "the record holds " + std::to_string(n) + " bytes of Group 4 code; " +
                          size_text(rec.width, rec.height) + " pixels need at least one bit per row");
        Group4DecodeReport report;
        r = type8_decode_fax(bytes, length, rec.width, rec.height, img.pixels, &report);
        // Incomplete Group 4 code still returns kOk when the decoder reports 1; the note is the
        // only sign of it.
        if (r == 1 && report.damaged) img.note = "the Group 4 code is damaged after line " + std::to_string(report.lines);
        else if (r == 1 && report.lines < rec.height)
          img.note = "the Group 4 code ends after line " + std::to_string(report.lines);
      }
      // The Type-8 decoders report success as 1, whereas the WSQ and JPEG 2000 ones use 0.
      if (r != 1) return fail(why, kBadImage, "the signature data cannot be decoded (code " + std::to_string(r) + ")");
      img.width = rec.width;
      img.height = rec.height;
      img.channels = 1;
      break;
    }
    default:
      return fail(why, kUnsupportedCoding, "compression not supported");
  }
  // Only WSQ and JPEG 2000 can differ here, because the other branches copy the record's size.
  if (sized && (img.width != rec.width || img.height != rec.height) && img.note.empty())
    img.note = "the record says " + size_text(rec.width, rec.height) + ", the image data holds " +
               size_text(img.width, img.height);
  out = std::move(img);
  return kOk;
}

std::string stored_extension(const uint8_t* data, size_t size, const Record& rec) {
  switch (rec.codec) {
    case Codec::kNone:
    case Codec::kVector:
      return {};
    case Codec::kWsq:
      return ".wsq";
    case Codec::kJpeg:
    case Codec::kJpegLossless:
      return ".jpg";
    case Codec::kPng:
      return ".png";
    case Codec::kJpeg2000: {
      // The signature is read only when the range lies inside the file; otherwise the answer falls
      // back to ".jpc".
      const bool inside = rec.data_offset <= size && rec.data_size <= size - rec.data_offset;
      return inside && is_jp2_file(data + rec.data_offset, rec.data_size) ? ".jp2" : ".jpc";
    }
    case Codec::kType8Bits:
    case Codec::kType8Group4:
      return ".bin";
    case Codec::kUncompressed: {
      const int channels = rec.bits_per_pixel == 8 ? 1 : rec.bits_per_pixel == 24 ? 3 : 0;
      const uint64_t need = static_cast<uint64_t>(rec.width) * static_cast<uint64_t>(rec.height) * channels;
      // A PGM or PPM header promises a full image, so a missing size, another depth or too little
      // data makes it ".raw".
      if (channels == 0 || need == 0 || rec.data_size < need) return ".raw";
      return channels == 1 ? ".pgm" : ".ppm";
    }
    case Codec::kUnsupported:
      return ".raw";
  }
  return ".raw";
}

// Writes all data_size bytes, including any that follow the pixels. A range outside the file gives
// an empty result, even though stored_extension may have named an extension.
std::vector<uint8_t> stored_file(const uint8_t* data, size_t size, const Record& rec) {
  const std::string ext = stored_extension(data, size, rec);
  if (ext.empty() || rec.data_offset > size || rec.data_size > size - rec.data_offset) return {};
  std::string header;
  if (ext == ".pgm" || ext == ".ppm")
    header = (ext == ".pgm" ? "P5\n" : "P6\n") + std::to_string(rec.width) + " " + std::to_string(rec.height) + "\n255\n";
  std::vector<uint8_t> out(header.begin(), header.end());
  out.insert(out.end(), data + rec.data_offset, data + rec.data_offset + rec.data_size);
  return out;
}

std::string record_file_stem(const Record& rec, size_t number, size_t record_count) {
  std::string digits = std::to_string(number);
  // Padding to the width of the largest number keeps names in record order: record 4 is "04" among
  // 12 records and "004" among 150.
  const size_t width = std::max<size_t>(2, std::to_string(record_count).size());
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  std::string stem = digits + "-type" + std::to_string(rec.type);
  // The position wins over the image type, and code 0 counts as a position.
  std::string what = rec.position >= 0 ? position_name(rec.position) : rec.image_kind;
  std::string slug;
  // Keeps ASCII letters, lowered, and digits; a run of separators becomes one hyphen, and
  // everything else is dropped, so text from the file cannot bring dots or slashes into the name.
  // "Face__Left (1)" becomes "face-left-1".
  for (char ch : what) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) slug += ch;
    else if (ch >= 'A' && ch <= 'Z') slug += static_cast<char>(ch - 'A' + 'a');
    else if ((ch == ' ' || ch == '-' || ch == '_') && !slug.empty() && slug.back() != '-') slug += '-';
  }
  // The cut can fall just after a hyphen, so trailing hyphens are stripped afterwards, not before.
  if (slug.size() > 40) slug.resize(40);
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  // With neither position nor image type the stem ends at the type, as in "01-type1".
  if (!slug.empty()) stem += "-" + slug;
  return stem;
}

}  // namespace transaction
