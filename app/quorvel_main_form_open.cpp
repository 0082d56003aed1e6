// Opening images: the Open command, OpenFile with its status text, and the
// navigation through the images of the current folder.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QStatusBar>
#include <QTabWidget>
#include <QPushButton>
#include <QWheelEvent>
#include <cmath>

#include "dispatch/image_dispatch.h"
#include "dispatch/type8_side_file.h"
#include "app/image_view.h"
#include "app/quorvel_main_form.h"
#include "imaging/imaging.h"

namespace {

// Open dialog entries: name as shown, then its patterns.
const char* const kOpenFilter[][2] = {
    {"All", "*.wsq;*.jp2;*.jpc;*.jpg;*.jpeg;*.png;*.pnm;*.bmp;*.ico;*.tif;*.tiff;*.gif;*.tga;*.pcx;*.rgb;*.psd;*.cel;*.iff;*.pbm;*.pgm;*.ppm;*.bin"},
    {"WSQ - FBI's Wavelet Scalar Quantization (*.wsq)", "*.wsq"},
    {"JP2 - JPEG-2000 Part-1 (*.jp2)", "*.jp2"},
    {"JPC - JPC - JPEG-2000 Code Stream (*.jpc)", "*.jpc"},
    {"JPG - Joint Photographic Experts Group (*.jpg)", "*.jpg"},
    {"PNG - Portable Network Graphics (*.png)", "*.png"},
    {"PNM - Portable Any Map (*.pnm)", "*.pnm"},
    {"BMP - Windows Bitmap Graphics (*.bmp)", "*.bmp"},
    {"ICO - Windows icons (*.ico)", "*.ico"},
    {"TIF - Tagged Information File Format (*.tif)", "*.tif"},
    {"GIF - Compuserve Graphic Interchange Format(*.gif)", "*.gif"},
    {"TGA - Truevision Targa Graphic (*.tga)", "*.tga"},
    {"PCX - ZSoft Paintbrush (PC Paintbrush Bitmap Graphic) (*.pcx)", "*.pcx"},
    {"RGB - Silicon Graphics International true color (*.rgb)", "*.rgb"},
    {"PSD - Photoshop (*.psd)", "*.psd"},
    {"CEL - Autodesk / Animator Graphic (FLC and FLI formats) (*.cel)", "*.cel"},
    {"IFF - Amiga Bitmap Graphic (*.iff)", "*.iff"},
    {"PBM - Portable Bitmap Format (*.pbm)", "*.pbm"},
    {"PGM - Portable Graymap Format (*.pgm)", "*.pgm"},
    {"PPM - Portable Pixmap Format (*.ppm)", "*.ppm"},
    {"BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (*.bin)", "*.bin"},
};

// Item texts of the Type-8 page's compression list, by compression number.
const char* const kType8CompressionNames[] = {"Uncompressed scanned binary image data",
                                              "ANSI/EIA-538-1988 facsimile compression"};

const QString kOpenFailed = QStringLiteral("Error: failed to open image.\r\nMaybe image file extension in incorect.");

QString DepthWording(int bitPlanes, const QString& previous) {
  switch (bitPlanes) {
    case 1: return QStringLiteral("1 bit");
    case 4: return QStringLiteral("4 bits");
    case 8: return QStringLiteral("8 bits");
    case 15: return QStringLiteral("15 bits");
    case 16: return QStringLiteral("16 bits");
    case 24: return QStringLiteral("24 bits");
    case 32: return QStringLiteral("32 bits");
    case 0: return previous;  // no picture format to report
    default: return QStringLiteral("Unknown");
  }
}

// Milliseconds rounded to three decimals, shortest form, locale separator.
QString LoadingTimeText(qint64 nanoseconds) {
  const double ms = std::round(static_cast<double>(nanoseconds) / 1000.0) / 1000.0;
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(ms, 'f', QLocale::FloatingPointShortest);
}

}  // namespace

void TQuorvelMainForm::OpenButtonClick() {
  KeyPreviewPause pause(*this);
  QStringList filters;
  for (const auto& entry : kOpenFilter)
    filters << QString::fromUtf8(entry[0]) + QStringLiteral(" (") + QString::fromUtf8(entry[1]).replace(';', ' ') + ')';
  if (OpenDialog->nameFilters() != filters) OpenDialog->setNameFilters(filters);
  const QString p = Prompts->RunOpenDialog(OpenDialog);
  if (p.isEmpty()) return;
  QuietMode = false;
  CurrentDir = p.left(p.lastIndexOf('/') + 1);
  if (PreviousDir != CurrentDir) ImageListValid = false;
  PreviousDir = CurrentDir;
  CurrentFileName = p;
  OpenFile(p);
}

void TQuorvelMainForm::OpenFile(const QString& FileName) {
  // A failed open leaves the previous picture in view; its size and aspect
  // ratio go back too, so Fit view does not distort it.
  const int shownWidth = ImageWidth, shownHeight = ImageHeight;
  const double shownAspectRatio = AspectRatio;
  const auto fail = [&] {
    ImageWidth = shownWidth;
    ImageHeight = shownHeight;
    AspectRatio = shownAspectRatio;
    LoadTimer.invalidate();
  };
  ImageWidth = 0;
  ImageHeight = 0;
  AspectRatio = 1.0;
  LoadTimer.start();
  if (!QuietMode) {
    SetStatusText(QStringLiteral("Opening file ") + FileName);
    BottomStatusBar->repaint();
  }
  const QString ext = quorvel::file_extension(FileName);

  quorvel::LoadedImage loaded;
  if (quorvel::is_toolkit_extension(FileName)) {
    loaded = quorvel::load_image(FileName);
    if (!loaded.ok()) {
      Prompts->ShowMessage(this, loaded.error);
      fail();
      return;
    }
    DisplayBitmap = loaded.image;
    DepthText = DepthWording(loaded.source_bit_planes, DepthText);
    SetStatusText(QStringLiteral("Image info: width = %1, height = %2, depth = %3")
                      .arg(DisplayBitmap.width())
                      .arg(DisplayBitmap.height())
                      .arg(DepthText));
  } else {
    if (ext == QLatin1String(".bin")) {
      const std::string side = quorvel::type8_side_file_path(QFile::encodeName(FileName).toStdString());
      const QString sideName = QFile::decodeName(QByteArray::fromStdString(side));
      const quorvel::SideFileRead read = quorvel::read_type8_side_file(side);
      if (read.status == quorvel::SideFileStatus::Missing) {
        MessageDlgEx(QStringLiteral("Warning: image compression type and width and height file\r\n") + sideName +
                         QStringLiteral("\r\nnot found.\r\nPlease use \"NIST Type-8 signature image converter\" to "
                                        "manually set image width and height."),
                     TMsgDlgType::Information, QMessageBox::Ok, this);
        fail();
        return;
      }
      if (read.status != quorvel::SideFileStatus::Ok || !quorvel::type8_side_info_valid(read.info)) {
        Prompts->ShowMessage(this, QStringLiteral("Error: the file ") + sideName +
                                       QStringLiteral(" must hold the compression (0 or 1), the width and the "
                                                      "height, one number per line."));
        fail();
        return;
      }
      Type8Compression = read.info.form;
      set_type8_parameters(read.info.width, read.info.height, read.info.form);
    }
    loaded = quorvel::load_image(FileName);
    if (loaded.result < 0) {
      Prompts->ShowMessage(this, kOpenFailed);
      fail();
      return;
    }
    DisplayBitmap = loaded.image;
  }

  if (DisplayBitmap.isNull()) {
    Prompts->ErrorBox(this, QStringLiteral("WSQ library error"), QStringLiteral("Unable to load file"));
  } else if (!QuietMode) {
    SaveButton->setEnabled(true);
    QuorvelPageControl->setCurrentWidget(TabSheetImage);
    ImageWidth = DisplayBitmap.width();
    ImageHeight = DisplayBitmap.height();
    ViewWidth = ImageWidth;
    ViewHeight = ImageHeight;
    AspectRatio = ImageHeight == 0 ? 1.0 : static_cast<double>(ImageWidth) / ImageHeight;
    ProcessedImageScrollBox->MovePicture(QPoint(0, 0));
    OutputImage->SetPicture(DisplayBitmap);
    ProcessedImageScrollBox->ResizePicture(DisplayBitmap.size());
    ImageIsShown = true;
    OriginalSizeSpeedButtonClick();
    if (!loaded.via_toolkit) DepthText = DepthWording(DisplayBitmap.bitPlaneCount(), DepthText);

    QString status = QStringLiteral("Image info: width = %1, height = %2").arg(ImageWidth).arg(ImageHeight);
    if (ext == QLatin1String(".wsq")) {
      const char* comment = get_wsq_comment();
      status += QStringLiteral(", depth = 8 bits, ppi = %1, comments = %2, implementation number = %3")
                    .arg(get_wsq_ppi())
                    .arg(comment ? QString::fromUtf8(comment) : QString())
                    .arg(get_wsq_implementation_number());
    } else if (ext == QLatin1String(".bin")) {
      status += QStringLiteral(", compression = ") + QLatin1String(kType8CompressionNames[Type8Compression != 0]) +
                QStringLiteral(", depth = 1 bit");
    } else {
      status += QStringLiteral(", depth = ") + DepthText;
    }
    status += QStringLiteral(", loading time = ") + LoadingTimeText(LoadTimer.nsecsElapsed()) + QStringLiteral(" ms");
    SetStatusText(status);
    setWindowTitle(QFileInfo(FileName).fileName() + QStringLiteral(" - Brantel Quorvel"));
  }
  LoadTimer.invalidate();
}

void TQuorvelMainForm::GetListOfImagesInCurrentDirectory() {
  QStringList extensions;
  for (int i = 0; i + 1 < InputExtensionList.size(); ++i) extensions += InputExtensionList[i].split(';');
  ImageIndex = 0;
  LastShownIndex = -1;
  ImageList.clear();
  const QDir dir(CurrentDir);
  for (const QString& e : extensions) {
    // Name filters match without regard to case; names sorted within an extension.
    const QStringList names = dir.entryList({QStringLiteral("*.") + e}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names) ImageList.append(CurrentDir + name);
  }
  const qsizetype found = ImageList.indexOf(CurrentFileName);
  if (found >= 0) ImageIndex = static_cast<int>(found);
  ImageListValid = true;
}

void TQuorvelMainForm::NavigationStep(int Key) {
  if (TransactionNavigationStep(Key)) return;
  if (!ImageListValid) GetListOfImagesInCurrentDirectory();
  const int n = static_cast<int>(ImageList.size());
  if (n < 2) return;
  switch (Key) {
    case Qt::Key_Home:
      ImageIndex = 0;
      break;
    case Qt::Key_End:
      ImageIndex = n - 1;
      break;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
      ImageIndex = ImageIndex - 1 < 0 ? n - 1 : ImageIndex - 1;
      break;
    case Qt::Key_Right:
    case Qt::Key_PageDown:
      ImageIndex = ImageIndex + 1 > n - 1 ? 0 : ImageIndex + 1;
      break;
    default:
      return;
  }
  if (ImageIndex != LastShownIndex) OpenFile(ImageList[ImageIndex]);
  LastShownIndex = ImageIndex;
}

void TQuorvelMainForm::FormMouseWheelDown() {
  if (QuorvelPageControl->currentWidget() == TabSheetImage) NavigationStep(Qt::Key_Right);
}

void TQuorvelMainForm::FormMouseWheelUp() {
  if (QuorvelPageControl->currentWidget() == TabSheetImage) NavigationStep(Qt::Key_Left);
}

void TQuorvelMainForm::NextImageButtonClick() { FormKeyDown(Qt::Key_Right); }

void TQuorvelMainForm::PreviousImageButtonClick() { FormKeyDown(Qt::Key_Left); }

void TQuorvelMainForm::wheelEvent(QWheelEvent* event) {
  // Touchpads send small steps: one image per notch of 120.
  WheelRemainder += event->angleDelta().y();
  while (WheelRemainder <= -120) {
    WheelRemainder += 120;
    FormMouseWheelDown();
  }
  while (WheelRemainder >= 120) {
    WheelRemainder -= 120;
    FormMouseWheelUp();
  }
  event->accept();
}
