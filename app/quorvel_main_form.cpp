// Start-up, settings, the window's pages and menus, window-level keys, close.
#include "app/quorvel_main_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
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

#include "app/http_client.h"
#include "app/image_view.h"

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
  // The scroll box's wheel events reach the window's handlers (eventFilter).
  ProcessedImageScrollBox->viewport()->installEventFilter(this);
  ProcessedImageScrollBox->installEventFilter(this);
  KeyPreview = true;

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

  InputExtensionList = {"wsq", "jp2", "jpc", "jpg;jpeg", "png", "pnm", "bmp", "ico", "tif;tiff", "gif",
                        "tga", "pcx", "rgb", "psd", "cel", "iff", "pbm", "pgm", "ppm", "bin"};
  OutputExtensionList = {".wsq", ".bmp", ".tif", ".png", ".jpg", ".rgb", ".tga",
                         ".jp2", ".jpc", ".pbm", ".pgm", ".ppm", ".bin", ".bin"};

  QuorvelPageControl->setTabVisible(QuorvelPageControl->indexOf(TabSheetConverter), false);
  QuorvelPageControl->setTabVisible(QuorvelPageControl->indexOf(TabSheetNISTType8Data), false);
  QuorvelPageControl->setTabVisible(QuorvelPageControl->indexOf(TabSheetAbout), false);
  QuorvelPageControl->setTabVisible(QuorvelPageControl->indexOf(TabSheetMenu), DebugMode);
  QuorvelPageControl->setCurrentWidget(TabSheetImage);

  LoadTimer.invalidate();
  HttpClient = CreateHttpClient(this);

  if (!arguments.isEmpty()) {
    // Lets navigation step through the folder of the file given at start.
    const QFileInfo info(arguments.first());
    CurrentDir = info.absolutePath() + '/';
    PreviousDir = CurrentDir;
    CurrentFileName = info.absoluteFilePath();
    OpenFile(arguments.first());
  }
}

TQuorvelMainForm::~TQuorvelMainForm() = default;

void TQuorvelMainForm::CentreOnScreen() {
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  const QRect area = s->geometry();
  move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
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

  // Saving, the clipboard, the tool pages and the help texts are not built
  // into this window yet: their commands stay disabled until they are.
  for (QAction* a : {MenuSaveImage, MenuCopy, MenuPaste, MenuFileConverter, MenuNISTType8DataConverter,
                     MenuItemHelpContents, MenuCheckForWSQUpdates, MenuAboutQuorvel})
    a->setEnabled(false);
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

  TabSheetMenu = new QWidget;
  TabSheetImage = new QWidget;
  TabSheetConverter = new QWidget;
  TabSheetNISTType8Data = new QWidget;
  TabSheetAbout = new QWidget;
  QuorvelPageControl->addTab(TabSheetMenu, QStringLiteral("Menu"));
  QuorvelPageControl->addTab(TabSheetImage, QStringLiteral("Image"));
  QuorvelPageControl->addTab(TabSheetConverter, QStringLiteral("Converter"));
  QuorvelPageControl->addTab(TabSheetNISTType8Data, QStringLiteral("NIST Type-8 image"));
  QuorvelPageControl->addTab(TabSheetAbout, QStringLiteral("About"));

  CreateDeveloperPage();
  CreateImagePage();
}

void TQuorvelMainForm::CreateDeveloperPage() {
  auto* grid = new QGridLayout(TabSheetMenu);
  OpenButton = new QPushButton(QStringLiteral("Open"));
  SaveButton = new QPushButton(QStringLiteral("Save"));
  ConverterButton = new QPushButton(QStringLiteral("Converter"));
  SaveButton->setEnabled(false);
  ConverterButton->setEnabled(false);  // with the converter page
  connect(OpenButton, &QPushButton::clicked, this, &TQuorvelMainForm::OpenButtonClick);
  connect(ConverterButton, &QPushButton::clicked, this, &TQuorvelMainForm::MenuFileConverterClick);
  grid->addWidget(OpenButton, 0, 0);
  grid->addWidget(SaveButton, 0, 1);
  grid->addWidget(ConverterButton, 1, 0);
  grid->setRowStretch(2, 1);
  grid->setColumnStretch(2, 1);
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
  BottomStatusBar = new QStatusBar(TabSheetImage);
  BottomStatusBar->setObjectName(QStringLiteral("BottomStatusBar"));
  BottomStatusBar->setFixedHeight(23);
  BottomStatusBar->setSizeGripEnabled(false);
  layout->addWidget(ProcessedImageScrollBox, 1);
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
}

void TQuorvelMainForm::WriteSettings() {
  if (SettingsFileName.isEmpty()) return;
  QuorvelSettings current = Settings;
  current.show_zoom_toolbar = MenuZoomToolbar->isChecked();
  WriteChangedQuorvelSettings(SettingsFileName, current);
}

void TQuorvelMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!event->spontaneous()) CentreOnScreen();
  // The native window exists only now; its filter sees every key before the focused control.
  if (!KeyFilterInstalled && windowHandle()) {
    windowHandle()->installEventFilter(this);
    KeyFilterInstalled = true;
  }
}

void TQuorvelMainForm::closeEvent(QCloseEvent* event) {
  WriteSettings();
  event->accept();
}

void TQuorvelMainForm::MenuExitClick() { close(); }

void TQuorvelMainForm::MenuZoomToolbarClick() { ZoomPanel->setVisible(MenuZoomToolbar->isChecked()); }

void TQuorvelMainForm::MenuFileConverterClick() {
  QuorvelPageControl->setTabVisible(QuorvelPageControl->indexOf(TabSheetConverter), true);
  QuorvelPageControl->setCurrentWidget(TabSheetConverter);
}

QMessageBox::StandardButton TQuorvelMainForm::MessageDlgEx(const QString& Msg, TMsgDlgType DlgType,
                                                           QMessageBox::StandardButtons Buttons, QWidget* Parent) {
  return Prompts->MessageDlgEx(Msg, DlgType, Buttons, Parent);
}

void TQuorvelMainForm::FormKeyDown(int Key) {
  KeyPreviewPause pause(*this);
  if (Key == Qt::Key_Escape) {
    close();
    return;
  }
  if (QuorvelPageControl->currentWidget() != TabSheetImage) return;
  switch (Key) {
    case Qt::Key_O:
      OpenButtonClick();
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        showNormal();
      else
        showMaximized();
      break;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      NavigationStep(Key);
      break;
    default:
      break;
  }
}

bool TQuorvelMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == windowHandle()) {
    if (event->type() == QEvent::KeyPress && WindowKeysActive())
      FormKeyDown(static_cast<QKeyEvent*>(event)->key());
    return false;  // the focused control still gets the key
  }
  if (watched == ProcessedImageScrollBox->viewport() && event->type() == QEvent::Wheel) {
    wheelEvent(static_cast<QWheelEvent*>(event));
    return true;
  }
  if (watched == ProcessedImageScrollBox && event->type() == QEvent::Resize) {
    RestoreOriginalSize();
    return false;
  }
  if (watched == OutputImage) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseMove:
      case QEvent::MouseButtonRelease:
        return OutputImageMouseEvent(static_cast<QMouseEvent*>(event));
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
      case QEvent::FocusIn:
        ZoomEditEnter();
        return false;
      case QEvent::FocusOut:
        ZoomEditExit();
        return false;
      default:
        return false;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}
