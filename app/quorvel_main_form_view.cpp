// The image view: original size, fit, zoom in and out, re-centring, panning,
// and the floating zoom toolbar with its factor field and slider.
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QCursor>
#include <QLocale>
#include <QWheelEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "app/image_view.h"
#include "app/compare_bench.h"
#include "app/developer_page.h"
#include "app/quorvel_main_form.h"

namespace {

// Shows the current picture in a scroll box at a chosen size and position and provides the
// floating toolbar that controls both. ShowPicture sets DisplayBitmap, the picture as loaded, and
// ShownBitmap, the same picture turned or mirrored for the view. The view commands then work out a
// size and place, call RenderPicture and MovePicture, and must update ViewWidth, ViewHeight and
// MouseOnPicture before UpdateViewStatus reads them. ZoomFactor is shared by the buttons, the
// wheel, the text field and the slider, and two flags stop the field and slider from answering
// each other's changes.
constexpr int kPanelWidth = 160;
constexpr int kPanelCollapsedHeight = 120;
constexpr int kPanelExpandedHeight = 168;
// Limits in pixels for each side of a zoomed picture, applied by ZoomSizeAllowed. Original size
// and fit do not pass through that test, so a view can start outside them.
constexpr int kMinZoomSize = 101;
constexpr int kMaxZoomSize = 4083;
// Beyond 4083 pixels an examiner still needs to follow ridges and pores: up to
// 16 times the image's own size. Only the exposed part is ever drawn.
constexpr int kMaxMagnification = 16;
constexpr int kZoomEditMaxChars = 61;

// The parent owns the button, so the caller need not delete it. Without a focus policy of its own,
// a click leaves the keyboard focus where it was, for example in the zoom field.
QToolButton* GlyphButton(QWidget* parent, const char* icon, const char* hint, const QRect& geometry) {
  auto* b = new QToolButton(parent);
  b->setIcon(QIcon(QString::fromLatin1(icon)));
  b->setIconSize(QSize(24, 24));
  b->setToolTip(QString::fromLatin1(hint));
  b->setAutoRaise(false);
  b->setFocusPolicy(Qt::NoFocus);
  b->setGeometry(geometry);
  return b;
}

}  // namespace

// Window keys and the toolbar's buttons are off while a view command runs.
// Only the buttons: disabling the whole toolbar would take the focus away
// from its zoom field, and the key that started the command still goes there.
class TQuorvelMainForm::ViewCommandFrame {
 public:
  // Frames must not be nested: the inner one would switch the buttons on again while the outer
  // command is still running. Commands that follow one another, as in ShowOpenedImage, are fine.
  explicit ViewCommandFrame(TQuorvelMainForm& form) : form_(form), pause_(form) { SetButtons(false); }
  ~ViewCommandFrame() { SetButtons(true); }
  ViewCommandFrame(const ViewCommandFrame&) = delete;
  ViewCommandFrame& operator=(const ViewCommandFrame&) = delete;

 private:
  void SetButtons(bool enabled) {
    // Reaches every button in the toolbar, including previous, next and More. The destructor
    // enables them all without regard to their earlier state, so a button disabled elsewhere comes
    // back on after the next view command.
    for (QAbstractButton* b : form_.ZoomPanel->findChildren<QAbstractButton*>()) b->setEnabled(enabled);
  }
  TQuorvelMainForm& form_;
  KeyPreviewPause pause_;
};

// Needs TabSheetImage, OutputImage and the Cursors table to exist already. The controls are
// children of ZoomPanel, so they move with it and are deleted with it.
void TQuorvelMainForm::CreateZoomPanel() {
  ZoomPanel = new QFrame(TabSheetImage);
  ZoomPanel->setObjectName(QStringLiteral("ZoomPanel"));
  ZoomPanel->setAutoFillBackground(false);
  ZoomPanel->setGeometry(368, 264, kPanelWidth, kPanelCollapsedHeight);
  ZoomPanel->setCursor(Cursors[1]);
  ZoomPanel->installEventFilter(this);

  PreviousImageButton = new QPushButton(QStringLiteral("<<"), ZoomPanel);
  PreviousImageButton->setGeometry(0, 0, 65, 33);
  PreviousImageButton->setToolTip(QStringLiteral("Previous image"));
  PreviousImageButton->setFocusPolicy(Qt::NoFocus);
  NextImageButton = new QPushButton(QStringLiteral(">>"), ZoomPanel);
  NextImageButton->setGeometry(80, 0, 65, 33);
  NextImageButton->setToolTip(QStringLiteral("Next image"));
  NextImageButton->setFocusPolicy(Qt::NoFocus);
  connect(PreviousImageButton, &QPushButton::clicked, this, &TQuorvelMainForm::PreviousImageButtonClick);
  connect(NextImageButton, &QPushButton::clicked, this, &TQuorvelMainForm::NextImageButtonClick);

  FitViewSpeedButton = GlyphButton(ZoomPanel, ":/glyphs/fit_view.png", "Fit view", QRect(0, 48, 32, 32));
  ZoomInSpeedButton = GlyphButton(ZoomPanel, ":/glyphs/zoom_in.png", "Zoom in", QRect(42, 48, 32, 32));
  ZoomOutSpeedButton = GlyphButton(ZoomPanel, ":/glyphs/zoom_out.png", "Zoom out", QRect(80, 48, 32, 32));
  OriginalSizeSpeedButton = GlyphButton(ZoomPanel, ":/glyphs/original_size.png", "Original size", QRect(120, 48, 32, 32));
  connect(FitViewSpeedButton, &QToolButton::clicked, this, &TQuorvelMainForm::FitViewSpeedButtonClick);
  connect(ZoomInSpeedButton, &QToolButton::clicked, this, &TQuorvelMainForm::ZoomInSpeedButtonClick);
  connect(ZoomOutSpeedButton, &QToolButton::clicked, this, &TQuorvelMainForm::ZoomOutSpeedButtonClick);
  connect(OriginalSizeSpeedButton, &QToolButton::clicked, this, &TQuorvelMainForm::OriginalSizeSpeedButtonClick);

  ZoomLabel = new QLabel(QStringLiteral("Zoom scale"), ZoomPanel);
  ZoomLabel->move(2, 88);
  // The toolbar is see-through; the label gets a backdrop to stay legible over dark parts.
  ZoomLabel->setStyleSheet(QStringLiteral("QLabel { background: rgba(255, 255, 255, 190); border-radius: 3px; padding: 0 3px; }"));
  ZoomLabel->adjustSize();
  ZoomLabel->installEventFilter(this);
  ZoomTrackBar = new QSlider(Qt::Horizontal, ZoomPanel);
  // Position n stands for the factor 1 + n / 10, so the slider covers 1.1 to 2.0.
  ZoomTrackBar->setRange(1, 10);
  ZoomTrackBar->setPageStep(1);
  ZoomTrackBar->setTickPosition(QSlider::TicksBelow);
  ZoomTrackBar->setGeometry(8, 104, 137, 28);
  QPalette backdrop = ZoomTrackBar->palette();
  backdrop.setColor(QPalette::Window, QColor(255, 255, 255, 190));
  ZoomTrackBar->setPalette(backdrop);
  ZoomTrackBar->setAutoFillBackground(true);
  ZoomEdit = new QLineEdit(ZoomPanel);
  ZoomEdit->setGeometry(8, 136, 56, 26);
  ZoomEdit->installEventFilter(this);
  connect(ZoomEdit, &QLineEdit::textChanged, this, [this] {
    if (ZoomEditChangeEnabled) ZoomEditChange();
  });
  // Connected after setRange, which already moved the slider from 0 to 1; connecting earlier would
  // have run ZoomTrackBarChange in the middle of the setup.
  connect(ZoomTrackBar, &QSlider::valueChanged, this, [this] {
    if (ZoomTrackBarChangeEnabled) ZoomTrackBarChange();
  });

  MoreLessCornerButton = new QToolButton(ZoomPanel);
  MoreLessCornerButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  MoreLessCornerButton->setIconSize(QSize(16, 6));
  MoreLessCornerButton->setFocusPolicy(Qt::NoFocus);
  MoreLessCornerButton->resize(75, 30);
  connect(MoreLessCornerButton, &QToolButton::clicked, this, &TQuorvelMainForm::MoreLessCornerButtonClick);

  ZoomExpanded = true;  // the first click below collapses it
  // Going through the handler sets the button's text and icon, the visibility of the zoom controls
  // and the panel's height in one place.
  MoreLessCornerButtonClick();

  ImageDragActive = false;
  ViewWidth = 0;
  ViewHeight = 0;
  OutputImage->setCursor(Cursors[1]);
  OutputImage->setMouseTracking(true);  // the pixel readout follows the mouse
  ZoomEdit->setAcceptDrops(false);      // a dropped file opens; it is not text for the field
  // The toolbar shares its parent with the picture area and has to be stacked above it to be seen
  // and clicked.
  ZoomPanel->raise();
}

// Keeps the 75 by 30 button in the lower right corner whatever the panel's height. Collapsed, the
// panel is 160 by 120 and the button goes to 80, 88, which leaves 5 pixels on the right and 2
// below.
void TQuorvelMainForm::LayoutZoomPanel() {
  MoreLessCornerButton->move(ZoomPanel->width() - 80, ZoomPanel->height() - 32);
}

void TQuorvelMainForm::KeepZoomPanelInView() {
  // Dragged past the edge, the toolbar would be out of reach for good.
  // Before the page is laid out the box has no size to go by.
  if (!ProcessedImageScrollBox->isVisible()) return;
  // The box sits in the compare row, not on the page itself.
  const QRect box(ProcessedImageScrollBox->mapTo(TabSheetImage, QPoint(0, 0)), ProcessedImageScrollBox->size());
  // QRect::right() is the last column inside the box, hence the + 1. With a box 500 wide starting
  // at 0, the toolbar's x ends between 0 and 340. If the box is narrower than the toolbar, the
  // outer max wins and the left edges line up.
  const int x = std::max(box.left(), std::min(ZoomPanel->x(), box.right() + 1 - ZoomPanel->width()));
  const int y = std::max(box.top(), std::min(ZoomPanel->y(), box.bottom() + 1 - ZoomPanel->height()));
  if (QPoint(x, y) != ZoomPanel->pos()) ZoomPanel->move(x, y);
}

void TQuorvelMainForm::MoreLessCornerButtonClick() {
  ZoomExpanded = !ZoomExpanded;
  ZoomLabel->setVisible(ZoomExpanded);
  ZoomTrackBar->setVisible(ZoomExpanded);
  ZoomEdit->setVisible(ZoomExpanded);
  MoreLessCornerButton->setText(ZoomExpanded ? QStringLiteral("Less") : QStringLiteral("More"));
  MoreLessCornerButton->setToolTip(ZoomExpanded ? QStringLiteral("Close zoom settings")
                                                : QStringLiteral("Open zoom settings"));
  MoreLessCornerButton->setIcon(QIcon(ZoomExpanded ? QStringLiteral(":/glyphs/more_settings_arrow_up.png")
                                                   : QStringLiteral(":/glyphs/more_settings_arrow_down.png")));
  ZoomPanel->resize(kPanelWidth, ZoomExpanded ? kPanelExpandedHeight : kPanelCollapsedHeight);
  LayoutZoomPanel();
  // Expanding adds 48 pixels at the bottom, which can push a toolbar placed low on the page out of
  // the box.
  KeepZoomPanelInView();
  ZoomPanel->update();
}

// Puts the picture at the top left in its own size; callers follow with a view command to centre
// or fit it. An empty fileName means the picture is not a file in a folder, and a ppi of 0 means
// the resolution is not known.
void TQuorvelMainForm::ShowPicture(const QImage& picture, const QString& fileName, int ppi) {
  DisplayBitmap = picture;
  ImageWidth = DisplayBitmap.width();
  ImageHeight = DisplayBitmap.height();
  // Turns and mirroring stay with the view from picture to picture.
  ShownBitmap = quorvel::apply_orientation(DisplayBitmap, Adjustments);
  ShownOrientation = Adjustments;
  ViewWidth = ShownBitmap.width();
  ViewHeight = ShownBitmap.height();
  // Taken from the turned picture, as FitViewSpeedButtonClick needs the proportions on screen. A
  // height of 0 gives 1.0 instead of a division by zero.
  AspectRatio = ViewHeight == 0 ? 1.0 : static_cast<double>(ViewWidth) / ViewHeight;
  DeveloperPage->SaveButton->setEnabled(true);
  ProcessedImageScrollBox->MovePicture(QPoint(0, 0));
  OutputImage->SetPicture(ShownBitmap);
  ProcessedImageScrollBox->ResizePicture(ShownBitmap.size());
  // Must be set before UpdateViewStatus at the end, which hides the status label while this is
  // false.
  ImageIsShown = true;
  ShownFileName = fileName;
  // The status line's size in mm and place in the folder describe this picture, not the one before.
  ShownPpi = ppi;
  // A caller that has a comment for this picture must set it after ShowPicture. SaveFile writes
  // ShownComment to the file, so a leftover would end up in the wrong picture.
  ShownComment.reset();
  if (fileName.isEmpty())
    FolderPosition.clear();
  else
    UpdateFolderPosition(fileName);
  // Adjustments stay with the view from picture to picture; a measurement does not.
  SetAdjustments(Adjustments);
  Ruler.reset();
  UpdateOverlay();
  UpdateViewStatus();
}

// Hands over the full-resolution bitmap and sets only the displayed size, so repeated zooming
// never works on an already scaled copy. ViewWidth and ViewHeight are left to the caller.
void TQuorvelMainForm::RenderPicture(int w, int h) {
  OutputImage->SetPicture(ShownBitmap);
  ProcessedImageScrollBox->ResizePicture(QSize(w, h));
}

void TQuorvelMainForm::OriginalSizeSpeedButtonClick() {
  ViewCommandFrame frame(*this);
  if (!ImageIsShown) return;
  const int w = ShownBitmap.width(), h = ShownBitmap.height();
  // Turns the mouse position from picture to box coordinates before the picture moves; x = -1
  // means the mouse is not on it. With the mouse at 50 and the picture at 100 this gives 150; if
  // the picture then moves to 130, the mouse is at 20 on it.
  const QPoint mouseInBox = MouseOnPicture.x() >= 0 ? MouseOnPicture + OutputImage->pos() : QPoint(-1, -1);
  RenderPicture(w, h);
  ProcessedImageScrollBox->MovePicture(QPoint(0, 0));
  QPoint pos(0, 0);
  // Centred on the page, or in its own half of the page while comparing.
  const QWidget* room = Compare->Shown() ? static_cast<QWidget*>(ProcessedImageScrollBox) : TabSheetImage;
  // A side that fits is centred by position, one that does not is centred by its scroll bar below.
  // In a room 800 wide, a picture of 300 gets x = 250; one of 1000 gets x = -100, so pos stays 0
  // and the bar is set to the middle of the picture.
  const int x = (room->width() - w) / 2;
  const int y = (room->height() - h) / 2;
  if (x >= 1) pos.setX(x);
  if (y >= 1) pos.setY(y);
  ProcessedImageScrollBox->MovePicture(pos);
  if (x < 1) {
    QScrollBar* bar = ProcessedImageScrollBox->horizontalScrollBar();
    bar->setValue((w - bar->pageStep()) / 2);
  }
  if (y < 1) {
    QScrollBar* bar = ProcessedImageScrollBox->verticalScrollBar();
    bar->setValue((h - bar->pageStep()) / 2);
  }
  ViewWidth = w;
  ViewHeight = h;
  if (mouseInBox.x() >= 0) MouseOnPicture = mouseInBox - OutputImage->pos();
  UpdateViewStatus();
}

void TQuorvelMainForm::FitViewSpeedButtonClick() {
  ViewCommandFrame frame(*this);
  if (!ImageIsShown) return;
  const int W = ProcessedImageScrollBox->width(), H = ProcessedImageScrollBox->height();
  // Fits the width first and falls back to the height, with a margin of 20 pixels in all. In a box
  // of 820 by 620 with an aspect ratio of 0.5, a width of 800 would need a height of 1600, so the
  // height becomes 600 and the width 300, placed at 260, 10. Small pictures are enlarged the same
  // way.
  int w = W - 20;
  int h = static_cast<int>(std::floor(w / AspectRatio));
  if (h > H - 20) {
    h = H - 20;
    w = static_cast<int>(std::floor(h * AspectRatio));
  }
  // A box smaller than its 20-pixel margin has nothing to show.
  w = std::max(w, 0);
  h = std::max(h, 0);
  const QPoint mouseInBox = MouseOnPicture.x() >= 0 ? MouseOnPicture + OutputImage->pos() : QPoint(-1, -1);
  RenderPicture(w, h);
  ProcessedImageScrollBox->MovePicture(QPoint((W - w) / 2, (H - h) / 2));
  ViewWidth = w;
  ViewHeight = h;
  if (mouseInBox.x() >= 0) MouseOnPicture = mouseInBox - OutputImage->pos();
  UpdateViewStatus();
}

// Zooms around the middle of the box by scaling the offset of the picture's corner from that
// middle. With a box 800 wide, a picture 400 wide at x = 100 has the offset -300. Zooming in by
// 1.5 gives a width of 600 and an offset of -450, so x = -50, and the point three quarters across
// is still in the middle.
void TQuorvelMainForm::ZoomByFactor(bool zoomIn) {
  ViewCommandFrame frame(*this);
  if (!ImageIsShown) return;
  const int W = ProcessedImageScrollBox->width(), H = ProcessedImageScrollBox->height();
  const QPoint pos = OutputImage->pos();
  const int dx = pos.x() - W / 2, dy = pos.y() - H / 2;
  const double Z = ZoomFactor;
  // The picture's size and its offset from the middle scale alike.
  const auto scaled = [&](double v) { return static_cast<int>(std::floor(zoomIn ? v * Z : v / Z)); };
  ZoomImage(scaled(ViewWidth), scaled(ViewHeight), scaled(dx), scaled(dy));
}

void TQuorvelMainForm::ZoomInSpeedButtonClick() { ZoomByFactor(true); }

void TQuorvelMainForm::ZoomOutSpeedButtonClick() { ZoomByFactor(false); }

// The upper limit is counted separately for each side. A picture 500 wide may grow to 8000, one
// 200 wide to 4083, because 16 times 200 is only 3200. Both sides have to pass.
bool TQuorvelMainForm::ZoomSizeAllowed(int w, int h) const {
  const int maxW = std::max(kMaxZoomSize, kMaxMagnification * ShownBitmap.width());
  const int maxH = std::max(kMaxZoomSize, kMaxMagnification * ShownBitmap.height());
  return w >= kMinZoomSize && w <= maxW && h >= kMinZoomSize && h <= maxH;
}

// dx and dy are the offsets of the picture's top left corner from the middle of the box. A size
// outside the limits is dropped, not clamped, so the view stays exactly as it was.
void TQuorvelMainForm::ZoomImage(int newWidth, int newHeight, int dx, int dy) {
  if (!ZoomSizeAllowed(newWidth, newHeight)) return;
  const int W = ProcessedImageScrollBox->width(), H = ProcessedImageScrollBox->height();
  // The mouse stays where it is while the picture moves under it: the
  // readout follows the picture point now under the mouse.
  const QPoint mouseInBox = MouseOnPicture.x() >= 0 ? MouseOnPicture + OutputImage->pos() : QPoint(-1, -1);
  RenderPicture(newWidth, newHeight);
  ProcessedImageScrollBox->MovePicture(QPoint(dx + W / 2, dy + H / 2));
  ViewWidth = newWidth;
  ViewHeight = newHeight;
  if (mouseInBox.x() >= 0) MouseOnPicture = mouseInBox - OutputImage->pos();
  UpdateViewStatus();
}

// The anchor is in the coordinates of the scroll box, like OutputImage->pos().
void TQuorvelMainForm::ZoomAt(const QPoint& anchor, bool zoomIn) {
  ViewCommandFrame frame(*this);
  if (!ImageIsShown || ViewWidth <= 0 || ViewHeight <= 0) return;
  const double Z = ZoomFactor;
  const int w = static_cast<int>(std::floor(zoomIn ? ViewWidth * Z : ViewWidth / Z));
  const int h = static_cast<int>(std::floor(zoomIn ? ViewHeight * Z : ViewHeight / Z));
  if (!ZoomSizeAllowed(w, h)) return;
  // The picture point under the anchor, scaled with the picture, stays under it.
  const QPoint pos = OutputImage->pos();
  // Uses the real ratio of the rounded sizes and not ZoomFactor itself, so rounding does not shift
  // the anchor. With the anchor at 300, the picture at 100 and a width going from 400 to 600, left
  // becomes 300 - 200 * 1.5 = 0, and the picture's middle stays at 300.
  const int left = anchor.x() - static_cast<int>(std::lround((anchor.x() - pos.x()) * (static_cast<double>(w) / ViewWidth)));
  const int top = anchor.y() - static_cast<int>(std::lround((anchor.y() - pos.y()) * (static_cast<double>(h) / ViewHeight)));
  RenderPicture(w, h);
  ProcessedImageScrollBox->MovePicture(QPoint(left, top));
  ViewWidth = w;
  ViewHeight = h;
  if (MouseOnPicture.x() >= 0) MouseOnPicture = anchor - OutputImage->pos();
  UpdateViewStatus();
}

void TQuorvelMainForm::ZoomWheel(QWheelEvent* event, const QPoint& anchor) {
  // One step per notch of 120, as the plain wheel steps one image.
  ZoomWheelRemainder += event->angleDelta().y();
  // What is left over carries to the next event, so fine-grained wheels and touchpads add up to
  // whole steps. Three events of 50 make one step and leave 30.
  while (ZoomWheelRemainder >= 120) {
    ZoomWheelRemainder -= 120;
    ZoomAt(anchor, true);
  }
  while (ZoomWheelRemainder <= -120) {
    ZoomWheelRemainder += 120;
    ZoomAt(anchor, false);
  }
  event->accept();
}

void TQuorvelMainForm::ShowOpenedImage() {
  OriginalSizeSpeedButtonClick();
  // With the View menu's option, a picture larger than the view box is fitted instead.
  if (MenuFitLargeImages->isChecked() && (ImageWidth > ProcessedImageScrollBox->width() ||
                                          ImageHeight > ProcessedImageScrollBox->height()))
    FitViewSpeedButtonClick();
  // The new picture may have appeared under a resting mouse, and no move event would report that,
  // so the cursor is asked directly.
  MouseOnPicture = OutputImage->underMouse() ? OutputImage->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1);
  // UpdateViewStatus only ever widens the label, so the width that earlier pictures needed is
  // dropped here.
  ViewStatusLabel->setMinimumWidth(0);
  UpdateViewStatus();
}

void TQuorvelMainForm::UpdateViewStatus() {
  if (!ImageIsShown || DisplayBitmap.isNull() || ShownBitmap.isNull()) {
    ViewStatusLabel->hide();
    return;
  }
  QStringList parts;
  // ShownBitmap is not null here, so its width is not 0. A picture 1200 wide shown at 300 reads 25
  // %; values below 10 get one decimal.
  const double percent = 100.0 * ViewWidth / ShownBitmap.width();
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  parts << locale.toString(percent, 'f', percent < 10 ? 1 : 0) + QStringLiteral(" %");
  const QRect pic(QPoint(0, 0), OutputImage->size());
  if (MouseOnPicture.x() >= 0 && pic.contains(MouseOnPicture) && ViewWidth > 0 && ViewHeight > 0) {
    // Scales the mouse position back to a bitmap pixel: 299 in a view 400 wide of a bitmap 1000
    // wide gives 747. The product is formed in 64 bits because a large, magnified picture would
    // overflow an int, and the min keeps the result inside the bitmap for pixel().
    const int sx = std::min(ShownBitmap.width() - 1,
                            static_cast<int>(static_cast<qint64>(MouseOnPicture.x()) * ShownBitmap.width() / ViewWidth));
    const int sy = std::min(ShownBitmap.height() - 1,
                            static_cast<int>(static_cast<qint64>(MouseOnPicture.y()) * ShownBitmap.height() / ViewHeight));
    // The readout names the file's pixel, whichever way the view is turned.
    const QPoint file = quorvel::shown_pixel_to_file(QPoint(sx, sy), Adjustments, DisplayBitmap.size());
    const int x = file.x(), y = file.y();
    const QRgb c = DisplayBitmap.pixel(x, y);
    const QString value = qRed(c) == qGreen(c) && qGreen(c) == qBlue(c)
                              ? QStringLiteral("grey %1").arg(qRed(c))
                              : QStringLiteral("RGB %1, %2, %3").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
    parts << QStringLiteral("x %1, y %2: ").arg(x).arg(y) + value;
  }
  if (ShownPpi > 0) {
    // Measures the picture as loaded, so turning the view does not swap the two sides. At 500 ppi,
    // 800 pixels are 40.6 mm.
    parts << locale.toString(DisplayBitmap.width() * 25.4 / ShownPpi, 'f', 1) + QStringLiteral(" \u00d7 ") +
                 locale.toString(DisplayBitmap.height() * 25.4 / ShownPpi, 'f', 1) + QStringLiteral(" mm");
  }
  if (!FolderPosition.isEmpty()) parts << FolderPosition;
  ViewStatusLabel->setText(parts.join(QStringLiteral("   ")));
  ViewStatusLabel->show();
  // Grows only, so the text beside it does not jitter as the mouse moves.
  ViewStatusLabel->setMinimumWidth(std::max(ViewStatusLabel->minimumWidth(), ViewStatusLabel->sizeHint().width()));
}

// Changes only the position: the picture is centred in the box at its current size, and ViewWidth
// and ViewHeight stay as they are.
void TQuorvelMainForm::RestoreOriginalSize() {
  if (!ImageIsShown) return;
  const int W = ProcessedImageScrollBox->width(), H = ProcessedImageScrollBox->height();
  ProcessedImageScrollBox->MovePicture(QPoint((W - OutputImage->width()) / 2, (H - OutputImage->height()) / 2));
}

bool TQuorvelMainForm::OutputImageMouseEvent(QMouseEvent* event) {
  // Measuring gets the event first; one it takes neither pans the picture nor updates the pixel
  // readout here.
  if (MeasureMouseEvent(event)) return true;
  const QPoint screen = event->globalPosition().toPoint();
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      // Kept in screen coordinates, because the picture moves under the mouse during a drag and a
      // position relative to it would shift with every step.
      ImageGrabOffset = screen - OutputImage->pos();
      OutputImage->setCursor(Cursors[2]);
      return true;
    case QEvent::MouseMove:
      // Decided anew at each move, so pressing a modifier or a second button pauses the drag.
      // Moves without any button also arrive, as mouse tracking is on.
      ImageDragActive = event->buttons() == Qt::LeftButton && event->modifiers() == Qt::NoModifier;
      if (ImageDragActive) ProcessedImageScrollBox->MovePicture(screen - ImageGrabOffset);
      // Mapped after MovePicture, so the readout refers to the picture's new place.
      MouseOnPicture = OutputImage->mapFromGlobal(screen);
      UpdateViewStatus();
      return true;
    case QEvent::MouseButtonRelease:
      OutputImage->setCursor(Cursors[1]);
      return true;
    default:
      return false;
  }
}

// Handles events from both the panel and its label. A press on the label is consumed but starts no
// drag.
bool TQuorvelMainForm::ZoomPanelMouseEvent(QObject* source, QMouseEvent* event) {
  const QPoint inPanel = source == ZoomPanel ? event->position().toPoint()
                                             : ZoomLabel->mapTo(ZoomPanel, event->position().toPoint());
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (source == ZoomPanel) {
        ZoomPanel->setCursor(Cursors[2]);
        ToolbarGrabPoint = inPanel;
        ToolbarDragActive = true;
      }
      return true;
    case QEvent::MouseMove:
      if (ToolbarDragActive) {
        // inPanel is relative to the panel's current place, so its difference from the grab point
        // is the distance still to go. Grabbed at 20 and now at 25, the panel moves 5 to the right
        // and the mouse is over the grabbed point again.
        ZoomPanel->move(ZoomPanel->pos() + inPanel - ToolbarGrabPoint);
        KeepZoomPanelInView();
      }
      return true;
    case QEvent::MouseButtonRelease:
      if (ToolbarDragActive) {
        ZoomPanel->setCursor(Cursors[1]);
        ToolbarDragActive = false;
      }
      return true;
    default:
      return false;
  }
}

QString TQuorvelMainForm::ZoomText(double value) const {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  // The shortest form that reads back as the same number, so 1.3 appears as 1.3 and not with a
  // tail of binary digits.
  return locale.toString(value, 'g', QLocale::FloatingPointShortest);
}

// On failure value is left untouched, so callers give it a start value.
bool TQuorvelMainForm::ReadZoomText(const QString& text, double* value) const {
  bool ok = false;
  const double v = QLocale().toDouble(text, &ok);
  if (ok) *value = v;
  return ok;
}

// Remembers the number to go back to when the field is left empty or gets a value out of range.
// Text that is not a number leaves the earlier one in place.
void TQuorvelMainForm::ZoomEditEnter() {
  double v = 0;
  if (!ZoomEdit->text().isEmpty() && ReadZoomText(ZoomEdit->text(), &v)) ZoomFactorOnEnter = v;
}

void TQuorvelMainForm::ZoomEditExit() {
  // Setting the text fires textChanged, so ZoomEditChange applies the restored value as well.
  if (ZoomEdit->text().isEmpty()) ZoomEdit->setText(ZoomText(ZoomFactorOnEnter));
}

void TQuorvelMainForm::ZoomEditChange() {
  if (ZoomEdit->text().isEmpty()) return;
  double value = 0;
  // A text still being typed (a lone separator) changes nothing.
  if (!ReadZoomText(ZoomEdit->text(), &value)) return;
  // Before the field ever had the focus there is no earlier value to go back to.
  const double earlier = ZoomFactorOnEnter >= 1.0 ? ZoomFactorOnEnter : ZoomFactor;
  if (value < 1.0) {
    Prompts->ShowMessage(this, QStringLiteral("Zoom scale must be bigger than 1.0"));
    // This runs ZoomEditChange again through textChanged, and that inner call puts the slider and
    // ZoomFactor in step with the restored number. Both 1.0 and 2.0 themselves pass the checks.
    ZoomEdit->setText(ZoomText(earlier));
    return;
  }
  if (value > 2.0) {
    Prompts->ShowMessage(this, QStringLiteral("Zoom scale must be less than 2.0"));
    ZoomEdit->setText(ZoomText(earlier));
    return;
  }
  // Without this the slider would write its own coarser value back into the field: 1.25 puts it on
  // position 2, and the text would turn into 1.2 while being typed.
  ZoomTrackBarChangeEnabled = false;
  // The small bias keeps 1.3 on position 3 despite binary rounding ((1.3 - 1.0) * 10 < 3).
  ZoomTrackBar->setValue(static_cast<int>(std::floor((value - 1.0) * 10.0 + 1e-9)));
  ZoomFactor = value;
  ZoomTrackBarChangeEnabled = true;
}

// Reads the factor back from the text just written, so ZoomFactor is exactly what the field shows.
// The flag keeps ZoomEditChange from handling the same change a second time.
void TQuorvelMainForm::ZoomTrackBarChange() {
  ZoomEditChangeEnabled = false;
  ZoomEdit->setText(ZoomText(ZoomTrackBar->value() / 10.0 + 1.0));
  double value = 0;
  if (ReadZoomText(ZoomEdit->text(), &value)) ZoomFactor = value;
  ZoomEditChangeEnabled = true;
}

// Returning true swallows the key, false lets the field have it. Editing, arrow and Enter keys are
// let through first, so a full field can still be corrected.
bool TQuorvelMainForm::ZoomEditKeyDown(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Delete || key == Qt::Key_Backspace || key == Qt::Key_Left || key == Qt::Key_Right ||
      key == Qt::Key_Return || key == Qt::Key_Enter)
    return false;
  if (ZoomEdit->text().size() > kZoomEditMaxChars) return true;
  const bool keypad = event->modifiers() & Qt::KeypadModifier;
  const QString separator = QLocale().decimalPoint();
  if (!keypad && (key == Qt::Key_Period || key == Qt::Key_Comma)) {
    const QString typed = key == Qt::Key_Period ? QStringLiteral(".") : QStringLiteral(",");
    // Only the locale's own decimal separator is accepted, and only once. With a decimal comma, a
    // typed period is swallowed, because ReadZoomText reads the text by the same locale.
    if (typed != separator) return true;
    return ZoomEdit->text().contains(separator);
  }
  return !(key >= Qt::Key_0 && key <= Qt::Key_9);
}
