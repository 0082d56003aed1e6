// Start-up, settings, the window's pages and menus, window-level keys, close.
#include "app/quorvel_main_form.h"

#include "imaging/imaging.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "app/about_page.h"
#include "app/compare_bench.h"
#include "app/converter_page.h"
#include "app/developer_page.h"
#include "app/http_client.h"
#include "app/image_view.h"
#include "app/key_filters.h"
#include "app/properties_form.h"
#include "app/status_line.h"
#include "app/type8_page.h"
#include "dispatch/prefetch.h"

static void InitQuorvelResources() { Q_INIT_RESOURCE(quorvel); }

TQuorvelMainForm::TQuorvelMainForm(const QStringList& arguments, std::unique_ptr<TUserPrompts> prompts,
                                   QWidget* parent)
    : QMainWindow(parent), Prompts(prompts ? std::move(prompts) : std::make_unique<TUserPrompts>()) {
  InitQuorvelResources();
  setWindowTitle(QStringLiteral("Brantel Quorvel"));
  setWindowIcon(QIcon(QStringLiteral(":/icons/quorvel.png")));
  resize(644, 609);

  DebugMode = false;
  CentreOnScreen();
  RegisterCursors();
  CreateMenus();
  CreatePages();
  // Their status fields live in the Image page's status line.
  CreateExaminerMenus();
  CreateMeasureMenus();
  Compare->CreateMenus(MenuView, BottomStatusBar);
  connect(Compare, &TCompareBench::ActivePaneChanged, this, &TQuorvelMainForm::SyncAdjustmentControls);
  // The scroll box's wheel events reach the window's handlers (eventFilter).
  ProcessedImageScrollBox->viewport()->installEventFilter(this);
  ProcessedImageScrollBox->installEventFilter(this);
  KeyPreview = true;
  setAcceptDrops(true);  // a file dropped anywhere on the window opens

  QuietMode = false;
  ImageList.clear();
  ImageIndex = 0;
  LastShownIndex = -1;
  CurrentFileName.clear();

  OpenDialog = new QFileDialog(this, QStringLiteral("Open Image"));
  OpenDialog->setFileMode(QFileDialog::ExistingFile);
  OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
  // The entry names carry their own "(*.x)"; the real pattern list follows hidden.
  OpenDialog->setOption(QFileDialog::HideNameFilterDetails, true);
  CreateSaving();

  ZoomFactor = 1.3;
  ZoomEdit->setText(ZoomText(ZoomFactor));
  ZoomTrackBar->setValue(3);
  ZoomEditChangeEnabled = true;
  ZoomTrackBarChangeEnabled = true;

  ExeDir = QCoreApplication::applicationDirPath() + '/';

  SettingsDir = SettingsFolder();
  if (!SettingsDir.isEmpty() && QDir().mkpath(SettingsDir) && QFileInfo(SettingsDir).isDir())
    SettingsFileName = SettingsDir + QLatin1String(kSettingsFileName);
  ReadSettings();
  FillAboutText();

  QuorvelPageControl->setTabVisible(QuorvelPageControl->indexOf(TabSheetConverter), false);
  QuorvelPageControl->setTabVisible(QuorvelPageControl->indexOf(TabSheetNISTType8Data), false);
  QuorvelPageControl->setTabVisible(QuorvelPageControl->indexOf(TabSheetAbout), false);
  QuorvelPageControl->setTabVisible(QuorvelPageControl->indexOf(TabSheetMenu), DebugMode);
  QuorvelPageControl->setCurrentWidget(TabSheetImage);

  LoadTimer.invalidate();
  HttpClient = CreateHttpClient(this);
  UpdateCheck = new TUpdateCheck(HttpClient, this);
  connect(UpdateCheck, &TUpdateCheck::Finished, this, &TQuorvelMainForm::UpdateCheckFinished);

  // Opened once the window is on screen, so a failure's message box has a
  // window behind it. Made absolute now: the working folder may change.
  if (!arguments.isEmpty()) StartupFile = QFileInfo(arguments.first()).absoluteFilePath();
  // Its decode runs on the worker while the window is built and shown.
  if (!StartupFile.isEmpty()) OpenWhenDecoded(StartupFile);
}

TQuorvelMainForm::~TQuorvelMainForm() = default;

void TQuorvelMainForm::CentreOnScreen() {
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  // The work area (no panels), in the scaled pixels Qt works in: at a large
  // QT_SCALE_FACTOR the designed size may not fit, and then the window
  // shrinks to fit rather than hanging its menu and status line off screen.
  const QRect area = s->availableGeometry();
  const QSize decoration = frameGeometry().size() - size();
  const QSize room = area.size() - decoration;
  if (width() > room.width() || height() > room.height())
    resize(std::min(width(), room.width()), std::min(height(), room.height()));
  // move() places the frame, so the frame's size (decoration included, once
  // the window system has framed the window) is what gets centred.
  const QSize outer = frameGeometry().size();
  move(area.left() + (area.width() - outer.width()) / 2, area.top() + (area.height() - outer.height()) / 2);
}

void TQuorvelMainForm::RegisterCursors() {
  Cursors[1] = QCursor(QPixmap(QStringLiteral(":/cursors/hand_grabber.png")), 16, 16);
  Cursors[2] = QCursor(QPixmap(QStringLiteral(":/cursors/hand_grabber_fist.png")), 16, 16);
  Cursors[3] = QCursor(QPixmap(QStringLiteral(":/cursors/zoom_in.png")), 14, 14);
  Cursors[4] = QCursor(QPixmap(QStringLiteral(":/cursors/zoom_out.png")), 14, 14);
}

void TQuorvelMainForm::CreateMenus() {
  MenuFile = menuBar()->addMenu(QStringLiteral("File"));
  MenuOpenImage = MenuFile->addAction(QStringLiteral("Open Image"), this, &TQuorvelMainForm::OpenButtonClick);
  MenuOpenTransaction = MenuFile->addAction(QStringLiteral("Open ANSI/NIST transaction\u2026"), this,
                                            &TQuorvelMainForm::MenuOpenTransactionClick);
  MenuSaveImage = MenuFile->addAction(QStringLiteral("Save Image"));
  MenuProperties = MenuFile->addAction(QStringLiteral("Properties"), this, &TQuorvelMainForm::MenuPropertiesClick);
  // Only a file on disk has properties to read (not a pasted picture).
  connect(MenuFile, &QMenu::aboutToShow, this, [this] {
    MenuProperties->setEnabled(ImageShown() && QFileInfo(ShownFileName).isFile());
  });
  MenuExit = MenuFile->addAction(QStringLiteral("Exit"), this, &TQuorvelMainForm::MenuExitClick);

  MenuEdit = menuBar()->addMenu(QStringLiteral("Edit"));
  MenuCopy = MenuEdit->addAction(QStringLiteral("Copy"));
  MenuPaste = MenuEdit->addAction(QStringLiteral("Paste"));

  MenuView = menuBar()->addMenu(QStringLiteral("View"));
  MenuZoomToolbar = MenuView->addAction(QStringLiteral("Show zoom toolbar"));
  MenuZoomToolbar->setCheckable(true);
  // The check mark flips before `triggered` fires.
  connect(MenuZoomToolbar, &QAction::triggered, this, &TQuorvelMainForm::MenuZoomToolbarClick);

  MenuTools = menuBar()->addMenu(QStringLiteral("Tools"));
  MenuFileConverter = MenuTools->addAction(QStringLiteral("File format converter"), this,
                                           &TQuorvelMainForm::MenuFileConverterClick);
  MenuNISTType8DataConverter = MenuTools->addAction(QStringLiteral("NIST Type-8 signature image converter"));

  MenuHelp = menuBar()->addMenu(QStringLiteral("Help"));
  MenuItemHelpContents = MenuHelp->addAction(QStringLiteral("Help contents"));
  MenuCheckForWSQUpdates = MenuHelp->addAction(QStringLiteral("Check for updates"));
  MenuAboutQuorvel = MenuHelp->addAction(QStringLiteral("About Quorvel"));
  CreateMenuComforts();

  // Nothing to save until a picture is shown (the File menu updates it as it opens).
  MenuSaveImage->setEnabled(false);
}

void TQuorvelMainForm::CreatePages() {
  QuorvelPageControl = new QTabWidget(this);
  QuorvelPageControl->setObjectName(QStringLiteral("QuorvelPageControl"));
  setCentralWidget(QuorvelPageControl);
  // The tab bar would take arrow keys meant for navigation.
  QuorvelPageControl->tabBar()->setFocusPolicy(Qt::NoFocus);
  // The tab bar's wheel handling can land on a hidden page.
  connect(QuorvelPageControl, &QTabWidget::currentChanged, this, [this](int index) {
    if (index >= 0 && !QuorvelPageControl->isTabVisible(index)) QuorvelPageControl->setCurrentWidget(TabSheetImage);
  });

  TabSheetMenu = DeveloperPage = new TDeveloperPage;
  TabSheetImage = new QWidget;
  TabSheetConverter = new TConverterPage;
  TabSheetNISTType8Data = Type8Page = new TType8Page(*Prompts, this);
  TabSheetAbout = AboutPage = new TAboutPage;
  QuorvelPageControl->addTab(TabSheetMenu, QStringLiteral("Menu"));
  QuorvelPageControl->addTab(TabSheetImage, QStringLiteral("Image"));
  QuorvelPageControl->addTab(TabSheetConverter, QStringLiteral("Converter"));
  QuorvelPageControl->addTab(TabSheetNISTType8Data, QStringLiteral("NIST Type-8 image"));
  QuorvelPageControl->addTab(TabSheetAbout, QStringLiteral("About"));

  CreateDeveloperPage();
  CreateImagePage();
  CreateAboutPage();
  CreateConverterPage();
  CreateType8Page();
}

void TQuorvelMainForm::CreateDeveloperPage() {
  const TDeveloperPage* page = DeveloperPage;
  connect(page->Type8SignatureButton, &QPushButton::clicked, this, &TQuorvelMainForm::Type8SignatureButtonClick);
  connect(page->OpenButton, &QPushButton::clicked, this, &TQuorvelMainForm::OpenButtonClick);
  connect(page->ConverterButton, &QPushButton::clicked, this, &TQuorvelMainForm::MenuFileConverterClick);
  connect(page->WSQtoStreamButton, &QPushButton::clicked, this, &TQuorvelMainForm::WSQtoStreamButtonClick);
  connect(page->AboutButton, &QPushButton::clicked, this, &TQuorvelMainForm::AboutButtonClick);
  connect(page->CopyButton, &QPushButton::clicked, this, &TQuorvelMainForm::CopyButtonClick);
  connect(page->PasteButton, &QPushButton::clicked, this, &TQuorvelMainForm::PasteButtonClick);
  connect(page->StreamToWSQButton, &QPushButton::clicked, this, &TQuorvelMainForm::StreamToWSQButtonClick);
  connect(page->TestMemoryLeakOpenButton, &QPushButton::clicked, this, &TQuorvelMainForm::TestMemoryLeakOpenButtonClick);
  connect(page->TestMemoryLeakSaveButton, &QPushButton::clicked, this, &TQuorvelMainForm::TestMemoryLeakSaveButtonClick);
  // Copy and Paste follow the picture in view and the clipboard whenever the page comes into view.
  connect(QuorvelPageControl, &QTabWidget::currentChanged, this, [this] {
    if (QuorvelPageControl->currentWidget() != TabSheetMenu) return;
    DeveloperPage->PasteButton->setEnabled(ClipboardHasPicture());
    DeveloperPage->CopyButton->setEnabled(ImageIsShown);
  });
  connect(MenuEdit, &QMenu::aboutToShow, this, &TQuorvelMainForm::MenuEditClick);
  connect(MenuCopy, &QAction::triggered, this, &TQuorvelMainForm::MenuCopyClick);
  connect(MenuPaste, &QAction::triggered, this, &TQuorvelMainForm::MenuPasteClick);
}

void TQuorvelMainForm::CreateImagePage() {
  auto* layout = new QVBoxLayout(TabSheetImage);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  ProcessedImageScrollBox = new TImageScrollBox(TabSheetImage);
  ProcessedImageScrollBox->setObjectName(QStringLiteral("ProcessedImageScrollBox"));
  OutputImage = ProcessedImageScrollBox->Picture();
  OutputImage->setObjectName(QStringLiteral("OutputImage"));
  OutputImage->installEventFilter(this);
  BottomStatusBar = new TStatusLine(TabSheetImage);
  BottomStatusBar->setObjectName(QStringLiteral("BottomStatusBar"));
  BottomStatusBar->setFixedHeight(23);
  BottomStatusBar->setSizeGripEnabled(false);
  ViewStatusLabel = new QLabel(BottomStatusBar);
  ViewStatusLabel->setObjectName(QStringLiteral("ViewStatusLabel"));
  BottomStatusBar->addPermanentWidget(ViewStatusLabel);
  ViewStatusLabel->hide();  // until there is something to show
  Compare = new TCompareBench(*this, ProcessedImageScrollBox, TabSheetImage);
  layout->addWidget(Compare->Row(), 1);
  layout->addWidget(BottomStatusBar);
  CreateZoomPanel();
  ProcessedImageScrollBox->setFocus();
}

void TQuorvelMainForm::SetStatusText(const QString& text) { BottomStatusBar->showMessage(text); }

void TQuorvelMainForm::ReadSettings() {
  Settings = ReadQuorvelSettings(SettingsFileName);
  MenuZoomToolbar->setChecked(Settings.show_zoom_toolbar);
  ZoomPanel->setVisible(MenuZoomToolbar->isChecked());
  DebugMode = Settings.debug_mode;
  ConverterPage->IncludeSubdirectoriesCheckBox->setChecked(Settings.include_subdirectories);
  ConverterPage->InputDirectoryNameEdit->setText(Settings.input_directory);
  ConverterPage->OutputDirectoryNameEdit->setText(Settings.output_directory);
  MenuFitLargeImages->setChecked(Settings.fit_large_images);
  MenuKeepZoom->setChecked(Settings.keep_zoom_while_flipping);
  RecentFiles.SetPaths(Settings.recent_files);
  // 0 restores the library's default, so a removed key takes effect too.
  set_max_image_pixels(Settings.max_pixels);
}

void TQuorvelMainForm::WriteSettings() {
  if (SettingsFileName.isEmpty()) return;
  QuorvelSettings current = Settings;
  current.show_zoom_toolbar = MenuZoomToolbar->isChecked();
  current.include_subdirectories = ConverterPage->IncludeSubdirectoriesCheckBox->isChecked();
  current.input_directory = ConverterPage->InputDirectoryNameEdit->text();
  current.output_directory = ConverterPage->OutputDirectoryNameEdit->text();
  current.fit_large_images = MenuFitLargeImages->isChecked();
  current.keep_zoom_while_flipping = MenuKeepZoom->isChecked();
  current.recent_files = RecentFiles.Paths();
  WriteChangedQuorvelSettings(SettingsFileName, current);
}

void TQuorvelMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!event->spontaneous()) {
    CentreOnScreen();
    FramePending = true;  // the decoration's size is known only once the window is framed
  }
  // The native window exists only now; its filter sees every key before the focused control.
  if (!KeyFilterInstalled && windowHandle()) {
    windowHandle()->installEventFilter(this);
    KeyFilterInstalled = true;
  }
  if (!StartupFile.isEmpty()) {
    const QString path = std::exchange(StartupFile, QString());
    QMetaObject::invokeMethod(this, [this, path] { OpenChosenFile(path); }, Qt::QueuedConnection);
  }
}

void TQuorvelMainForm::closeEvent(QCloseEvent* event) {
  // A batch run in progress ends after the file in hand.
  if (BatchRunning) ConverterPage->StopRequested = true;
  WriteSettings();
  event->accept();
}

void TQuorvelMainForm::MenuExitClick() { close(); }

void TQuorvelMainForm::MenuZoomToolbarClick() { ZoomPanel->setVisible(MenuZoomToolbar->isChecked()); }

void TQuorvelMainForm::MenuPropertiesClick() {
  if (!ImageShown() || !QFileInfo(ShownFileName).isFile()) return;
  KeyPreviewPause pause(*this);
  if (!PropertiesForm) PropertiesForm = new TPropertiesForm(this);
  PropertiesForm->ShowFile(ShownFileName);
  PropertiesForm->exec();
}

void TQuorvelMainForm::MenuFileConverterClick() {
  QuorvelPageControl->setTabVisible(QuorvelPageControl->indexOf(TabSheetConverter), true);
  QuorvelPageControl->setCurrentWidget(TabSheetConverter);
}

QMessageBox::StandardButton TQuorvelMainForm::MessageDlgEx(const QString& Msg, TMsgDlgType DlgType,
                                                           QMessageBox::StandardButtons Buttons, QWidget* Parent) {
  return Prompts->MessageDlgEx(Msg, DlgType, Buttons, Parent);
}

void TQuorvelMainForm::FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers) {
  KeyPreviewPause pause(*this);
  if (Key == Qt::Key_Escape) {
    // A measurement in progress takes Escape first; then Escape closes as ever.
    if (QuorvelPageControl->currentWidget() == TabSheetImage && (Ruler || MeasureMode)) {
      SetMeasureMode(false);
      return;
    }
    close();
    return;
  }
  if (QuorvelPageControl->currentWidget() != TabSheetImage) return;
  if (Compare->KeyDown(Key, Modifiers)) return;
  switch (Key) {
    case Qt::Key_O:
      OpenButtonClick();
      break;
    case Qt::Key_F1:
    case Qt::Key_Help:
      MenuItemHelpContentsClick();
      break;
    case Qt::Key_S:
      if (ImageShown()) SaveButtonClick();
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        showNormal();
      else
        showMaximized();
      break;
    default:
      if (IsFolderStepKey(Key))
        NavigationStep(Key);
      else if (!ViewKeyDown(Key, Modifiers))
        AdjustKeyDown(Key, Modifiers);
      break;
  }
}

bool TQuorvelMainForm::ViewKeyDown(int Key, Qt::KeyboardModifiers Modifiers) {
  // Zoom keys of common viewers; Alt and Ctrl combinations belong to menus and fields.
  const bool plain = !(Modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  switch (Key) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:  // the "+" key without Shift
      if (!plain) return false;
      ZoomInSpeedButtonClick();
      return true;
    case Qt::Key_Minus:
      if (!plain) return false;
      ZoomOutSpeedButtonClick();
      return true;
    case Qt::Key_F:
      if (!plain) return false;
      FitViewSpeedButtonClick();
      return true;
    case Qt::Key_0:
      if (!(Modifiers & Qt::ControlModifier)) return false;
      OriginalSizeSpeedButtonClick();
      return true;
    default:
      return false;
  }
}

bool TQuorvelMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == windowHandle()) {
    // While the menu bar is worked by keyboard (after Alt, or Escape out of
    // a menu) its keys are its own: Enter opens the menu, Escape leaves it.
    if (event->type() == QEvent::KeyPress && WindowKeysActive() &&
        !qobject_cast<QMenuBar*>(QApplication::focusWidget())) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // Comparing, Tab moves the keys to the other pane instead of the focus
      // to the next control.
      if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && Compare->Shown() &&
          QuorvelPageControl->currentWidget() == TabSheetImage) {
        Compare->SetActivePane(1 - Compare->ActivePane());
        return true;
      }
      FormKeyDown(key, static_cast<QKeyEvent*>(event)->modifiers());
    }
    // The first expose comes once the window manager has framed the window:
    // centre again with the decoration's real size.
    if (event->type() == QEvent::Expose && FramePending && windowHandle()->isExposed()) {
      FramePending = false;
      if (frameGeometry().size() != size()) CentreOnScreen();
    }
    return false;  // the focused control still gets the key
  }
  if (watched == ProcessedImageScrollBox->viewport() && event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (wheel->modifiers() & Qt::ControlModifier)
      ZoomWheel(wheel, wheel->position().toPoint());
    else
      wheelEvent(wheel);
    return true;
  }
  if (watched == ProcessedImageScrollBox && event->type() == QEvent::Resize) {
    RestoreOriginalSize();
    KeepZoomPanelInView();
    return false;
  }
  if (watched == OutputImage) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseMove:
      case QEvent::MouseButtonRelease:
        return OutputImageMouseEvent(static_cast<QMouseEvent*>(event));
      case QEvent::Leave:
        MouseOnPicture = QPoint(-1, -1);
        UpdateViewStatus();
        return false;
      default:
        return false;
    }
  }
  if (watched == ZoomPanel || watched == ZoomLabel) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseMove:
      case QEvent::MouseButtonRelease:
        return ZoomPanelMouseEvent(watched, static_cast<QMouseEvent*>(event));
      case QEvent::Resize:
        if (watched == ZoomPanel) LayoutZoomPanel();
        return false;
      default:
        return false;
    }
  }
  if (watched == ZoomEdit) {
    switch (event->type()) {
      case QEvent::KeyPress:
        return ZoomEditKeyDown(static_cast<QKeyEvent*>(event));
      // Only focus the user moves counts: a menu opening or the window
      // being re-activated would overwrite the value kept from entry.
      case QEvent::FocusIn:
      case QEvent::FocusOut: {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason ||
            reason == Qt::MenuBarFocusReason)
          return false;
        if (event->type() == QEvent::FocusIn)
          ZoomEditEnter();
        else
          ZoomEditExit();
        return false;
      }
      default:
        return false;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TQuorvelMainForm::CreateMenuComforts() {
  // Mnemonics, and the window's own keys shown beside their items. The keys
  // are the window's (FormKeyDown), so the text after the tab only shows them.
  MenuFile->setTitle(QStringLiteral("&File"));
  MenuOpenImage->setText(QStringLiteral("&Open Image\tO"));
  MenuSaveImage->setText(QStringLiteral("&Save Image\tS"));
  MenuExit->setText(QStringLiteral("E&xit\tEsc"));
  MenuEdit->setTitle(QStringLiteral("&Edit"));
  MenuCopy->setText(QStringLiteral("&Copy"));
  MenuPaste->setText(QStringLiteral("&Paste"));
  MenuView->setTitle(QStringLiteral("&View"));
  MenuZoomToolbar->setText(QStringLiteral("Show &zoom toolbar"));
  MenuTools->setTitle(QStringLiteral("&Tools"));
  MenuFileConverter->setText(QStringLiteral("&File format converter"));
  MenuNISTType8DataConverter->setText(QStringLiteral("&NIST Type-8 signature image converter"));
  MenuHelp->setTitle(QStringLiteral("&Help"));
  MenuItemHelpContents->setText(QStringLiteral("&Help contents\tF1"));
  MenuCheckForWSQUpdates->setText(QStringLiteral("&Check for updates"));
  MenuAboutQuorvel->setText(QStringLiteral("&About Quorvel"));

  MenuOpenRecent = new QMenu(QStringLiteral("Open &Recent"), MenuFile);
  MenuFile->insertMenu(MenuSaveImage, MenuOpenRecent);
  connect(MenuOpenRecent, &QMenu::aboutToShow, this, &TQuorvelMainForm::FillOpenRecentMenu);

  MenuView->addSeparator();
  MenuZoomIn = MenuView->addAction(QStringLiteral("Zoom &in\t+"), this, &TQuorvelMainForm::ZoomInSpeedButtonClick);
  MenuZoomOut = MenuView->addAction(QStringLiteral("Zoom &out\t-"), this, &TQuorvelMainForm::ZoomOutSpeedButtonClick);
  MenuOriginalSize = MenuView->addAction(QStringLiteral("O&riginal size\tCtrl+0"), this,
                                         &TQuorvelMainForm::OriginalSizeSpeedButtonClick);
  MenuFitView = MenuView->addAction(QStringLiteral("&Fit view\tF"), this, &TQuorvelMainForm::FitViewSpeedButtonClick);
  MenuView->addSeparator();
  MenuFitLargeImages = MenuView->addAction(QStringLiteral("Fit &large images on open"));
  MenuFitLargeImages->setCheckable(true);
  connect(MenuView, &QMenu::aboutToShow, this, [this] {
    for (QAction* a : {MenuZoomIn, MenuZoomOut, MenuOriginalSize, MenuFitView}) a->setEnabled(ImageIsShown);
  });
}
