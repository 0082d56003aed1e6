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
#include <algorithm>

#include "app/developer_page.h"
#include "app/quorvel_main_form.h"
#include "app/wsq_properties_form.h"
#include "dispatch/format_lists.h"
#include "imaging/formats.h"
#include "imaging/imaging.h"

QStringList SaveFilterNames() { return quorvel::save_dialog_filters(); }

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
  connect(DeveloperPage->SaveButton, &QPushButton::clicked, this, &TQuorvelMainForm::SaveButtonClick);
  // The developer page's Save button also catches up with the view whenever
  // the page is shown, whichever command put the picture there.
  connect(QuorvelPageControl, &QTabWidget::currentChanged, this, [this] {
    if (QuorvelPageControl->currentWidget() == TabSheetMenu && ImageShown()) DeveloperPage->SaveButton->setEnabled(true);
  });
}

void TQuorvelMainForm::MenuFileClick() { MenuSaveImage->setEnabled(ImageShown()); }

void TQuorvelMainForm::MenuSaveImageClick() { SaveButtonClick(); }

QString TQuorvelMainForm::SaveDialogProposal() const {
  const QString extension = QString::fromStdString(quorvel::output_kind_extension(SaveDialogEntry(*SaveDialog)));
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
  // Asked only when the file about to be written is WSQ.
  // Cancel writes nothing: an existing file stays as it was.
  if (quorvel::saves_as_wsq(p, k) && !ShowWSQpropertiesForm(ShownPpi)) return;
  const quorvel::SaveOutcome outcome = SaveFile(p, k);
  if (!outcome.ok) ReportSaveFailure(p, outcome);
}

quorvel::SaveOutcome TQuorvelMainForm::SaveFile(const QString& FileName, int32_t kind, bool invertType8) {
  // The toolkit's extensions win over the kind.
  if (!quorvel::is_toolkit_extension(FileName) && (kind == kSaveType8Uncompressed || kind == kSaveType8Group4))
    return quorvel::save_type8_image(FileName, kind, DisplayBitmap, invertType8);
  // The picture's resolution and comment travel to the file; a WSQ takes
  // the WSQ settings (the dialog proposes the picture's own).
  quorvel::StatedFacts facts{ShownPpi, ShownComment};
  if (quorvel::saves_as_wsq(FileName, kind)) {
    facts.ppi = std::max(0, static_cast<int>(get_wsq_ppi()));
    const char* comment = get_wsq_comment();
    facts.comment = comment ? std::optional<std::string>(comment) : std::nullopt;
  }
  return quorvel::save_image(FileName, kind, DisplayBitmap, facts);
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

bool TQuorvelMainForm::ShowWSQpropertiesForm(int32_t ppi) {
  WSQpropertiesForm->FillFromLibrary(ppi);
  if (!Prompts->RunWSQpropertiesForm(WSQpropertiesForm)) return false;
  WSQpropertiesForm->ApplyToLibrary();
  return true;
}
