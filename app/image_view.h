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
#include <QWidget>

class TImageControl : public QWidget {
  Q_OBJECT

 public:
  explicit TImageControl(QWidget* parent = nullptr);
  // Shares the pixels (implicitly shared QImage): no copy is made.
  void SetPicture(const QImage& image);
  const QImage& Picture() const { return picture_; }
  bool HasPicture() const { return !picture_.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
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
