// Saving: the Save command with its dialog, SaveFile (toolkit, library or
// Type-8 writer), and the WSQ properties dialog's exchange with the library.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

#include "app/quorvel_main_form.h"
#include "app/wsq_properties_form.h"
#include "imaging/imaging.h"

namespace {

// Save dialog entries by save kind (1..14): the name shown, with its pattern,
// and the extension proposed for it.
const char* const kSaveFilter[][2] = {
    {"WSQ - FBI's Wavelet Scalar Quantization (*.wsq)", ".wsq"},
    {"BMP - Windows Bitmap Graphics (*.bmp)", ".bmp"},
    {"TIF - Tagged Information File Format (*.tif)", ".tif"},
    {"PNG - Portable Network Graphics (*.png)", ".png"},
    {"JPG - Joint Photographic Experts Group (*.jpg)", ".jpg"},
    {"RGB - Silicon Graphics International true color (*.rgb)", ".rgb"},
    {"TGA - Truevision Targa Graphic (*.tga)", ".tga"},
    {"JP2 - JPEG-2000 Part-1 (*.jp2)", ".jp2"},
    {"JPC - JPEG-2000 Code Stream (*.jpc)", ".jpc"},
    {"PBM - Portable Bitmap Format (*.pbm)", ".pbm"},
    {"PGM - Portable Graymap Format (*.pgm)", ".pgm"},
    {"PPM - Portable Pixmap Format (*.ppm)", ".ppm"},
    {"BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (Uncompressed scanned binary image data) (*.bin)", ".bin"},
    {"BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (ANSI/EIA-538-1988 facsimile compression) (*.bin)", ".bin"},
};

}  // namespace

QStringList SaveFilterNames() {
  QStringList names;
  for (const auto& entry : kSaveFilter) names << QString::fromUtf8(entry[0]);
  return names;
}

namespace {

// 1-based entry of the dialog's current filter; 1 when it is none of ours.
int SaveDialogEntry(const QFileDialog& dialog) {
  const qsizetype i = SaveFilterNames().indexOf(dialog.selectedNameFilter());
  return i < 0 ? 1 : static_cast<int>(i) + 1;
}

}  // namespace

QString TQuorvelMainForm::WithExtension(const QString& path, const QString& extension) {
  const QString ext = quorvel::file_extension(path);
  return path.left(path.size() - ext.size()) + extension;
}

void TQuorvelMainForm::CreateSaving() {
  SaveDialog = new QFileDialog(this, QStringLiteral("Save Image"));
  SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog->setFileMode(QFileDialog::AnyFile);
  SaveDialog->setNameFilters(SaveFilterNames());
  SaveDialog->setDefaultSuffix(QStringLiteral("wsq"));

  WSQpropertiesForm = new TWSQpropertiesForm(this);

  connect(MenuSaveImage, &QAction::triggered, this, &TQuorvelMainForm::MenuSaveImageClick);
  connect(MenuFile, &QMenu::aboutToShow, this, &TQuorvelMainForm::MenuFileClick);
  connect(SaveButton, &QPushButton::clicked, this, &TQuorvelMainForm::SaveButtonClick);
  // The developer page's Save button also catches up with the view whenever
  // the page is shown, whichever command put the picture there.
  connect(QuorvelPageControl, &QTabWidget::currentChanged, this, [this] {
    if (QuorvelPageControl->currentWidget() == TabSheetMenu && ImageShown()) SaveButton->setEnabled(true);
  });
}

void TQuorvelMainForm::MenuFileClick() { MenuSaveImage->setEnabled(ImageShown()); }

void TQuorvelMainForm::MenuSaveImageClick() { SaveButtonClick(); }

QString TQuorvelMainForm::SaveDialogProposal() const {
  const QString extension = QString::fromLatin1(kSaveFilter[SaveDialogEntry(*SaveDialog) - 1][1]);
  return WithExtension(CurrentFileName, extension);
}

void TQuorvelMainForm::SaveButtonClick() {
  KeyPreviewPause pause(*this);
  const QStringList filters = SaveFilterNames();
  // Setting the list again would lose the entry chosen last time.
  if (SaveDialog->nameFilters() != filters) SaveDialog->setNameFilters(filters);
  SaveDialog->setDefaultSuffix(QStringLiteral("wsq"));
  SaveDialog->selectFile(SaveDialogProposal());
  const QString p = Prompts->RunSaveDialog(SaveDialog);
  if (p.isEmpty()) return;
  const int k = SaveDialogEntry(*SaveDialog);
  QuietMode = false;
  if (k == kSaveWsq) ShowWSQpropertiesForm();
  const quorvel::SaveOutcome outcome = SaveFile(p, k);
  if (!outcome.ok) ReportSaveFailure(p, outcome);
}

quorvel::SaveOutcome TQuorvelMainForm::SaveFile(const QString& FileName, int32_t kind) {
  // The toolkit's extensions win over the kind; the Type-8 kinds carry the
  // page's output invert box.
  if (!quorvel::is_toolkit_extension(FileName) && (kind == kSaveType8Uncompressed || kind == kSaveType8Group4))
    return quorvel::save_type8_image(FileName, kind, DisplayBitmap, OutputInvertType8ImageCheckBox->isChecked());
  return quorvel::save_image(FileName, kind, DisplayBitmap);
}

void TQuorvelMainForm::ReportSaveFailure(const QString& FileName, const quorvel::SaveOutcome& outcome) {
  QString reason = outcome.error;
  // The writers say only that the file could not be created; the usual
  // cause is the folder, which can be named.
  const QFileInfo folder(QFileInfo(FileName).absolutePath());
  const QString name = QDir::toNativeSeparators(folder.filePath());
  if (folder.exists() && !folder.isDir())
    reason = QStringLiteral("the folder ") + name + QStringLiteral(" is a file");
  else if (!folder.exists())
    reason = QStringLiteral("the folder ") + name + QStringLiteral(" does not exist");
  else if (!folder.isWritable())
    reason = QStringLiteral("the folder ") + name + QStringLiteral(" cannot be written to");
  MessageDlgEx(QStringLiteral("Error: failed to save image.\r\n") + QDir::toNativeSeparators(FileName) +
                   QStringLiteral(": ") + reason,
               TMsgDlgType::Error, QMessageBox::Ok, this);
}

void TQuorvelMainForm::ShowWSQpropertiesForm() {
  WSQpropertiesForm->FillFromLibrary();
  Prompts->RunWSQpropertiesForm(WSQpropertiesForm);
  WSQpropertiesForm->ApplyToLibrary();
}
