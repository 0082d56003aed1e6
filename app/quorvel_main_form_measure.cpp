// Measuring on the picture: a line dragged with the measuring tool (M) gives
// its length in pixels and, from the file's ppi, in millimetres, with its
// angle; a millimetre grid can be laid over the picture.
#include <QAction>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>
#include <cmath>
#include <cstdio>

#include "app/image_view.h"
#include "app/quorvel_main_form.h"

namespace {

const bool kTrace = qEnvironmentVariableIntValue("QUORVEL_TRACE") == 1;

}  // namespace

QString MeasureText(const QLineF& line, int ppi) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  const double px = line.length();
  // Angle against the picture's x axis, counter-clockwise as on paper (y grows downwards on screen).
  double angle = std::atan2(-(line.y2() - line.y1()), line.x2() - line.x1()) * 180.0 / M_PI;
  if (angle < 0) angle += 360.0;
  QString text = locale.toString(px, 'f', 1) + QStringLiteral(" px");
  if (ppi > 0)
    text += QStringLiteral(", ") + locale.toString(px * 25.4 / ppi, 'f', 2) + QStringLiteral(" mm");
  text += QStringLiteral(", ") + locale.toString(angle, 'f', 1) + QStringLiteral("\u00b0");
  if (ppi <= 0) text += QStringLiteral(" (pixels only: the file states no ppi)");
  return text;
}

void TQuorvelMainForm::CreateMeasureMenus() {
  MenuView->addSeparator();
  MenuMeasure = MenuView->addAction(QStringLiteral("&Measure\tM"), this, [this] { SetMeasureMode(!MeasureMode); });
  MenuMeasure->setCheckable(true);
  MenuGrid = MenuView->addAction(QStringLiteral("Millimetre &grid"), this, [this] { UpdateOverlay(); });
  MenuGrid->setCheckable(true);
  MeasureStatusLabel = new QLabel(BottomStatusBar);
  MeasureStatusLabel->setObjectName(QStringLiteral("MeasureStatusLabel"));
  BottomStatusBar->addPermanentWidget(MeasureStatusLabel);
  MeasureStatusLabel->hide();
}

void TQuorvelMainForm::SetMeasureMode(bool on) {
  MeasureMode = on && ImageIsShown;
  MenuMeasure->setChecked(MeasureMode);
  OutputImage->setCursor(MeasureMode ? QCursor(Qt::CrossCursor) : Cursors[1]);
  if (!MeasureMode) ClearRuler();
}

void TQuorvelMainForm::ClearRuler() {
  Ruler.reset();
  UpdateOverlay();
}

void TQuorvelMainForm::UpdateOverlay() {
  TImageControl::Overlay overlay;
  const int ppi = ShownPpi;
  if (Ruler) {
    overlay.ruler = *Ruler;
    overlay.rulerText = MeasureText(*Ruler, ppi);
  }
  if (MenuGrid && MenuGrid->isChecked() && ppi > 0) overlay.pixelsPerMm = ppi / 25.4;
  OutputImage->SetOverlay(overlay);
  if (MeasureStatusLabel) {
    QString text;
    if (Ruler) text = QStringLiteral("Measured: ") + overlay.rulerText;
    else if (MeasureMode) text = ppi > 0 ? QStringLiteral("Measure: drag across the picture")
                                         : QStringLiteral("Measure: pixels only, the file states no ppi");
    else if (MenuGrid && MenuGrid->isChecked() && ppi <= 0) text = QStringLiteral("No grid: the file states no ppi");
    MeasureStatusLabel->setText(text);
    MeasureStatusLabel->setVisible(!text.isEmpty());
  }
}

bool TQuorvelMainForm::MeasureMouseEvent(QMouseEvent* event) {
  if (!MeasureMode || DisplayBitmap.isNull() || ViewWidth <= 0 || ViewHeight <= 0) return false;
  // Picture control pixels to image pixels.
  const QPointF p(event->position().x() * DisplayBitmap.width() / ViewWidth,
                  event->position().y() * DisplayBitmap.height() / ViewHeight);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (event->button() != Qt::LeftButton) return false;
      Ruler = QLineF(p, p);
      break;
    case QEvent::MouseMove:
      if (!(event->buttons() & Qt::LeftButton) || !Ruler) return false;
      Ruler->setP2(p);
      break;
    case QEvent::MouseButtonRelease:
      if (event->button() != Qt::LeftButton || !Ruler) return false;
      Ruler->setP2(p);
      if (kTrace) {
        std::fprintf(stderr, "measured %s\n", MeasureText(*Ruler, ShownPpi).toUtf8().constData());
        std::fflush(stderr);
      }
      break;
    default:
      return false;
  }
  UpdateOverlay();
  return true;
}
