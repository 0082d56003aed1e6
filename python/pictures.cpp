/*
 * Moves images between files, WSQ byte streams and transaction records on one side and the tightly
 * packed Picture on the other. Decoded pixels arrive either as three separate planes or as a
 * toolkit image, and from_planar and from_rgb888 bring them to the layout the ColourMode asks for.
 * Writing runs the opposite way: options and output name are checked first, then the Picture
 * becomes a toolkit image that save_image encodes. Problems come back as a Failure, split into
 * file system trouble (File) and unusable content or arguments (Data), so a caller should use the
 * output argument only when the Failure tests false.
 */
#include "python/pictures.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "dispatch/image_details.h"
#include "dispatch/image_dispatch.h"
#include "dispatch/transaction_dispatch.h"
#include "imaging/grey.h"
#include "imaging/image_file.h"
#include "imaging/imaging.h"
#include "imaging/wsq/wsq.h"

namespace quorvel::python {

namespace {

Failure data_failure(std::string message) { return {Problem::Data, 0, std::move(message)}; }

// A string literal converts equally well to std::string and to QString, so without this overload a
// call with a literal would be ambiguous.
Failure data_failure(const char* message) { return {Problem::Data, 0, message}; }

Failure data_failure(const QString& message) { return data_failure(message.toStdString()); }

// Decodes by the file system's encoding, the inverse of the QFile::encodeName used in
// write_picture. The raw bytes in the std::string stay in use for open and read_image_file.
QString qt_path(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// Three planes of w * h bytes to the caller's layout.
void from_planar(const uint8_t* planar, int32_t w, int32_t h, ColourMode mode, Picture& out) {
  // Widened before multiplying: 50000 x 50000 is 2.5 billion, more than an int32_t holds.
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  const uint8_t* r = planar;
  const uint8_t* g = planar + n;
  const uint8_t* b = planar + 2 * n;
  out.width = w;
  out.height = h;
  if (n == 0) {  // no planes to compare (nor a pointer to them)
    // This holds for every mode, so an empty image has one channel even under Rgb.
    out.channels = 1;
    out.pixels.clear();
    return;
  }
  if (mode == ColourMode::Grey) {
    out.channels = 1;
    out.pixels = planar_to_grey(planar, w, h);
    return;
  }
  // Equal planes mean r = g = b in every pixel, so one plane is the whole grey image. Two pixels
  // of 5 and 9 arrive as 5 9 5 9 5 9 and leave as 5 9.
  if (mode == ColourMode::Auto && std::memcmp(r, g, n) == 0 && std::memcmp(r, b, n) == 0) {
    out.channels = 1;
    out.pixels.assign(r, r + n);
    return;
  }
  out.channels = 3;
  out.pixels.resize(3 * n);
  uint8_t* p = out.pixels.data();
  // Interleaves the planes: for n = 2, r0 r1 g0 g1 b0 b1 becomes r0 g0 b0 r1 g1 b1.
  for (size_t i = 0; i < n; ++i) {
    p[3 * i] = r[i];
    p[3 * i + 1] = g[i];
    p[3 * i + 2] = b[i];
  }
}

// A 24-bit toolkit image (rows padded to 4 bytes) to the caller's layout.
void from_rgb888(const QImage& image, ColourMode mode, Picture& out) {
  const int32_t w = image.width(), h = image.height();
  // Bytes of real pixels in a row, without the padding: a width of 5 gives 15 bytes where the
  // image stores 16. Rows are therefore fetched one at a time with constScanLine, and x stops at
  // this length.
  const size_t row = 3 * static_cast<size_t>(w);
  bool grey = mode == ColourMode::Grey;
  if (mode == ColourMode::Auto) {
    // Assumes grey until a pixel disproves it. The break leaves only the inner loop; the test of
    // grey in the outer loop's condition then ends the scan.
    grey = true;
    for (int32_t y = 0; y < h && grey; ++y) {
      const uchar* line = image.constScanLine(y);
      for (size_t x = 0; x < row; x += 3)
        if (line[x] != line[x + 1] || line[x] != line[x + 2]) {
          grey = false;
          break;
        }
    }
  }
  out.width = w;
  out.height = h;
  out.channels = grey ? 1 : 3;
  out.pixels.resize(static_cast<size_t>(out.channels) * static_cast<size_t>(w) * static_cast<size_t>(h));
  uint8_t* p = out.pixels.data();
  for (int32_t y = 0; y < h; ++y) {
    const uchar* line = image.constScanLine(y);
    // Colour rows are copied as they are, less their padding. Grey rows are averaged in int, where
    // the largest sum, 765, fits: 10, 20 and 40 give 70 / 3 = 23.
    if (!grey) {
      std::memcpy(p, line, row);
      p += row;
      continue;
    }
    // The library's grey rule; for r = g = b it gives the value itself.
    for (size_t x = 0; x < row; x += 3) *p++ = static_cast<uint8_t>((line[x] + line[x + 1] + line[x + 2]) / 3);
  }
}

QImage to_rgb888(const Picture& picture) {
  return interleaved_to_qimage(picture.pixels.data(), picture.width, picture.height, picture.channels);
}

// The save kind for an output name, as `quorvel-convert convert` picks it:
// lower-case toolkit extensions name their own encoder (.pnm and .ico too),
// anything else must match one of the library's kinds; ".bin" needs the form.
int32_t kind_for_name(const QString& path, const std::optional<int32_t>& form) {
  if (is_type8_path(path)) {
    // Returns 0 for a missing form, the same value write_picture takes for an unknown format; it
    // tells the two apart by testing is_type8_path again.
    if (!form) return 0;
    // Anything but 1 counts as uncompressed here, which is why write_picture rejects other values
    // before calling.
    return *form == 1 ? kSaveType8Group4 : kSaveType8Uncompressed;
  }
  const QString ext = file_extension(path);
  if (ext == ".bmp") return kSaveBmp;
  if (ext == ".tif" || ext == ".tiff") return kSaveTif;
  if (ext == ".png") return kSavePng;
  if (ext == ".jpg" || ext == ".jpeg") return kSaveJpg;
  // Must follow the tests above, or a toolkit extension that has a kind of its own would get
  // kSavePng.
  if (is_toolkit_extension(path)) return kSavePng;
  return save_kind_for_path(path);
}

// A failure to decode WSQ data, in the words the library uses for files.
std::string wsq_decode_reason(int r, int64_t max_pixels) {
  switch (r) {
    case wsq::kDecodeOverPixelLimit:
      return "image is larger than the limit of " + std::to_string(max_pixels) + " pixels";
    case wsq::kDecodeOverWorkBudget:
      return "its transform filters are too long for an image of this size";
    case wsq::kDecodeFrameOutOfRange:
      return "frame size outside 1..32767";
    case -20:
    // decode_wsq also sets this code itself when an allocation throws.
    case -21:
      return "not enough memory";
    case wsq::kDecodeDataTooShort:
      return "the data is far too short for the frame's size";
    case -95:
    case -96:
      return "transform table missing";
    default:
      return "damaged or not a WSQ stream";
  }
}

std::string compact_json(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

Failure file_problem(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {Problem::File, errno, std::strerror(errno)};
  // A folder opens for reading without an error, so only its mode reveals it, and EISDIR has to be
  // supplied by hand. If fstat fails, the path is not treated as a folder.
  struct stat st {};
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  if (folder) return {Problem::File, EISDIR, std::strerror(EISDIR)};
  return {};
}

Failure read_picture(const std::string& path, ColourMode mode, Picture& out) {
  // Runs before any decoder because decoder failures below are all reported as Data; here a
  // missing or unreadable file still yields its errno.
  if (Failure f = file_problem(path)) return f;
  const QString name = qt_path(path);
  if (is_transaction_path(name))
    return data_failure(path + " is a transaction file holding several records: read it with quorvel.Transaction");
  try {
    // The module's pixel limit (set_max_pixels) goes with each call.
    ImageFileParams params;
    params.max_pixels = get_max_image_pixels();
    if (is_type8_path(name) || is_toolkit_extension(name)) {
      // Type-8 is tested first, so it wins if a name satisfies both tests. Either loader yields a
      // toolkit image, while the remaining formats go through read_image_file and arrive as
      // planes.
      const LoadedImage loaded = is_type8_path(name) ? load_type8_image_per_call(name, params).loaded
                                                     : load_image(name, params);
      if (!loaded.ok()) return data_failure(loaded.error);
      from_rgb888(loaded.image, mode, out);
      return {};
    }
    ImageFileData data;
    ImagingError error;
    if (read_image_file(path.c_str(), params, data, &error) != 1) return data_failure(error.message);
    // from_planar casts both sizes to size_t, where a negative one would turn into a huge count,
    // and it would accept a zero size as an empty picture.
    if (data.width < 1 || data.height < 1)
      return data_failure("cannot load " + path + ": an image of " + std::to_string(data.width) + " x " +
                          std::to_string(data.height) + " pixels holds no pixels");
    from_planar(data.planar.data(), data.width, data.height, mode, out);
  } catch (const std::bad_alloc&) {
    return data_failure("not enough memory to hold the image of " + path);
  }
  return {};
}

Failure write_picture(const std::string& path, const Picture& picture, const WriteOptions& options) {
  const QString name = qt_path(path);
  if (options.type8_form && !is_type8_path(name))
    return data_failure("form applies to Type-8 files (.bin), not to " + path);
  if (options.type8_form && *options.type8_form != 0 && *options.type8_form != 1)
    return data_failure("form takes 0 (uncompressed) or 1 (Group 4)");
  const int32_t kind = kind_for_name(name, options.type8_form);
  // Must come before the general test for 0, so that a Type-8 name without a form gets the more
  // helpful message.
  if (kind == 0 && is_type8_path(name))
    return data_failure("name the Type-8 form of " + path + " with form=0 (uncompressed) or form=1 (Group 4)");
  if (kind == 0) return data_failure("unknown output format for " + path);
  // Written as a negated comparison so that NaN is refused as well; bitrate <= 0.0 would let it
  // through.
  if (!(options.bitrate > 0.0)) return data_failure("bitrate takes a positive number");
  // A folder that cannot take the file is the file system's failure, with its errno.
  const QByteArray folder = QFile::encodeName(QFileInfo(name).absolutePath());
  // Creating a file needs both write and search permission on its folder. A bare name such as
  // out.png is checked against the current directory.
  if (::access(folder.constData(), W_OK | X_OK) != 0) return {Problem::File, errno, std::strerror(errno)};

  ImageFileParams params;
  params.wsq_bitrate = options.bitrate;
  params.wsq_ppi = options.ppi;
  params.wsq_comment = options.comment;
  try {
    const QImage image = to_rgb888(picture);
    if (image.isNull()) return data_failure("an image of this size cannot be held in memory");
    const SaveOutcome saved = save_image(name, kind, image, params);
    if (saved.ok) return {};
    const std::string why = saved.error.toStdString();
    // The library's words for failures of the file itself.
    if (saved.error.startsWith(QLatin1String("cannot create")) || saved.error.startsWith(QLatin1String("cannot write")))
      return {Problem::File, 0, why};
    // Whatever does not start with one of those two phrases is blamed on the data. The File
    // failure above carries 0 because no errno is known at that point.
    return data_failure(why);
  } catch (const std::bad_alloc&) {
    return data_failure("not enough memory to write " + path);
  }
}

Failure decode_wsq(const uint8_t* data, size_t size, Picture& out) {
  const int64_t limit = get_max_image_pixels();
  wsq::decoded_image image;
  int r;
  try {
    r = wsq::wsq_decode_mem(image, data, size, limit);
  } catch (const std::bad_alloc&) {
    // Gives a thrown allocation failure the same wording as the decoder's own memory codes. As out
    // is filled only after r is checked, a failed decode leaves it untouched.
    r = -21;
  }
  if (r != 0) return data_failure("cannot decode the WSQ data: " + wsq_decode_reason(r, limit));
  out.width = image.width;
  out.height = image.height;
  out.channels = 1;
  out.pixels = std::move(image.pixels);
  return {};
}

Failure encode_wsq(const Picture& grey, double bitrate, int32_t ppi, const std::optional<std::string>& comment,
                   std::vector<uint8_t>& stream) {
  if (!(bitrate > 0.0)) return data_failure("bitrate takes a positive number");
  // No comment is written as the empty comment, as the file writers do.
  const char* text = comment ? comment->c_str() : "";
  int r;
  try {
    // The pixels are passed as 8-bit grey, so grey.pixels must hold width x height bytes. text may
    // point into comment, which has to stay alive during the call.
    r = wsq::wsq_encode_1(stream, static_cast<float>(bitrate), grey.pixels.data(), grey.width, grey.height, 8, ppi,
                          text);
  } catch (const std::bad_alloc&) {
    r = -12;
  }
  if (r == 0) return {};
  if (r == wsq::kEncodeSizeOutOfRange)
    return data_failure("image size " + std::to_string(grey.width) + " x " + std::to_string(grey.height) +
                        " above " + std::to_string(wsq::kMaxDimension));
  if (r == wsq::kCommentTooLong)
    return data_failure("comment of " + std::to_string(std::strlen(text)) + " bytes too long for a segment");
  // Reached only once the encoder has failed with neither code above; it replaces a bare number
  // with the likely cause.
  if (grey.width <= 0 || grey.height <= 0) return data_failure("an empty image cannot be coded");
  return data_failure("WSQ encoding failed (code " + std::to_string(r) + ")");
}

Failure decode_record_picture(const TransactionFile& file, size_t index, ColourMode mode, Picture& out) {
  const int64_t limit = get_max_image_pixels();
  // index must be below the number of records: at() throws std::out_of_range otherwise, outside
  // the try block, so it reaches the caller as an exception and not as a Failure.
  const transaction::Record& record = file.parsed.records.at(index);
  transaction::DecodedImage decoded;
  std::string why;
  try {
    const int r = transaction::decode_record(file.bytes.data(), file.bytes.size(), record, decoded, why, limit);
    if (r == transaction::kOk) {
      // Outside Auto, the pixels are kept when both sides of the comparison agree: Grey with one
      // channel, or Rgb with more than one. Grey with three channels, or Rgb with one, needs
      // converting.
      const bool keep = mode == ColourMode::Auto || (mode == ColourMode::Grey) == (decoded.channels == 1);
      if (keep) {
        out.width = decoded.width;
        out.height = decoded.height;
        out.channels = decoded.channels;
        out.pixels = std::move(decoded.pixels);
        return {};
      }
      // Goes through a toolkit image so that from_rgb888 does the conversion in either direction,
      // by the same grey rule as for files.
      Picture picture{decoded.width, decoded.height, decoded.channels, std::move(decoded.pixels)};
      from_rgb888(to_rgb888(picture), mode, out);
      return {};
    }
    // kNeedsToolkit is the one failure that is not final: the record is then decoded by
    // decode_record_image under the same pixel limit.
    if (r != transaction::kNeedsToolkit) return data_failure(why);
    const RecordImage image = decode_record_image(file, index, limit);
    if (!image.ok()) return data_failure(image.error);
    from_rgb888(image.image, mode, out);
  } catch (const std::bad_alloc&) {
    return data_failure("not enough memory to hold the record's image");
  }
  return {};
}

Failure describe_file(const std::string& path, std::string& json) {
  if (Failure f = file_problem(path)) return f;
  const QJsonObject details = describe_image_file(qt_path(path));
  // The details report failure through an "error" key; json is assigned only when that key is
  // absent.
  if (details.contains("error")) return data_failure(details["error"].toString());
  json = compact_json(details);
  return {};
}

Failure describe_wsq(const uint8_t* data, size_t size, std::string& json) {
  // fromRawData wraps the caller's bytes without copying them, so data must stay valid and
  // unchanged until this function returns. The resulting text is a separate string.
  const QJsonObject details =
      describe_wsq_stream(QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  if (details.contains("error")) return data_failure(details["error"].toString());
  json = compact_json(details);
  return {};
}

}  // namespace quorvel::python
