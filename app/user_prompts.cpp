/*
 * Shows the real message boxes, file dialogs and browser behind the virtual calls of TUserPrompts.
 * The boxes are built on the stack and run modally, so a call returns once the user has answered,
 * and their texts pass through DisplayText first. File and properties dialogs belong to the caller
 * and are only run here, which lets them keep their state between uses.
 */
#include "app/user_prompts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QFileDialog>

#include "app/wsq_properties_form.h"

namespace {

// Centres itself over its parent once its final size is known, which is only
// after QMessageBox has laid itself out for showing.
class TCentredMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    // The base class goes first, because the frame size read below depends on its layout. A parent
    // at left 100 and 1000 wide puts a 400 wide box at 100 + 600 / 2 = 400. Without a parent the
    // position is left alone.
    QMessageBox::showEvent(event);
    if (const QWidget* p = parentWidget()) {
      const QRect area = p->frameGeometry();
      const QSize size = frameGeometry().size();
      move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
    }
  }
};

}  // namespace

QString DisplayText(const QString& text) {
  QString out = text;
  // Only the pair is replaced; a lone "\n" passes through unchanged.
  out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return out;
}

void TUserPrompts::InfoBox(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Information, title, DisplayText(text), QMessageBox::Ok, parent);
  box.exec();
}

void TUserPrompts::OpenUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

void TUserPrompts::ShowMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), DisplayText(text), QMessageBox::Ok, parent);
  box.exec();
}

void TUserPrompts::ErrorBox(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Critical, title, DisplayText(text), QMessageBox::Ok, parent);
  box.exec();
}

QMessageBox::StandardButton TUserPrompts::MessageDlgEx(const QString& text, TMsgDlgType type,
                                                       QMessageBox::StandardButtons buttons, QWidget* parent) {
  // Custom keeps this empty icon and takes the application's name as its title.
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title;
  switch (type) {
    case TMsgDlgType::Warning: icon = QMessageBox::Warning; title = QStringLiteral("Warning"); break;
    case TMsgDlgType::Error: icon = QMessageBox::Critical; title = QStringLiteral("Error"); break;
    case TMsgDlgType::Information: icon = QMessageBox::Information; title = QStringLiteral("Information"); break;
    case TMsgDlgType::Confirmation: icon = QMessageBox::Question; title = QStringLiteral("Confirm"); break;
    case TMsgDlgType::Custom: title = QApplication::applicationName(); break;
  }
  TCentredMessageBox box(icon, title, DisplayText(text), buttons, parent);
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // With standard buttons alone in the box, exec() returns the value of the one chosen.
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString TUserPrompts::RunOpenDialog(QFileDialog* dialog) {
  if (dialog->exec() != QDialog::Accepted) return {};
  const QStringList files = dialog->selectedFiles();
  // If several files are selected, the first is the answer.
  return files.isEmpty() ? QString() : files.first();
}

QString TUserPrompts::SelectDirectory(QWidget* parent, const QString& title, const QString& start) {
  return QFileDialog::getExistingDirectory(parent, title, start);
}

// Whether it opens or saves is set in the dialog itself, so running it is the same. The call is
// virtual: an override of RunOpenDialog answers saves too.
QString TUserPrompts::RunSaveDialog(QFileDialog* dialog) { return RunOpenDialog(dialog); }

bool TUserPrompts::RunWSQpropertiesForm(TWSQpropertiesForm* form) { return form->exec() == QDialog::Accepted; }
