// The main window. Its behaviour is split by area:
//   quorvel_main_form.cpp       start-up, settings, menus, window keys, close
//   quorvel_main_form_open.cpp  opening files and stepping through the folder
//   quorvel_main_form_view.cpp  zoom, fit, pan and the floating zoom toolbar,
//                               the view field of the status line
//   quorvel_main_form_clipboard.cpp  clipboard, the developer page's WSQ
//                               stream demonstrations and leak tests
//   quorvel_main_form_about.cpp the About page, the help text, the update check
//   quorvel_main_form_save.cpp  the Save command, SaveFile and the WSQ properties dialog
//   quorvel_main_form_type8.cpp the Type-8 page's commands (the page itself: type8_page.h)
//   quorvel_main_form_transaction.cpp  transaction files: their page, records on the Image page
//   quorvel_main_form_converter.cpp  the Converter page's commands and the batch run
//   quorvel_main_form_flip.cpp  flipping with the neighbours decoded ahead
//   quorvel_main_form_adjust.cpp  view adjustments, printing and PDF at true scale
#pragma once

#include <optional>
#include <string>
#include <QCursor>
#include <QElapsedTimer>
#include <QImage>
#include <QLineF>
#include <QMainWindow>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/recent_files.h"
#include "app/settings_file.h"
#include "app/update_check.h"
#include "app/user_prompts.h"
#include "dispatch/image_dispatch.h"
#include "dispatch/view_adjustments.h"
#include "dispatch/view_picture.h"

namespace quorvel {
class NeighbourPrefetch;
}

class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QKeyEvent;
class QNetworkAccessManager;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QStatusBar;
class QDialog;
class QPlainTextEdit;
class QTabWidget;
class TConverterPage;
class QToolButton;
class QWidget;
class TImageControl;
class TImageScrollBox;
class TPropertiesForm;
class TWSQpropertiesForm;
class TAboutPage;
class TDeveloperPage;
class TTransactionPage;
class TType8Page;
class TCompareBench;

// The depth wording of the status line for a picture's colour bits.
QString DepthWording(int bitPlanes, const QString& previous);
// A loading time in milliseconds for the status line: three decimals at most,
// shortest form, the locale's separator.
QString LoadingTimeText(qint64 nanoseconds);
// The save dialog's entries, by save kind 1..14.
QStringList SaveFilterNames();
// The keyboard help message (Help > "Help contents", F1).
QString KeyboardHelpText();
// "123.4 px, 6.27 mm, 30.0°" for a measured line (image pixels) at `ppi` (0: pixels only, saying why).
QString MeasureText(const QLineF& line, int ppi);

// One key's change to `adjustments` (I, L, B, C, G, R, H with or without
// Shift, Backspace); false for any other key.
bool StepViewAdjustments(int Key, Qt::KeyboardModifiers Modifiers, quorvel::ViewAdjustments& adjustments);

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
  // False when the file could not be opened; in QuietMode (a batch run) the
  // reason goes to OpenFailure instead of a message box.
  bool OpenFile(const QString& FileName);
  QString OpenFailure;
  // A file the user chose (dialog, command line, drop, recent list): sets the
  // current folder and file as the Open command does, then opens it.
  void OpenChosenFile(const QString& path);
  void GetListOfImagesInCurrentDirectory();
  // The navigation list of `folder` (with trailing '/'): by extension, then natural order.
  QStringList FolderImages(const QString& folder) const;
  // Keys are judged by their code; the modifiers matter only to the zoom keys
  // (Ctrl+0, and F, + and - without Ctrl or Alt).
  void FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier);
  void FormMouseWheelDown();
  void FormMouseWheelUp();
  void NextImageButtonClick();
  void PreviousImageButtonClick();

  // Flipping (quorvel_main_form_flip.cpp). FlipTo shows entry `index` of
  // ImageList: at once when it was decoded ahead, else once its decode ends
  // (a further flip before then skips it). `direction` (+1, -1) orders the
  // neighbours decoded next.
  void FlipTo(int index, int direction);
  // Shows a picture decoded for the screen as OpenFile shows a file; false
  // (nothing changed) when it holds no picture.
  bool PresentDecoded(const QString& FileName, quorvel::ViewPicture picture, qint64 elapsedNs);
  // After a picture of the folder is shown: decode its neighbours ahead.
  // The picture being left is kept as a neighbour when it is one.
  void PrefetchNeighbours(int direction,
                          std::optional<std::pair<QString, quorvel::ViewPicture>> leaving = std::nullopt);
  // Opens `path` once the worker has decoded it (the command-line file,
  // whose decode starts while the window is built).
  void OpenWhenDecoded(const QString& path);
  std::unique_ptr<quorvel::NeighbourPrefetch> Prefetch;
  QString FlipTarget;  // asked for, not shown yet
  int FlipDirection = 1;
  bool FlipAddsRecent = false;
  // What the shown file said about itself (its pixels are DisplayBitmap).
  std::optional<quorvel::ViewPicture> ShownDecoded;
  QAction* MenuKeepZoom = nullptr;

  // View adjustments, printing, PDF (quorvel_main_form_adjust.cpp).
  void CreateExaminerMenus();
  bool AdjustKeyDown(int Key, Qt::KeyboardModifiers Modifiers);
  void SetAdjustments(const quorvel::ViewAdjustments& adjustments);
  void MenuSaveViewAsShownClick();
  void MenuExportPdfClick();
  void MenuPrintClick();
  quorvel::ViewAdjustments Adjustments;
  // DisplayBitmap turned and mirrored as Adjustments say (the same pixels,
  // shared, when they say nothing): what the view shows and zooms.
  QImage ShownBitmap;
  quorvel::ViewAdjustments ShownOrientation;  // the turn and mirrors ShownBitmap has
  // Brings ShownBitmap in line with Adjustments' orientation, turning the
  // view about the picture's middle at the same zoom.
  void ApplyOrientation();
  QAction* MenuInvert = nullptr;
  QAction* MenuAutoLevels = nullptr;
  QAction* MenuResetView = nullptr;
  QAction* MenuRotateRight = nullptr;
  QAction* MenuRotateLeft = nullptr;
  QAction* MenuMirror = nullptr;
  QAction* MenuMirrorVertical = nullptr;
  QAction* MenuSaveViewAsShown = nullptr;
  QAction* MenuExportPdf = nullptr;
  QAction* MenuPrint = nullptr;
  QAction* MenuPrintFitsLarge = nullptr;
  QLabel* AdjustStatusLabel = nullptr;  // the adjustments in force, hidden when none
  void ShowAdjustmentsPanel();
  QDialog* AdjustmentsPanel = nullptr;
  std::function<void()> AdjustmentsPanelSync;  // the panel's controls from Adjustments
  QFileDialog* SaveViewDialog = nullptr;
  QFileDialog* ExportPdfDialog = nullptr;

  // Measuring (quorvel_main_form_measure.cpp).
  void CreateMeasureMenus();
  void SetMeasureMode(bool on);
  void ClearRuler();
  void UpdateOverlay();
  bool MeasureMouseEvent(QMouseEvent* event);
  bool MeasureMode = false;
  std::optional<QLineF> Ruler;  // in image pixels
  QAction* MenuMeasure = nullptr;
  QAction* MenuGrid = nullptr;
  QLabel* MeasureStatusLabel = nullptr;
  // View > "Actual size (1:1 on screen)": from the screen's pixels per inch,
  // as calibrated by the user ("screen_ppi" in [Show]) or as the screen says.
  void ActualSize();
  void CalibrateScreen();
  double ScreenPpi() const;

  // Side by side (the bench and its second pane: compare_bench.h).
  TCompareBench* Compare = nullptr;
  // The open dialog, asking for the picture to put beside; empty: cancelled.
  QString AskForFileToCompare();
  void ShowCompareMessage(const QString& text);
  int ShownPicturePpi() const { return ShownPpi; }
  // The adjustments the View menu, the panel and the keys work on: the active pane's.
  quorvel::ViewAdjustments ActiveAdjustments() const;
  void SetActiveAdjustments(const quorvel::ViewAdjustments& adjustments);
  void SyncAdjustmentControls();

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
  // Zooms by one step keeping the image point under `anchor` (viewport
  // coordinates) where it is.
  void ZoomAt(const QPoint& anchor, bool zoomIn);
  void MoreLessCornerButtonClick();

  // Clipboard, stream demonstrations and leak tests (the developer page's
  // controls and buffers: TDeveloperPage).
  void CopyButtonClick();
  void PasteButtonClick();
  void MenuCopyClick();
  void MenuPasteClick();
  void MenuEditClick();
  void WSQtoStreamButtonClick();
  void StreamToWSQButtonClick();
  void TestMemoryLeakOpenButtonClick();
  void TestMemoryLeakSaveButtonClick();
  static bool ClipboardHasPicture();
  TDeveloperPage* DeveloperPage = nullptr;  // the page of TabSheetMenu

  // About page (its controls: TAboutPage), help text and update check.
  TAboutPage* AboutPage = nullptr;  // the page of TabSheetAbout
  void AboutButtonClick();
  void MenuAboutQuorvelClick();
  void AboutOkButtonClick();
  void MenuItemHelpContentsClick();
  void MenuCheckForWSQUpdatesClick();
  // Saving. SaveFile writes DisplayBitmap by the name's extension and the save
  // kind (1..14) and shows nothing; the commands that call it report failures.
  void SaveButtonClick();
  void MenuSaveImageClick();
  void MenuFileClick();
  // `invertType8`: the Type-8 page's own save, with its "Invert colors of saved image".
  quorvel::SaveOutcome SaveFile(const QString& FileName, int32_t kind, bool invertType8 = false);
  // The WSQ dialog, proposing `ppi` when > 0; the fields reach the library
  // only when the user confirms (true).
  bool ShowWSQpropertiesForm(int32_t ppi = 0);
  // The name the save dialog proposes: CurrentFileName with the extension of
  // the dialog's current entry.
  QString SaveDialogProposal() const;

  // The Type-8 signature image page (its controls and state: TType8Page).
  void Type8SignatureButtonClick();
  void NISTType8CloseButtonClick();
  void NISTType8OpenButtonClick();
  void NISTType8SaveButtonClick();
  TType8Page* Type8Page = nullptr;  // the page of TabSheetNISTType8Data

  // Menu commands.
  void MenuPropertiesClick();
  QAction* MenuProperties = nullptr;
  TPropertiesForm* PropertiesForm = nullptr;
  void MenuZoomToolbarClick();
  void MenuFileConverterClick();

  // The Converter page (quorvel_main_form_converter.cpp).
  void CloseConverterButtonClick();
  void OpenInputDirectorySpeedButtonClick();
  void OpenOutputDirectorySpeedButtonClick();
  void StartBatchConversionButtonClick();
  void ShowConverterFailures();
  TConverterPage* ConverterPage = nullptr;  // the page of TabSheetConverter
  QDialog* ConverterFailuresDialog = nullptr;
  QPlainTextEdit* ConverterFailuresMemo = nullptr;
  bool BatchRunning = false;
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
  QString ShownFileName;  // the file whose picture is shown; empty for other pictures
  QStringList ImageList;
  bool ImageListValid = false;
  int ImageIndex = 0;
  int LastShownIndex = -1;
  bool QuietMode = false;
  bool OpenSucceeded = false;  // the last OpenFile decoded its file
  bool DebugMode = false;
  QString ExeDir;
  QString SettingsDir, SettingsFileName;
  QString DepthText;
  int Type8Compression = 0;
  QuorvelSettings Settings;  // as read at start; the controls hold the current values

  // Controls, named by role and kind.
  QTabWidget* QuorvelPageControl = nullptr;
  QWidget* TabSheetMenu = nullptr;
  QWidget* TabSheetImage = nullptr;
  QWidget* TabSheetConverter = nullptr;
  QWidget* TabSheetNISTType8Data = nullptr;
  QWidget* TabSheetAbout = nullptr;
  QStatusBar* BottomStatusBar = nullptr;
  QLabel* ViewStatusLabel = nullptr;  // zoom, pixel under the mouse, size in mm, place in the folder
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
  QMenu* MenuOpenRecent = nullptr;
  QAction* MenuZoomIn = nullptr;
  QAction* MenuZoomOut = nullptr;
  QAction* MenuOriginalSize = nullptr;
  QAction* MenuFitView = nullptr;
  QAction* MenuFitLargeImages = nullptr;
  TRecentFiles RecentFiles;
  QFileDialog* OpenDialog = nullptr;
  QFileDialog* SaveDialog = nullptr;
  TWSQpropertiesForm* WSQpropertiesForm = nullptr;

  QNetworkAccessManager* HttpClient = nullptr;

  // The update check.
  UpdateAddresses Addresses;
  TUpdateCheck* UpdateCheck = nullptr;
  int UpdateCheckTimeLimitMs = TUpdateCheck::kDefaultTimeLimitMs;

  // Cursors 1..4: open hand, closed hand, zoom in, zoom out.
  std::array<QCursor, 5> Cursors;

  bool ZoomSettingsExpanded() const { return ZoomExpanded; }
  bool WindowKeysActive() const { return KeyPreview && KeyPreviewSuspended == 0; }

 signals:
  // After each file of a batch run, before pending events are processed.
  void BatchFileDone(int converted, int notConverted);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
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

  void EnsurePrefetch();
  void PrefetchReady(const QString& path);
  std::optional<std::pair<QString, quorvel::ViewPicture>> TakeLeavingPicture() const;
  void CreateMenus();
  void CreateMenuComforts();
  void FillOpenRecentMenu();
  void OpenRecentFile(const QString& path);
  void ShowOpenedImage();
  void UpdateViewStatus();
  void UpdateFolderPosition(const QString& shownFile);
  bool ZoomSizeAllowed(int w, int h) const;
  bool ViewKeyDown(int Key, Qt::KeyboardModifiers Modifiers);
  void ZoomWheel(QWheelEvent* event, const QPoint& anchor);
  void CreatePages();
  void CreateImagePage();
  void CreateZoomPanel();
  void CreateDeveloperPage();
  void CreateAboutPage();
  void FillAboutText();
  void UpdateCheckFinished(bool ok, const QString& latest, const QString& reason);
  void SetOpenDialogFilter();
  void CreateConverterPage();
  void CreateSaving();
  void CreateType8Page();
  void ReportSaveFailure(const QString& FileName, const quorvel::SaveOutcome& outcome);
  // `path` with its extension (from the file name's last '.') replaced, or added.
  static QString WithExtension(const QString& path, const QString& extension);
  void RegisterCursors();
  void ReadSettings();
  void WriteSettings();
  void CentreOnScreen();
  void SetStatusText(const QString& text);
  void NavigationStep(int Key);
  void ZoomImage(int newWidth, int newHeight, int dx, int dy);
  // Zoom in (true) or out by ZoomFactor about the middle of the scroll box.
  void ZoomByFactor(bool zoomIn);
  void RenderPicture(int w, int h);
  // Makes `picture` the current image, at its own size (the caller brings the
  // Image page forward where it should); `fileName` empty for a picture that is not a file of its own, `ppi`
  // 0 when not known.
  void ShowPicture(const QImage& picture, const QString& fileName, int ppi);
  void LayoutZoomPanel();
  void KeepZoomPanelInView();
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
  bool FramePending = false;
  QString StartupFile;  // the command-line file, opened once the window shows
  int WheelRemainder = 0;
  int ZoomWheelRemainder = 0;
  QPoint MouseOnPicture{-1, -1};  // in the picture control; negative when the mouse is elsewhere
  int ShownPpi = 0;               // of the image in view; 0 when not known
  std::optional<std::string> ShownComment;  // the comment its file states, written into PNG, JPEG and WSQ copies
  QString FolderPosition;         // "3 / 15", empty when not known
  bool ZoomExpanded = false;
  bool ImageDragActive = false;
  QPoint ImageGrabOffset;
  bool ToolbarDragActive = false;
  QPoint ToolbarGrabPoint;
  bool ZoomEditChangeEnabled = false;
  bool ZoomTrackBarChangeEnabled = false;
};
