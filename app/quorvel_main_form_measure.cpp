// Measuring on the picture: a line dragged with the measuring tool (M) gives
// its length in pixels and, from the file's ppi, in millimetres, with its
// angle; a millimetre grid can be laid over the picture.
#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>
#include <cmath>
#include <cstdio>

#include "app/image_view.h"
#include "app/quorvel_main_form.h"
#include "app/settings_file.h"

namespace {

// Turns mouse events over the picture into a line held in Ruler, and shows it through
// UpdateOverlay on the picture control and in the status label. The line is kept in image pixels,
// so its length does not depend on the zoom it was drawn at. MeasureMode gates the mouse handling,
// and leaving it drops the line. Separately, CalibrateScreen stores the screen's density,
// ScreenPpi reads it back, and ActualSize divides it by the picture's ppi to get a zoom.
// CreateMeasureMenus has to run before SetMeasureMode, which uses the menu entry unchecked.
const bool kTrace = qEnvironmentVariableIntValue("QUORVEL_TRACE") == 1;

// "screen_ppi" in [Show]: the screen's pixels per inch as the user measured
// them (screens misreport their size); absent: what the screen says.
constexpr const char* kScreenPpiKey = "screen_ppi";

// Returns 0.0 for "nothing usable stored": no settings file, text that is not a number, or a value
// outside 20 to 2000. ScreenPpi relies on that zero to fall back to the screen's own figure.
double StoredScreenPpi(const QString& settingsFile) {
  if (settingsFile.isEmpty()) return 0.0;
  TIniFile ini;
  ini.Load(settingsFile);
  bool ok = false;
  const double v = ini.Value(QStringLiteral("Show"), QLatin1String(kScreenPpiKey)).trimmed().toDouble(&ok);
  return ok && v >= 20.0 && v <= 2000.0 ? v : 0.0;
}

// A line of a given length in screen pixels, for the calibration.
class TCalibrationLine : public QWidget {
 public:
  // The extra 20 pixels leave a margin of 10 at each end, so the end ticks are not cut off by the
  // widget's edge.
  explicit TCalibrationLine(int pixels) : pixels_(pixels) { setFixedSize(pixels + 20, 40); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(10, 20, 10 + pixels_, 20);
    p.drawLine(10, 8, 10, 32);
    p.drawLine(10 + pixels_, 8, 10 + pixels_, 32);
  }

 private:
  int pixels_;
};

}  // namespace

// Works in image pixels. With a point as decimal sign, a line from (0, 0) to (30, 40) at 500 ppi
// reads "50.0 px, 2.54 mm, 306.9°": it runs down the screen, so atan2 gives -53.1 and the wrap
// adds 360. With ppi 0 or less the millimetres are left out and the text says why.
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
  QAction* actual = MenuView->addAction(QStringLiteral("Actual size (1:1 on screen)"), this, [this] { ActualSize(); });
  // Whether a picture with a ppi is in view changes while the program runs, so the entry is
  // enabled or greyed each time the menu is about to open.
  connect(MenuView, &QMenu::aboutToShow, actual, [this, actual] { actual->setEnabled(ImageIsShown && ShownPpi > 0); });
  MenuView->addAction(QStringLiteral("Calibrate screen size\u2026"), this, [this] { CalibrateScreen(); });
  MeasureStatusLabel = new QLabel(BottomStatusBar);
  MeasureStatusLabel->setObjectName(QStringLiteral("MeasureStatusLabel"));
  BottomStatusBar->addPermanentWidget(MeasureStatusLabel);
  MeasureStatusLabel->hide();
}

// Switching on without a picture leaves the mode off. A click has already toggled the menu entry
// by then, so setChecked brings the tick back in line with the real state.
void TQuorvelMainForm::SetMeasureMode(bool on) {
  MeasureMode = on && ImageIsShown;
  MenuMeasure->setChecked(MeasureMode);
  OutputImage->setCursor(MeasureMode ? QCursor(Qt::CrossCursor) : Cursors[1]);
  if (kTrace) {
    std::fprintf(stderr, "measuring %s\n", MeasureMode ? "on" : "off");
    std::fflush(stderr);
  }
  if (!MeasureMode) ClearRuler();
}

void TQuorvelMainForm::ClearRuler() {
  Ruler.reset();
  UpdateOverlay();
}

// Rebuilds the whole overlay from Ruler, the grid entry and ShownPpi, so call it after changing
// one of them. The null checks on the menu entry and the label allow calls before
// CreateMeasureMenus has run.
void TQuorvelMainForm::UpdateOverlay() {
  TImageControl::Overlay overlay;
  const int ppi = ShownPpi;
  if (Ruler) {
    overlay.ruler = *Ruler;
    overlay.rulerText = MeasureText(*Ruler, ppi);
  }
  // At 500 ppi this is about 19.69 image pixels per millimetre. Without a ppi the field is not set
  // here, and the label below explains the absent grid unless a ruler or the measuring mode has
  // its own text.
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

// Returns true only when the event changed the ruler. The guard on the view size also keeps the
// divisions below from dividing by zero. With an 800 pixel wide picture shown 400 wide, a click at
// x = 100 lands on image x = 200.
bool TQuorvelMainForm::MeasureMouseEvent(QMouseEvent* event) {
  if (!MeasureMode || ShownBitmap.isNull() || ViewWidth <= 0 || ViewHeight <= 0) return false;
  // Picture control pixels to image pixels (of the picture as turned: lengths are the same).
  const QPointF p(event->position().x() * ShownBitmap.width() / ViewWidth,
                  event->position().y() * ShownBitmap.height() / ViewHeight);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (event->button() != Qt::LeftButton) return false;
      Ruler = QLineF(p, p);
      break;
    case QEvent::MouseMove:
      // A move counts only while the left button is held and a press has started a ruler, so a
      // plain hover leaves a finished line alone.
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

// The stored value is read from the file on each call, so a new calibration counts from the next
// use on. The 96.0 covers a window that has no screen.
double TQuorvelMainForm::ScreenPpi() const {
  const double stored = StoredScreenPpi(SettingsFileName);
  if (stored > 0.0) return stored;
  const QScreen* s = screen();
  return s ? s->physicalDotsPerInchX() : 96.0;
}

void TQuorvelMainForm::ActualSize() {
  if (!ImageIsShown || ShownPpi <= 0 || ViewWidth <= 0) {
    if (MeasureStatusLabel) {
      MeasureStatusLabel->setText(QStringLiteral("Actual size needs the file's ppi"));
      MeasureStatusLabel->show();
    }
    return;
  }
  // One millimetre of the print is one millimetre of the screen.
  const double scale = ScreenPpi() / ShownPpi;
  // A picture 800 pixels wide at 500 ppi on a 96 ppi screen has scale 0.192 and becomes 154 pixels
  // wide. The lower limit of 1 keeps a tiny picture from rounding to nothing.
  const int w = std::max(1, static_cast<int>(std::lround(ShownBitmap.width() * scale)));
  const int h = std::max(1, static_cast<int>(std::lround(ShownBitmap.height() * scale)));
  const int W = ProcessedImageScrollBox->width(), H = ProcessedImageScrollBox->height();
  const QPoint pos = OutputImage->pos();
  // Growth from the present view to the new one. The picture's corner, measured from the middle of
  // the box, is scaled by the same ratio before it goes to ZoomImage.
  const double r = static_cast<double>(w) / ViewWidth;
  ZoomImage(w, h, static_cast<int>(std::floor((pos.x() - W / 2) * r)), static_cast<int>(std::floor((pos.y() - H / 2) * r)));
}

void TQuorvelMainForm::CalibrateScreen() {
  KeyPreviewPause pause(*this);
  const double current = ScreenPpi();
  // The line is drawn as 100 mm would be at the density now believed: 378 pixels at 96 ppi. If the
  // user then reads 105.0 mm, the stored density becomes 378 * 25.4 / 105 = 91.44.
  const int pixels = static_cast<int>(std::lround(current * 100.0 / 25.4));
  QDialog dialog(this);
  dialog.setWindowTitle(QStringLiteral("Calibrate screen size"));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QStringLiteral("Measure this line on the screen with a ruler.\n"
                                              "It should be 100 mm long. Type its real length:")));
  layout->addWidget(new TCalibrationLine(pixels));
  auto* length = new QDoubleSpinBox;
  length->setRange(10.0, 1000.0);
  length->setDecimals(1);
  length->setSuffix(QStringLiteral(" mm"));
  length->setValue(100.0);
  layout->addWidget(length);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted || SettingsFileName.isEmpty()) return;
  // `pixels` screen pixels are length mm: that many pixels per inch.
  const double ppi = pixels * 25.4 / length->value();
  TIniFile ini;
  ini.Load(SettingsFileName);
  ini.SetValue(QStringLiteral("Show"), QLatin1String(kScreenPpiKey), QString::number(ppi, 'f', 2));
  ini.Save(SettingsFileName);
}
