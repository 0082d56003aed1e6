// The Type-8 signature image page: its controls and what they hold. A ".bin"
// file holds no size and no form, so the user states them (or the side text
// file beside it does); the page decodes the file through dispatch/ and
// chooses where and how the window's picture is saved as Type-8 data. Its
// invert boxes apply to its own open and save only. The window shows what the
// page opens and writes what it saves (quorvel_main_form_type8.cpp).
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class TUserPrompts;

class TType8Page : public QWidget {
  Q_OBJECT

 public:
  // Boxes and dialogs go through `prompts`, with `owner` (the window) as their parent.
  TType8Page(TUserPrompts& prompts, QWidget* owner, QWidget* parent = nullptr);

  struct Opened {
    QImage picture;  // inverted already when the page says so
    QString path;
    QString status;  // the Image page's status text for it
  };
  // Runs the open dialog and reads the chosen file with the page's form and
  // size (the side text file's when there is one). Empty when cancelled or
  // refused; the page has said why.
  std::optional<Opened> OpenFile();

  struct SaveChoice {
    QString path;
    int32_t kind = 0;     // 13 or 14
    bool invert = false;  // "Invert colors of saved image"
  };
  // Runs the save dialog on the page's form, proposing `proposal` with ".bin".
  std::optional<SaveChoice> ChooseSave(const QString& proposal);

  // Whether a picture is in view: only then is there something to save.
  void SetPictureShown(bool shown);
  // The size fields follow the picture the window opened last.
  void SetSize(int width, int height);
  // The controls while a file is read: all off, then back on.
  void SetControlsEnabled(bool enabled);

  QLabel* NISTType8WidthLabel = nullptr;
  QLineEdit* NISTType8WidthEdit = nullptr;
  QLabel* NISTType8HeightLabel = nullptr;
  QLineEdit* NISTType8HeightEdit = nullptr;
  QPushButton* NISTType8CloseButton = nullptr;
  QComboBox* NISTType8ComboBox = nullptr;
  QPushButton* NISTType8OpenButton = nullptr;
  QPushButton* NISTType8SaveButton = nullptr;
  QCheckBox* InputInvertType8ImageCheckBox = nullptr;
  QCheckBox* OutputInvertType8ImageCheckBox = nullptr;
  QCheckBox* DetectCompressionCheckBox = nullptr;
  QPlainTextEdit* NISTType8InfoMemo = nullptr;
  QStatusBar* NIST8StatusBar = nullptr;
  QFileDialog* NISTType8OpenDialog = nullptr;
  QFileDialog* NISTType8SaveDialog = nullptr;

 private:
  bool NISTType8WidthEditKeyDown(QKeyEvent* event);
  bool NISTType8HeightEditKeyDown(QKeyEvent* event);
  std::optional<Opened> ReadFile(const QString& path);
  void Inform(const QString& text);

  TUserPrompts& Prompts;
  QWidget* Owner;
  bool PictureShown = false;
};
