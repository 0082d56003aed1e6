// Every message box and file dialog the window shows goes through this class,
// so tests can answer them without blocking.
#pragma once

#include <QMessageBox>
#include <QString>

class QFileDialog;
class QUrl;
class QWidget;
class TWSQpropertiesForm;

enum class TMsgDlgType { Warning, Error, Information, Confirmation, Custom };

class TUserPrompts {
 public:
  virtual ~TUserPrompts() = default;

  // A message box with its own title, an information icon and an OK button.
  virtual void InfoBox(QWidget* parent, const QString& title, const QString& text);
  // Opens a web address in the user's default browser.
  virtual void OpenUrl(const QUrl& url);

  // A plain message box titled with the application's title and an OK button.
  virtual void ShowMessage(QWidget* parent, const QString& text);
  // An error box with its own title.
  virtual void ErrorBox(QWidget* parent, const QString& title, const QString& text);
  // The window's modal message dialog: topmost, centred over `parent`.
  virtual QMessageBox::StandardButton MessageDlgEx(const QString& text, TMsgDlgType type,
                                                   QMessageBox::StandardButtons buttons, QWidget* parent);
  // Runs the (reused) open dialog; an empty result means cancelled.
  virtual QString RunOpenDialog(QFileDialog* dialog);
  // The folder-selection dialog; an empty result means cancelled.
  virtual QString SelectDirectory(QWidget* parent, const QString& title, const QString& start);
  // Runs a (reused) save dialog; an empty result means cancelled. The entry
  // the user chose stays in the dialog's selectedNameFilter().
  virtual QString RunSaveDialog(QFileDialog* dialog);
  // Shows the WSQ properties dialog modally; returns when it is closed.
  // True when the user confirmed (OK or Enter).
  virtual bool RunWSQpropertiesForm(TWSQpropertiesForm* form);
};

// Message texts use "\r\n" line breaks; Qt's labels want "\n".
QString DisplayText(const QString& text);
