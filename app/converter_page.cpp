/*
 * Builds the controls for converting a folder of images and keeps them consistent before, during
 * and after a run. For a run the page offers CheckedRows as the choice of formats, SetRunning to
 * lock the controls, ShowProgress, SetStatusText and SetFailures to report, and the StopRequested
 * flag to end early. List rows and the format table are tied by position: row r stands for table
 * entry r - 1, because row 0 is "All".
 */
#include "app/converter_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/user_prompts.h"
#include "dispatch/batch_convert.h"
#include "dispatch/format_lists.h"
#include "imaging/formats.h"

namespace {

// A tool tip lists this many failures; "Show failures" lists them all.
constexpr int kToolTipFailures = 20;

}  // namespace

// Built once, on the first call, and shared by reference afterwards. Putting "All" in front moves
// the captions down by one, so the table's first caption lands in row 1.
const QStringList& TConverterPage::InputFormatTexts() {
  static const QStringList texts = QStringList{QStringLiteral("All")} + quorvel::image_format_captions();
  return texts;
}

// No extra entry here: index n of the combo box is caption n of output_kind_captions().
const QStringList& TConverterPage::OutputFormatTexts() {
  static const QStringList texts = quorvel::output_kind_captions();
  return texts;
}

// Makes the widgets without a parent; the layouts give them one further down. Signals are
// connected last, so filling the list and setting its first check states runs no handler.
TConverterPage::TConverterPage(QWidget* parent) : QWidget(parent) {
  CloseConverterButton = new QPushButton(QStringLiteral("Close"));
  StartBatchConversionButton = new QPushButton(QStringLiteral("Start"));
  StopBatchConversionButton = new QPushButton(QStringLiteral("Stop"));
  InputFileFormatsLabel = new QLabel(QStringLiteral("Input file formats"));
  InputFileFormatsCheckListBox = new QListWidget;
  for (const QString& text : InputFormatTexts()) {
    auto* item = new QListWidgetItem(text, InputFileFormatsCheckListBox);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // A list item shows a check box only once it has a check state; the ItemIsUserCheckable flag
    // alone draws none.
    item->setCheckState(Qt::Unchecked);
  }
  InputDirectoryLabel = new QLabel(QStringLiteral("Input directory"));
  OpenInputDirectorySpeedButton = new QToolButton;
  OpenInputDirectorySpeedButton->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  OpenInputDirectorySpeedButton->setToolTip(QStringLiteral("Select input directory"));
  InputDirectoryNameEdit = new QLineEdit;
  IncludeSubdirectoriesCheckBox = new QCheckBox(QStringLiteral("Include subdirectories"));
  OutputDirectoryLabel = new QLabel(QStringLiteral("Output directory"));
  OpenOutputDirectorySpeedButton = new QToolButton;
  OpenOutputDirectorySpeedButton->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  OpenOutputDirectorySpeedButton->setToolTip(QStringLiteral("Select output directory"));
  OutputDirectoryNameEdit = new QLineEdit;
  OutputFileFormatLabel = new QLabel(QStringLiteral("Output file format"));
  OutputFileTypeComboBox = new QComboBox;
  OutputFileTypeComboBox->addItems(OutputFormatTexts());
  OutputFileTypeComboBox->setCurrentIndex(0);
  // A second run into the same folder replaces what the first wrote unless
  // the user keeps it (quorvel-convert batch keeps it unless --overwrite).
  OverwriteExistingFilesCheckBox = new QCheckBox(QStringLiteral("Overwrite existing files"));
  OverwriteExistingFilesCheckBox->setChecked(true);
  ConvertProgressLabel = new QLabel(QStringLiteral("0 %"));
  ConvertProgressBar = new QProgressBar;
  ConvertProgressBar->setRange(0, 100);
  ConvertProgressBar->setValue(0);
  // The label above the bar already gives the percentage.
  ConvertProgressBar->setTextVisible(false);
  ConverterStatusBar = new QStatusBar;
  ConverterStatusBar->setSizeGripEnabled(false);
  ConverterStatusLabel = new QLabel;
  ConverterStatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Stretch 1 gives the text the width that the permanent widget on the right leaves over.
  ConverterStatusBar->addWidget(ConverterStatusLabel, 1);
  ShowFailuresButton = new QPushButton(QStringLiteral("Show failures"));
  // Stays hidden until SetFailures receives a list with entries.
  ShowFailuresButton->setVisible(false);
  ConverterStatusBar->addPermanentWidget(ShowFailuresButton);

  // Names for the tests and for accessibility tools.
  const std::pair<QWidget*, const char*> names[] = {
      {CloseConverterButton, "CloseConverterButton"},
      {StartBatchConversionButton, "StartBatchConversionButton"},
      {StopBatchConversionButton, "StopBatchConversionButton"},
      {InputFileFormatsCheckListBox, "InputFileFormatsCheckListBox"},
      {OpenInputDirectorySpeedButton, "OpenInputDirectorySpeedButton"},
      {InputDirectoryNameEdit, "InputDirectoryNameEdit"},
      {IncludeSubdirectoriesCheckBox, "IncludeSubdirectoriesCheckBox"},
      {OpenOutputDirectorySpeedButton, "OpenOutputDirectorySpeedButton"},
      {OutputDirectoryNameEdit, "OutputDirectoryNameEdit"},
      {OutputFileTypeComboBox, "OutputFileTypeComboBox"},
      {OverwriteExistingFilesCheckBox, "OverwriteExistingFilesCheckBox"},
      {ConvertProgressLabel, "ConvertProgressLabel"},
      {ConvertProgressBar, "ConvertProgressBar"},
      {ConverterStatusBar, "ConverterStatusBar"},
      {ShowFailuresButton, "ShowFailuresButton"},
  };
  for (const auto& [widget, name] : names) widget->setObjectName(QLatin1String(name));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(CloseConverterButton);
  buttons->addWidget(StartBatchConversionButton);
  buttons->addWidget(StopBatchConversionButton);
  buttons->addStretch(1);
  auto* grid = new QGridLayout;
  grid->addWidget(InputDirectoryLabel, 0, 0, 1, 2);
  grid->addWidget(OpenInputDirectorySpeedButton, 1, 0);
  grid->addWidget(InputDirectoryNameEdit, 1, 1);
  grid->addWidget(IncludeSubdirectoriesCheckBox, 2, 1);
  grid->addWidget(OutputDirectoryLabel, 3, 0, 1, 2);
  grid->addWidget(OpenOutputDirectorySpeedButton, 4, 0);
  grid->addWidget(OutputDirectoryNameEdit, 4, 1);
  grid->addWidget(OutputFileFormatLabel, 5, 0, 1, 2);
  grid->addWidget(OutputFileTypeComboBox, 6, 0, 1, 2);
  grid->addWidget(OverwriteExistingFilesCheckBox, 7, 0, 1, 2);
  // Adding `buttons` and `grid` to the page's own layout also makes the page the parent of the
  // widgets in them, so it deletes them with itself.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(InputFileFormatsLabel);
  layout->addWidget(InputFileFormatsCheckListBox, 1);
  layout->addLayout(grid);
  layout->addWidget(ConvertProgressLabel);
  layout->addWidget(ConvertProgressBar);
  layout->addWidget(ConverterStatusBar);

  connect(InputFileFormatsCheckListBox, &QListWidget::itemChanged, this,
          &TConverterPage::InputFileFormatsCheckListBoxClickCheck);
  connect(StopBatchConversionButton, &QPushButton::clicked, this, &TConverterPage::StopBatchConversionButtonClick);
  // Signal to signal: the page only passes the click on, and the receiver can read the list from
  // Failures.
  connect(ShowFailuresButton, &QPushButton::clicked, this, &TConverterPage::ShowFailuresClicked);
}

// Copies the state of row 0 to the rows below. A change in another row returns at once, so
// unchecking one format leaves "All" checked: its mark records the last click on it and is no
// summary of the list.
void TConverterPage::InputFileFormatsCheckListBoxClickCheck(QListWidgetItem* item) {
  QListWidget* list = InputFileFormatsCheckListBox;
  // A click on a check box does not select its row in this toolkit's list, so
  // the row that changed, not the selected one, decides.
  if (!item || list->row(item) != 0) return;
  const Qt::CheckState state = item->checkState();
  // setCheckState below would emit itemChanged for each row that changes and call this handler
  // again; the blocker keeps the list quiet until the function returns.
  const QSignalBlocker block(list);
  // Every row a folder walk takes; Type-8 files need their side file and stay unchecked.
  const auto formats = quorvel::image_formats();
  // Row 1 is formats[0], hence row - 1. The captions that filled the list and image_formats() must
  // agree in length and order, or a row would take its rule from the wrong format.
  for (int row = 1; row < list->count(); ++row)
    list->item(row)->setCheckState(quorvel::in_folder_lists(formats[static_cast<size_t>(row - 1)]) ? state
                                                                                                   : Qt::Unchecked);
}

// Accepts '/' as well as the platform's own separator, so a name that ends in either is not given
// a second one. Expects a name that is not empty: an empty one would become "/".
QString TConverterPage::WithSeparator(const QString& folder) {
  return folder.endsWith('/') || folder.endsWith(QDir::separator()) ? folder : folder + '/';
}

// Sets both folders from one choice. "/data/scans/" is cut to "/data/scans", which gives the input
// "/data/scans/" and the output "/data/scans_out/". The size test keeps the root "/" from being
// cut to nothing. An output folder chosen earlier is replaced, so it has to be picked after the
// input.
void TConverterPage::InputDirectoryChosen(const QString& folder) {
  QString in = folder;
  while (in.size() > 1 && in.endsWith('/')) in.chop(1);  // "F/" gives "F_out", not "F/_out"
  const QString input = WithSeparator(in), output = WithSeparator(in + QStringLiteral("_out"));
  InputDirectoryNameEdit->setText(input);
  OutputDirectoryNameEdit->setText(output);
  // Only the pickers' methods set these; text typed into the fields does not reach them.
  LastInputDirectory = input;
  LastOutputDirectory = output;
}

void TConverterPage::OutputDirectoryChosen(const QString& folder) {
  const QString output = WithSeparator(folder);
  OutputDirectoryNameEdit->setText(output);
  LastOutputDirectory = output;
}

// Starts at 1 so that "All" is not taken for a format. Subtract 1 from a result to index the
// format table; the list is empty when nothing is checked.
QList<int> TConverterPage::CheckedRows() const {
  QList<int> rows;
  for (int row = 1; row < InputFileFormatsCheckListBox->count(); ++row)
    if (InputFileFormatsCheckListBox->item(row)->checkState() == Qt::Checked) rows << row;
  return rows;
}

// Only switches controls on and off: StopRequested, the progress display and the visibility of
// "Show failures" stay as they are.
void TConverterPage::SetRunning(bool running) {
  for (QWidget* w : std::initializer_list<QWidget*>{
           CloseConverterButton, StartBatchConversionButton, InputFileFormatsCheckListBox,
           OpenInputDirectorySpeedButton, InputDirectoryNameEdit, IncludeSubdirectoriesCheckBox,
           OpenOutputDirectorySpeedButton, OutputDirectoryNameEdit, OutputFileTypeComboBox,
           OverwriteExistingFilesCheckBox, ShowFailuresButton})
    w->setEnabled(!running);
  StopBatchConversionButton->setEnabled(running);
}

// Asks the run to end by setting a flag, which then stays true until other code clears it. The
// controls are released at once, without waiting for the run.
void TConverterPage::StopBatchConversionButtonClick() {
  StopRequested = true;
  // Read before SetRunning(false), which enables Close along with the rest. During a run Close is
  // disabled, so it is put back to disabled below.
  const bool closeEnabled = CloseConverterButton->isEnabled();
  SetRunning(false);
  // The run is still finishing its file; it enables Close when it ends.
  CloseConverterButton->setEnabled(closeEnabled);
}

// `i` counts from 0 and the file it names is taken as done: with n = 4, i = 0 shows 25 % and i = 3
// shows 100 %.
void TConverterPage::ShowProgress(int i, int n, const QString& extension) {
  const int percent = quorvel::batch_progress_percent(i, n);
  ConvertProgressBar->setValue(percent);
  ConvertProgressLabel->setText(QStringLiteral("Conversion progress: ") + QString::number(percent) +
                                QStringLiteral(" % of \"") + extension + QStringLiteral("\" extension files"));
}

// Replaces the former list. An empty one hides the button and clears the tool tip, so nothing of
// an earlier run remains.
void TConverterPage::SetFailures(const QStringList& failures) {
  Failures = failures;
  ShowFailuresButton->setVisible(!failures.isEmpty());
  QString tip = failures.mid(0, kToolTipFailures).join('\n');
  // With 23 failures the tip lists 20 and ends in "... and 3 more"; with exactly 20 there is no
  // such line.
  if (failures.size() > kToolTipFailures)
    tip += QStringLiteral("\n... and %1 more (Show failures)").arg(failures.size() - kToolTipFailures);
  ConverterStatusLabel->setToolTip(tip);
}

// The text passes through DisplayText first, so StatusText returns what the label shows, which may
// differ from the argument.
void TConverterPage::SetStatusText(const QString& text) { ConverterStatusLabel->setText(DisplayText(text)); }

QString TConverterPage::StatusText() const { return ConverterStatusLabel->text(); }
