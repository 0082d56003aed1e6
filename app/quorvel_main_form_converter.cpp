// The Converter page's commands: showing and closing the page, the folder
// pickers, and the run, which walks the shared batch plan on this thread and
// converts each file with the shared engine (dispatch/batch_convert), as
// quorvel-convert batch does. Pending events are processed after every file,
// so the window stays responsive and Stop is seen.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/converter_page.h"
#include "app/quorvel_main_form.h"
#include "app/wsq_properties_form.h"
#include "dispatch/batch_convert.h"
#include "dispatch/format_lists.h"
#include "imaging/imaging.h"

void TQuorvelMainForm::CreateConverterPage() {
  ConverterPage = qobject_cast<TConverterPage*>(TabSheetConverter);
  connect(ConverterPage->CloseConverterButton, &QPushButton::clicked, this,
          &TQuorvelMainForm::CloseConverterButtonClick);
  connect(ConverterPage->StartBatchConversionButton, &QPushButton::clicked, this,
          &TQuorvelMainForm::StartBatchConversionButtonClick);
  connect(ConverterPage->OpenInputDirectorySpeedButton, &QToolButton::clicked, this,
          &TQuorvelMainForm::OpenInputDirectorySpeedButtonClick);
  connect(ConverterPage->OpenOutputDirectorySpeedButton, &QToolButton::clicked, this,
          &TQuorvelMainForm::OpenOutputDirectorySpeedButtonClick);
  connect(ConverterPage, &TConverterPage::ShowFailuresClicked, this, &TQuorvelMainForm::ShowConverterFailures);
}

void TQuorvelMainForm::CloseConverterButtonClick() {
  QuorvelPageControl->setTabVisible(QuorvelPageControl->indexOf(TabSheetConverter), false);
}

void TQuorvelMainForm::OpenInputDirectorySpeedButtonClick() {
  KeyPreviewPause pause(*this);
  const QString start = ConverterPage->LastInputDirectory.isEmpty() ? ExeDir : ConverterPage->LastInputDirectory;
  const QString folder = Prompts->SelectDirectory(this, QStringLiteral("Select input directory"), start);
  if (!folder.isEmpty()) ConverterPage->InputDirectoryChosen(folder);
}

void TQuorvelMainForm::OpenOutputDirectorySpeedButtonClick() {
  KeyPreviewPause pause(*this);
  const QString start = ConverterPage->LastOutputDirectory.isEmpty() ? ExeDir : ConverterPage->LastOutputDirectory;
  const QString folder = Prompts->SelectDirectory(this, QStringLiteral("Select output directory"), start);
  if (!folder.isEmpty()) ConverterPage->OutputDirectoryChosen(folder);
}

void TQuorvelMainForm::ShowConverterFailures() {
  if (!ConverterFailuresDialog) {
    ConverterFailuresDialog = new QDialog(this);
    ConverterFailuresDialog->setWindowTitle(QStringLiteral("Files not converted"));
    ConverterFailuresDialog->resize(640, 320);
    ConverterFailuresMemo = new QPlainTextEdit(ConverterFailuresDialog);
    ConverterFailuresMemo->setReadOnly(true);
    ConverterFailuresMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* layout = new QVBoxLayout(ConverterFailuresDialog);
    layout->addWidget(ConverterFailuresMemo);
  }
  ConverterFailuresMemo->setPlainText(ConverterPage->Failures.join('\n'));
  ConverterFailuresDialog->show();
  ConverterFailuresDialog->raise();
}

void TQuorvelMainForm::StartBatchConversionButtonClick() {
  if (BatchRunning) return;  // a Start queued behind the Stop of a run still ending
  BatchRunning = true;
  TConverterPage* page = ConverterPage;
  KeyPreviewPause pause(*this);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QuietMode = true;
  page->StopRequested = false;
  page->SetRunning(true);
  // Only Stop responds while a run processes events: not the menus, not the other pages.
  menuBar()->setEnabled(false);
  QuorvelPageControl->tabBar()->setEnabled(false);
  int count = 0;    // converted
  int kept = 0;     // existing outputs left as they were
  int handled = 0;  // files taken in hand
  int total = 0;    // files of the run
  QStringList failures;
  page->SetStatusText(QString());
  page->SetFailures({});

  const auto information = [this](const QString& text) {
    MessageDlgEx(text, TMsgDlgType::Information, QMessageBox::Ok, this);
  };
  const auto finish = [&](bool withStatus) {
    if (withStatus) {
      QString status = handled < total ? QStringLiteral("Conversion stopped after %1 of %2 files.").arg(handled).arg(total)
                                       : QStringLiteral("Conversion completed.");
      status += QStringLiteral("\r\nNumber of converted files: ") + QString::number(count);
      if (!failures.isEmpty()) status += QStringLiteral(", not converted: ") + QString::number(failures.size());
      if (kept > 0) status += QStringLiteral(", existing files kept: ") + QString::number(kept);
      page->SetStatusText(status);
      page->SetFailures(failures);
    }
    QApplication::restoreOverrideCursor();
    page->SetRunning(false);
    menuBar()->setEnabled(true);
    QuorvelPageControl->tabBar()->setEnabled(true);
    QuietMode = false;
    BatchRunning = false;
  };

  const QString input = page->InputDirectoryNameEdit->text();
  const QString output = page->OutputDirectoryNameEdit->text();
  if (input.isEmpty()) {
    information(QStringLiteral("Please select input directory."));
    finish(false);
    return;
  }
  if (!QFileInfo(input).isDir()) {
    information(QStringLiteral("Error: input directory\r\n") + input + QStringLiteral("\r\ndoes not exist"));
    finish(true);
    return;
  }
  if (output.isEmpty()) {
    information(QStringLiteral("Please select output directory."));
    finish(false);
    return;
  }
  if (!QFileInfo(output).isDir()) {
    information(QStringLiteral("Output directory\r\n") + output + QStringLiteral("\r\ndoes not exist.") +
                QStringLiteral("\r\nThe directory will be created."));
    if (!QDir().mkpath(output) || !QFileInfo(output).isDir()) {
      information(QStringLiteral("Error: failed to create\r\n") + output + QStringLiteral("\r\ndirectory."));
      finish(false);
      return;
    }
  }
  page->ConvertProgressLabel->setText(QStringLiteral("0 %"));
  page->ConvertProgressBar->setValue(0);

  QStringList entries;
  const QStringList rowEntries = quorvel::image_format_extension_entries();
  for (int row : page->CheckedRows()) entries << rowEntries[row - 1];
  const int item = page->OutputFileTypeComboBox->currentIndex();
  quorvel::BatchSettings settings;
  settings.save_kind = item + 1;
  settings.overwrite = page->OverwriteExistingFilesCheckBox->isChecked();
  settings.params.max_pixels = get_max_image_pixels();
  if (settings.save_kind == kSaveWsq) {
    // Asked once per run; the answers go to every file of it.
    if (!ShowWSQpropertiesForm()) return;  // Cancel: no run
    settings.params.wsq_bitrate = get_wsq_bitrate();
    settings.params.wsq_ppi = get_wsq_ppi();
    settings.ppi = get_wsq_ppi();  // the dialog's answer wins over what each input states
    if (const char* comment = get_wsq_comment()) settings.params.wsq_comment = std::string(comment);
  }

  quorvel::BatchRequest request;
  request.input_dir = input;
  request.output_dir = output;
  request.extensions = quorvel::expand_extension_entries(entries);
  request.include_subdirectories = page->IncludeSubdirectoriesCheckBox->isChecked();
  request.output_extension = quorvel::output_kind_extensions()[item];
  // One walk before the first file: files this run writes are never its inputs.
  const quorvel::BatchPlan plan = quorvel::plan_batch(request);

  // Each file by the shared engine, as quorvel-convert batch converts it:
  // nothing of the window's picture, settings or other pages takes part.
  for (int e = 0; e < request.extensions.size() && !page->StopRequested; ++e) {
    const int first = plan.first_of_extension[static_cast<size_t>(e)];
    const int n = plan.count_of_extension[static_cast<size_t>(e)];
    for (int i = 0; i < n && !page->StopRequested; ++i) {
      const quorvel::BatchItem& file = plan.items[static_cast<size_t>(first + i)];
      const quorvel::BatchFileResult result = quorvel::convert_batch_file(file, settings);
      ++handled;
      switch (result.status) {
        case quorvel::BatchStatus::Converted:
          ++count;
          break;
        case quorvel::BatchStatus::Skipped:
          // An output kept at the user's choice is no failure.
          if (file.decided == quorvel::BatchStatus::NotStarted) {
            ++kept;
            break;
          }
          [[fallthrough]];
        default:
          failures << QDir::toNativeSeparators(file.input) + QStringLiteral(": ") + result.reason;
          break;
      }
      page->ShowProgress(i, n, request.extensions[e]);
      emit BatchFileDone(count, static_cast<int>(failures.size()));
      QApplication::processEvents();
    }
  }
  total = static_cast<int>(plan.items.size());
  finish(true);
}
