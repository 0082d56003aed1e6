// The Type-8 signature image page: a ".bin" file holds no size and no form, so
// the user states them (or the side text file beside it does), the page
// decodes the file into the view, and saves the shown image as Type-8 data.
#include <QAction>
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
#include <QTabWidget>
#include <algorithm>
#include <limits>
#include <vector>

#include "app/image_view.h"
#include "app/key_filters.h"
#include "app/quorvel_main_form.h"
#include "dispatch/format_lists.h"
#include "dispatch/type8_side_file.h"
#include "imaging/formats.h"
#include "imaging/type8/type8.h"

namespace {

constexpr int kSizeFieldMaxLength = 4;
constexpr int kMaxType8Side = 4000;

const char* const kType8Explanation[] = {
    "ANSI/NIST-ITL 1-2000 Type-8 signature image files do not contain width and height information inside the "
    "file, however without knowing width and height, the image cannot be neither decoded nor encoded.",
    "Please enter manually width and height of the image.",
    "ANSI/NIST-ITL 1-2000 Type-8 signature image can be stored can be in two formats:",
    "1) Uncompressed scanned binary image data;",
    "2) ANSI/EIA-538-1988 facsimile compression.",
};

const QString kSizeWarning = QStringLiteral("Warning: width and height must be from 1 to 4000");
const QString kLargerThanExpected = QStringLiteral(
    "Warning: file size larger than expected.\r\nMost probably image width or height should be bigger than "
    "currently set.");

int FieldNumber(const QLineEdit& field) {
  bool ok = false;
  const int v = field.text().toInt(&ok);
  return ok ? v : 0;
}

// Grey bytes of the decoder to a 24-bit picture, optionally inverted
// (0 -> 255, anything else -> 0).
QImage Type8Picture(const std::vector<uint8_t>& pixels, int width, int height, bool invert) {
  QImage picture(width, height, QImage::Format_RGB888);
  if (picture.isNull()) return picture;
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    uint8_t* line = picture.scanLine(y);
    for (int x = 0; x < width; ++x) {
      const uint8_t v = invert ? (src[x] == 0 ? 255 : 0) : src[x];
      line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = v;
    }
  }
  return picture;
}

}  // namespace

void TQuorvelMainForm::CreateType8Page() {
  NISTType8WidthLabel = new QLabel(QStringLiteral("Width"));
  NISTType8WidthEdit = new QLineEdit(QStringLiteral("0"));
  NISTType8WidthEdit->setObjectName(QStringLiteral("NISTType8WidthEdit"));
  NISTType8HeightLabel = new QLabel(QStringLiteral("Height"));
  NISTType8HeightEdit = new QLineEdit(QStringLiteral("0"));
  NISTType8HeightEdit->setObjectName(QStringLiteral("NISTType8HeightEdit"));
  for (QLineEdit* e : {NISTType8WidthEdit, NISTType8HeightEdit}) e->setFixedWidth(80);
  NISTType8CloseButton = new QPushButton(QStringLiteral("Close"));
  NISTType8ComboBox = new QComboBox;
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
  NISTType8InfoMemo->setEnabled(false);
  for (const char* line : kType8Explanation) NISTType8InfoMemo->appendPlainText(QString::fromUtf8(line));
  NIST8StatusBar = new QStatusBar;
  NIST8StatusBar->setObjectName(QStringLiteral("NIST8StatusBar"));
  NIST8StatusBar->setSizeGripEnabled(false);

  auto* grid = new QGridLayout(TabSheetNISTType8Data);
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

  NISTType8OpenDialog = new QFileDialog(this, QStringLiteral("Open NIST Type-8 signature image"));
  NISTType8OpenDialog->setFileMode(QFileDialog::ExistingFile);
  NISTType8OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
  NISTType8OpenDialog->setNameFilters(
      {QStringLiteral("Type-8 signature images (*.bin)"), QStringLiteral("Any extension (*.*)")});
  NISTType8SaveDialog = new QFileDialog(this, QStringLiteral("Save to NIST Type-8 signature image"));
  NISTType8SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
  NISTType8SaveDialog->setFileMode(QFileDialog::AnyFile);
  NISTType8SaveDialog->setNameFilters(quorvel::type8_save_dialog_filters());
  NISTType8SaveDialog->setDefaultSuffix(QStringLiteral("bin"));

  SetKeyDownFilter(NISTType8WidthEdit, [this](QKeyEvent* e) { return NISTType8WidthEditKeyDown(e); });
  SetKeyDownFilter(NISTType8HeightEdit, [this](QKeyEvent* e) { return NISTType8HeightEditKeyDown(e); });
  connect(NISTType8CloseButton, &QPushButton::clicked, this, &TQuorvelMainForm::NISTType8CloseButtonClick);
  connect(NISTType8OpenButton, &QPushButton::clicked, this, &TQuorvelMainForm::NISTType8OpenButtonClick);
  connect(NISTType8SaveButton, &QPushButton::clicked, this, &TQuorvelMainForm::NISTType8SaveButtonClick);
  connect(QuorvelPageControl, &QTabWidget::currentChanged, this, [this] {
    if (QuorvelPageControl->currentWidget() == TabSheetNISTType8Data) TabSheetNISTType8DataShow();
  });
  MenuNISTType8DataConverter->setEnabled(true);
  connect(MenuNISTType8DataConverter, &QAction::triggered, this,
          &TQuorvelMainForm::MenuNISTType8DataConverterClick);
}

void TQuorvelMainForm::Type8SignatureButtonClick() {
  QuorvelPageControl->setTabVisible(QuorvelPageControl->indexOf(TabSheetNISTType8Data), true);
  QuorvelPageControl->setCurrentWidget(TabSheetNISTType8Data);
}

void TQuorvelMainForm::MenuNISTType8DataConverterClick() { Type8SignatureButtonClick(); }

void TQuorvelMainForm::NISTType8CloseButtonClick() {
  QuorvelPageControl->setTabVisible(QuorvelPageControl->indexOf(TabSheetNISTType8Data), false);
  QuorvelPageControl->setCurrentWidget(TabSheetImage);
}

void TQuorvelMainForm::TabSheetNISTType8DataShow() { NISTType8SaveButton->setEnabled(ImageShown()); }

bool TQuorvelMainForm::NISTType8WidthEditKeyDown(QKeyEvent* event) {
  return DigitFieldAccepts(*event, *NISTType8WidthEdit, kSizeFieldMaxLength);
}

bool TQuorvelMainForm::NISTType8HeightEditKeyDown(QKeyEvent* event) {
  return DigitFieldAccepts(*event, *NISTType8HeightEdit, kSizeFieldMaxLength);
}

void TQuorvelMainForm::SetType8PageEnabled(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{NISTType8ComboBox, NISTType8CloseButton, NISTType8OpenButton,
                                                    TabSheetNISTType8Data})
    w->setEnabled(enabled);
  // There is something to save only once a picture is in view.
  NISTType8SaveButton->setEnabled(enabled && ImageShown());
}

void TQuorvelMainForm::ShowType8Picture(const QImage& picture) {
  // Read with the page's own form and size, not as a file on its own.
  QuorvelPageControl->setCurrentWidget(TabSheetImage);
  ShowPicture(picture, QString(), 0);
  OriginalSizeSpeedButtonClick();
}

void TQuorvelMainForm::NISTType8OpenButtonClick() {
  KeyPreviewPause pause(*this);
  const QString p = Prompts->RunOpenDialog(NISTType8OpenDialog);
  if (p.isEmpty()) return;
  QuietMode = false;
  SetType8PageEnabled(false);
  NIST8StatusBar->showMessage(QStringLiteral("Opening file ") + p);
  NIST8StatusBar->repaint();
  // Every way out gives the controls back; only a finished open clears the status line.
  struct Reenable {
    TQuorvelMainForm* form;
    ~Reenable() { form->SetType8PageEnabled(true); }
  } reenable{this};
  const auto inform = [this](const QString& text) { MessageDlgEx(text, TMsgDlgType::Information, QMessageBox::Ok, this); };

  int form = NISTType8ComboBox->currentIndex();
  const bool detect = DetectCompressionCheckBox->isChecked();
  int width = FieldNumber(*NISTType8WidthEdit);
  int height = FieldNumber(*NISTType8HeightEdit);

  const std::string sidePath = quorvel::find_type8_side_file(QFile::encodeName(p).toStdString());
  const quorvel::SideFileRead side = quorvel::read_type8_side_file(sidePath);
  if (side.status != quorvel::SideFileStatus::Missing) {
    if (side.status != quorvel::SideFileStatus::Ok || side.info.form < 0 || side.info.form > 1) {
      const QString why = side.status == quorvel::SideFileStatus::Ok
                              ? QFile::decodeName(QByteArray::fromStdString(sidePath)) +
                                    QStringLiteral(": line 1 (form) must be 0 or 1")
                              : QString::fromStdString(side.error);
      MessageDlgEx(QStringLiteral("Error: cannot read the form, width and height of the image.\r\n") + why,
                   TMsgDlgType::Error, QMessageBox::Ok, this);
      return;
    }
    form = side.info.form;
    width = side.info.width;
    height = side.info.height;
    NISTType8WidthEdit->setText(QString::number(width));
    NISTType8HeightEdit->setText(QString::number(height));
    NISTType8ComboBox->setCurrentIndex(form);
  }

  for (QLineEdit* field : {NISTType8WidthEdit, NISTType8HeightEdit}) {
    const int value = field == NISTType8WidthEdit ? width : height;
    if (value >= 1 && value <= kMaxType8Side) continue;
    field->setText(QStringLiteral("0"));
    inform(kSizeWarning);
    SetType8PageEnabled(true);
    field->setFocus();
    return;
  }

  const int64_t expected = type8_uncompressed_size(width, height);
  QFile file(p);
  if (!file.open(QIODevice::ReadOnly)) {
    MessageDlgEx(QStringLiteral("Error: failed to open image.\r\n") + p + QStringLiteral(": ") + file.errorString(),
                 TMsgDlgType::Error, QMessageBox::Ok, this);
    return;
  }
  const int64_t size = file.size();
  if (detect) {
    form = size < expected ? 1 : 0;
    NISTType8ComboBox->setCurrentIndex(form);
  }
  if (size > expected) inform(kLargerThanExpected);
  // Bytes past the image are never decoded: the uncompressed form reads only
  // what it needs, and no code fits a 32-bit length beyond that.
  const int64_t wanted = form == 0 ? expected : std::min<int64_t>(size, std::numeric_limits<int32_t>::max());
  const QByteArray bytes = file.read(wanted);

  std::vector<uint8_t> pixels;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
  const int32_t count = static_cast<int32_t>(bytes.size());
  const int32_t r = form == 0 ? type8_decode_uncompressed(data, count, width, height, pixels)
                              : type8_decode_fax(data, count, width, height, pixels);
  const QImage picture =
      r == 1 ? Type8Picture(pixels, width, height, InputInvertType8ImageCheckBox->isChecked()) : QImage();
  if (picture.isNull()) {
    // The picture in view stays; it still belongs to the title and status line.
    Prompts->ErrorBox(this, QStringLiteral("WSQ library error"), QStringLiteral("Unable to load file"));
    NIST8StatusBar->clearMessage();
    return;
  }
  ShowType8Picture(picture);
  SetStatusText(QStringLiteral("Image info: width = %1, height = %2, compression = ").arg(width).arg(height) +
                NISTType8ComboBox->currentText() + QStringLiteral(", depth = 1 bit"));
  NIST8StatusBar->clearMessage();
  setWindowTitle(QFileInfo(p).fileName() + QStringLiteral(" - Brantel Quorvel"));
}

void TQuorvelMainForm::NISTType8SaveButtonClick() {
  KeyPreviewPause pause(*this);
  const QStringList filters = quorvel::type8_save_dialog_filters();
  NISTType8SaveDialog->selectNameFilter(filters.value(NISTType8ComboBox->currentIndex(), filters.first()));
  NISTType8SaveDialog->selectFile(WithExtension(CurrentFileName, QStringLiteral(".bin")));
  const QString p = Prompts->RunSaveDialog(NISTType8SaveDialog);
  if (p.isEmpty()) return;
  const qsizetype chosen = filters.indexOf(NISTType8SaveDialog->selectedNameFilter());
  QuietMode = false;
  const int32_t kind = quorvel::kLibraryKindCount + static_cast<int32_t>(chosen < 0 ? 0 : chosen) + 1;
  const quorvel::SaveOutcome outcome = SaveFile(p, kind);
  if (!outcome.ok) ReportSaveFailure(p, outcome);
}
