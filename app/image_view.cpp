#include "app/image_view.h"
#include "app/key_filters.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

TImageControl::TImageControl(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImageControl::SetPicture(const QImage& image) {
  picture_ = image;
  update();
}

namespace {

// QUORVEL_TRACE=1: one line on stderr when a new picture has been
// painted, with the monotonic clock's time, for the flip bench (bench/).
const bool kTraceShown = qEnvironmentVariableIntValue("QUORVEL_TRACE") == 1;

}  // namespace

void TImageControl::paintEvent(QPaintEvent* event) {
  if (picture_.isNull() || width() <= 0 || height() <= 0) return;
  PaintPicture(event);
  if (kTraceShown && picture_.cacheKey() != tracedKey_) {
    tracedKey_ = picture_.cacheKey();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "shown %lld %dx%d\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                 picture_.width(), picture_.height());
    std::fflush(stderr);
  }
}

void TImageControl::SetToneTable(const std::optional<quorvel::ToneTable>& table) {
  tone_ = table;
  update();
}

void TImageControl::SetOverlay(const Overlay& overlay) {
  overlay_ = overlay;
  update();
}

void TImageControl::PaintOverlay(QPainter& painter, const QRect& exposed) {
  if (!overlay_.ruler && overlay_.pixelsPerMm <= 0.0) return;
  const double sx = static_cast<double>(width()) / picture_.width();
  const double sy = static_cast<double>(height()) / picture_.height();
  painter.save();
  painter.setClipRect(exposed);
  if (overlay_.pixelsPerMm > 0.0) {
    // Lines every millimetre when they are at least 4 screen pixels apart,
    // every 5 mm drawn stronger.
    const double step = overlay_.pixelsPerMm * sx;
    if (step * 5 >= 4.0) {
      const bool fine = step >= 4.0;
      for (int i = 0;; ++i) {
        const double x = i * step;
        if (x > width()) break;
        if (i % 5 != 0 && !fine) continue;
        painter.setPen(QPen(QColor(0, 160, 255, i % 5 == 0 ? 170 : 80), 0));
        painter.drawLine(QPointF(x, 0), QPointF(x, height()));
      }
      const double ystep = overlay_.pixelsPerMm * sy;
      for (int i = 0;; ++i) {
        const double y = i * ystep;
        if (y > height()) break;
        if (i % 5 != 0 && !fine) continue;
        painter.setPen(QPen(QColor(0, 160, 255, i % 5 == 0 ? 170 : 80), 0));
        painter.drawLine(QPointF(0, y), QPointF(width(), y));
      }
    }
  }
  if (overlay_.ruler) {
    const QLineF l(overlay_.ruler->x1() * sx, overlay_.ruler->y1() * sy, overlay_.ruler->x2() * sx,
                   overlay_.ruler->y2() * sy);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(255, 210, 0), 2));
    painter.drawLine(l);
    for (const QPointF& end : {l.p1(), l.p2()}) painter.drawEllipse(end, 3, 3);
    if (!overlay_.rulerText.isEmpty()) {
      const QPointF at = l.p2() + QPointF(8, -8);
      painter.setPen(Qt::black);
      painter.drawText(at + QPointF(1, 1), overlay_.rulerText);
      painter.setPen(QColor(255, 210, 0));
      painter.drawText(at, overlay_.rulerText);
    }
  }
  painter.restore();
}

void TImageControl::PaintPicture(QPaintEvent* event) {
  const QRect exposed = event->rect() & rect();
  if (exposed.isEmpty()) return;
  QPainter painter(this);
  if (!tone_) {
    painter.setClipRegion(event->region());
    DrawScaled(painter, exposed);
    PaintOverlay(painter, exposed);
    return;
  }
  // Adjusted: the exposed part is drawn into a buffer of the picture's own
  // kind (one byte per pixel for grey) and its bytes go through the table,
  // so the cost follows the screen area, not the image size.
  const bool grey = picture_.format() == QImage::Format_Grayscale8;
  QImage buffer(exposed.size(), grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
  if (buffer.isNull()) return;
  buffer.fill(0);
  {
    QPainter into(&buffer);
    into.translate(-exposed.topLeft());
    DrawScaled(into, exposed);
  }
  const int bytes = buffer.width() * (grey ? 1 : 3);
  for (int y = 0; y < buffer.height(); ++y) {
    uchar* line = buffer.scanLine(y);
    for (int x = 0; x < bytes; ++x) line[x] = (*tone_)[line[x]];
  }
  painter.drawImage(exposed.topLeft(), buffer);
  PaintOverlay(painter, exposed);
}

void TImageControl::DrawScaled(QPainter& painter, const QRect& exposed) {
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
  if (IsFolderStepKey(event->key())) {
    event->accept();
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

bool TImageScrollBox::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Resize) UpdateScrollBars();
  return QAbstractScrollArea::viewportEvent(event);
}
