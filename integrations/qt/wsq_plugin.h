// Qt image-format plugin for WSQ: any Qt 6 program reads WSQ through
// QImageReader and writes it through QImageWriter. A thin layer over the
// imaging library's codec; it runs inside other programs, so nothing it is
// given may crash or hang them: every failure is a false return.
#pragma once

#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QSize>

class WsqHandler : public QImageIOHandler {
 public:
  bool canRead() const override;
  bool read(QImage* image) override;
  bool write(const QImage& image) override;
  QVariant option(ImageOption option) const override;
  void setOption(ImageOption option, const QVariant& value) override;
  bool supportsOption(ImageOption option) const override;

  // SOI followed by a marker that may follow it, peeked, not read.
  static bool canRead(QIODevice* device);

 private:
  bool readHeader() const;

  QSize scaled_size_;
  int quality_ = -1;
  mutable bool header_read_ = false;
  mutable QSize size_;
};

class WsqPlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "wsq.json")

 public:
  Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
  QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;
};
