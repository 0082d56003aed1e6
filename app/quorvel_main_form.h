// The main window. Its behaviour is split by area:
//   quorvel_main_form.cpp       start-up, settings, menus, window keys, close
//   quorvel_main_form_open.cpp  opening files and stepping through the folder
//   quorvel_main_form_view.cpp  zoom, fit, pan and the floating zoom toolbar
//   quorvel_main_form_transaction.cpp  transaction files: their page, records on the Image page
#pragma once

#include <QCursor>
#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QStringList>
#include <array>
#include <memory>

#include "app/settings_file.h"
#include "app/user_prompts.h"

class QAction;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QNetworkAccessManager;
class QPushButton;
class QSlider;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QWidget;
class TImageControl;
class TImageScrollBox;
class TTransactionPage;

class TQuorvelMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // `arguments` are the command-line arguments without the program name.
  // `prompts` shows message boxes and the open dialog; tests pass their own.
  explicit TQuorvelMainForm(const QStringList& arguments, std::unique_ptr<TUserPrompts> prompts = nullptr,
                            QWidget* parent = nullptr);
  ~TQuorvelMainForm() override;

  // Opening and navigation.
  void OpenButtonClick();
  void OpenFile(const QString& FileName);
  void GetListOfImagesInCurrentDirectory();
  void FormKeyDown(int Key);
  void FormMouseWheelDown();
  void FormMouseWheelUp();
  void NextImageButtonClick();
  void PreviousImageButtonClick();

  // Transaction files.
  void MenuOpenTransactionClick();
  bool OpenTransaction(const QString& FileName);
  void ShowTransactionRecord(int Index);
  bool TransactionNavigationStep(int Key);
  TTransactionPage* TabSheetTransaction = nullptr;
  QAction* MenuOpenTransaction = nullptr;
  QFileDialog* TransactionOpenDialog = nullptr;

  // View commands.
  void OriginalSizeSpeedButtonClick();
  void FitViewSpeedButtonClick();
  void ZoomInSpeedButtonClick();
  void ZoomOutSpeedButtonClick();
  void RestoreOriginalSize();
  void MoreLessCornerButtonClick();

  // Menu commands.
  void MenuZoomToolbarClick();
  void MenuFileConverterClick();
  void MenuExitClick();

  QMessageBox::StandardButton MessageDlgEx(const QString& Msg, TMsgDlgType DlgType,
                                           QMessageBox::StandardButtons Buttons, QWidget* Parent);

  bool ImageShown() const { return ImageIsShown; }

  // State read by the other areas of the window and by tests.
  QImage DisplayBitmap;
  int ImageWidth = 0;
  int ImageHeight = 0;
  double AspectRatio = 1.0;
  int ViewWidth = 0;
  int ViewHeight = 0;
  double ZoomFactor = 1.3;
  double ZoomFactorOnEnter = 0.0;
  QString CurrentFileName, CurrentDir, PreviousDir;
  QStringList ImageList;
  bool ImageListValid = false;
  int ImageIndex = 0;
  int LastShownIndex = -1;
  bool QuietMode = false;
  bool DebugMode = false;
  QString ExeDir;
  QString SettingsDir, SettingsFileName;
  QString DepthText;
  int Type8Compression = 0;
  QStringList InputExtensionList;
  QStringList OutputExtensionList;
  QuorvelSettings Settings;  // converter values live here until the converter page binds them

  // Controls, named by role and kind.
  QTabWidget* QuorvelPageControl = nullptr;
  QWidget* TabSheetMenu = nullptr;
  QWidget* TabSheetImage = nullptr;
  QWidget* TabSheetConverter = nullptr;
  QWidget* TabSheetNISTType8Data = nullptr;
  QWidget* TabSheetAbout = nullptr;
  QStatusBar* BottomStatusBar = nullptr;
  TImageScrollBox* ProcessedImageScrollBox = nullptr;
  TImageControl* OutputImage = nullptr;
  QFrame* ZoomPanel = nullptr;
  QPushButton* PreviousImageButton = nullptr;
  QPushButton* NextImageButton = nullptr;
  QToolButton* FitViewSpeedButton = nullptr;
  QToolButton* ZoomInSpeedButton = nullptr;
  QToolButton* ZoomOutSpeedButton = nullptr;
  QToolButton* OriginalSizeSpeedButton = nullptr;
  QLabel* ZoomLabel = nullptr;
  QSlider* ZoomTrackBar = nullptr;
  QLineEdit* ZoomEdit = nullptr;
  QToolButton* MoreLessCornerButton = nullptr;
  QPushButton* OpenButton = nullptr;
  QPushButton* SaveButton = nullptr;
  QPushButton* ConverterButton = nullptr;
  QMenu* MenuFile = nullptr;
  QMenu* MenuEdit = nullptr;
  QMenu* MenuView = nullptr;
  QMenu* MenuTools = nullptr;
  QMenu* MenuHelp = nullptr;
  QAction* MenuOpenImage = nullptr;
  QAction* MenuSaveImage = nullptr;
  QAction* MenuExit = nullptr;
  QAction* MenuCopy = nullptr;
  QAction* MenuPaste = nullptr;
  QAction* MenuZoomToolbar = nullptr;
  QAction* MenuFileConverter = nullptr;
  QAction* MenuNISTType8DataConverter = nullptr;
  QAction* MenuItemHelpContents = nullptr;
  QAction* MenuCheckForWSQUpdates = nullptr;
  QAction* MenuAboutQuorvel = nullptr;
  QFileDialog* OpenDialog = nullptr;
  QNetworkAccessManager* HttpClient = nullptr;

  // Cursors 1..4: open hand, closed hand, zoom in, zoom out.
  std::array<QCursor, 5> Cursors;

  bool ZoomSettingsExpanded() const { return ZoomExpanded; }
  bool WindowKeysActive() const { return KeyPreview && KeyPreviewSuspended == 0; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Suspends the window-level key handling for the lifetime of the object,
  // so a command's dialogs never feed keys back to the window.
  class KeyPreviewPause {
   public:
    explicit KeyPreviewPause(TQuorvelMainForm& form) : form_(form) { ++form_.KeyPreviewSuspended; }
    ~KeyPreviewPause() { --form_.KeyPreviewSuspended; }
    KeyPreviewPause(const KeyPreviewPause&) = delete;
    KeyPreviewPause& operator=(const KeyPreviewPause&) = delete;

   private:
    TQuorvelMainForm& form_;
  };
  // The frame of the four view commands: window keys and toolbar off while it runs.
  class ViewCommandFrame;

  void CreateMenus();
  void CreatePages();
  void CreateImagePage();
  void CreateZoomPanel();
  void CreateDeveloperPage();
  void RegisterCursors();
  void ReadSettings();
  void WriteSettings();
  void CentreOnScreen();
  void SetStatusText(const QString& text);
  void NavigationStep(int Key);
  void ZoomImage(int newWidth, int newHeight, int dx, int dy);
  void RenderPicture(int w, int h);
  void LayoutZoomPanel();
  bool ZoomEditKeyDown(QKeyEvent* event);
  void ZoomEditEnter();
  void ZoomEditExit();
  void ZoomEditChange();
  void ZoomTrackBarChange();
  bool OutputImageMouseEvent(QMouseEvent* event);
  bool ZoomPanelMouseEvent(QObject* source, QMouseEvent* event);
  QString ZoomText(double value) const;
  bool ReadZoomText(const QString& text, double* value) const;

  std::unique_ptr<TUserPrompts> Prompts;
  QElapsedTimer LoadTimer;
  bool ImageIsShown = false;
  bool KeyPreview = false;
  int KeyPreviewSuspended = 0;
  bool KeyFilterInstalled = false;
  int WheelRemainder = 0;
  bool ZoomExpanded = false;
  bool ImageDragActive = false;
  QPoint ImageGrabOffset;
  bool ToolbarDragActive = false;
  QPoint ToolbarGrabPoint;
  bool ZoomEditChangeEnabled = false;
  bool ZoomTrackBarChangeEnabled = false;
};
