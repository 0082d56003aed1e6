// The view box and the picture control inside it.
//
// The picture control is a plain child of the viewport, placed at any
// position (negative when it extends past the top-left) and of the displayed
// size. It paints only the exposed part of the image, scaled from the source
// image, so a 4000-pixel-wide zoom never builds a scaled copy. The scroll
// bars span the union of the viewport and the picture; moving them moves the
// picture.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QLineF>
#include <QString>
#include <QWidget>
#include <optional>

#include "dispatch/view_adjustments.h"

class QPainter;

class TImageControl : public QWidget {
  Q_OBJECT

 public:
  explicit TImageControl(QWidget* parent = nullptr);
  // Shares the pixels (implicitly shared QImage): no copy is made.
  void SetPicture(const QImage& image);
  const QImage& Picture() const { return picture_; }
  bool HasPicture() const { return !picture_.isNull(); }
  // A tone table applied while painting (the picture itself is not changed);
  // none paints the pixels as they are.
  void SetToneTable(const std::optional<quorvel::ToneTable>& table);
  // Drawn over the picture: a measuring line and its text (ends in image
  // pixels), and a millimetre grid (image pixels per millimetre; 0: none).
  struct Overlay {
    std::optional<QLineF> ruler;
    QString rulerText;
    double pixelsPerMm = 0.0;
  };
  void SetOverlay(const Overlay& overlay);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void PaintPicture(QPaintEvent* event);
  void DrawScaled(QPainter& painter, const QRect& exposed);
  QImage picture_;
  std::optional<quorvel::ToneTable> tone_;
  Overlay overlay_;
  void PaintOverlay(QPainter& painter, const QRect& exposed);
  qint64 tracedKey_ = 0;
};

class TImageScrollBox : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TImageScrollBox(QWidget* parent = nullptr);
  TImageControl* Picture() const { return picture_; }
  // Position relative to the viewport's visible area.
  void MovePicture(const QPoint& topLeft);
  void ResizePicture(const QSize& size);
  void UpdateScrollBars();

 protected:
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TImageControl* picture_;
  bool updating_ = false;
  int settleDepth_ = 0;
};
