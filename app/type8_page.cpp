/*
 * Opens signature images whose files carry no size, and asks where to save one. The width, height
 * and form come from the page or from a side file next to the image. OpenFile locks the controls
 * and calls ReadFile, which gathers and checks those values, decodes the picture and returns it
 * with its path and an info text; a cancelled or failed open returns nullopt. ChooseSave only
 * returns the user's choice and writes nothing. PictureShown is kept apart from the locking,
 * because saving needs both a picture in view and unlocked controls.
 */
#include "app/type8_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>

#include "app/key_filters.h"
#include "app/user_prompts.h"
#include "dispatch/format_lists.h"
#include "dispatch/image_dispatch.h"
#include "dispatch/type8_data.h"
#include "dispatch/type8_side_file.h"
#include "imaging/formats.h"
#include "imaging/imaging.h"

namespace {

// Four digits are enough for kMaxType8Side, but also admit 4001 to 9999, so ReadFile still checks
// the range.
constexpr int kSizeFieldMaxLength = 4;
// kSizeWarning spells this limit out in its text, so the two must change together.
constexpr int kMaxType8Side = 4000;

const char* const kType8Explanation[] = {
    "ANSI/NIST-ITL 1-2000 Type-8 signature image files do not contain width and height information inside the "
    "file, however without knowing width and height, the image can be neither decoded nor encoded.",
    "Please enter manually width and height of the image.",
    "ANSI/NIST-ITL 1-2000 Type-8 signature image can be stored in two formats:",
    "1) Uncompressed scanned binary image data;",
    "2) ANSI/EIA-538-1988 facsimile compression.",
};

const QString kSizeWarning = QStringLiteral("Warning: width and height must be from 1 to 4000");
const QString kLargerThanExpected = QStringLiteral(
    "Warning: file size larger than expected.\r\nMost probably image width or height should be bigger than "
    "currently set.");

// An empty or unreadable field gives 0, which lies below the permitted range and so is caught by
// the size check in ReadFile.
int FieldNumber(const QLineEdit& field) {
  bool ok = false;
  const int v = field.text().toInt(&ok);
  return ok ? v : 0;
}

// "Invert colors of opened image": 0 -> 255, anything else -> 0.
void InvertType8Picture(QImage& picture) {
  // The picture must have three bytes per pixel, as 3 * width bytes are changed in each line. This
  // is no plain 255 - v: a value of 128 becomes 0, so the result holds only 0 and 255.
  for (int y = 0; y < picture.height(); ++y) {
    uint8_t* line = picture.scanLine(y);
    for (int i = 0; i < 3 * picture.width(); ++i) line[i] = line[i] == 0 ? 255 : 0;
  }
}

}  // namespace

TType8Page::TType8Page(TUserPrompts& prompts, QWidget* owner, QWidget* parent)
    : QWidget(parent), Prompts(prompts), Owner(owner) {
  // The widgets are created without a parent; adding them to the grid below makes them children of
  // the page.
  NISTType8WidthLabel = new QLabel(QStringLiteral("Width"));
  NISTType8WidthEdit = new QLineEdit(QStringLiteral("0"));
  NISTType8WidthEdit->setObjectName(QStringLiteral("NISTType8WidthEdit"));
  NISTType8HeightLabel = new QLabel(QStringLiteral("Height"));
  NISTType8HeightEdit = new QLineEdit(QStringLiteral("0"));
  NISTType8HeightEdit->setObjectName(QStringLiteral("NISTType8HeightEdit"));
  for (QLineEdit* e : {NISTType8WidthEdit, NISTType8HeightEdit}) e->setFixedWidth(80);
  NISTType8CloseButton = new QPushButton(QStringLiteral("Close"));
  NISTType8ComboBox = new QComboBox;
  // The names are read until a null one, and the position in the box is the form number that
  // ReadFile passes to the decoder.
  for (int form = 0; quorvel::type8_form_name(form); ++form)
    NISTType8ComboBox->addItem(QString::fromUtf8(quorvel::type8_form_name(form)));
  NISTType8ComboBox->setCurrentIndex(0);
  NISTType8OpenButton = new QPushButton(QStringLiteral("Open NIST Type-8 signature image"));
  NISTType8SaveButton = new QPushButton(QStringLiteral("Save to NIST Type-8 signature image"));
  NISTType8SaveButton->setEnabled(false);
  InputInvertType8ImageCheckBox = new QCheckBox(QStringLiteral("Invert colors of opened image"));
  OutputInvertType8ImageCheckBox = new QCheckBox(QStringLiteral("Invert colors of saved image"));
  DetectCompressionCheckBox = new QCheckBox(QStringLiteral("Auto detect compression using file size"));
  DetectCompressionCheckBox->setChecked(true);
  NISTType8InfoMemo = new QPlainTextEdit;
  NISTType8InfoMemo->setReadOnly(true);
  // Disabled on its own account, so it stays grey when SetControlsEnabled enables the page again.
  NISTType8InfoMemo->setEnabled(false);
  for (const char* line : kType8Explanation) NISTType8InfoMemo->appendPlainText(QString::fromUtf8(line));
  NIST8StatusBar = new QStatusBar;
  NIST8StatusBar->setObjectName(QStringLiteral("NIST8StatusBar"));
  NIST8StatusBar->setSizeGripEnabled(false);

  auto* grid = new QGridLayout(this);
  grid->addWidget(NISTType8WidthLabel, 0, 0);
  grid->addWidget(NISTType8WidthEdit, 0, 1);
  grid->addWidget(NISTType8CloseButton, 0, 3, Qt::AlignRight);
  grid->addWidget(NISTType8HeightLabel, 1, 0);
  grid->addWidget(NISTType8HeightEdit, 1, 1);
  grid->addWidget(NISTType8ComboBox, 2, 0, 1, 4);
  grid->addWidget(NISTType8OpenButton, 3, 0, 1, 3);
  grid->addWidget(NISTType8SaveButton, 4, 0, 1, 3);
  grid->addWidget(InputInvertType8ImageCheckBox, 5, 0, 1, 4);
  grid->addWidget(OutputInvertType8ImageCheckBox, 6, 0, 1, 4);
  grid->addWidget(DetectCompressionCheckBox, 7, 0, 1, 4);
  grid->addWidget(NISTType8InfoMemo, 8, 0, 1, 4);
  grid->addWidget(NIST8StatusBar, 9, 0, 1, 4);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(8, 1);

  NISTType8OpenDialog = new QFileDialog(owner, QStringLiteral("Open NIST Type-8 signature image"));
  NISTType8OpenDialog->setFileMode(QFileDialog::ExistingFile);
  NISTType8OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
  NISTType8OpenDialog->setNameFilters(
      {QStringLiteral("Type-8 signature images (*.bin)"), QStringLiteral("Any extension (*.*)")});
  NISTType8SaveDialog = new QFileDialog(owner, QStringLiteral("Save to NIST Type-8 signature image"));
  NISTType8SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
  NISTType8SaveDialog->setFileMode(QFileDialog::AnyFile);
  NISTType8SaveDialog->setNameFilters(quorvel::type8_save_dialog_filters());
  NISTType8SaveDialog->setDefaultSuffix(QStringLiteral("bin"));

  SetKeyDownFilter(NISTType8WidthEdit, [this](QKeyEvent* e) { return NISTType8WidthEditKeyDown(e); });
  SetKeyDownFilter(NISTType8HeightEdit, [this](QKeyEvent* e) { return NISTType8HeightEditKeyDown(e); });
}

bool TType8Page::NISTType8WidthEditKeyDown(QKeyEvent* event) {
  // This filter sees typed keys only; SetSize sets the text directly and is not held to the
  // length.
  return DigitFieldAccepts(*event, *NISTType8WidthEdit, kSizeFieldMaxLength);
}

bool TType8Page::NISTType8HeightEditKeyDown(QKeyEvent* event) {
  return DigitFieldAccepts(*event, *NISTType8HeightEdit, kSizeFieldMaxLength);
}

void TType8Page::SetPictureShown(bool shown) {
  PictureShown = shown;
  // The Open button's state tells whether the controls are locked, so a picture reported during an
  // open does not enable saving early.
  NISTType8SaveButton->setEnabled(shown && NISTType8OpenButton->isEnabled());
}

void TType8Page::SetSize(int width, int height) {
  NISTType8WidthEdit->setText(QString::number(width));
  NISTType8HeightEdit->setText(QString::number(height));
}

void TType8Page::SetControlsEnabled(bool enabled) {
  // Disabling the page itself also disables the size fields and check boxes, which are not named
  // here.
  for (QWidget* w : std::initializer_list<QWidget*>{NISTType8ComboBox, NISTType8CloseButton, NISTType8OpenButton, this})
    w->setEnabled(enabled);
  // There is something to save only once a picture is in view.
  NISTType8SaveButton->setEnabled(enabled && PictureShown);
}

void TType8Page::Inform(const QString& text) {
  Prompts.MessageDlgEx(text, TMsgDlgType::Information, QMessageBox::Ok, Owner);
}

std::optional<TType8Page::Opened> TType8Page::OpenFile() {
  const QString p = Prompts.RunOpenDialog(NISTType8OpenDialog);
  if (p.isEmpty()) return std::nullopt;
  SetControlsEnabled(false);
  NIST8StatusBar->showMessage(QStringLiteral("Opening file ") + p);
  // Painted at once, because the reading below runs on this thread and would hold back an ordinary
  // update.
  NIST8StatusBar->repaint();
  // Every way out gives the controls back; only a finished open clears the status line.
  struct Reenable {
    TType8Page* page;
    ~Reenable() { page->SetControlsEnabled(true); }
  } reenable{this};
  // The result is built before the guard's destructor runs, so the controls stay locked for the
  // whole read.
  return ReadFile(p);
}

std::optional<TType8Page::Opened> TType8Page::ReadFile(const QString& p) {
  int form = NISTType8ComboBox->currentIndex();
  const bool detect = DetectCompressionCheckBox->isChecked();
  int width = FieldNumber(*NISTType8WidthEdit);
  int height = FieldNumber(*NISTType8HeightEdit);

  const std::string sidePath = quorvel::find_type8_side_file(QFile::encodeName(p).toStdString());
  const quorvel::SideFileRead side = quorvel::read_type8_side_file(sidePath);
  // Without a side file the values on the page are used. One that exists but cannot be used stops
  // the open instead of falling back to them, and its own error text is shown unless only the form
  // is out of range.
  if (side.status != quorvel::SideFileStatus::Missing) {
    if (side.status != quorvel::SideFileStatus::Ok || side.info.form < 0 || side.info.form > 1) {
      const QString why = side.status == quorvel::SideFileStatus::Ok
                              ? QFile::decodeName(QByteArray::fromStdString(sidePath)) +
                                    QStringLiteral(": line 1 (form) must be 0 or 1")
                              : QString::fromStdString(side.error);
      Prompts.MessageDlgEx(QStringLiteral("Error: cannot read the form, width and height of the image.\r\n") + why,
                           TMsgDlgType::Error, QMessageBox::Ok, Owner);
      return std::nullopt;
    }
    form = side.info.form;
    width = side.info.width;
    height = side.info.height;
    // Copied to the page so that it shows the values in use; they still have to pass the range
    // check below.
    SetSize(width, height);
    NISTType8ComboBox->setCurrentIndex(form);
  }

  // Width is checked first and the first bad field ends the open, so the user gets one warning
  // even when both are wrong.
  for (QLineEdit* field : {NISTType8WidthEdit, NISTType8HeightEdit}) {
    const int value = field == NISTType8WidthEdit ? width : height;
    if (value >= 1 && value <= kMaxType8Side) continue;
    field->setText(QStringLiteral("0"));
    Inform(kSizeWarning);
    // A disabled field cannot take the focus, and the guard in OpenFile would unlock the controls
    // only after this method returns.
    SetControlsEnabled(true);
    field->setFocus();
    return std::nullopt;
  }

  const int64_t expected = quorvel::type8_uncompressed_bytes(width, height);
  QFile file(p);
  // Opened here only to learn the size and to report the system's reason for a failure; the
  // decoder is given the path.
  if (!file.open(QIODevice::ReadOnly)) {
    Prompts.MessageDlgEx(QStringLiteral("Error: failed to open image.\r\n") + p + QStringLiteral(": ") +
                             file.errorString(),
                         TMsgDlgType::Error, QMessageBox::Ok, Owner);
    return std::nullopt;
  }
  const int64_t size = file.size();
  file.close();
  if (detect) {
    // A file too small for the uncompressed picture must be compressed. If 10000 bytes are
    // expected, 9999 selects form 1, while 10000 or more selects form 0. This overrides the form
    // from the side file as well as the one chosen on the page.
    form = size < expected ? 1 : 0;
    NISTType8ComboBox->setCurrentIndex(form);
  }
  // Only a warning: decoding goes on with the size as given.
  if (size > expected) Inform(kLargerThanExpected);

  // Decoded by the library with the page's form and size, by the same rules
  // as every other Type-8 file.
  ImageFileParams params;
  params.type8_width = width;
  params.type8_height = height;
  params.type8_compression = form;
  params.max_pixels = get_max_image_pixels();
  QImage picture = quorvel::load_type8_data(p, params).image;
  if (picture.isNull()) {
    // The picture in view stays; it still belongs to the title and status line.
    Prompts.ErrorBox(Owner, QStringLiteral("Type-8 signature image error"), QStringLiteral("Unable to load file"));
    NIST8StatusBar->clearMessage();
    return std::nullopt;
  }
  // Applied to the decoded picture in memory; the file is not touched.
  if (InputInvertType8ImageCheckBox->isChecked()) InvertType8Picture(picture);
  NIST8StatusBar->clearMessage();
  // The box was set whenever the form changed above, so its text names the form that was used for
  // decoding.
  return Opened{picture, p,
                QStringLiteral("Image info: width = %1, height = %2, compression = ").arg(width).arg(height) +
                    NISTType8ComboBox->currentText() + QStringLiteral(", depth = 1 bit")};
}

std::optional<TType8Page::SaveChoice> TType8Page::ChooseSave(const QString& proposal) {
  const QStringList filters = quorvel::type8_save_dialog_filters();
  // The filters are taken to stand in the same order as the forms in the box; an index outside the
  // list falls back to the first filter.
  NISTType8SaveDialog->selectNameFilter(filters.value(NISTType8ComboBox->currentIndex(), filters.first()));
  NISTType8SaveDialog->selectFile(proposal);
  const QString p = Prompts.RunSaveDialog(NISTType8SaveDialog);
  if (p.isEmpty()) return std::nullopt;
  const qsizetype chosen = filters.indexOf(NISTType8SaveDialog->selectedNameFilter());
  // The filter's position becomes a number above the library's own kinds: the first filter gives
  // kLibraryKindCount + 1, the second kLibraryKindCount + 2. A filter not found in the list counts
  // as the first.
  return SaveChoice{p, quorvel::kLibraryKindCount + static_cast<int32_t>(chosen < 0 ? 0 : chosen) + 1,
                    OutputInvertType8ImageCheckBox->isChecked()};
}
