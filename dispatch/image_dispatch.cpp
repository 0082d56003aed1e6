/*
 * Loads and saves pictures, choosing by file name between Qt's image plugins and the imaging
 * library. Loading ends in an RGB888 QImage plus the facts the file states (resolution, comment);
 * saving turns a QImage and such facts back into a file. Both directions share one worker for two
 * modes: with an ImageFileParams the settings travel with the call, with nullptr the library's own
 * settings are read and partly changed, so earlier calls influence the result. Type-8 files first
 * settle form and size from a side file, then use the same loader. Failures come back in the
 * outcome structs.
 */
#include "dispatch/image_dispatch.h"

#include <QColorSpace>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QBuffer>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>

#include "dispatch/input_limits.h"
#include "imaging/diagnostics.h"
#include "dispatch/png_output.h"
#include "imaging/file_io.h"
#include "imaging/formats.h"
#include "imaging/grey.h"
#include "imaging/image_file.h"
#include "imaging/imaging.h"
#include "imaging/large_buffer.h"
#include "imaging/stated_facts.h"
#include "imaging/type8/type8.h"

namespace quorvel {

namespace {

// Large TIFF scans exceed Qt's default 128 MB reader limit.
constexpr int kReaderAllocationLimitMB = 1024;

// The toolkit's TIFF reader leaves libtiff's warnings to libtiff, which
// prints them itself. They are a codec's own lines like ours: when the
// program keeps those off the terminal (diagnostics.h), libtiff's warnings
// stay off too. Loaded here first (the same library the toolkit's plugin
// uses) so its handler is set before any header is read.
void quiet_toolkit_codecs() {
  if (diagnostic_echo()) return;
  // The initialiser runs once, even with several threads loading, at the first call made with the
  // echo off. Its result is final: a failed dlopen is not tried again, and the handler stays
  // removed if the echo is switched on later.
  static const bool quiet = [] {
    using Handler = void (*)(const char*, const char*, va_list);
    using SetHandler = Handler (*)(Handler);
    // The handle is kept open on purpose of the handler: unloading the library would lose the
    // setting before the plugin uses it.
    void* tiff = dlopen("libtiff.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (!tiff) return false;
    if (auto set = reinterpret_cast<SetHandler>(dlsym(tiff, "TIFFSetWarningHandler"))) set(nullptr);
    return true;
  }();
  (void)quiet;
}

// The toolkit's name for the format of a toolkit path.
QByteArray toolkit_format(const QString& path) {
  const ImageFormat* format = format_for_path(path.toStdString());
  return format && format->toolkit_format ? QByteArray(format->toolkit_format) : QByteArray();
}

}  // namespace

QString file_extension(const QString& path) {
  // The folder part goes first, so a dot in a folder name does not count: "/scans.d/page" has no
  // extension. The result keeps its dot and letter case: "a.tar.GZ" gives ".GZ".
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf('.');
  return dot < 0 ? QString() : name.mid(dot);
}

QString write_file_bytes(const QString& path, const QByteArray& bytes) {
  const QByteArray native = path.toUtf8();
  const int32_t r = write_raw_from_memsize(native.constData(), reinterpret_cast<const uint8_t*>(bytes.constData()),
                                           static_cast<size_t>(bytes.size()));
  // An empty string means success, so callers test the text itself. Code -3 is a write cut short;
  // other codes are reported as a file that could not be created.
  if (r == 0) return QString();
  return r == -3 ? QStringLiteral("cannot write all of %1 (disk full?)").arg(path)
                 : QStringLiteral("cannot create %1").arg(path);
}

bool is_toolkit_extension(const QString& path) { return is_toolkit_path(QFileInfo(path).fileName().toStdString()); }

QImage interleaved_to_qimage(const uint8_t* pixels, int32_t width, int32_t height, int32_t channels) {
  QImage image(width, height, QImage::Format_RGB888);
  if (image.isNull()) return image;
  const size_t w = static_cast<size_t>(width);
  for (int32_t y = 0; y < height; ++y) {
    uchar* line = image.scanLine(y);
    // Only 3 and 1 channels fit the two branches below: whatever is not 3 is read as one byte per
    // pixel. The offset is computed in size_t, as a large picture's byte count can exceed int32_t.
    const uint8_t* src = pixels + static_cast<size_t>(y) * w * static_cast<size_t>(channels);
    if (channels == 3) {
      std::memcpy(line, src, 3 * w);
    } else {
      for (size_t x = 0; x < w; ++x) line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = src[x];
    }
  }
  return image;
}

QImage planar_to_qimage(const uint8_t* planar, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return QImage();
  // The bitmap's memory comes from the library's large-block allocator
  // (huge pages, no clearing): every byte of it is written below.
  const size_t line = (3 * static_cast<size_t>(width) + 3) & ~size_t{3};
  const size_t bytes = line * static_cast<size_t>(height);
  // Dividing back shows whether line * height wrapped around size_t. The null image returned here
  // is what load_image_with reports as too large.
  if (bytes / line != static_cast<size_t>(height) || line > static_cast<size_t>(INT32_MAX)) return QImage();
  auto* bits = static_cast<uint8_t*>(large_allocate(bytes));
  if (!bits) return QImage();
  struct Block {
    void* data;
    size_t bytes;
  };
  auto* block = new Block{bits, bytes};
  // QImage does not copy this memory. The cleanup runs when the last image sharing it goes away,
  // and Block carries the size because large_free needs it as well as the pointer. The pixels are
  // filled in through `bits` afterwards, while no other image shares them.
  QImage image(bits, width, height, static_cast<qsizetype>(line), QImage::Format_RGB888,
               [](void* info) {
                 auto* b = static_cast<Block*>(info);
                 large_free(b->data, b->bytes);
                 delete b;
               },
               block);
  const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
  const uint8_t* r = planar;
  const uint8_t* g = planar + plane;
  const uint8_t* b = planar + 2 * plane;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* out = bits + static_cast<size_t>(y) * line;
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width);
    const uint8_t* rr = r + row;
    const uint8_t* gg = g + row;
    const uint8_t* bb = b + row;
    // Independent lanes, no aliasing: the compiler interleaves whole vectors.
    for (int32_t x = 0; x < width; ++x) {
      out[3 * x] = rr[x];
      out[3 * x + 1] = gg[x];
      out[3 * x + 2] = bb[x];
    }
    // For width 5 this clears the one byte at index 15. The block came uncleared, so without it
    // the padding would hold leftover memory.
    for (size_t pad = 3 * static_cast<size_t>(width); pad < line; ++pad) out[pad] = 0;
  }
  return image;
}

namespace {

// Grey pictures (most scans) are widened here rather than by
// QImage::convertToFormat, which splits large pictures over Qt's own thread
// pool: a batch already keeps every core busy with a file per thread, and the
// hand-over to the pool only adds waiting.
QImage to_rgb888(const QImage& image) {
  if (image.format() == QImage::Format_RGB888) return image;
  if (image.format() != QImage::Format_Grayscale8) return image.convertToFormat(QImage::Format_RGB888);
  QImage out(image.width(), image.height(), QImage::Format_RGB888);
  if (out.isNull()) return out;
  for (int y = 0; y < image.height(); ++y) {
    const uchar* grey = image.constScanLine(y);
    uchar* rgb = out.scanLine(y);
    for (int x = 0; x < image.width(); ++x) rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = grey[x];
  }
  // A newly made QImage has none of the source's resolution, offset, texts or colour space, so
  // they are carried over by hand; otherwise grey pictures would lose them here.
  out.setDotsPerMeterX(image.dotsPerMeterX());
  out.setDotsPerMeterY(image.dotsPerMeterY());
  out.setOffset(image.offset());
  for (const QString& key : image.textKeys()) out.setText(key, image.text(key));
  out.setColorSpace(image.colorSpace());
  return out;
}

}  // namespace

std::vector<uint8_t> qimage_to_planar(const QImage& source) {
  const QImage image = to_rgb888(source);
  const size_t w = static_cast<size_t>(image.width()), h = static_cast<size_t>(image.height());
  // The planes follow each other as R, G, B without row padding, the layout planar_to_qimage
  // reads. In a 4 x 2 picture a plane is 8 bytes, and the pixel at x 1, y 1 goes to 5, 13 and 21.
  // A null image gives an empty vector.
  const size_t plane = w * h;
  std::vector<uint8_t> out(3 * plane);
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* line = image.constScanLine(static_cast<int>(y));
    for (size_t x = 0; x < w; ++x) {
      out[y * w + x] = line[3 * x];
      out[plane + y * w + x] = line[3 * x + 1];
      out[2 * plane + y * w + x] = line[3 * x + 2];
    }
  }
  return out;
}

std::vector<uint8_t> qimage_to_grey(const QImage& image) {
  // The planar vector is a temporary that lives until planar_to_grey has returned, so the pointer
  // holds for the whole call.
  return planar_to_grey(qimage_to_planar(image).data(), image.width(), image.height());
}

namespace {

// What the file states besides its pixels; nothing when it cannot be read.
StatedFacts file_facts(const QString& path) {
  std::vector<uint8_t> bytes;
  if (read_raw_from_filesize(path.toUtf8().constData(), bytes) != 0) return {};
  return read_stated_facts(bytes.data(), bytes.size());
}

// nullptr: through the library's slot interface; otherwise per call.
LoadedImage load_image_with(const QString& path, const ImageFileParams* params) {
  LoadedImage out;
  // The name alone picks Qt or the library. In both ways result 1 means success, and a negative
  // result comes with an error text.
  if (is_toolkit_extension(path)) {
    out.via_toolkit = true;
    quiet_toolkit_codecs();
    // Set once: the limit is process-wide and readers may run on several threads.
    static const bool limit_set = [] {
      QImageReader::setAllocationLimit(kReaderAllocationLimitMB);
      return true;
    }();
    (void)limit_set;
    QImageReader reader(path, toolkit_format(path));
    // Inside Qt's way the bytes choose the plugin, so a PNG named .jpg still opens.
    reader.setDecideFormatFromContent(true);
    // Asked before read(), so that a picture over the pixel limit is refused before its pixels are
    // decoded. The limit comes from the call's params, or from the library's setting without them.
    const QString refusal = toolkit_refusal(reader, path, params ? params->max_pixels : get_max_image_pixels());
    if (!refusal.isEmpty()) {
      out.result = kLoadTooLarge;
      out.error = refusal;
      return out;
    }
    QImage image;
    if (!reader.read(&image)) {
      out.result = -1;
      out.error = reader.errorString();
      return out;
    }
    out.result = 1;
    // Has to be taken before to_rgb888, after which each picture has 24 bit planes.
    out.source_bit_planes = image.bitPlaneCount();
    out.facts = file_facts(path);
    out.image = to_rgb888(image);
    return out;
  }
  int32_t w = 0, h = 0;
  // Points into data.planar on the per-call way, or at the pixels load_image_file hands out on the
  // other. planar_to_qimage copies them below, before `data` goes out of scope.
  unsigned char* pixels = nullptr;
  ImageFileData data;
  ImagingError error;
  const QByteArray native = path.toUtf8();
  if (params) {
    out.result = read_image_file(native.constData(), *params, data, &error);
    const ImageFormat* format = format_for_key(extension_key(path.toStdString()));
    // Assigns the whole struct, so it must come before the two lines that set single fields from
    // `data`; the other order would wipe them.
    if (out.result == 1 && format && format->reader == FormatReader::Jp2) out.facts = file_facts(path);
    if (data.wsq_ppi > 0) out.facts.ppi = data.wsq_ppi;
    if (data.wsq_comment) out.facts.comment = data.wsq_comment;
    w = data.width;
    h = data.height;
    pixels = data.planar.data();
  } else {
    // Opened before the load, so that last_reason() can give the detail belonging to this load.
    const DiagnosticScope diagnostics;
    out.result = load_image_file(native.constData(), &w, &h, &pixels);
    error.message = imaging_last_error();
    error.detail = diagnostics.last_reason();
    const ImageFormat* format = format_for_key(extension_key(path.toStdString()));
    // The getters also supply the settings that save_image_with writes with. For another format
    // they would state values that are not the loaded file's, so they are read only after a
    // successful WSQ load.
    if (out.result == 1 && format && format->reader == FormatReader::Wsq) {
      if (get_wsq_ppi() > 0) out.facts.ppi = get_wsq_ppi();
      if (const char* comment = get_wsq_comment()) out.facts.comment = std::string(comment);
    } else if (out.result == 1 && format && format->reader == FormatReader::Jp2) {
      out.facts = file_facts(path);
    }
  }
  if (out.result < 0) {
    out.error = error.message.empty() ? QStringLiteral("cannot decode the file (code %1)").arg(out.result)
                                      : QString::fromStdString(error.message);
    out.detail = QString::fromStdString(error.detail);
    return out;
  }
  out.image = planar_to_qimage(pixels, w, h);
  // Decoding went well, but there is no bitmap to give. The result is changed so that a caller
  // never sees success together with a null image.
  if (out.image.isNull()) {
    out.result = kLoadTooLarge;
    out.error = QStringLiteral("image of %1 x %2 pixels cannot be held in memory").arg(w).arg(h);
  }
  return out;
}

}  // namespace

LoadedImage load_image(const QString& path) { return load_image_with(path, nullptr); }

LoadedImage load_image(const QString& path, const ImageFileParams& params) { return load_image_with(path, &params); }

int32_t save_kind_for_path(const QString& path) { return library_kind_for_path(path.toStdString()); }

namespace {

// The picture as one grey channel when every pixel is grey (the toolkit's
// writers then write one sample); as given otherwise.
QImage grey_if_grey(const QImage& image) {
  if (image.format() == QImage::Format_Grayscale8) return image;
  const QImage rgb = to_rgb888(image);
  QImage grey(rgb.width(), rgb.height(), QImage::Format_Grayscale8);
  // Without memory for the grey copy the picture is simply written with the samples it has.
  if (grey.isNull()) return image;
  for (int y = 0; y < rgb.height(); ++y) {
    const uchar* p = rgb.constScanLine(y);
    uchar* g = grey.scanLine(y);
    for (int x = 0; x < rgb.width(); ++x, p += 3) {
      // The first coloured pixel settles it: (10, 10, 11) hands back the picture as it was given,
      // and the partly filled grey copy is dropped.
      if (p[0] != p[1] || p[1] != p[2]) return image;
      g[x] = p[0];
    }
  }
  return grey;
}

// The toolkit's encoding of `image` in the format of `path`, stating `facts`
// and nothing of the toolkit's own; empty with `error` set on failure.
QByteArray toolkit_bytes(const QString& path, const QImage& image, const StatedFacts& facts, QString* error) {
  const QString ext = file_extension(path).toLower();
  // PNG gets its resolution and comment straight from png_file_bytes, so it needs no restating
  // afterwards.
  if (ext == ".png") {
    const std::vector<uint8_t> png = png_file_bytes(image, facts.ppi, facts.comment.value_or(std::string()));
    if (png.empty()) *error = QStringLiteral("not enough memory to encode %1 as PNG").arg(path);
    return QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size()));
  }
  QImage picture = grey_if_grey(image);
  // These formats have the facts put into their finished bytes by restate_facts. Any other one,
  // .ico for instance, is returned as Qt wrote it, without the given resolution or comment.
  const bool restated = ext == ".jpg" || ext == ".jpeg" || ext == ".tif" || ext == ".tiff" || ext == ".bmp";
  if (ext == ".bmp" && picture.format() == QImage::Format_Grayscale8)
    picture = picture.convertToFormat(QImage::Format_Indexed8);  // 8 bits with a grey palette
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, toolkit_format(path));
  if (!writer.write(picture)) {
    *error = writer.errorString();
    return {};
  }
  if (!restated) return bytes;
  // restate_facts works on a std::vector in place, so the bytes are copied into one and back.
  std::vector<uint8_t> file(bytes.begin(), bytes.end());
  if (!restate_facts(file, facts.ppi, facts.comment)) {
    *error = QStringLiteral("cannot record the resolution in %1").arg(path);
    return {};
  }
  return QByteArray(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size()));
}

SaveOutcome save_image_with(const QString& path, int32_t kind, const QImage& image, const ImageFileParams* params,
                            const StatedFacts& facts) {
  SaveOutcome out;
  if (image.isNull()) {
    out.error = QStringLiteral("no image to save");
    return out;
  }
  const QString ext = file_extension(path);
  // A toolkit extension wins over `kind`: "a.png" is written as PNG even when the kind says WSQ.
  // saves_as_wsq follows the same rule and has to change with this one.
  if (is_toolkit_extension(path)) {
    if (ext == ".ico" && (image.width() > 256 || image.height() > 256)) {
      // Qt's ICO writer would silently shrink the picture to 256 x 256.
      out.error = QStringLiteral("ICO files hold at most 256 x 256 pixels");
      return out;
    }
    // Encoded in memory first, then written by the library's atomic helper:
    // QSaveFile committed a cut-short file when the disk filled up. PNG has
    // its own writer (grey stays one channel, and it is several times faster).
    const QByteArray bytes = toolkit_bytes(path, image, facts, &out.error);
    // An encoder that yields nothing without giving a reason gets the general message, so a failed
    // save does not end with an empty error.
    if (bytes.isEmpty()) {
      if (out.error.isEmpty()) out.error = QStringLiteral("cannot encode %1").arg(path);
      return out;
    }
    out.error = write_file_bytes(path, bytes);
    if (!out.error.isEmpty()) return out;
    out.ok = true;
    out.written_path = path;
    return out;
  }
  // The Type-8 way takes neither `params` nor `facts`: form and size go to its side file, and
  // resolution and comment are not passed on.
  if (kind == kSaveType8Uncompressed || kind == kSaveType8Group4) return save_type8_image(path, kind, image);
  // These kinds are written by Qt, and paths with a toolkit extension have all returned above.
  // What arrives here has the kind but not the name, so it is refused rather than written under a
  // name that would be loaded another way.
  if (kind >= kSaveBmp && kind <= kSaveJpg) {
    out.error = QStringLiteral("%1 files are written only under a lower-case toolkit extension (%2)")
                    .arg(QString::fromLatin1(save_kind_name(kind)), QString::fromLatin1(save_kind_extension(kind)));
    return out;
  }
  if (kind < 1 || kind > kLibraryKindCount) {
    out.error = QStringLiteral("unknown output kind %1").arg(kind);
    return out;
  }
  const std::vector<uint8_t> planar = qimage_to_planar(image);
  const QByteArray native = path.toUtf8();
  ImagingError error;
  int32_t r = 0;
  // A stated ppi and comment are the WSQ's; without them the settings' stand.
  ImageFileParams p;
  if (params) {
    // Works on a copy, because the facts are put into it below and a batch may use the same
    // settings for its next file.
    p = *params;
  } else {
    // As save_image_file: an unset comment becomes the empty comment the file was written with.
    if (kind == kSaveWsq && !get_wsq_comment()) set_wsq_comment("");
    p.wsq_bitrate = get_wsq_bitrate();
    p.wsq_ppi = get_wsq_ppi();
    if (const char* comment = get_wsq_comment()) p.wsq_comment = std::string(comment);
  }
  // Facts win over settings: with settings of 500 and a stated 1000 both wsq_ppi and stated_ppi
  // become 1000. With no stated resolution wsq_ppi stays 500 and stated_ppi is 0, so the writer
  // can tell a setting from a fact.
  if (facts.ppi > 0) p.wsq_ppi = facts.ppi;
  if (facts.comment) p.wsq_comment = facts.comment;
  p.stated_ppi = facts.ppi;
  r = write_image_file(native.constData(), kind, image.width(), image.height(), planar.data(), p, &error);
  if (r != 1) {
    out.error = error.message.empty() ? QStringLiteral("cannot write the file (code %1)").arg(r)
                                      : QString::fromStdString(error.message);
    out.detail = QString::fromStdString(error.detail);
    return out;
  }
  out.ok = true;
  // This is the path with the kind's extension, which can differ from the `path` asked for.
  // Callers that go on to use the file should take it from here.
  out.written_path = QString::fromStdString(path_with_kind_extension(path.toStdString(), kind));
  return out;
}

}  // namespace

SaveOutcome save_image(const QString& path, int32_t kind, const QImage& image, const StatedFacts& facts) {
  return save_image_with(path, kind, image, nullptr, facts);
}

SaveOutcome save_image(const QString& path, int32_t kind, const QImage& image, const ImageFileParams& params,
                       const StatedFacts& facts) {
  return save_image_with(path, kind, image, &params, facts);
}

// Both tests are needed, since the WSQ kind under a toolkit name does not produce a WSQ file.
bool saves_as_wsq(const QString& path, int32_t kind) { return kind == kSaveWsq && !is_toolkit_extension(path); }

bool is_type8_path(const QString& path) { return extension_key(path.toStdString()) == "BIN"; }

namespace {

// Resolves the form and size (side file, else the fallback); on success
// loads with them, through the library settings or per call.
// `params` nullptr: through the library's settings and slots.
Type8LoadOutcome load_type8_with(const QString& path, const std::optional<Type8SideInfo>& fallback,
                                 const ImageFileParams* params) {
  Type8LoadOutcome out;
  const std::string side_path = find_type8_side_file(path.toStdString());
  const SideFileRead side = read_type8_side_file(side_path);
  // Kept on failure too, so the caller can tell a missing side file from an unusable one.
  out.side = side.status;
  auto fail = [&out](const std::string& why) {
    out.loaded.result = kType8BadSize;
    out.loaded.error = QString::fromStdString(why);
    return out;
  };
  // A readable side file wins over the given values, and these count only when there is none. A
  // side file that exists but cannot be used is an error even with a fallback at hand, so a
  // damaged one does not go unnoticed.
  if (side.status == SideFileStatus::Ok) {
    out.info = side.info;
  } else if (side.status == SideFileStatus::Missing && fallback) {
    out.info = *fallback;
  } else if (side.status == SideFileStatus::Missing) {
    return fail("no side text file " + side_path + " giving the form, width and height");
  } else {
    return fail(side.error);
  }
  // Checks side file and fallback alike before any pixel is read; the message names which of the
  // two gave the values.
  if (!type8_side_info_valid(out.info)) {
    const std::string from = side.status == SideFileStatus::Ok ? side_path : std::string("the given parameters");
    return fail("form " + std::to_string(out.info.form) + ", width " + std::to_string(out.info.width) + ", height " +
                std::to_string(out.info.height) + " from " + from +
                ": the form must be 0 or 1 and the size at least 1 x 1");
  }
  if (params) {
    // Only the copy gets the form and size, so neither the caller's params nor the library's
    // settings change.
    ImageFileParams call = *params;
    call.type8_width = out.info.width;
    call.type8_height = out.info.height;
    call.type8_compression = out.info.form;
    out.loaded = load_image(path, call);
  } else {
    // Must come before load_image, which takes no size of its own on this way. The values stay in
    // the library's settings after the load.
    set_type8_parameters(out.info.width, out.info.height, out.info.form);
    out.loaded = load_image(path);
  }
  return out;
}

}  // namespace

Type8LoadOutcome load_type8_image(const QString& path, const std::optional<Type8SideInfo>& fallback) {
  return load_type8_with(path, fallback, nullptr);
}

Type8LoadOutcome load_type8_image_per_call(const QString& path, const ImageFileParams& params,
                                           const std::optional<Type8SideInfo>& fallback) {
  return load_type8_with(path, fallback, &params);
}

int64_t type8_uncompressed_bytes(int32_t width, int32_t height) { return type8_uncompressed_size(width, height); }

SaveOutcome save_type8_image(const QString& path, int32_t kind, const QImage& image, bool invert) {
  SaveOutcome out;
  if (image.isNull()) {
    out.error = QStringLiteral("no image to save");
    return out;
  }
  if (kind != kSaveType8Uncompressed && kind != kSaveType8Group4) {
    out.error = QStringLiteral("not a Type-8 output kind: %1").arg(kind);
    return out;
  }
  const std::string native = path.toStdString();
  const std::string side_path = type8_side_file_path(native);
  // Happens when the image is itself named like a side file. Tested before anything is written, as
  // the second write would otherwise replace the first.
  if (side_path == native) {
    out.error = QStringLiteral("the side text file would replace the image itself; name the file .bin");
    return out;
  }
  const int32_t w = image.width(), h = image.height();
  std::vector<uint8_t> grey = qimage_to_grey(image);
  if (invert)
    for (uint8_t& v : grey) v = v == 0 ? 255 : 0;
  std::vector<uint8_t> encoded;
  const int32_t r = kind == kSaveType8Uncompressed ? type8_encode_uncompressed(grey.data(), w, h, encoded)
                                                   : type8_encode_fax(grey.data(), w, h, encoded);
  // The encoders return 1 on success, while the two write calls below return 0. Mixing up the
  // tests would turn success into failure.
  if (r != 1) {
    out.error = QStringLiteral("cannot encode the image as Type-8 data (code %1)").arg(r);
    return out;
  }
  if (write_raw_from_memsize(native.c_str(), encoded.data(), encoded.size()) != 0) {
    out.error = QStringLiteral("cannot write %1").arg(path);
    return out;
  }
  // Form 1 is Group 4 and 0 is uncompressed, as load_type8_with reads them back, so a file saved
  // here loads again without a fallback.
  const Type8SideInfo info{kind == kSaveType8Group4 ? 1 : 0, w, h};
  // Written last, so a side file is not made for data that failed to be written. If this step
  // fails the image stays on disk, and the message says that only its side file is lacking.
  if (write_type8_side_file(side_path, info) != 0) {
    out.error = QStringLiteral("wrote %1 but not its side text file %2").arg(path, QString::fromStdString(side_path));
    return out;
  }
  out.ok = true;
  out.written_path = path;
  return out;
}

}  // namespace quorvel
