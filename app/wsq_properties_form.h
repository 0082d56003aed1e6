// The WSQ properties dialog: bit rate, resolution and comment confirmed before
// a WSQ file is written. Created once beside the main window and reused; the
// fields are filled from the library's settings at every showing and handed
// back to the library when it closes, by OK or by its close control alike.
#pragma once

#include <QDialog>
#include <QLocale>
#include <cstdint>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

class TWSQpropertiesForm : public QDialog {
  Q_OBJECT

 public:
  explicit TWSQpropertiesForm(QWidget* parent = nullptr);

  // Fields from the library: ppi, bit rate, the ratio caption, and the comment
  // reset to "Brantel". A `ppi` > 0 (the picture's own) replaces the library's.
  void FillFromLibrary(int32_t ppi = 0);
  // The three fields to the library, with the fallbacks 0.75 and 500.
  void ApplyToLibrary() const;

  double BitrateValue() const;
  int32_t PpiValue() const;

  // Key filters: false swallows the key.
  bool BitrateEditKeyDown(QKeyEvent* event);
  bool ppiEditKeyDown(QKeyEvent* event);
  void BitrateEditChange();
  void SaveWSQpropertiesButtonClick();

  // The locale whose decimal separator the texts, the parsing and the key
  // filter share.
  static QLocale NumberLocale();
  static QString RatioCaption(double bitrate);

  QLabel* BitrateLabel = nullptr;
  QLineEdit* BitrateEdit = nullptr;
  QLabel* CompressionRatioLabel = nullptr;
  QLabel* ppiLabel = nullptr;
  QLineEdit* ppiEdit = nullptr;
  QLabel* comment_textLabel = nullptr;
  QLineEdit* comment_textEdit = nullptr;
  QPushButton* SaveWSQpropertiesButton = nullptr;
  QPushButton* CancelWSQpropertiesButton = nullptr;  // writes nothing, as Escape and the close control

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CentreOnScreen();
  bool Centred = false;
};
