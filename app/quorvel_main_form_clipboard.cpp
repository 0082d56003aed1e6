// The clipboard (Edit menu and developer page), the developer page's WSQ
// stream demonstrations and the leak tests that repeat an open or a save (the
// page's controls and buffers: developer_page.h).
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSaveFile>
#include <QStatusBar>
#include <QTabWidget>

#include "app/developer_page.h"
#include "app/image_view.h"
#include "app/quorvel_main_form.h"
#include "imaging/formats.h"
#include "imaging/imaging.h"

bool TQuorvelMainForm::ClipboardHasPicture() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data && data->hasImage();
}

void TQuorvelMainForm::MenuEditClick() {
  MenuPaste->setEnabled(ClipboardHasPicture());
  MenuCopy->setEnabled(ImageIsShown);
}

void TQuorvelMainForm::MenuCopyClick() { CopyButtonClick(); }

void TQuorvelMainForm::MenuPasteClick() { PasteButtonClick(); }

void TQuorvelMainForm::CopyButtonClick() {
  // The image at its own size, never the zoomed view.
  if (!ImageIsShown || DisplayBitmap.isNull()) return;
  QGuiApplication::clipboard()->setImage(DisplayBitmap);
  DeveloperPage->PasteButton->setEnabled(true);
}

void TQuorvelMainForm::PasteButtonClick() {
  KeyPreviewPause pause(*this);
  if (!ClipboardHasPicture()) return;
  const QImage picture = qvariant_cast<QImage>(QGuiApplication::clipboard()->mimeData()->imageData());
  // A picture without pixels has nothing to show and no aspect ratio.
  if (picture.isNull() || picture.width() < 1 || picture.height() < 1) return;
  // Zoom steps go on from the pasted picture, not from the one shown before;
  // its resolution is not known.
  ShowPicture(picture.convertToFormat(QImage::Format_RGB888), QString(), 0);
  DepthText = DepthWording(DisplayBitmap.bitPlaneCount(), DepthText);
  SetStatusText(QStringLiteral("Image info: width = ") + QString::number(ImageWidth) + QStringLiteral(", height = ") +
                QString::number(ImageHeight) + QStringLiteral(", depth = ") + DepthText);
  RestoreOriginalSize();
  QuorvelPageControl->setCurrentWidget(TabSheetImage);
}

void TQuorvelMainForm::WSQtoStreamButtonClick() {
  KeyPreviewPause pause(*this);
  const QStringList filter = {QStringLiteral("FBI Wavelet Scalar Quantization (*.wsq) (*.wsq)")};
  if (OpenDialog->nameFilters() != filter) OpenDialog->setNameFilters(filter);
  const QString path = Prompts->RunOpenDialog(OpenDialog);
  if (path.isEmpty()) return;

  QByteArray bytes;
  QFile file(path);
  // The library takes a 32-bit length; a larger file is no WSQ file it can decode.
  if (file.open(QIODevice::ReadOnly) && file.size() <= INT32_MAX) bytes = file.readAll();
  TStreamDemoBuffers& s = DeveloperPage->StreamDemo;
  wsq_decode_buffer(reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<int32_t>(bytes.size()),
                    &s.StreamPixels, &s.StreamWidth, &s.StreamHeight, &s.StreamPpi, &s.StreamComment);

  if (!s.StreamPixels || s.StreamWidth < 1 || s.StreamHeight < 1) {
    // Nothing was loaded: no word that it was, and nothing for the next step to compress.
    Prompts->ErrorBox(this, QStringLiteral("WSQ library error"), QStringLiteral("Unable to load file"));
    DeveloperPage->StreamToWSQButton->setEnabled(false);
    return;
  }
  {
    QImage gray(s.StreamWidth, s.StreamHeight, QImage::Format_Grayscale8);
    for (int y = 0; y < s.StreamHeight; ++y)
      std::copy_n(s.StreamPixels + static_cast<size_t>(y) * s.StreamWidth, s.StreamWidth, gray.scanLine(y));
    // The decoded picture becomes the current image, so zoom, Copy and Save
    // act on what the view shows.
    ShowPicture(gray.convertToFormat(QImage::Format_RGB888), QString(), std::max(0, s.StreamPpi));
    OriginalSizeSpeedButtonClick();
    repaint();
  }
  Prompts->InfoBox(this, QStringLiteral("Sorvane"),
                   QStringLiteral("WSQ file was loaded into memory stream and decompressed into another memory "
                                  "stream.\r\nNow please press button \"stream -> WSQ\" to compress memory stream and "
                                  "save it to file.\r\nThe decompressed picture is shown on the Image page."));
  DeveloperPage->StreamToWSQButton->setEnabled(true);
}

namespace {

// Runs the shared save dialog with its own entries and puts the Save
// command's entries (and the one chosen there) back afterwards. Returns the
// path, empty when cancelled, and the 1-based entry chosen.
QString RunSaveDialogWith(TUserPrompts& prompts, QFileDialog* dialog, const QStringList& filters, int* entry) {
  const QStringList savedFilters = dialog->nameFilters();
  const QString savedEntry = dialog->selectedNameFilter();
  const QString savedSuffix = dialog->defaultSuffix();
  dialog->setNameFilters(filters);
  dialog->setDefaultSuffix(QStringLiteral("wsq"));
  const QString path = prompts.RunSaveDialog(dialog);
  if (entry) *entry = static_cast<int>(filters.indexOf(dialog->selectedNameFilter())) + 1;
  dialog->setNameFilters(savedFilters);
  dialog->selectNameFilter(savedEntry);
  dialog->setDefaultSuffix(savedSuffix);
  return path;
}

}  // namespace

void TQuorvelMainForm::StreamToWSQButtonClick() {
  KeyPreviewPause pause(*this);
  const QString path = RunSaveDialogWith(*Prompts, SaveDialog, {QStringLiteral("WSQ Files (*.wsq)")}, nullptr);
  if (path.isEmpty()) return;

  TStreamDemoBuffers& s = DeveloperPage->StreamDemo;
  const size_t size = static_cast<size_t>(s.StreamPixels ? s.StreamWidth : 0) * (s.StreamPixels ? s.StreamHeight : 0);
  // Turned by 180 degrees: (x, y) goes to (W - 1 - x, H - 1 - y), which
  // reverses the order of the bytes.
  s.StreamRotated.assign(s.StreamPixels, s.StreamPixels + size);
  std::reverse(s.StreamRotated.begin(), s.StreamRotated.end());
  // Fixed values, whatever the WSQ properties dialog holds; the library's settings stay.
  const int32_t result = wsq_encode_buffer(s.StreamRotated.data(), size ? s.StreamWidth : 0,
                                           size ? s.StreamHeight : 0, 0.75, 500, "Brantel", &s.StreamWsqBytes,
                                           &s.StreamWsqLength);
  // A failed encode writes nothing rather than an empty file that looks saved.
  if (result != 1 || !s.StreamWsqBytes || s.StreamWsqLength <= 0) {
    Prompts->ErrorBox(this, QStringLiteral("WSQ library error"),
                      QStringLiteral("Unable to compress the memory stream."));
    return;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(reinterpret_cast<const char*>(s.StreamWsqBytes), s.StreamWsqLength) != s.StreamWsqLength ||
      !file.commit()) {
    MessageDlgEx(QStringLiteral("Error: failed to save image.\r\n") + QDir::toNativeSeparators(path) +
                     QStringLiteral(": ") + file.errorString(),
                 TMsgDlgType::Error, QMessageBox::Ok, this);
    return;
  }
  Prompts->InfoBox(this, QStringLiteral("Sorvane"),
                   QStringLiteral("Memory stream was compressed into another memory stream and saved to WSQ file.\r\n"
                                  "Now please press button \"Open\", select the saved file, open it and have a look "
                                  "at the\r\nresults of memory stream processing. The processed image is "
                                  "mirrored/flipped\r\n(UP<->DOWN and LEFT<->RIGHT)."));
}

void TQuorvelMainForm::TestMemoryLeakOpenButtonClick() {
  KeyPreviewPause pause(*this);
  DeveloperPage->SetLeakTestsEnabled(false);
  const qint64 runs = DeveloperPage->LeakTestRuns();
  SetOpenDialogFilter();
  const QString path = Prompts->RunOpenDialog(OpenDialog);
  if (!path.isEmpty())
    for (qint64 cycle = 0; cycle < runs; ++cycle) OpenFile(path);
  DeveloperPage->SetLeakTestsEnabled(true);
  Prompts->ShowMessage(this, QStringLiteral("Memory leak test (opening) finished."));
}

void TQuorvelMainForm::TestMemoryLeakSaveButtonClick() {
  KeyPreviewPause pause(*this);
  DeveloperPage->SetLeakTestsEnabled(false);
  const qint64 runs = DeveloperPage->LeakTestRuns();
  // Kinds 1 to 12: the two Type-8 entries are left out.
  int kind = 1;
  const QString path = RunSaveDialogWith(*Prompts, SaveDialog, SaveFilterNames().mid(0, quorvel::kLibraryKindCount), &kind);
  if (!path.isEmpty()) {
    for (qint64 cycle = 0; cycle < runs; ++cycle) {
      const quorvel::SaveOutcome outcome = SaveFile(path, kind < 1 ? 1 : kind);
      // One report, not one per cycle: every later cycle would fail the same way.
      if (!outcome.ok) {
        ReportSaveFailure(path, outcome);
        break;
      }
    }
  }
  DeveloperPage->SetLeakTestsEnabled(true);
  Prompts->ShowMessage(this, QStringLiteral("Memory leak test (saving) finished."));
}
