// The Converter page's controls and the rules that need no window: the "All"
// row, the folder pickers' texts, the run's stop flag and the progress
// display. The run (quorvel_main_form_converter.cpp) converts each file with
// the shared batch engine, dispatch/batch_convert.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QToolButton;

class TConverterPage : public QWidget {
  Q_OBJECT

 public:
  explicit TConverterPage(QWidget* parent = nullptr);

  // Row 0 "All", then the image formats of the format table, in its order.
  static const QStringList& InputFormatTexts();
  static const QStringList& OutputFormatTexts();

  // The "All" row: when row 0 changes, every format a folder walk takes gets
  // its state and Type-8 is unchecked.
  void InputFileFormatsCheckListBoxClickCheck(QListWidgetItem* item);

  // The pickers' texts: F with a separator appended when it has none; the
  // input picker also sets the output to F + "_out".
  static QString WithSeparator(const QString& folder);
  void InputDirectoryChosen(const QString& folder);
  void OutputDirectoryChosen(const QString& folder);
  QString LastInputDirectory, LastOutputDirectory;  // remembered until exit

  // The format rows that are checked, in row order (1-based row numbers).
  QList<int> CheckedRows() const;

  // Running: Close and every control but Stop disabled, Stop enabled. Idle:
  // the reverse, Stop disabled.
  void SetRunning(bool running);
  void StopBatchConversionButtonClick();
  bool StopRequested = false;

  // floor((i + 1) * 100 / n) on the bar and its text in the label.
  void ShowProgress(int i, int n, const QString& extension);

  // The last run's files that were not converted, "path: reason" each; the
  // "Show failures" button lists them.
  QStringList Failures;
  void SetFailures(const QStringList& failures);

  QPushButton* CloseConverterButton = nullptr;
  QPushButton* StartBatchConversionButton = nullptr;
  QPushButton* StopBatchConversionButton = nullptr;
  QLabel* InputFileFormatsLabel = nullptr;
  QListWidget* InputFileFormatsCheckListBox = nullptr;
  QLabel* InputDirectoryLabel = nullptr;
  QToolButton* OpenInputDirectorySpeedButton = nullptr;
  QLineEdit* InputDirectoryNameEdit = nullptr;
  QCheckBox* IncludeSubdirectoriesCheckBox = nullptr;
  QLabel* OutputDirectoryLabel = nullptr;
  QToolButton* OpenOutputDirectorySpeedButton = nullptr;
  QLineEdit* OutputDirectoryNameEdit = nullptr;
  QLabel* OutputFileFormatLabel = nullptr;
  QComboBox* OutputFileTypeComboBox = nullptr;
  QCheckBox* OverwriteExistingFilesCheckBox = nullptr;  // checked: existing outputs are replaced
  QLabel* ConvertProgressLabel = nullptr;
  QProgressBar* ConvertProgressBar = nullptr;
  QStatusBar* ConverterStatusBar = nullptr;
  QLabel* ConverterStatusLabel = nullptr;  // the status line's text (two lines)
  QPushButton* ShowFailuresButton = nullptr;

  void SetStatusText(const QString& text);
  QString StatusText() const;

 signals:
  void ShowFailuresClicked();
};
