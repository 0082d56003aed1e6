// Flipping through the folder without waiting: the pictures beside the one
// shown are decoded on a worker thread (dispatch/prefetch.h), a flip to one
// of them only puts it on screen, and a flip further than the decodes reach
// shows the picture finally reached once it is decoded, skipping the ones
// passed over. The command-line file is decoded the same way while the
// window is being built.
#include <QFileInfo>
#include <QLabel>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QAction>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "app/image_view.h"
#include "app/quorvel_main_form.h"
#include "app/type8_page.h"
#include "dispatch/prefetch.h"
#include "imaging/imaging.h"

namespace {

// The neighbours of entry `index` in a list that wraps around, the one in
// the direction of travel first.
QStringList NeighbourPaths(const QStringList& list, int index, int direction) {
  const int n = static_cast<int>(list.size());
  if (n < 2 || index < 0 || index >= n) return {};
  const QString next = list[(index + 1) % n], previous = list[(index - 1 + n) % n];
  QStringList out = direction < 0 ? QStringList{previous, next} : QStringList{next, previous};
  out.removeDuplicates();
  return out;
}

}  // namespace

void TQuorvelMainForm::EnsurePrefetch() {
  if (Prefetch) return;
  Prefetch = std::make_unique<quorvel::NeighbourPrefetch>(
      [](const QString& path) { return quorvel::decode_view_picture(path); },
      [this](const QString& path) {
        // From the worker: the window takes the picture on its own thread.
        QMetaObject::invokeMethod(this, [this, path] { PrefetchReady(path); }, Qt::QueuedConnection);
      });
}

void TQuorvelMainForm::FlipTo(int index, int direction) {
  if (index < 0 || index >= ImageList.size()) return;
  const QString path = ImageList[index];
  EnsurePrefetch();
  LoadTimer.start();
  FlipDirection = direction;
  std::optional<quorvel::ViewPicture> ready = Prefetch->take(path);
  // A file removed since its decode is not shown from memory: the open says it is gone.
  if (!QFileInfo::exists(path)) {
    FlipTarget.clear();
    OpenFile(path);
    return;
  }
  if (ready) {
    FlipTarget.clear();
    auto leaving = TakeLeavingPicture();
    if (!PresentDecoded(path, std::move(*ready), LoadTimer.nsecsElapsed())) OpenFile(path);
    PrefetchNeighbours(direction, std::move(leaving));
    return;
  }
  // Not decoded yet: ask for it first. The status line keeps describing the
  // picture in view until the new one replaces it (or its failure is told).
  FlipTarget = path;
  Prefetch->want(path, NeighbourPaths(ImageList, index, direction), TakeLeavingPicture());
}

void TQuorvelMainForm::OpenWhenDecoded(const QString& path) {
  EnsurePrefetch();
  LoadTimer.start();
  FlipTarget = path;
  // No direction yet: the picture waits until OpenChosenFile asks for it
  // (once the window shows), so its failure has a window to speak from.
  FlipDirection = 0;
  Prefetch->want(path, {});
}

void TQuorvelMainForm::PrefetchReady(const QString& path) {
  // Before the window shows, the command-line file waits for OpenChosenFile.
  if (path != FlipTarget || !Prefetch || FlipDirection == 0) return;
  std::optional<quorvel::ViewPicture> picture = Prefetch->take(path);
  FlipTarget.clear();
  const bool addRecent = std::exchange(FlipAddsRecent, false);
  auto leaving = TakeLeavingPicture();
  // A failed decode goes the usual way, which says why.
  if (!picture || !PresentDecoded(path, std::move(*picture), LoadTimer.nsecsElapsed())) OpenFile(path);
  if (addRecent && OpenSucceeded) RecentFiles.Add(path);
  PrefetchNeighbours(FlipDirection, std::move(leaving));
}

std::optional<std::pair<QString, quorvel::ViewPicture>> TQuorvelMainForm::TakeLeavingPicture() const {
  if (ShownFileName.isEmpty() || DisplayBitmap.isNull() || !ShownDecoded) return std::nullopt;
  quorvel::ViewPicture leaving = *ShownDecoded;
  leaving.image = DisplayBitmap;  // shared, not copied
  return std::make_pair(ShownFileName, std::move(leaving));
}

void TQuorvelMainForm::PrefetchNeighbours(int direction,
                                          std::optional<std::pair<QString, quorvel::ViewPicture>> leaving) {
  if (ShownFileName.isEmpty() || QuietMode) return;
  const QStringList list = ImageListValid && ImageList.contains(ShownFileName)
                               ? ImageList
                               : FolderImages(QFileInfo(ShownFileName).absolutePath() + '/');
  const int at = static_cast<int>(list.indexOf(ShownFileName));
  if (at < 0) return;
  EnsurePrefetch();
  // The picture on screen is not held twice: nothing is asked for it.
  Prefetch->want(QString(), NeighbourPaths(list, at, direction), std::move(leaving));
}

bool TQuorvelMainForm::PresentDecoded(const QString& FileName, quorvel::ViewPicture picture, qint64 elapsedNs) {
  if (!picture.ok()) return false;
  // Where the view stands, as fractions of the picture, for "Keep zoom".
  const bool keep = MenuKeepZoom && MenuKeepZoom->isChecked() && ImageIsShown && ViewWidth > 0 && ViewHeight > 0 &&
                    !ShownBitmap.isNull();
  const double scale = keep ? static_cast<double>(ViewWidth) / ShownBitmap.width() : 1.0;
  const QPoint centre(ProcessedImageScrollBox->viewport()->width() / 2, ProcessedImageScrollBox->viewport()->height() / 2);
  const QPointF fraction = keep ? QPointF(static_cast<double>(centre.x() - OutputImage->x()) / ViewWidth,
                                          static_cast<double>(centre.y() - OutputImage->y()) / ViewHeight)
                                : QPointF();

  const QString ext = quorvel::file_extension(FileName);
  const bool wsq = picture.is_wsq;
  if (wsq) {
    // As a load through the library does: a later WSQ save starts from these.
    if (picture.wsq_comment) set_wsq_comment(picture.wsq_comment->toUtf8().constData());
    set_wsq_ppi(picture.wsq_ppi);
  }
  DisplayBitmap = std::move(picture.image);
  picture.image = QImage();
  ShownDecoded = std::move(picture);
  QuorvelPageControl->setCurrentWidget(TabSheetImage);
  ShowPicture(DisplayBitmap, FileName, ShownDecoded->ppi);
  ShowOpenedImage();
  if (keep) {
    const int w = std::max(1, static_cast<int>(std::lround(ShownBitmap.width() * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(ShownBitmap.height() * scale)));
    RenderPicture(w, h);
    ProcessedImageScrollBox->MovePicture(QPoint(centre.x() - static_cast<int>(std::lround(fraction.x() * w)),
                                                centre.y() - static_cast<int>(std::lround(fraction.y() * h))));
    ViewWidth = w;
    ViewHeight = h;
    UpdateViewStatus();
  }
  Type8Page->SetSize(ImageWidth, ImageHeight);
  QString status = QStringLiteral("Image info: width = %1, height = %2").arg(ImageWidth).arg(ImageHeight);
  if (wsq && ext == QLatin1String(".wsq")) {
    const char* comment = get_wsq_comment();
    status += QStringLiteral(", depth = 8 bits, ppi = ") + QString::number(get_wsq_ppi()) +
              QStringLiteral(", comments = ") + (comment ? QString::fromUtf8(comment) : QString()) +
              QStringLiteral(", implementation number = ") + QString::number(ShownDecoded->wsq_software);
  } else {
    // Library pictures count as 24 bits, as OpenFile words them.
    DepthText = ShownDecoded->via_toolkit ? DepthWording(ShownDecoded->source_bit_planes, DepthText)
                                          : QStringLiteral("24 bits");
    status += QStringLiteral(", depth = ") + DepthText;
  }
  status += QStringLiteral(", loading time = ") + LoadingTimeText(elapsedNs) + QStringLiteral(" ms");
  SetStatusText(status);
  setWindowTitle(QFileInfo(FileName).fileName() + QStringLiteral(" - Brantel Quorvel"));
  OpenSucceeded = true;
  LoadTimer.invalidate();
  return true;
}
