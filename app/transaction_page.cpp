/*
 * Lists the records of a transaction file and shows the fields of the selected one. Open replaces
 * File_, fills RecordList and selects a row; the selection signal then runs RecordListChange,
 * which refills the fields and sets the state of the image button. Activating a row or pressing
 * the button goes through ChooseCurrent, which emits RecordChosen only for a record that
 * IsImageRecord accepts. Rows stand in the order of the parsed records, so a row number is also
 * the index into File_->parsed.records; sorting the list would break that.
 */
#include "app/transaction_page.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The order must match the header labels set in the constructor. kColumns comes last so that it
// equals the number of columns.
enum Column { kNumber, kType, kIdc, kPosition, kCompression, kSize, kPpi, kColumns };

QString Text(const std::string& s) { return QString::fromStdString(transaction::display_value(s)); }

}  // namespace

TTransactionPage::TTransactionPage(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  FileLabel = new QLabel(this);
  FileLabel->setObjectName(QStringLiteral("TransactionFileLabel"));
  FileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  ProblemLabel = new QLabel(this);
  ProblemLabel->setObjectName(QStringLiteral("TransactionProblemLabel"));
  ProblemLabel->setWordWrap(true);
  ProblemLabel->setStyleSheet(QStringLiteral("QLabel { color: #a00000; }"));
  ProblemLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  ProblemLabel->hide();

  RecordList = new QTreeWidget(this);
  RecordList->setObjectName(QStringLiteral("TransactionRecordList"));
  RecordList->setRootIsDecorated(false);
  RecordList->setUniformRowHeights(true);
  RecordList->setAllColumnsShowFocus(true);
  RecordList->setColumnCount(kColumns);
  RecordList->setHeaderLabels({QStringLiteral("#"), QStringLiteral("Type"), QStringLiteral("IDC"),
                               QStringLiteral("Position"), QStringLiteral("Compression"),
                               QStringLiteral("Width \u00d7 height"), QStringLiteral("ppi")});
  RecordList->header()->setStretchLastSection(false);
  // Position takes the spare width in place of the last column, which is why Open leaves it out
  // when it fits the columns to their contents.
  RecordList->header()->setSectionResizeMode(kPosition, QHeaderView::Stretch);

  FieldsMemo = new QPlainTextEdit(this);
  FieldsMemo->setObjectName(QStringLiteral("TransactionFieldsMemo"));
  FieldsMemo->setReadOnly(true);
  FieldsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(RecordList);
  splitter->addWidget(FieldsMemo);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);

  ShowImageButton = new QPushButton(QStringLiteral("Show image"), this);
  CloseButton = new QPushButton(QStringLiteral("Close"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ShowImageButton);
  buttons->addWidget(CloseButton);

  layout->addWidget(FileLabel);
  layout->addWidget(ProblemLabel);
  layout->addWidget(splitter, 1);
  layout->addLayout(buttons);

  connect(RecordList, &QTreeWidget::currentItemChanged, this, [this] { RecordListChange(); });
  connect(RecordList, &QTreeWidget::itemActivated, this, [this] { ChooseCurrent(); });
  connect(ShowImageButton, &QPushButton::clicked, this, [this] { ChooseCurrent(); });
  connect(CloseButton, &QPushButton::clicked, this, &TTransactionPage::CloseClicked);
  ShowImageButton->setEnabled(false);
}

bool TTransactionPage::Open(const QString& FileName, QString* error) {
  // Read into a local first, so a file that fails leaves File_, the list and the labels as they
  // were.
  quorvel::TransactionFile file = quorvel::open_transaction(FileName);
  if (!file.ok()) {
    if (error) *error = file.error;
    return false;
  }
  // Must be set before SelectRecord below, because the selection signal makes RecordListChange
  // read File_. A new object is made rather than the old one changed, since callers of SharedFile
  // may still hold that.
  File_ = std::make_shared<const quorvel::TransactionFile>(std::move(file));
  // Both values refer to the previous file's records, so they are reset together with it.
  ShownRecord = -1;
  ShownImageKey = 0;
  const auto& records = File_->parsed.records;
  FileLabel->setText(QStringLiteral("%1: %2 records").arg(QFileInfo(FileName).fileName()).arg(records.size()));
  // A damaged file can still pass ok() above; the records parsed before the problem are then
  // listed under this message.
  ProblemLabel->setVisible(File_->damaged());
  if (File_->damaged())
    ProblemLabel->setText(QStringLiteral("The file is damaged: %1. The records before it are listed.")
                              .arg(QString::fromStdString(File_->parsed.problem)));
  RecordList->clear();
  for (size_t i = 0; i < records.size(); ++i) {
    const transaction::Record& rec = records[i];
    auto* item = new QTreeWidgetItem(RecordList);
    item->setText(kNumber, QString::number(i + 1));
    item->setText(kType, QString::fromStdString(transaction::type_name(rec.type)));
    item->setText(kIdc, rec.idc >= 0 ? QString::number(rec.idc) : QString());
    if (rec.is_image()) {
      item->setText(kPosition, quorvel::record_subject(rec));
      item->setText(kCompression, Text(rec.compression));
      item->setText(kSize, QStringLiteral("%1 \u00d7 %2").arg(rec.width).arg(rec.height));
      if (rec.ppi > 0) item->setText(kPpi, QString::number(rec.ppi));
    } else {
      // Records without an image have no finger or size columns to fill, so their description goes
      // in the wide Position column.
      item->setText(kPosition, quorvel::describe_record(rec));
    }
    for (int c : {kNumber, kIdc, kPpi}) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
  }
  for (int c = 0; c < kColumns; ++c)
    if (c != kPosition) RecordList->resizeColumnToContents(c);
  // Starts on the first image record. StepImageRecord gives -1 when there is none, and the first
  // row is selected instead.
  const int first = StepImageRecord(-1, Qt::Key_Home);
  SelectRecord(first >= 0 ? first : 0);
  return true;
}

int TTransactionPage::CurrentRecord() const {
  QTreeWidgetItem* item = RecordList->currentItem();
  return item ? RecordList->indexOfTopLevelItem(item) : -1;
}

void TTransactionPage::SelectRecord(int Index) {
  // topLevelItem gives null for an index outside the list, so such a call leaves the selection
  // alone.
  if (QTreeWidgetItem* item = RecordList->topLevelItem(Index)) RecordList->setCurrentItem(item);
}

// Accepts any index, including the -1 that CurrentRecord gives without a selection. Vector-coded
// records count as images in the list's columns, but are refused here and so can be neither
// stepped to nor chosen.
bool TTransactionPage::IsImageRecord(int Index) const {
  const auto& records = File_->parsed.records;
  return Index >= 0 && Index < static_cast<int>(records.size()) && records[Index].is_image() &&
         records[Index].codec != transaction::Codec::kVector;
}

int TTransactionPage::StepImageRecord(int Index, int Key) const {
  std::vector<int> images;
  for (int i = 0; i < static_cast<int>(File_->parsed.records.size()); ++i)
    if (IsImageRecord(i)) images.push_back(i);
  if (images.empty()) return -1;
  const int n = static_cast<int>(images.size());
  // Where Index stands among the image records (before the first one after it).
  int at = 0;
  while (at < n && images[at] < Index) ++at;
  // With image records at 1, 3 and 5, Index 3 gives at = 1 and on = true, so Right leads to 5 and
  // Left to 1. Index 2 also gives at = 1 but on = false, so Right leads to 3 and Left still to 1.
  const bool on = at < n && images[at] == Index;
  switch (Key) {
    case Qt::Key_Home: return images.front();
    case Qt::Key_End: return images.back();
    case Qt::Key_Left:
    // n is added before the remainder because at - 1 is -1 on the first image, and % would keep it
    // negative.
    case Qt::Key_PageUp: return images[(at - 1 + n) % n];
    case Qt::Key_Right:
    case Qt::Key_PageDown: return images[(on ? at + 1 : at) % n];
    default: return Index;
  }
}

QString TTransactionPage::FieldLines(int Index) const {
  const auto& records = File_->parsed.records;
  if (Index < 0 || Index >= static_cast<int>(records.size())) return {};
  const transaction::Record& rec = records[Index];
  QStringList lines;
  // Tagged records are shown field by field; the others have no field list to walk, so their lines
  // are built from the members of the record.
  if (rec.tagged) {
    for (const transaction::Field& f : rec.fields) {
      const char* mnemonic = transaction::field_mnemonic(rec.type, f.number);
      // The field number is padded to three digits: type 14, field 3 gives "14.003".
      QString name = QStringLiteral("%1.%2").arg(rec.type).arg(f.number, 3, 10, QLatin1Char('0'));
      if (mnemonic) name += ' ' + QLatin1String(mnemonic);
      // Field 999 holds the image bytes, so its size and offset are shown instead of its value.
      const QString value = f.number == 999 ? QStringLiteral("%1 bytes of image data at offset %2").arg(f.size).arg(f.offset)
                                            : Text(f.value);
      lines << name + QStringLiteral(": ") + value;
    }
  } else {
    lines << QStringLiteral("Record length: %1 bytes at offset %2").arg(rec.length).arg(rec.offset);
    lines << QStringLiteral("IDC: %1").arg(rec.idc);
    if (rec.is_image()) {
      if (rec.position >= 0)
        lines << QStringLiteral("Position: %1 (%2)").arg(quorvel::record_subject(rec)).arg(rec.position);
      lines << QStringLiteral("Compression: ") + Text(rec.compression);
      lines << QStringLiteral("Width: %1").arg(rec.width) << QStringLiteral("Height: %1").arg(rec.height);
      lines << QStringLiteral("Resolution: ") +
                   (rec.ppi > 0 ? QStringLiteral("%1 ppi").arg(rec.ppi) : QStringLiteral("not given"));
    }
    lines << QStringLiteral("Data: %1 bytes at offset %2").arg(rec.data_size).arg(rec.data_offset);
  }
  if (!rec.note.empty()) lines << QStringLiteral("Note: ") + Text(rec.note);
  return lines.join('\n');
}

void TTransactionPage::RecordListChange() {
  const int index = CurrentRecord();
  // Without a selection index is -1, which gives an empty text and a disabled button.
  FieldsMemo->setPlainText(FieldLines(index));
  ShowImageButton->setEnabled(IsImageRecord(index));
}

void TTransactionPage::ChooseCurrent() {
  const int index = CurrentRecord();
  // Rows of every type can be activated, so the check is needed here even though the button is
  // already disabled for the wrong ones.
  if (IsImageRecord(index)) emit RecordChosen(index);
}
