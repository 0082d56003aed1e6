// The About page: the product line, the description with the supported
// formats (from the format table), and this machine's system lines, rebuilt
// each time the page comes into view. The window shows and hides it.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TAboutPage : public QWidget {
  Q_OBJECT

 public:
  explicit TAboutPage(QWidget* parent = nullptr);

  // "Quorvel v. <version>" and the description naming `webSiteAddress`.
  void FillAboutText(const QString& webSiteAddress);
  // The system lines, naming `settingsFileName`.
  void FillSysInfo(const QString& settingsFileName);

  QPushButton* AboutOkButton = nullptr;
  QLabel* QuorvelAboutLabel = nullptr;
  QLabel* BrantelLogoImage = nullptr;
  QLabel* WSQiconImage = nullptr;
  QPlainTextEdit* AboutMemo = nullptr;
  QPlainTextEdit* SysInfoMemo = nullptr;
};
