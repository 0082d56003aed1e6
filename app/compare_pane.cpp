/*
 * Shows one decoded picture with its own zoom, position, orientation and tones. file_ is the
 * picture as decoded and shown_ its turned or mirrored copy; the zoom is not stored but read back
 * from the widget's width by Scale. ZoomAt, Fit and OriginalSize work out a scale and a corner and
 * leave the change to Place, which reports it once through ViewChanged. Dragging goes through
 * eventFilter instead, where the picture's own move event raises that signal.
 */
#include "app/compare_pane.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/image_view.h"
#include "dispatch/view_picture.h"

namespace {

// Gives the first URL that is an existing local file; folders and remote addresses are passed
// over. An empty result tells the drag handlers to leave the event alone.
QString LocalFile(const QMimeData* mime) {
  if (!mime || !mime->hasUrls()) return {};
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) return url.toLocalFile();
  return {};
}

// The same bounds as the first pane's zoom: not below 101 pixels, not past
// 16 times the picture (or 4083 pixels for a small one).
bool SizeAllowed(const QSize& size, const QSize& picture) {
  // A 200 x 3000 picture may grow to 4083 wide (16 * 200 is only 3200) and 48000 high. Both sides
  // have to stay in bounds, so the tighter one stops the zoom.
  const int maxW = std::max(4083, 16 * picture.width()), maxH = std::max(4083, 16 * picture.height());
  return size.width() >= 101 && size.height() >= 101 && size.width() <= maxW && size.height() <= maxH;
}

}  // namespace

TComparePane::TComparePane(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("ComparePane"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  caption_ = new QLabel(this);
  caption_->setObjectName(QStringLiteral("ComparePaneCaption"));
  caption_->setAutoFillBackground(true);
  caption_->setContentsMargins(4, 2, 4, 2);
  box_ = new TImageScrollBox(this);
  box_->setObjectName(QStringLiteral("CompareScrollBox"));
  box_->Picture()->setObjectName(QStringLiteral("ComparePicture"));
  layout->addWidget(caption_);
  layout->addWidget(box_, 1);
  box_->Picture()->installEventFilter(this);
  box_->viewport()->installEventFilter(this);
  // Without tracking, move events come only while a button is held, which is all that dragging
  // needs.
  box_->Picture()->setMouseTracking(false);
  setAcceptDrops(true);
}

bool TComparePane::Open(const QString& path, QString* error) {
  // Decoded into a local first, so a failure returns with the pane's picture, name and ppi
  // unchanged.
  quorvel::ViewPicture decoded = quorvel::decode_view_picture(path);
  if (!decoded.ok()) {
    if (error) *error = decoded.error.isEmpty() ? QStringLiteral("Unable to load file") : decoded.error;
    return false;
  }
  // A picture after another (a flip, a drop) keeps the zoom and the corner's place.
  const bool after = !shown_.isNull();
  // Scale and corner have to be read before shown_ is replaced, because Scale divides by its
  // width.
  const double scale = after ? Scale() : 1.0;
  const QPoint at = after ? PicturePos() : QPoint(0, 0);
  file_ = std::move(decoded.image);
  fileName_ = path;
  ppi_ = decoded.ppi;
  // The orientation and tones set for the previous picture carry over to this one.
  shown_ = quorvel::apply_orientation(file_, adjustments_);
  box_->Picture()->SetPicture(shown_);
  SetAdjustments(adjustments_);  // auto levels follow the new picture's histogram
  {
    // The filter would emit ViewChanged for both the resize and the move; blocked here, listeners
    // get one signal at the end.
    const QSignalBlocker quiet(this);
    // An old picture at 0.5 makes a new 1000 x 600 one 500 x 300 on screen. The minimum of 1 keeps
    // a tiny picture from vanishing.
    box_->ResizePicture(QSize(std::max(1, static_cast<int>(std::lround(shown_.width() * scale))),
                              std::max(1, static_cast<int>(std::lround(shown_.height() * scale)))));
    box_->MovePicture(at);
  }
  emit ViewChanged();
  return true;
}

void TComparePane::SetAdjustments(const quorvel::ViewAdjustments& adjustments) {
  // Compared before adjustments_ is overwritten. Open passes the member itself, so this is false
  // there and only the tones are renewed.
  const bool turned = adjustments.quarter_turns != adjustments_.quarter_turns ||
                      adjustments.mirror_horizontal != adjustments_.mirror_horizontal ||
                      adjustments.mirror_vertical != adjustments_.mirror_vertical;
  adjustments_ = adjustments;
  // Left empty when the tones are neutral or there is no picture, which clears an earlier table.
  std::optional<quorvel::ToneTable> table;
  if (!adjustments_.tone_identity() && !file_.isNull()) {
    const quorvel::LevelPoints levels = adjustments_.auto_levels
                                            ? quorvel::auto_level_points(quorvel::grey_histogram(file_))
                                            : quorvel::LevelPoints{};
    table = quorvel::tone_table(adjustments_, levels);
  }
  box_->Picture()->SetToneTable(table);
  if (!turned || file_.isNull()) return;
  // Taken before shown_ changes, since a quarter turn swaps width and height.
  const double scale = Scale();
  const QWidget* pic = box_->Picture();
  // The middle stays in place: a picture drawn 400 x 200 at (0, 0) has its middle at (200, 100),
  // and a quarter turn puts it at (100, -100) as 200 x 400.
  const QPointF middle = QPointF(pic->pos()) + QPointF(pic->width() / 2.0, pic->height() / 2.0);
  shown_ = quorvel::apply_orientation(file_, adjustments_);
  box_->Picture()->SetPicture(shown_);
  Place(scale, middle - QPointF(shown_.width() * scale / 2.0, shown_.height() * scale / 2.0));
}

double TComparePane::Scale() const {
  return shown_.width() > 0 ? static_cast<double>(box_->Picture()->width()) / shown_.width() : 1.0;
}

QPoint TComparePane::PicturePos() const { return box_->Picture()->pos(); }

void TComparePane::Place(double scale, const QPointF& topLeft) {
  if (shown_.isNull()) return;
  const QSize size(std::max(1, static_cast<int>(std::lround(shown_.width() * scale))),
                   std::max(1, static_cast<int>(std::lround(shown_.height() * scale))));
  const QPoint at(static_cast<int>(std::lround(topLeft.x())), static_cast<int>(std::lround(topLeft.y())));
  // No change means no signal, so listeners are not woken for nothing.
  if (size == box_->Picture()->size() && at == box_->Picture()->pos()) return;
  {
    // One change for whoever follows, once the picture stands where it should.
    const QSignalBlocker quiet(this);
    box_->ResizePicture(size);
    box_->MovePicture(at);
  }
  emit ViewChanged();
}

void TComparePane::ZoomAt(const QPoint& anchor, double factor) {
  if (shown_.isNull()) return;
  const double scale = Scale() * factor;
  const QSize size(static_cast<int>(std::floor(shown_.width() * scale)),
                   static_cast<int>(std::floor(shown_.height() * scale)));
  // A step beyond the bounds is dropped as a whole, not cut to the limit. Fit, OriginalSize and
  // Place do not test these bounds.
  if (!SizeAllowed(size, shown_.size())) return;
  // The picture point under the anchor stays under it.
  const QPointF pos = PicturePos();
  // With the anchor at (100, 100), the corner at (20, 60) and factor 2, the distance (80, 40)
  // doubles and the corner moves to (-60, 20).
  Place(scale, QPointF(anchor) - (QPointF(anchor) - pos) * factor);
}

void TComparePane::Fit() {
  if (shown_.isNull()) return;
  // Leaves 10 pixels free on each side. In a 620 x 420 view a 1200 x 1000 picture gets the smaller
  // of 0.5 and 0.4 and lands at (70, 10) as 480 x 400.
  const QSize room = box_->viewport()->size() - QSize(20, 20);
  if (room.width() <= 0 || room.height() <= 0) return;
  const double scale = std::min(static_cast<double>(room.width()) / shown_.width(),
                                static_cast<double>(room.height()) / shown_.height());
  const QSize vp = box_->viewport()->size();
  Place(scale, QPointF((vp.width() - shown_.width() * scale) / 2.0, (vp.height() - shown_.height() * scale) / 2.0));
}

void TComparePane::OriginalSize() {
  if (shown_.isNull()) return;
  const QSize vp = box_->viewport()->size();
  // A smaller picture is centred; a larger one starts at its top-left corner, because the negative
  // margin is raised to 0.
  Place(1.0, QPointF(std::max(0, (vp.width() - shown_.width()) / 2), std::max(0, (vp.height() - shown_.height()) / 2)));
}

void TComparePane::dragEnterEvent(QDragEnterEvent* event) {
  if (!LocalFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TComparePane::dragMoveEvent(QDragMoveEvent* event) {
  if (!LocalFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TComparePane::dropEvent(QDropEvent* event) {
  // Copied out here, and by value into the queued call, since the event's data does not outlast
  // the drop.
  const QString path = LocalFile(event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  // After the drag has finished: a failed open may show a message box.
  QMetaObject::invokeMethod(this, [this, path] { emit FileDropped(path); }, Qt::QueuedConnection);
}

bool TComparePane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == box_->Picture() && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    // Dragged, scrolled by its bars or the arrow keys, or placed.
    emit ViewChanged();
    // Only observed, so the picture widget still handles its own move or resize.
    return false;
  }
  if (watched == box_->Picture() || watched == box_->viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        // Sent for a press of any button, on the picture or beside it, so that the pane can become
        // the active one. Only the left button on the picture goes on to drag.
        emit Pressed();
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (watched != box_->Picture() || mouse->button() != Qt::LeftButton) return false;
        dragging_ = true;
        // Global coordinates are used because the picture moves under the mouse. Pressed at (500,
        // 300) with the corner at (20, 10), grab_ is (480, 290); the mouse at (530, 310) then puts
        // the corner at (50, 20).
        grab_ = mouse->globalPosition().toPoint() - box_->Picture()->pos();
        return true;
      }
      case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The button state is tested too, so a release that never arrived does not leave the
        // picture stuck to the mouse.
        if (!dragging_ || !(mouse->buttons() & Qt::LeftButton)) return false;
        box_->MovePicture(mouse->globalPosition().toPoint() - grab_);
        return true;
      }
      case QEvent::MouseButtonRelease:
        dragging_ = false;
        return false;
      default:
        return false;
    }
  }
  return QFrame::eventFilter(watched, event);
}
