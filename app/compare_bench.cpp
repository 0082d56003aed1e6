/*
 * Puts a second picture beside the window's own view and keeps the two moving together. Moves and
 * resizes of the first picture reach eventFilter and go through FollowFirst to the second pane;
 * the second pane's ViewChanged goes through FollowSecond back to the first. ratio_ and offset_
 * describe the link, and following_ stops one side's answer from starting the other again. Realign
 * sets the link for a new picture, Capture reads it from where the pictures stand. Much of this
 * does nothing until Shown() is true.
 */
#include "app/compare_bench.h"
#include "app/key_filters.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "app/compare_pane.h"
#include "app/image_view.h"
#include "app/quorvel_main_form.h"
#include "dispatch/true_scale.h"

namespace {

QString PercentText(double zoom) {
  QLocale locale;
  // Keeps 1600 % from being written with a thousands separator.
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  const double percent = 100.0 * zoom;
  // Below 10 one decimal is kept: a zoom of 0.057 gives "5.7 %", 1.254 gives "125 %".
  return locale.toString(percent, 'f', percent < 10 ? 1 : 0) + QStringLiteral(" %");
}

QString CaptionText(int number, const QString& file, int ppi, double zoom) {
  const QString name = file.isEmpty() ? QStringLiteral("(no picture)") : QFileInfo(file).fileName();
  // The file name is joined with + and not put through arg(), so a name containing "%1" stays
  // intact. Picture 1, b.wsq, 500 ppi at zoom 0.5 gives "1: b.wsq   500 ppi   50 %".
  return QStringLiteral("%1: ").arg(number) + name +
         QStringLiteral("   ") + (ppi > 0 ? QStringLiteral("%1 ppi").arg(ppi) : QStringLiteral("no ppi stated")) +
         QStringLiteral("   ") + PercentText(zoom);
}

// The background colour shows only because both captions have autoFillBackground set where they
// are created.
void MarkCaption(QLabel* caption, bool active) {
  // The pane the keys act on has a caption in the highlight colour.
  QPalette pal = caption->palette();
  pal.setColor(QPalette::Window, active ? QColor(0x2a, 0x6f, 0xd0) : QColor(0xc8, 0xc8, 0xc8));
  pal.setColor(QPalette::WindowText, active ? Qt::white : Qt::black);
  caption->setPalette(pal);
}

}  // namespace

// The page is the parent, so the bench lives no longer than the page. The form is held by
// reference and has to outlive the bench.
TCompareBench::TCompareBench(TQuorvelMainForm& form, TImageScrollBox* first, QWidget* page)
    : QObject(page), form_(form), first_(first) {
  row_ = new QWidget(page);
  row_->setObjectName(QStringLiteral("CompareRow"));
  auto* row = new QHBoxLayout(row_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  left_ = new QFrame(row_);
  auto* left = new QVBoxLayout(left_);
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(0);
  leftCaption_ = new QLabel(left_);
  leftCaption_->setObjectName(QStringLiteral("FirstPaneCaption"));
  leftCaption_->setAutoFillBackground(true);
  leftCaption_->setContentsMargins(4, 2, 4, 2);
  // The caption appears only while comparing, so a lone view keeps its full height.
  leftCaption_->hide();
  first_->setParent(left_);
  left->addWidget(leftCaption_);
  left->addWidget(first_, 1);
  pane_ = new TComparePane(row_);
  pane_->hide();
  row->addWidget(left_, 1);
  row->addWidget(pane_, 1);

  first_->Picture()->installEventFilter(this);
  first_->viewport()->installEventFilter(this);
  // The pane has its own filter on this viewport. The one installed last runs first, so the bench
  // takes the wheel here and lets the presses through to the pane.
  pane_->Box()->viewport()->installEventFilter(this);
  connect(pane_, &TComparePane::ViewChanged, this, &TCompareBench::FollowSecond);
  connect(pane_, &TComparePane::Pressed, this, [this] { SetActivePane(1); });
  connect(pane_, &TComparePane::FileDropped, this, [this](const QString& path) { OpenSecond(path); });
}

void TCompareBench::CreateMenus(QMenu* view, QStatusBar* status) {
  view->addSeparator();
  // The text after the tab is only displayed; the keys themselves are handled in KeyDown.
  menuCompare_ = view->addAction(QStringLiteral("&Compare side by side\u2026\tK"), this, &TCompareBench::Toggle);
  menuCompare_->setCheckable(true);
  menuLink_ = view->addAction(QStringLiteral("&Link zoom and pan of the panes\tShift+K"), this,
                              [this] { SetLinked(!linked_); });
  menuLink_->setCheckable(true);
  menuLink_->setChecked(linked_);
  scaleLabel_ = new QLabel(status);
  scaleLabel_->setObjectName(QStringLiteral("CompareScaleLabel"));
  status->addPermanentWidget(scaleLabel_);
  scaleLabel_->hide();
}

// isHidden tells whether the pane itself was hidden, so the answer stays true while the whole page
// is out of view.
bool TCompareBench::Shown() const { return !pane_->isHidden(); }

void TCompareBench::Toggle() {
  if (Shown()) {
    Close();
    return;
  }
  const QString path = form_.AskForFileToCompare();
  if (!path.isEmpty()) OpenSecond(path);
  // A click has already flipped the checkable entry. If the file question was cancelled, the mark
  // has to go back to the real state.
  if (menuCompare_) menuCompare_->setChecked(Shown());
}

bool TCompareBench::OpenSecond(const QString& path) {
  QString error;
  // A failed Open changes nothing in the pane, so a picture already shown there stays.
  if (!pane_->Open(path, &error)) {
    form_.ShowCompareMessage(QStringLiteral("Unable to compare with ") + QFileInfo(path).fileName() +
                             QStringLiteral(": ") + error);
    if (menuCompare_) menuCompare_->setChecked(Shown());
    return false;
  }
  // Has to be read before show(), which makes Shown() true.
  const bool opening = !Shown();
  if (opening) {
    pane_->show();
    leftCaption_->show();
    // The panes share the page: the picture and the link settle on the new sizes.
    row_->layout()->activate();
    // Colours the captions now that the pane counts as shown. active_ is 0 at this point, so the
    // keys stay with the first pane.
    SetActivePane(active_);
  }
  if (menuCompare_) menuCompare_->setChecked(true);
  Realign(opening);
  return true;
}

void TCompareBench::Close() {
  // The pane is only hidden and keeps its picture. It has to be hidden before SetActivePane, which
  // goes by Shown().
  pane_->hide();
  leftCaption_->hide();
  if (scaleLabel_) scaleLabel_->hide();
  if (menuCompare_) menuCompare_->setChecked(false);
  SetActivePane(0);
}

void TCompareBench::SetLinked(bool linked) {
  linked_ = linked;
  // setChecked does not emit triggered, so the menu entry can't call back into this method.
  if (menuLink_) menuLink_->setChecked(linked_);
  // Linked again: the alignment the user made while apart is what is kept.
  if (linked_) Capture();
  UpdateCaptions();
}

void TCompareBench::SetActivePane(int pane) {
  // With the second pane hidden the first is active whatever was asked for, so keys can't go to a
  // pane nobody sees.
  active_ = Shown() ? pane : 0;
  MarkCaption(leftCaption_, active_ == 0);
  MarkCaption(pane_->Caption(), active_ == 1);
  // The arrow keys of the view box go to the active pane.
  (active_ == 0 ? first_ : pane_->Box())->setFocus(Qt::TabFocusReason);
  emit ActivePaneChanged();
}

double TCompareBench::FirstZoom() const {
  const QImage& shown = first_->Picture()->Picture();
  // The zoom is read from the widget's width, so there is no second value to keep in step: an
  // 800-pixel picture drawn 400 wide gives 0.5. Without a picture 1.0 avoids a division by zero.
  return shown.width() > 0 ? static_cast<double>(first_->Picture()->width()) / shown.width() : 1.0;
}

void TCompareBench::Capture() {
  const double s1 = FirstZoom(), s2 = pane_->Scale();
  if (s1 <= 0 || s2 <= 0 || !pane_->HasPicture()) return;
  ratio_ = s2 / s1;
  // Dividing by s2 makes the offset independent of zoom. First at (100, 40) with zoom 0.5 and
  // second at (60, 40) with 0.25 give ratio 0.5 and offset (160, 0).
  offset_ = QPointF(first_->Picture()->pos() - pane_->PicturePos()) / s2;
}

void TCompareBench::Realign(bool cornersTogether) {
  // A new picture in either pane: both at the same millimetres per screen
  // pixel (where both state a ppi). The alignment stays while flipping
  // through either folder; a pane just opened starts with the top-left
  // corners together.
  firstKey_ = form_.DisplayBitmap.cacheKey();
  // Key and ppi are stored before FollowFirst is called below. It compares them with the current
  // picture and would otherwise call back here without end.
  firstPpi_ = form_.ShownPicturePpi();
  const double s1 = FirstZoom();
  // ratio_ is relative to the first zoom: with 500 ppi at 0.5 against 1000 ppi, the second needs
  // 0.25, so the ratio is 0.5.
  ratio_ = s1 > 0 ? quorvel::matching_zoom(s1, firstPpi_, pane_->Ppi()) / s1 : 1.0;
  if (cornersTogether) offset_ = QPointF();
  if (linked_ && form_.ImageShown()) FollowFirst();
  UpdateCaptions();
}

void TCompareBench::FollowFirst() {
  if (following_ || !Shown() || !pane_->HasPicture() || !form_.ImageShown()) return;
  // A changed key or ppi means the first pane holds another picture, for which the old ratio may
  // be wrong. Realign then comes back here if the panes are linked.
  if (form_.DisplayBitmap.cacheKey() != firstKey_ || form_.ShownPicturePpi() != firstPpi_) {
    Realign(false);
    return;
  }
  if (linked_) {
    // Place emits ViewChanged before it returns, which would run FollowSecond and push the first
    // picture in turn.
    following_ = true;
    const double s2 = FirstZoom() * ratio_;
    // With ratio 0.5 and offset (160, 0), a first picture at (0, 0) and zoom 1.0 puts the second
    // at zoom 0.5 and (-80, 0).
    pane_->Place(s2, QPointF(first_->Picture()->pos()) - offset_ * s2);
    following_ = false;
  }
  UpdateCaptions();
}

void TCompareBench::FollowSecond() {
  if (following_ || !Shown()) return;
  if (linked_ && form_.ImageShown() && pane_->HasPicture()) {
    // Only a move comes this way while linked: the zoom keys then work the first pane.
    following_ = true;
    // The reverse of FollowFirst: second at (-60, 10) with zoom 0.5 and offset (160, 0) puts the
    // first at (20, 10). Only the position is passed back, not the zoom.
    const QPointF at = QPointF(pane_->PicturePos()) + offset_ * pane_->Scale();
    first_->MovePicture(QPoint(static_cast<int>(std::lround(at.x())), static_cast<int>(std::lround(at.y()))));
    following_ = false;
  }
  UpdateCaptions();
}

QString TCompareBench::ScaleText() const {
  if (!Shown() || !pane_->HasPicture() || !form_.ImageShown()) return {};
  const int p1 = form_.ShownPicturePpi(), p2 = pane_->Ppi();
  // With a ppi missing there is nothing to compare, and with equal ppi no text is shown.
  if (p1 <= 0 || p2 <= 0 || p1 == p2) return {};
  // One screen pixel covers 1 / zoom picture pixels of 25.4 / ppi mm each: 500 ppi at 0.5 gives
  // 0.1016 mm, shown as 0.102. 1000 ppi at 0.25 gives the same.
  const double mm1 = quorvel::mm_per_screen_pixel(FirstZoom(), p1);
  const double mm2 = quorvel::mm_per_screen_pixel(pane_->Scale(), p2);
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  // Within the rounding of a picture's size to whole screen pixels.
  if (std::abs(mm1 - mm2) <= 0.01 * mm1)
    return QStringLiteral("Same physical scale (%1 and %2 ppi): %3 mm per screen pixel")
        .arg(p1)
        .arg(p2)
        .arg(locale.toString(mm1, 'g', 3));
  return QStringLiteral("Not at the same physical scale (%1 and %2 ppi)").arg(p1).arg(p2);
}

void TCompareBench::UpdateCaptions() {
  if (!Shown()) return;
  leftCaption_->setText(CaptionText(1, form_.ImageShown() ? form_.ShownFileName : QString(), form_.ShownPicturePpi(),
                                    FirstZoom()) +
                        (linked_ ? QString() : QStringLiteral("   (not linked)")));
  pane_->Caption()->setText(CaptionText(2, pane_->FileName(), pane_->Ppi(), pane_->Scale()));
  if (scaleLabel_) {
    const QString text = ScaleText();
    scaleLabel_->setText(text);
    // An empty text hides the label. Close hides it by itself, because this method returns early
    // once the pane is hidden.
    scaleLabel_->setVisible(!text.isEmpty());
  }
}

quorvel::ViewAdjustments TCompareBench::ActiveAdjustments() const {
  return active_ == 1 && Shown() ? pane_->Adjustments() : form_.Adjustments;
}

bool TCompareBench::SetSecondAdjustments(const quorvel::ViewAdjustments& adjustments) {
  if (active_ != 1 || !Shown()) return false;
  pane_->SetAdjustments(adjustments);
  return true;
}

void TCompareBench::Step(int key) {
  if (!pane_->HasPicture()) return;
  const QFileInfo info(pane_->FileName());
  const QStringList list = form_.FolderImages(info.absolutePath() + '/');
  // Also keeps n above 0 for the remainders below.
  if (list.isEmpty()) return;
  // The current file may be missing from the list; -1 then makes a step start at the first entry.
  int at = list.indexOf(info.absoluteFilePath());
  const int n = static_cast<int>(list.size());
  switch (key) {
    case Qt::Key_Right:
    case Qt::Key_PageDown:
      // Wraps round at both ends: with 5 files, Right from 4 gives 0, and Left from 0 gives (0 + 5
      // - 1) % 5 = 4.
      at = at < 0 ? 0 : (at + 1) % n;
      break;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
      at = at < 0 ? 0 : (at + n - 1) % n;
      break;
    case Qt::Key_Home:
      at = 0;
      break;
    case Qt::Key_End:
      at = n - 1;
      break;
    default:
      return;
  }
  OpenSecond(list.at(at));
}

bool TCompareBench::KeyDown(int key, Qt::KeyboardModifiers modifiers) {
  // Shift is left out on purpose, since Shift+K has its own meaning and Shift is passed on to
  // StepViewAdjustments.
  const bool plain = !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (key == Qt::Key_K && plain) {
    if (modifiers & Qt::ShiftModifier) {
      SetLinked(!linked_);
    } else {
      Toggle();
    }
    return true;
  }
  // False hands the key back to the caller, which is how the first pane keeps its own key
  // handling.
  if (!Shown() || active_ != 1) return false;
  if (IsFolderStepKey(key)) {
    Step(key);
    return true;
  }
  // Linked, the zoom keys work the first pane and this one follows.
  if (!linked_) {
    // Keys have no pointer position, so the zoom is anchored at the middle of the view.
    const QPoint middle(pane_->Box()->viewport()->width() / 2, pane_->Box()->viewport()->height() / 2);
    switch (key) {
      case Qt::Key_Plus:
      case Qt::Key_Equal:
        if (!plain) return false;
        pane_->ZoomAt(middle, form_.ZoomFactor);
        return true;
      case Qt::Key_Minus:
        if (!plain) return false;
        pane_->ZoomAt(middle, 1.0 / form_.ZoomFactor);
        return true;
      case Qt::Key_F:
        if (!plain) return false;
        pane_->Fit();
        return true;
      case Qt::Key_0:
        if (!(modifiers & Qt::ControlModifier)) return false;
        pane_->OriginalSize();
        return true;
      default:
        break;
    }
  }
  if (!plain) return false;
  // The step works on a copy, so a key that StepViewAdjustments refuses leaves the pane untouched.
  quorvel::ViewAdjustments a = pane_->Adjustments();
  if (!StepViewAdjustments(key, modifiers, a)) return false;
  pane_->SetAdjustments(a);
  emit ActivePaneChanged();  // the View menu's checks and the panel follow
  return true;
}

bool TCompareBench::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == first_->Picture() && (type == QEvent::Move || type == QEvent::Resize)) {
    // The event is not consumed, so the picture widget still gets it after the second pane has
    // followed.
    FollowFirst();
  } else if ((watched == first_->Picture() || watched == first_->viewport()) && type == QEvent::MouseButtonPress) {
    if (Shown()) SetActivePane(0);
  } else if (watched == pane_->Box()->viewport() && type == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    const int dy = wheel->angleDelta().y();
    // A purely sideways turn is swallowed without zooming or stepping.
    if (dy == 0) return true;
    if (wheel->modifiers() & Qt::ControlModifier) {
      // Linked, the zoom goes to the first picture, and its resize brings the second along through
      // FollowFirst.
      if (linked_)
        form_.ZoomAt(wheel->position().toPoint(), dy > 0);
      else
        pane_->ZoomAt(wheel->position().toPoint(), dy > 0 ? form_.ZoomFactor : 1.0 / form_.ZoomFactor);
    } else {
      // Wheel down opens the next picture of the second pane's folder, wheel up the previous one.
      Step(dy < 0 ? Qt::Key_Right : Qt::Key_Left);
    }
    return true;
  }
  return QObject::eventFilter(watched, event);
}
