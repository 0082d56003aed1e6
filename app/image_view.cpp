#include "app/image_view.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

TImageControl::TImageControl(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImageControl::SetPicture(const QImage& image) {
  picture_ = image;
  update();
}

void TImageControl::paintEvent(QPaintEvent* event) {
  if (picture_.isNull() || width() <= 0 || height() <= 0) return;
  QPainter painter(this);
  painter.setClipRegion(event->region());
  // Smooth when shrinking (ridges alias badly otherwise); sharp pixels, as
  // squares, when enlarging.
  const bool shrinking = width() < picture_.width() || height() < picture_.height();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, shrinking);
  if (shrinking) {
    // The picture is no larger than the image here: the whole draw is cheap.
    painter.drawImage(QRectF(rect()), picture_, QRectF(picture_.rect()));
    return;
  }
  // Enlarged up to 16 times: hand over only the source pixels behind the
  // exposed area, whole pixels, placed where the full mapping puts them.
  const QRect exposed = event->rect() & rect();
  const double sx = static_cast<double>(picture_.width()) / width();
  const double sy = static_cast<double>(picture_.height()) / height();
  const int x0 = std::max(0, static_cast<int>(std::floor(exposed.left() * sx)));
  const int y0 = std::max(0, static_cast<int>(std::floor(exposed.top() * sy)));
  const int x1 = std::min(picture_.width(), static_cast<int>(std::ceil((exposed.right() + 1) * sx)));
  const int y1 = std::min(picture_.height(), static_cast<int>(std::ceil((exposed.bottom() + 1) * sy)));
  if (x1 <= x0 || y1 <= y0) return;
  painter.drawImage(QRectF(x0 / sx, y0 / sy, (x1 - x0) / sx, (y1 - y0) / sy), picture_, QRectF(x0, y0, x1 - x0, y1 - y0));
}

TImageScrollBox::TImageScrollBox(QWidget* parent) : QAbstractScrollArea(parent), picture_(new TImageControl(viewport())) {
  picture_->resize(0, 0);
  // A neutral backdrop, so the light edge of a scan stays visible.
  viewport()->setBackgroundRole(QPalette::Dark);
  QPalette pal = viewport()->palette();
  pal.setColor(QPalette::Dark, QColor(0x5a, 0x5e, 0x63));
  viewport()->setPalette(pal);
  viewport()->setAutoFillBackground(true);
  horizontalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setSingleStep(20);
}

void TImageScrollBox::MovePicture(const QPoint& topLeft) {
  picture_->move(topLeft);
  UpdateScrollBars();
}

void TImageScrollBox::ResizePicture(const QSize& size) {
  picture_->resize(size);
  UpdateScrollBars();
}

void TImageScrollBox::UpdateScrollBars() {
  if (updating_) return;
  updating_ = true;
  // Twice: showing a bar shrinks the viewport, which can call for the other bar.
  for (int pass = 0; pass < 2; ++pass) {
    const QRect pic = picture_->geometry();
    const QSize vp = viewport()->size();
    const int minX = std::min(0, pic.left()), maxX = std::max(vp.width(), pic.left() + pic.width());
    const int minY = std::min(0, pic.top()), maxY = std::max(vp.height(), pic.top() + pic.height());
    horizontalScrollBar()->setPageStep(vp.width());
    horizontalScrollBar()->setRange(0, std::max(0, maxX - minX - vp.width()));
    horizontalScrollBar()->setValue(-minX);
    verticalScrollBar()->setPageStep(vp.height());
    verticalScrollBar()->setRange(0, std::max(0, maxY - minY - vp.height()));
    verticalScrollBar()->setValue(-minY);
  }
  updating_ = false;
  // The base class shows or hides its bars in a queued call after a range
  // change; run it now, so the viewport (and the page sizes read by
  // whoever centres the picture next) already has its final size. The
  // resulting viewport resize comes back here; the bars settle within a
  // few rounds.
  if (settleDepth_ < 3) {
    ++settleDepth_;
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    --settleDepth_;
  }
}

void TImageScrollBox::scrollContentsBy(int dx, int dy) {
  if (updating_) return;
  picture_->move(picture_->pos() + QPoint(dx, dy));
  UpdateScrollBars();
}

void TImageScrollBox::keyPressEvent(QKeyEvent* event) {
  // The window steps through the folder on these keys; scrolling as well
  // would throw the next picture off-centre.
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      event->accept();
      return;
    default:
      QAbstractScrollArea::keyPressEvent(event);
  }
}

bool TImageScrollBox::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Resize) UpdateScrollBars();
  return QAbstractScrollArea::viewportEvent(event);
}
