// A Qt program that knows nothing of Quorvel: it reads and writes images
// through QImageReader and QImageWriter only, and finds the WSQ plugin (if
// at all) through QT_PLUGIN_PATH, as any Qt program on the desktop would.
//   qt_image_client read IN OUT.pgm [WIDTH HEIGHT]   pixels as PGM; facts on stdout
//   qt_image_client write IN OUT QUALITY DPM COMMENT  IN (any Qt format) as WSQ
// Exit status 0 on success, 1 when Qt refuses, with its error on stderr.
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cstdio>
#include <cstring>

namespace {

int read_image(int argc, char** argv) {
  QImageReader reader(QString::fromLocal8Bit(argv[2]));
  // Known before anything is decoded.
  const QByteArray format = reader.format();
  const QSize size = reader.size();
  std::printf("format=%s\nsize=%dx%d\n", format.constData(), size.width(), size.height());
  if (argc == 6) reader.setScaledSize(QSize(std::atoi(argv[4]), std::atoi(argv[5])));
  QImage image;
  if (!reader.read(&image)) {
    std::fprintf(stderr, "read failed: %s\n", reader.errorString().toLocal8Bit().constData());
    return 1;
  }
  std::printf("pixel_format=%s\n", image.format() == QImage::Format_Grayscale8 ? "Grayscale8" : "other");
  std::printf("dots_per_metre=%dx%d\n", image.dotsPerMeterX(), image.dotsPerMeterY());
  std::printf("comment=%s\n", image.text("Comment").toUtf8().constData());
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  std::FILE* out = std::fopen(argv[3], "wb");
  if (!out) return 1;
  std::fprintf(out, "P5\n%d %d\n255\n", grey.width(), grey.height());
  for (int y = 0; y < grey.height(); ++y) std::fwrite(grey.constScanLine(y), 1, static_cast<size_t>(grey.width()), out);
  return std::fclose(out) == 0 ? 0 : 1;
}

int write_image(char** argv) {
  QImage image;
  if (!image.load(QString::fromLocal8Bit(argv[2]))) return 1;
  image.setDotsPerMeterX(std::atoi(argv[5]));
  image.setDotsPerMeterY(std::atoi(argv[5]));
  if (std::strlen(argv[6]) > 0) image.setText("Comment", QString::fromUtf8(argv[6]));
  QImageWriter writer(QString::fromLocal8Bit(argv[3]), "wsq");
  writer.setQuality(std::atoi(argv[4]));
  if (!writer.write(image)) {
    std::fprintf(stderr, "write failed: %s\n", writer.errorString().toLocal8Bit().constData());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc >= 4 && std::strcmp(argv[1], "read") == 0 && (argc == 4 || argc == 6)) return read_image(argc, argv);
  if (argc == 7 && std::strcmp(argv[1], "write") == 0) return write_image(argv);
  std::fprintf(stderr, "usage: qt_image_client read IN OUT.pgm [W H] | write IN OUT QUALITY DPM COMMENT\n");
  return 2;
}
