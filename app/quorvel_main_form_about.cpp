// The About page, the keyboard help message and the check for a newer version.
#include <QAction>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/about_info.h"
#include "app/http_client.h"
#include "app/about_page.h"
#include "app/quorvel_main_form.h"
#include "imaging/imaging.h"

// Adjacent literals join into one string, so each line break of the message has to be written out.
// Nothing ties the wording to the key handlers: a key changed there must be changed here by hand.
QString KeyboardHelpText() {
  return QStringLiteral(
      "To open image press \u201cO\u201d key.\r\nTo save image press \u201cS\u201d key.\r\n\r\nTo navigate through "
      "images in current directory please use keyboard keys:\r\nPage Down, Page Up, right arrow, left arrow,\r\nHome "
      "(first image), End (last image),\r\nor use mouse wheel up and down.\r\n\r\nTo zoom in press \u201c+\u201d, "
      "to zoom out press \u201c\u2212\u201d,\r\nor turn the mouse wheel with Ctrl held down.\r\nTo fit the image "
      "to the window press \u201cF\u201d;\r\nto show it at its original size press Ctrl+0.\r\nTo move a large "
      "image drag it with the left mouse button.\r\n\r\nTo maximize window press Enter.\r\nTo close Quorvel press "
      "ESC."
      "\r\n\r\nEvery key of the Image page:\r\n"
      "O open, S save, Ctrl+C copy, Ctrl+V paste, Ctrl+P print\r\n"
      "Left, Right, Page Up, Page Down, Home, End, mouse wheel: previous, next, first, last image\r\n"
      "+ and - zoom in and out (Ctrl+wheel about the mouse), F fit view, Ctrl+0 original size\r\n"
      "I invert, L auto levels, B and Shift+B brighter and darker, C and Shift+C more and less contrast,\r\n"
      "G and Shift+G gamma up and down, Backspace reset the adjustments\r\n"
      "R and Shift+R rotate the view clockwise and counter-clockwise, H and Shift+H mirror it\r\n"
      "left to right and top to bottom (the file is never changed)\r\n"
      "K compare side by side (K again closes), Shift+K link or unlink the panes, Tab the other pane\r\n"
      "M measure (drag across the picture; Esc clears the line)\r\n"
      "Enter maximize or restore, F1 this help, Esc close");
}

// Wires up controls that must already exist: the page, its OK button, the tab control and the
// three Help actions. The text itself comes from FillAboutText.
void TQuorvelMainForm::CreateAboutPage() {
  connect(AboutPage->AboutOkButton, &QPushButton::clicked, this, &TQuorvelMainForm::AboutOkButtonClick);
  // The system information is rebuilt whenever the page comes into view.
  connect(QuorvelPageControl, &QTabWidget::currentChanged, this, [this] {
    // currentChanged fires for a switch to any tab, hence the test for the About page.
    if (QuorvelPageControl->currentWidget() == TabSheetAbout) AboutPage->FillSysInfo(SettingsFileName);
  });
  connect(MenuAboutQuorvel, &QAction::triggered, this, &TQuorvelMainForm::MenuAboutQuorvelClick);
  connect(MenuItemHelpContents, &QAction::triggered, this, &TQuorvelMainForm::MenuItemHelpContentsClick);
  connect(MenuCheckForWSQUpdates, &QAction::triggered, this, &TQuorvelMainForm::MenuCheckForWSQUpdatesClick);
}

// Also loads Addresses, which the update check reads later for the version document and the
// download page, so this has to run before a check is started.
void TQuorvelMainForm::FillAboutText() {
  Addresses = ReadUpdateAddresses(SettingsFileName);
  AboutPage->FillAboutText(Addresses.web_site);
}

void TQuorvelMainForm::AboutButtonClick() {
  // When the About page is already in front, setCurrentWidget changes nothing and currentChanged
  // stays silent; this call refreshes the information in that case too.
  AboutPage->FillSysInfo(SettingsFileName);
  // AboutOkButtonClick leaves the tab hidden, so it is shown again before being selected.
  QuorvelPageControl->setTabVisible(QuorvelPageControl->indexOf(TabSheetAbout), true);
  QuorvelPageControl->setCurrentWidget(TabSheetAbout);
}

void TQuorvelMainForm::MenuAboutQuorvelClick() { AboutButtonClick(); }

void TQuorvelMainForm::AboutOkButtonClick() {
  // The tab is hidden, not removed: the page and its index stay valid for the next
  // AboutButtonClick, and Qt moves on to another visible tab.
  QuorvelPageControl->setTabVisible(QuorvelPageControl->indexOf(TabSheetAbout), false);
}

void TQuorvelMainForm::MenuItemHelpContentsClick() {
  // Without the pause, the Esc or Enter that dismisses the message could also act on the window,
  // where these keys close or maximize it.
  KeyPreviewPause pause(*this);
  MessageDlgEx(KeyboardHelpText(), TMsgDlgType::Information, QMessageBox::Ok, this);
}

void TQuorvelMainForm::MenuCheckForWSQUpdatesClick() {
  // The answer comes later (UpdateCheckFinished); the window stays in use meanwhile.
  if (UpdateCheck->Running()) return;
  // Stays disabled until UpdateCheckFinished enables it again.
  MenuCheckForWSQUpdates->setEnabled(false);
  UpdateCheck->Start(QUrl(Addresses.version_document), HttpAccessToken(), UpdateCheckTimeLimitMs);
}

void TQuorvelMainForm::UpdateCheckFinished(bool ok, const QString& latest, const QString& reason) {
  KeyPreviewPause pause(*this);
  // Done ahead of the outcome tests, so the early returns below cannot leave the command disabled.
  MenuCheckForWSQUpdates->setEnabled(true);
  if (!ok) {
    // The detailed reason goes only to the log; the user sees a general message.
    qWarning("Update check: %s", qPrintable(reason));
    Prompts->ShowMessage(this, QStringLiteral("Error: unable to get latest version information from server."));
    return;
  }
  // The first argument is the version built into the program, and QStringLiteral needs that macro
  // to be a string literal.
  if (!NewerVersionAvailable(QStringLiteral(QUORVEL_VERSION), latest)) {
    MessageDlgEx(QStringLiteral("You have the latest version of \"Quorvel\"."), TMsgDlgType::Information,
                 QMessageBox::Ok, this);
    return;
  }
  // Only OK opens the download page; any other answer ends the check with nothing changed.
  if (MessageDlgEx(QStringLiteral("Newer version ") + latest +
                       QStringLiteral(" is available for download\r\nPress OK to download the installer"),
                   TMsgDlgType::Information, QMessageBox::Ok | QMessageBox::Cancel, this) == QMessageBox::Ok)
    Prompts->OpenUrl(QUrl(Addresses.download_page));
}
