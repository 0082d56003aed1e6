// View adjustments that never touch the file (a tone table applied while
// painting), the picture as shown saved on request, and the picture printed
// or written as PDF at its physical size.
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <cmath>

#include "app/compare_bench.h"
#include "app/image_view.h"
#include "app/quorvel_main_form.h"
#include "dispatch/true_scale.h"

namespace {

// Builds the one-entry list that both printing and PDF export hand on. The name loses its folder,
// and a picture without a file name, such as a pasted one, goes out as "(picture)". The ppi is
// passed on untouched, including the 0 that pasting sets for an unknown resolution. The comment is
// filled in only when the decoded picture carries one.
std::vector<quorvel::PrintPicture> PicturesToPrint(const QImage& image, const QString& fileName, int ppi,
                                                   const std::optional<quorvel::ViewPicture>& decoded) {
  quorvel::PrintPicture p;
  p.image = image;
  p.name = fileName.isEmpty() ? QStringLiteral("(picture)") : QFileInfo(fileName).fileName();
  p.ppi = ppi;
  if (decoded && decoded->wsq_comment) p.comment = *decoded->wsq_comment;
  return {p};
}

}  // namespace

// Expects the File and View menus, the Exit, Copy and Paste items and the status bar to exist
// already, since it only adds to them or relabels them.
void TQuorvelMainForm::CreateExaminerMenus() {
  // Only the label changes here and no shortcut is registered; AdjustKeyDown acts on Ctrl+C and
  // Ctrl+V.
  MenuCopy->setText(QStringLiteral("&Copy\tCtrl+C"));
  MenuPaste->setText(QStringLiteral("&Paste\tCtrl+V"));

  MenuSaveViewAsShown = new QAction(QStringLiteral("Save view as shown\u2026"), this);
  connect(MenuSaveViewAsShown, &QAction::triggered, this, &TQuorvelMainForm::MenuSaveViewAsShownClick);
  MenuExportPdf = new QAction(QStringLiteral("Export to PDF\u2026"), this);
  connect(MenuExportPdf, &QAction::triggered, this, &TQuorvelMainForm::MenuExportPdfClick);
  MenuPrint = new QAction(QStringLiteral("&Print\u2026\tCtrl+P"), this);
  connect(MenuPrint, &QAction::triggered, this, &TQuorvelMainForm::MenuPrintClick);
  // Nothing is connected to this item: its check mark is the setting itself, read by
  // MenuExportPdfClick and MenuPrintClick when they run.
  MenuPrintFitsLarge = new QAction(QStringLiteral("Fit large pictures on the page (else cut into parts at 1:1)"), this);
  MenuPrintFitsLarge->setCheckable(true);
  // Both inserts go in front of Exit, so the new items keep this order and the separator lands
  // between them and Exit.
  MenuFile->insertActions(MenuExit, {MenuSaveViewAsShown, MenuExportPdf, MenuPrint, MenuPrintFitsLarge});
  MenuFile->insertSeparator(MenuExit);
  // The enabled state is worked out each time the menu opens. The handlers test ImageIsShown again
  // because Ctrl+P reaches MenuPrintClick without the menu.
  connect(MenuFile, &QMenu::aboutToShow, this, [this] {
    for (QAction* a : {MenuSaveViewAsShown, MenuExportPdf, MenuPrint}) a->setEnabled(ImageIsShown);
  });

  MenuView->addSeparator();
  MenuKeepZoom = MenuView->addAction(QStringLiteral("&Keep zoom and position while flipping"));
  MenuKeepZoom->setCheckable(true);
  MenuView->addSeparator();
  // The keys are the window's (AdjustKeyDown); the text after the tab shows them.
  auto step = [this](const QString& text, auto change) {
    // The settings are read when the item is clicked, changed in a copy and handed back whole, so
    // a step always builds on the active pane's current state. The change is captured by value
    // because the connection outlives this method.
    QAction* a = MenuView->addAction(text, this, [this, change] {
      quorvel::ViewAdjustments next = ActiveAdjustments();
      change(next);
      SetActiveAdjustments(next);
    });
    return a;
  };
  MenuInvert = step(QStringLiteral("&Invert\tI"), [](quorvel::ViewAdjustments& a) { a.invert = !a.invert; });
  MenuInvert->setCheckable(true);
  MenuAutoLevels = step(QStringLiteral("&Auto levels\tL"), [](quorvel::ViewAdjustments& a) { a.auto_levels = !a.auto_levels; });
  MenuAutoLevels->setCheckable(true);
  constexpr int kStep = quorvel::ViewAdjustments::kStep;
  // Each step checks only the limit it moves towards, so a further Brighter at 100 stays at 100.
  step(QStringLiteral("Brighter\tB"), [](quorvel::ViewAdjustments& a) { a.brightness = std::min(100, a.brightness + kStep); });
  step(QStringLiteral("Darker\tShift+B"), [](quorvel::ViewAdjustments& a) { a.brightness = std::max(-100, a.brightness - kStep); });
  step(QStringLiteral("More contrast\tC"), [](quorvel::ViewAdjustments& a) { a.contrast = std::min(100, a.contrast + kStep); });
  step(QStringLiteral("Less contrast\tShift+C"), [](quorvel::ViewAdjustments& a) { a.contrast = std::max(-100, a.contrast - kStep); });
  // Gamma moves by a factor rather than a sum, so one step up and one step down cancel out unless
  // a limit cut one of them short.
  step(QStringLiteral("Gamma up (lighter mid-greys)\tG"), [](quorvel::ViewAdjustments& a) {
    a.gamma = std::min(quorvel::ViewAdjustments::kMaxGamma, a.gamma * quorvel::ViewAdjustments::kGammaStep);
  });
  step(QStringLiteral("Gamma down\tShift+G"), [](quorvel::ViewAdjustments& a) {
    a.gamma = std::max(quorvel::ViewAdjustments::kMinGamma, a.gamma / quorvel::ViewAdjustments::kGammaStep);
  });
  MenuRotateRight = step(QStringLiteral("Rotate &clockwise\tR"),
                         [](quorvel::ViewAdjustments& a) { a = quorvel::turned_view(a, true); });
  MenuRotateLeft = step(QStringLiteral("Rotate counter-clock&wise\tShift+R"),
                        [](quorvel::ViewAdjustments& a) { a = quorvel::turned_view(a, false); });
  MenuMirror = step(QStringLiteral("&Mirror left to right\tH"),
                    [](quorvel::ViewAdjustments& a) { a.mirror_horizontal = !a.mirror_horizontal; });
  MenuMirrorVertical = step(QStringLiteral("Mirror top to &bottom\tShift+H"),
                            [](quorvel::ViewAdjustments& a) { a.mirror_vertical = !a.mirror_vertical; });
  // The whole value is replaced, so turns and mirrors are dropped along with the tone settings.
  MenuResetView = step(QStringLiteral("&Reset adjustments\tBackspace"), [](quorvel::ViewAdjustments& a) { a = {}; });
  MenuView->addAction(QStringLiteral("Adjustments &panel\u2026"), this, &TQuorvelMainForm::ShowAdjustmentsPanel);

  AdjustStatusLabel = new QLabel(BottomStatusBar);
  AdjustStatusLabel->setObjectName(QStringLiteral("AdjustStatusLabel"));
  BottomStatusBar->addPermanentWidget(AdjustStatusLabel);
  // Hidden until SyncAdjustmentControls has something to describe.
  AdjustStatusLabel->hide();
}

// Returns true when the key was used up here and false when the caller may still act on it. The
// single-letter steps work on the form's own Adjustments, while the menu items go through the
// active pane.
bool TQuorvelMainForm::AdjustKeyDown(int Key, Qt::KeyboardModifiers Modifiers) {
  const bool ctrl = Modifiers & Qt::ControlModifier;
  if (ctrl) {
    switch (Key) {
      case Qt::Key_C:
        // Ctrl+C counts as handled even with no picture, so it can never fall through to the
        // contrast step on plain C.
        if (ImageIsShown) MenuCopyClick();
        return true;
      case Qt::Key_V:
        // No test is needed first: PasteButtonClick looks at the clipboard itself and returns if
        // it holds no picture.
        MenuPasteClick();
        return true;
      case Qt::Key_P:
        MenuPrintClick();
        return true;
      default:
        // Other Ctrl combinations stop here, so Ctrl+B, for example, does not brighten the view.
        return false;
    }
  }
  // Shift is let through on purpose, as it selects the opposite direction of a step.
  if (Modifiers & (Qt::AltModifier | Qt::MetaModifier)) return false;
  if (Key == Qt::Key_M) {
    SetMeasureMode(!MeasureMode);
    return true;
  }
  // The step is tried on a copy, and an unknown key leaves the view without a repaint.
  quorvel::ViewAdjustments a = Adjustments;
  if (!StepViewAdjustments(Key, Modifiers, a)) return false;
  SetAdjustments(a);
  return true;
}

// Applies one key to the settings in place and touches nothing else, so it can serve any set of
// adjustments. Shift reverses the step for B, C, G and R and picks the vertical mirror for H. An
// unlisted key returns false with the settings unchanged.
bool StepViewAdjustments(int Key, Qt::KeyboardModifiers Modifiers, quorvel::ViewAdjustments& a) {
  const bool less = Modifiers & Qt::ShiftModifier;
  constexpr int kStep = quorvel::ViewAdjustments::kStep;
  switch (Key) {
    case Qt::Key_I:
      a.invert = !a.invert;
      break;
    case Qt::Key_L:
      a.auto_levels = !a.auto_levels;
      break;
    case Qt::Key_B:
      a.brightness = std::clamp(a.brightness + (less ? -kStep : kStep), -100, 100);
      break;
    case Qt::Key_C:
      a.contrast = std::clamp(a.contrast + (less ? -kStep : kStep), -100, 100);
      break;
    case Qt::Key_G:
      a.gamma = std::clamp(less ? a.gamma / quorvel::ViewAdjustments::kGammaStep
                                : a.gamma * quorvel::ViewAdjustments::kGammaStep,
                           quorvel::ViewAdjustments::kMinGamma, quorvel::ViewAdjustments::kMaxGamma);
      break;
    case Qt::Key_Backspace:
      a = quorvel::ViewAdjustments();
      break;
    case Qt::Key_R:
      a = quorvel::turned_view(a, !less);
      break;
    case Qt::Key_H:
      if (less)
        a.mirror_vertical = !a.mirror_vertical;
      else
        a.mirror_horizontal = !a.mirror_horizontal;
      break;
    default:
      return false;
  }
  return true;
}

// Makes new settings take effect on the form's own picture. They are stored first because
// ApplyOrientation and SyncAdjustmentControls read the member, not the argument.
void TQuorvelMainForm::SetAdjustments(const quorvel::ViewAdjustments& adjustments) {
  Adjustments = adjustments;
  // Stays empty when the tone settings change nothing or there is no picture, and passing it on
  // empty removes any earlier table.
  std::optional<quorvel::ToneTable> table;
  if (!Adjustments.tone_identity() && !DisplayBitmap.isNull()) {
    // Auto levels follow each picture's own histogram.
    const quorvel::LevelPoints levels = Adjustments.auto_levels
                                            ? quorvel::auto_level_points(quorvel::grey_histogram(DisplayBitmap))
                                            : quorvel::LevelPoints{};
    // The levels come from the unturned DisplayBitmap; a turn or mirror only moves pixels about,
    // so the histogram is the same either way.
    table = quorvel::tone_table(Adjustments, levels);
  }
  OutputImage->SetToneTable(table);
  ApplyOrientation();
  SyncAdjustmentControls();
}

quorvel::ViewAdjustments TQuorvelMainForm::ActiveAdjustments() const {
  return Compare ? Compare->ActiveAdjustments() : Adjustments;
}

void TQuorvelMainForm::SetActiveAdjustments(const quorvel::ViewAdjustments& adjustments) {
  // The compare view gets the first chance to take the settings. If it declines, SetAdjustments
  // applies them to the form's picture and refreshes the controls itself, which is why only this
  // branch refreshes them explicitly.
  if (Compare && Compare->SetSecondAdjustments(adjustments))
    SyncAdjustmentControls();
  else
    SetAdjustments(adjustments);
}

void TQuorvelMainForm::SyncAdjustmentControls() {
  // The menu's checks, the status line and the panel show the active pane's.
  const quorvel::ViewAdjustments active = ActiveAdjustments();
  // Setting a check from code does not emit triggered, so this cannot set off the menu step again.
  if (MenuInvert) MenuInvert->setChecked(active.invert);
  if (MenuAutoLevels) MenuAutoLevels->setChecked(active.auto_levels);
  const QString text = active.describe();
  if (AdjustStatusLabel) {
    const bool second = Compare && Compare->Shown() && Compare->ActivePane() == 1;
    AdjustStatusLabel->setText((second ? QStringLiteral("View (pane 2): ") : QStringLiteral("View: ")) + text);
    // Visibility follows the description alone, because the label's own text is never empty once
    // the prefix is added.
    AdjustStatusLabel->setVisible(!text.isEmpty());
  }
  // Empty until the panel has been opened once; ShowAdjustmentsPanel fills it in.
  if (AdjustmentsPanelSync) AdjustmentsPanelSync();
}

// Brings the displayed bitmap in line with the turns and mirrors in Adjustments, keeping zoom and
// centre. For example, a 400 x 600 picture shown at 200 x 300 has scale 0.5; a quarter turn makes
// it 600 x 400, shown at 300 x 200. If it stood at (100, 50), its middle is (200, 200), so it
// moves to (50, 100).
void TQuorvelMainForm::ApplyOrientation() {
  if (DisplayBitmap.isNull() || !ImageIsShown) return;
  // A change of tone alone ends here, which spares the render and keeps a measured line in place.
  if (Adjustments.quarter_turns == ShownOrientation.quarter_turns &&
      Adjustments.mirror_horizontal == ShownOrientation.mirror_horizontal &&
      Adjustments.mirror_vertical == ShownOrientation.mirror_vertical)
    return;
  // Always turned from the untouched DisplayBitmap, since Adjustments holds the total orientation
  // and not the latest step.
  const QImage turned = quorvel::apply_orientation(DisplayBitmap, Adjustments);
  ShownOrientation = Adjustments;
  // The same zoom, turned about the middle of the picture as it stands.
  const double scale = ShownBitmap.width() > 0 ? static_cast<double>(ViewWidth) / ShownBitmap.width() : 1.0;
  // Must be taken before the view is rendered and moved, while position and view size still belong
  // to the old orientation.
  const QPointF middle = QPointF(OutputImage->pos()) + QPointF(ViewWidth / 2.0, ViewHeight / 2.0);
  ShownBitmap = turned;
  AspectRatio = ShownBitmap.height() == 0 ? 1.0 : static_cast<double>(ShownBitmap.width()) / ShownBitmap.height();
  // At least one pixel is kept: a side of 1 at scale 0.25 would otherwise round to 0.
  const int w = std::max(1, static_cast<int>(std::lround(ShownBitmap.width() * scale)));
  const int h = std::max(1, static_cast<int>(std::lround(ShownBitmap.height() * scale)));
  RenderPicture(w, h);
  ProcessedImageScrollBox->MovePicture(QPoint(static_cast<int>(std::lround(middle.x() - w / 2.0)),
                                              static_cast<int>(std::lround(middle.y() - h / 2.0))));
  ViewWidth = w;
  ViewHeight = h;
  // A line measured on the picture before the turn no longer lies on it.
  Ruler.reset();
  UpdateOverlay();
  UpdateViewStatus();
}

void TQuorvelMainForm::ShowAdjustmentsPanel() {
  // Built on the first call only. Closing the dialog merely hides it, so the widget pointers held
  // by the lambdas below stay valid.
  if (!AdjustmentsPanel) {
    AdjustmentsPanel = new QDialog(this);
    AdjustmentsPanel->setWindowTitle(QStringLiteral("View adjustments"));
    auto* form = new QFormLayout(AdjustmentsPanel);
    auto slider = [](int lo, int hi) {
      auto* s = new QSlider(Qt::Horizontal);
      s->setRange(lo, hi);
      s->setMinimumWidth(200);
      return s;
    };
    QSlider* brightness = slider(-100, 100);
    QSlider* contrast = slider(-100, 100);
    QSlider* gamma = slider(-100, 100);  // log scale: gamma = 5^(v / 100)
    auto* invert = new QCheckBox(QStringLiteral("Invert"));
    auto* levels = new QCheckBox(QStringLiteral("Auto levels (0.5 % to 99.5 %)"));
    auto* reset = new QPushButton(QStringLiteral("Reset"));
    form->addRow(QStringLiteral("Brightness"), brightness);
    form->addRow(QStringLiteral("Contrast"), contrast);
    form->addRow(QStringLiteral("Gamma"), gamma);
    form->addRow(invert);
    form->addRow(levels);
    form->addRow(reset);
    // Copies the active pane's settings into the panel. The widget pointers are captured by value
    // because these locals are gone when it runs later.
    AdjustmentsPanelSync = [=, this] {
      // Without the blockers the first setValue would fire apply, which would read the controls
      // not yet updated and write their old values back over the active settings.
      const QSignalBlocker b1(brightness), b2(contrast), b3(gamma), b4(invert), b5(levels);
      const quorvel::ViewAdjustments active = ActiveAdjustments();
      brightness->setValue(active.brightness);
      contrast->setValue(active.contrast);
      // The inverse of the power in apply: a gamma of about 2.236 gives 50, and 0.2 gives -100.
      gamma->setValue(static_cast<int>(std::lround(100.0 * std::log(active.gamma) / std::log(5.0))));
      invert->setChecked(active.invert);
      levels->setChecked(active.auto_levels);
    };
    auto apply = [=, this] {
      // Starts from the active settings, so turns and mirrors, which have no control in the panel,
      // survive a slider move.
      quorvel::ViewAdjustments a = ActiveAdjustments();
      a.brightness = brightness->value();
      a.contrast = contrast->value();
      // At 50 the slider gives 5^0.5, about 2.236; at -100 it gives 0.2.
      a.gamma = gamma->value() == 0 ? 1.0 : std::pow(5.0, gamma->value() / 100.0);
      a.invert = invert->isChecked();
      a.auto_levels = levels->isChecked();
      SetActiveAdjustments(a);
    };
    for (QSlider* s : {brightness, contrast, gamma}) connect(s, &QSlider::valueChanged, this, apply);
    for (QCheckBox* c : {invert, levels}) connect(c, &QCheckBox::toggled, this, apply);
    // The controls are not reset by hand: both paths of SetActiveAdjustments end in
    // SyncAdjustmentControls, which updates the panel.
    connect(reset, &QPushButton::clicked, this, [this] { SetActiveAdjustments({}); });
  }
  // Needed on every opening, and on the first one the new sliders hold no settings yet.
  AdjustmentsPanelSync();
  AdjustmentsPanel->show();
  AdjustmentsPanel->raise();
}

void TQuorvelMainForm::MenuSaveViewAsShownClick() {
  if (!ImageIsShown) return;
  // Lives until the method returns, so it spans the file dialog and any message after it.
  KeyPreviewPause pause(*this);
  if (!SaveViewDialog) {
    SaveViewDialog = new QFileDialog(this, QStringLiteral("Save view as shown"));
    SaveViewDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveViewDialog->setNameFilters({QStringLiteral("PNG (*.png)"), QStringLiteral("TIFF (*.tif *.tiff)"),
                                    QStringLiteral("BMP (*.bmp)")});
    SaveViewDialog->setDefaultSuffix(QStringLiteral("png"));
  }
  // Only the last extension is dropped: "scan.01.wsq" suggests "scan.01-view.png".
  if (!ShownFileName.isEmpty())
    SaveViewDialog->selectFile(QFileInfo(ShownFileName).completeBaseName() + QStringLiteral("-view.png"));
  const QString path = Prompts->RunSaveDialog(SaveViewDialog);
  if (path.isEmpty()) return;
  // A typed name can carry an extension outside the filters, so it is checked before anything is
  // written.
  if (!quorvel::is_toolkit_extension(path)) {
    Prompts->ShowMessage(this, QStringLiteral("Error: the view is saved as .png, .tif, .tiff or .bmp."));
    return;
  }
  // Made from the full-size picture with tone, turns and mirrors applied together. ShownBitmap
  // would not do, as it is turned but lacks the tone table; the zoom plays no part.
  QImage shown = quorvel::apply_view(DisplayBitmap, Adjustments);
  const quorvel::SaveOutcome saved = quorvel::save_image(path, 0, shown);
  if (!saved.ok) ReportSaveFailure(path, saved);
}

void TQuorvelMainForm::MenuExportPdfClick() {
  if (!ImageIsShown) return;
  KeyPreviewPause pause(*this);
  if (!ExportPdfDialog) {
    ExportPdfDialog = new QFileDialog(this, QStringLiteral("Export to PDF"));
    ExportPdfDialog->setAcceptMode(QFileDialog::AcceptSave);
    ExportPdfDialog->setNameFilters({QStringLiteral("PDF (*.pdf)")});
    ExportPdfDialog->setDefaultSuffix(QStringLiteral("pdf"));
  }
  if (!ShownFileName.isEmpty()) ExportPdfDialog->selectFile(QFileInfo(ShownFileName).completeBaseName() + ".pdf");
  const QString path = Prompts->RunSaveDialog(ExportPdfDialog);
  if (path.isEmpty()) return;
  quorvel::TrueScaleOptions options;
  // Cutting into parts at 1:1 is the default, and fitting to the page needs the menu item checked.
  options.large = MenuPrintFitsLarge && MenuPrintFitsLarge->isChecked() ? quorvel::LargePictures::Fit
                                                                        : quorvel::LargePictures::Tile;
  // DisplayBitmap goes out as it is, so view adjustments do not appear in the PDF.
  const quorvel::PdfOutcome written =
      quorvel::export_true_scale_pdf(path, PicturesToPrint(DisplayBitmap, ShownFileName, ShownPpi, ShownDecoded), options);
  if (!written.ok) Prompts->ShowMessage(this, QStringLiteral("Error: cannot export ") + path + ": " + written.error);
}

void TQuorvelMainForm::MenuPrintClick() {
  if (!ImageIsShown) return;
  KeyPreviewPause pause(*this);
  QPrinter printer(QPrinter::HighResolution);
  // Page size and margins are set before the dialog is created, so they are its starting values
  // and the user can still change them.
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
  QPrintDialog dialog(&printer, this);
  dialog.setWindowTitle(QStringLiteral("Print at true scale"));
  // Cancelling leaves before the painter is started, so no print job is begun.
  if (dialog.exec() != QDialog::Accepted) return;
  quorvel::TrueScaleOptions options;
  options.large = MenuPrintFitsLarge && MenuPrintFitsLarge->isChecked() ? quorvel::LargePictures::Fit
                                                                        : quorvel::LargePictures::Tile;
  QPainter painter;
  // Starting to paint is what opens the job, and it can fail even after the dialog was accepted.
  if (!painter.begin(&printer)) {
    Prompts->ShowMessage(this, QStringLiteral("Error: the printer cannot be started."));
    return;
  }
  // As in the PDF export, the picture is printed without the view adjustments.
  quorvel::paint_true_scale(painter, printer, PicturesToPrint(DisplayBitmap, ShownFileName, ShownPpi, ShownDecoded),
                            options);
  // Finishes the job while the printer still exists; the painter is declared after it and so is
  // also destroyed first on an early return.
  painter.end();
}
