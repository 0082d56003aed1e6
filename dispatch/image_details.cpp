/*
 * Collects what a file states into one QJsonObject and renders such an object as text.
 * describe_image_file records name, size and format, then takes one of three ways: a WSQ stream is
 * inspected from its bytes, a Type-8 file is loaded with its side information, and other files are
 * decoded by load_image and read once more by Qt for depth and channels. The key names are the
 * contract with details_text, which leaves out the lines of most absent keys and stops after an
 * "error". A key renamed on one side has to be renamed on the other.
 */
#include "dispatch/image_details.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QStringList>
#include <cmath>

#include "dispatch/image_dispatch.h"
#include "imaging/wsq/inspect.h"

namespace quorvel {
namespace {

// Six significant digits: the values are single precision, read from scaled
// integers; more digits would only show rounding noise.
QJsonValue number(float v) { return QJsonValue(QString::number(double(v), 'g', 6).toDouble()); }

void add_ratio(QJsonObject& d, qint64 file_size, int width, int height, int bytes_per_pixel) {
  // Without a positive file size the division below has no meaning, so the key is left out instead
  // of holding a zero.
  if (file_size <= 0 || width <= 0 || height <= 0) return;
  const double raw = double(width) * double(height) * bytes_per_pixel;
  // Rounded to two decimals: 500 x 500 pixels at 1 byte are 250000 bytes, and a file of 16384
  // bytes gives 15.2588, stored as 15.26.
  d["compression_ratio"] = std::round(raw / double(file_size) * 100.0) / 100.0;
}

bool describe_wsq(QJsonObject& d, const QByteArray& bytes) {
  wsq::stream_details s;
  std::string why;
  const int ret =
      wsq::inspect_stream(s, reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), &why);
  // Failure leaves only "error" beside the keys the caller has already set. The callers ignore the
  // return value, as the key carries the outcome.
  if (ret != 0) {
    d["error"] = QStringLiteral("not a readable WSQ stream: %1").arg(QString::fromStdString(why));
    return false;
  }
  // Size, depth and ratio depend on a frame header being present; comments, NISTCOM entries,
  // Huffman table ids and the block count are set for each readable stream, even when empty or
  // zero.
  if (s.has_frame) {
    d["width"] = s.frame.width;
    d["height"] = s.frame.height;
    d["depth"] = 8;
    QJsonObject frame;
    frame["black"] = s.frame.black;
    frame["white"] = s.frame.white;
    frame["shift"] = number(s.frame.shift);
    frame["scale"] = number(s.frame.scale);
    frame["encoder"] = s.frame.encoder;
    frame["software"] = s.frame.software;
    d["frame"] = frame;
    add_ratio(d, bytes.size(), s.frame.width, s.frame.height, 1);
  }
  QJsonArray comments;
  // The length is passed along, so a comment holding a zero byte is not cut there.
  for (const std::string& c : s.comments) comments.append(QString::fromUtf8(c.data(), qsizetype(c.size())));
  d["comments"] = comments;
  QJsonArray nistcom;
  for (const auto& [name, value] : s.nistcom) {
    nistcom.append(QJsonObject{{"name", QString::fromStdString(name)}, {"value", QString::fromStdString(value)}});
    // The whole trimmed value must be an integer: " 500 " gives 500, while "500.0" sets no key.
    // With several PPI entries the last valid one stays.
    if (name == "PPI") {
      bool ok = false;
      const int ppi = QString::fromStdString(value).trimmed().toInt(&ok);
      if (ok) d["ppi"] = ppi;
    }
  }
  d["nistcom"] = nistcom;
  if (s.lowpass_taps || s.highpass_taps)
    d["transform"] = QJsonObject{{"lowpass_taps", s.lowpass_taps}, {"highpass_taps", s.highpass_taps}};
  if (s.has_quantization) {
    QJsonArray q, z;
    for (int i = 0; i < 64; ++i) {
      q.append(number(s.bin_widths[i]));
      z.append(number(s.zero_bin_widths[i]));
    }
    d["quantization"] = QJsonObject{{"bin_centre", number(s.bin_centre)}, {"bin_widths", q}, {"zero_bin_widths", z}};
  }
  QJsonArray ids;
  for (int id : s.huffman_table_ids) ids.append(id);
  // Set even when there are no tables: details_text takes this key as the sign that a block count
  // is there too.
  d["huffman_tables"] = ids;
  d["blocks"] = s.blocks;
  return true;
}

// What the toolkit's reader tells without our decoders: depth and palette.
void describe_by_toolkit_reader(QJsonObject& d, const QString& path) {
  // load_image hands out RGB888, which no longer shows the file's own depth or palette, so the
  // file is read a second time. A failure here is not an error of the description: the keys just
  // stay absent.
  QImageReader reader(path);
  if (!reader.canRead()) return;
  const QImage image = reader.read();
  if (image.isNull()) return;
  d["depth"] = image.bitPlaneCount();
  d["channels"] = image.isGrayscale() ? 1 : (image.hasAlphaChannel() ? 4 : 3);
  if (image.colorCount() > 0) d["palette_size"] = image.colorCount();
}

QString format_name(const QString& path) {
  // Taken from the name, not the content: "scan.jpeg" gives "JPEG" whatever the bytes hold.
  const QString ext = file_extension(path);
  return ext.isEmpty() ? QStringLiteral("unknown") : ext.mid(1).toUpper();
}

}  // namespace

QJsonObject describe_image_file(const QString& path, const std::optional<Type8SideInfo>& type8) {
  QJsonObject d;
  d["file"] = path;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    d["error"] = QStringLiteral("cannot open the file: %1").arg(file.errorString());
    return d;
  }
  d["file_size"] = file.size();
  d["format"] = format_name(path);
  // Any letter case of .wsq is taken here. This way reads from the file still open; the ways below
  // close it first, because the loaders open it again by path.
  if (!is_toolkit_extension(path) && file_extension(path).compare(".wsq", Qt::CaseInsensitive) == 0) {
    describe_wsq(d, file.readAll());
    return d;
  }
  file.close();
  if (is_type8_path(path)) {
    // Goes through the library's Type-8 settings, which load_type8_image sets. `type8` counts only
    // when the side file is missing.
    const Type8LoadOutcome t = load_type8_image(path, type8);
    if (!t.loaded.ok()) {
      d["error"] = t.loaded.error;
      return d;
    }
    d["width"] = t.loaded.image.width();
    d["height"] = t.loaded.image.height();
    d["depth"] = 1;
    d["type8"] = QJsonObject{{"form", t.info.form},
                             {"form_name", t.info.form == 1 ? QStringLiteral("Group 4") : QStringLiteral("uncompressed")}};
    return d;
  }
  const LoadedImage loaded = load_image(path);
  if (!loaded.ok()) {
    d["error"] = loaded.error;
    return d;
  }
  d["width"] = loaded.image.width();
  d["height"] = loaded.image.height();
  describe_by_toolkit_reader(d, path);
  // The raw size counts one byte per channel whatever the depth. When Qt's second reading gave no
  // channels, the three of the RGB888 picture are used.
  const int channels = d.contains("channels") ? d["channels"].toInt() : 3;
  add_ratio(d, d["file_size"].toInteger(), loaded.image.width(), loaded.image.height(), channels);
  return d;
}

QJsonObject describe_wsq_stream(const QByteArray& bytes) {
  QJsonObject d;
  d["file_size"] = bytes.size();
  d["format"] = QStringLiteral("WSQ");
  describe_wsq(d, bytes);
  return d;
}

QString details_text(const QJsonObject& d) {
  QStringList lines;
  auto line = [&](const QString& name, const QString& value) { lines << name + QStringLiteral(": ") + value; };
  line("file", d["file"].toString());
  // A failed description may already hold format and size, but only the file and the error are
  // shown.
  if (d.contains("error")) {
    line("error", d["error"].toString());
    return lines.join('\n') + '\n';
  }
  line("format", d["format"].toString());
  line("file size", QStringLiteral("%1 bytes").arg(d["file_size"].toInteger()));
  for (const char* key : {"width", "height", "depth", "channels", "palette_size", "ppi"})
    if (d.contains(key)) line(QString::fromLatin1(key).replace('_', ' '), QString::number(d[key].toInteger()));
  if (d.contains("compression_ratio"))
    line("compression ratio", QString::number(d["compression_ratio"].toDouble(), 'f', 2) + QStringLiteral(":1"));
  if (d.contains("type8")) {
    const QJsonObject t = d["type8"].toObject();
    line("Type-8 form", QStringLiteral("%1 (%2)").arg(t["form"].toInt()).arg(t["form_name"].toString()));
  }
  // The NISTCOM comment is shown as its entries, other comments as they are.
  const QJsonArray comments = d["comments"].toArray();
  // The object holds one list of NISTCOM entries for the whole stream, so only the first NIST_COM
  // comment is replaced by it. Later ones, or one without parsed entries, are printed as raw text.
  // The number counts all comments, so it stays the position in the stream.
  bool nistcom_shown = false;
  for (qsizetype i = 0; i < comments.size(); ++i) {
    QString text = comments[i].toString();
    const QString name = QStringLiteral("comment %1").arg(i + 1);
    if (!nistcom_shown && text.startsWith(QStringLiteral("NIST_COM")) && !d["nistcom"].toArray().isEmpty()) {
      nistcom_shown = true;
      line(name, QStringLiteral("NISTCOM"));
      for (const QJsonValue& v : d["nistcom"].toArray()) {
        const QJsonObject e = v.toObject();
        lines << QStringLiteral("  ") + e["name"].toString() + QStringLiteral(" = ") + e["value"].toString();
      }
      continue;
    }
    // A line break becomes the two characters \n, which keeps each comment on one output line.
    text.replace('\n', QStringLiteral("\\n"));
    line(name, text);
  }
  if (d.contains("frame")) {
    const QJsonObject f = d["frame"].toObject();
    for (const char* key : {"black", "white", "shift", "scale", "encoder", "software"})
      line(QStringLiteral("frame ") + key, QString::number(f[key].toDouble(), 'g', 6));
  }
  if (d.contains("transform")) {
    const QJsonObject t = d["transform"].toObject();
    line("filter taps", QStringLiteral("lowpass %1, highpass %2").arg(t["lowpass_taps"].toInt()).arg(t["highpass_taps"].toInt()));
  }
  if (d.contains("quantization")) {
    const QJsonObject q = d["quantization"].toObject();
    line("bin centre", QString::number(q["bin_centre"].toDouble(), 'g', 6));
    const QJsonArray widths = q["bin_widths"].toArray();
    lines << QStringLiteral("bin widths (subbands 0-63, 0: not coded):");
    // Eight widths a row: 64 values give the rows 0-7 to 56-63. Each cell is padded to 9
    // characters, so the columns line up as long as the numbers fit.
    for (qsizetype row = 0; row < widths.size(); row += 8) {
      QStringList cells;
      for (qsizetype i = row; i < std::min(row + 8, widths.size()); ++i)
        cells << QString::number(widths[i].toDouble(), 'f', 4).rightJustified(9);
      lines << QStringLiteral("  %1-%2 ").arg(row, 2).arg(row + 7, 2) + cells.join(' ');
    }
  }
  if (d.contains("huffman_tables")) {
    QStringList ids;
    for (const QJsonValue& v : d["huffman_tables"].toArray()) ids << QString::number(v.toInt());
    line("Huffman tables", ids.join(", "));
    line("blocks", QString::number(d["blocks"].toInt()));
  }
  return lines.join('\n') + '\n';
}

}  // namespace quorvel
