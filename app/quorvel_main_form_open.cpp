// Opening images: the Open command, OpenFile with its status text, and the
// navigation through the images of the current folder.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QStatusBar>
#include <QTabWidget>
#include <QPushButton>
#include <QWheelEvent>
#include <cmath>

#include "dispatch/format_lists.h"
#include "dispatch/image_dispatch.h"
#include "dispatch/type8_side_file.h"
#include "app/image_view.h"
#include "app/natural_order.h"
#include "dispatch/prefetch.h"
#include "app/quorvel_main_form.h"
#include "app/type8_page.h"
#include "imaging/formats.h"
#include "imaging/imaging.h"

namespace {

// The first line as users know it; the second names the file and why it
// failed, which the extension rarely is.
QString OpenFailedText(const QString& path, const QString& error) {
  const QFileInfo info(path);
  QString reason;
  // The file system is asked before the decoder's text is used, since a missing, empty or
  // non-regular file explains the failure better than a decoding error would.
  if (!info.exists()) {
    reason = QStringLiteral("the file does not exist");
  } else if (!info.isFile()) {
    reason = QStringLiteral("not a file");
  } else if (info.size() == 0) {
    reason = QStringLiteral("the file is empty");
  } else {
    reason = error;
    // The library's texts end with the path, which the line names already.
    for (const QString& tail : {QStringLiteral(": ") + path, QStringLiteral(" ") + path})
      if (reason.endsWith(tail)) reason.chop(tail.size());
    if (quorvel::file_extension(path).compare(QLatin1String(".wsq"), Qt::CaseInsensitive) == 0) {
      // A cut-off transfer is the usual fault: the stream then lacks its closing marker.
      QFile file(path);
      // The truncation wording is used only for a file that starts with FF A0 and does not end in
      // FF A1. If the file cannot be opened or starts otherwise, the decoder's own reason stands.
      if (file.open(QIODevice::ReadOnly) && file.read(2) == QByteArray("\xff\xa0", 2) &&
          file.seek(file.size() - 2) && file.read(2) != QByteArray("\xff\xa1", 2))
        reason = QStringLiteral("the data ends before the end-of-image marker");
    }
    // Also catches an error text that consisted of nothing but the path and was cut to nothing
    // above.
    if (reason.isEmpty()) reason = QStringLiteral("the file cannot be decoded");
  }
  return QStringLiteral("Error: failed to open image.\r\n") + info.fileName() + QStringLiteral(": ") + reason;
}

// Pixels per inch a toolkit file states; 0 when it states none (Qt then
// reports its own default) and for pictures from the library.

}  // namespace

// Rounds to whole microseconds first, then prints milliseconds with no trailing zeros: 12345678 ns
// becomes 12.346, and 5000000 ns becomes 5.
QString LoadingTimeText(qint64 nanoseconds) {
  const double ms = std::round(static_cast<double>(nanoseconds) / 1000.0) / 1000.0;
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(ms, 'f', QLocale::FloatingPointShortest);
}

// Zero planes means no depth is known, so the wording passed in as `previous` is kept. Callers
// pass the current DepthText for that reason.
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

void TQuorvelMainForm::SetOpenDialogFilter() {
  const QStringList filters = quorvel::open_dialog_filters();
  // An unchanged filter list is not set again, so the dialog stays as it was last used.
  if (OpenDialog->nameFilters() != filters) OpenDialog->setNameFilters(filters);
}

void TQuorvelMainForm::OpenButtonClick() {
  KeyPreviewPause pause(*this);
  SetOpenDialogFilter();
  const QString p = Prompts->RunOpenDialog(OpenDialog);
  if (p.isEmpty()) return;
  OpenChosenFile(p);
}

// Uses the same dialog as the Open command but only returns the chosen path; nothing is opened
// here. An empty string means that no file was chosen.
QString TQuorvelMainForm::AskForFileToCompare() {
  KeyPreviewPause pause(*this);
  SetOpenDialogFilter();
  return Prompts->RunOpenDialog(OpenDialog);
}

void TQuorvelMainForm::ShowCompareMessage(const QString& text) {
  KeyPreviewPause pause(*this);
  Prompts->ShowMessage(this, text);
}

void TQuorvelMainForm::OpenChosenFile(const QString& p) {
  KeyPreviewPause pause(*this);
  // An open asked for by the user must report its failure. With QuietMode still on, OpenFile would
  // only put the reason in OpenFailure.
  QuietMode = false;
  // The trailing slash is kept, "/a/b/c.wsq" giving "/a/b/", because FolderImages joins folder and
  // name without adding one.
  CurrentDir = p.left(p.lastIndexOf('/') + 1);
  if (PreviousDir != CurrentDir) ImageListValid = false;
  PreviousDir = CurrentDir;
  CurrentFileName = p;
  // The command-line file, decoded while the window was built: shown from
  // there, now or once its decode ends.
  if (Prefetch && FlipTarget == p) {
    // Both fields must be set before PrefetchReady runs: it returns at once while FlipDirection is
    // 0, and it uses up FlipAddsRecent to decide on the recent list. If the decode is still going,
    // the worker's notice calls PrefetchReady later.
    FlipAddsRecent = true;
    FlipDirection = 1;
    if (Prefetch->ready(p)) PrefetchReady(p);
    return;
  }
  OpenFile(p);
  // A failed open neither enters the recent files nor starts decoding neighbours, since the
  // picture in view is still the earlier one.
  if (OpenSucceeded) {
    RecentFiles.Add(p);
    PrefetchNeighbours(1);
  }
}

// Loads by one of two routes, the toolkit's or the library's with its type-8 case, and both leave
// their result in DisplayBitmap. In QuietMode it stops there: the page, the view and the title are
// not touched. Returns true only for a loaded picture; callers that need the outcome later read
// OpenSucceeded.
bool TQuorvelMainForm::OpenFile(const QString& FileName) {
  // A failed open leaves the previous picture in view; its size and aspect
  // ratio go back too, so Fit view does not distort it.
  // The status text goes back too, before any message about the failure: it
  // describes the picture still in view.
  const int shownWidth = ImageWidth, shownHeight = ImageHeight;
  const double shownAspectRatio = AspectRatio;
  const QString shownStatus = BottomStatusBar->currentMessage();
  OpenSucceeded = false;
  const auto fail = [&] {
    ImageWidth = shownWidth;
    ImageHeight = shownHeight;
    AspectRatio = shownAspectRatio;
    if (!QuietMode) SetStatusText(shownStatus);
    LoadTimer.invalidate();
    return false;
  };
  // A batch run (QuietMode) takes the reason and goes on; no box per file.
  OpenFailure.clear();
  // True means the reason was stored and no box may appear, so each failure below shows its
  // message only on false. Call fail() first, so the old status text is back before a box opens.
  const auto quietFailure = [&](const QString& reason) {
    if (!QuietMode) return false;
    OpenFailure = reason;
    return true;
  };
  ImageWidth = 0;
  ImageHeight = 0;
  AspectRatio = 1.0;
  LoadTimer.start();
  if (!QuietMode) {
    SetStatusText(QStringLiteral("Opening file ") + FileName);
    // Painted at once because the load below blocks this thread; an ordinary update would appear
    // only after the load had ended.
    BottomStatusBar->repaint();
  }
  const QString ext = quorvel::file_extension(FileName);

  quorvel::LoadedImage loaded;
  if (quorvel::is_toolkit_extension(FileName)) {
    loaded = quorvel::load_image(FileName);
    if (!loaded.ok()) {
      fail();
      if (!quietFailure(loaded.error)) Prompts->ShowMessage(this, OpenFailedText(FileName, loaded.error));
      return false;
    }
    DisplayBitmap = loaded.image;
    DepthText = DepthWording(loaded.source_bit_planes, DepthText);
    SetStatusText(QStringLiteral("Image info: width = %1, height = %2, depth = %3")
                      .arg(DisplayBitmap.width())
                      .arg(DisplayBitmap.height())
                      .arg(DepthText));
  } else {
    if (quorvel::is_type8_path(FileName)) {
      // The picture and its side file are handled in one call, but type8.loaded is used only after
      // both checks below have passed. sideName serves the messages alone.
      const quorvel::Type8LoadOutcome type8 = quorvel::load_type8_image(FileName);
      const QString sideName = QString::fromStdString(quorvel::find_type8_side_file(FileName.toStdString()));
      if (type8.side == quorvel::SideFileStatus::Missing) {
        fail();
        if (!quietFailure(QStringLiteral("no side text file ") + sideName +
                          QStringLiteral(" giving the compression, width and height")))
          MessageDlgEx(QStringLiteral("Warning: image compression type and width and height file\r\n") + sideName +
                           QStringLiteral("\r\nnot found.\r\nPlease use \"NIST Type-8 signature image converter\" to "
                                          "manually set image width and height."),
                       TMsgDlgType::Information, QMessageBox::Ok, this);
        return false;
      }
      // Covers a side file that is there but could not be used as well as one whose numbers are
      // not valid, so both get the same explanation of what it must hold.
      if (type8.side != quorvel::SideFileStatus::Ok || !quorvel::type8_side_info_valid(type8.info)) {
        const QString text = QStringLiteral("Error: the file ") + sideName +
                             QStringLiteral(" must hold the compression (0 or 1), the width and the "
                                            "height, one number per line.");
        fail();
        if (!quietFailure(text)) Prompts->ShowMessage(this, text);
        return false;
      }
      Type8Compression = type8.info.form;
      loaded = type8.loaded;
    } else {
      loaded = quorvel::load_image(FileName);
    }
    // This route is judged by a negative result, the toolkit route by ok(). A result of zero or
    // more with no picture in it is caught by the null test that follows.
    if (loaded.result < 0) {
      fail();
      if (!quietFailure(loaded.error)) Prompts->ShowMessage(this, OpenFailedText(FileName, loaded.error));
      return false;
    }
    DisplayBitmap = loaded.image;
  }

  if (DisplayBitmap.isNull()) {
    fail();
    if (!quietFailure(QStringLiteral("Unable to load file")))
      Prompts->ErrorBox(this, QStringLiteral("WSQ library error"), QStringLiteral("Unable to load file"));
    return false;
  }
  if (!QuietMode) {
    // Grey pictures go to the screen as one byte per pixel.
    if (const QImage grey = quorvel::narrow_to_grey(DisplayBitmap); !grey.isNull()) DisplayBitmap = grey;
    const int ppi = loaded.facts.ppi;
    QuorvelPageControl->setCurrentWidget(TabSheetImage);
    ShowPicture(DisplayBitmap, FileName, ppi);
    ShownComment = loaded.facts.comment;
    // Records the facts a worker decode would carry, so TakeLeavingPicture can hand this picture
    // to the prefetch and a flip back can show it without opening the file. The image is left out
    // here; TakeLeavingPicture adds DisplayBitmap to its copy.
    ShownDecoded = quorvel::ViewPicture();
    ShownDecoded->ppi = ppi;
    ShownDecoded->via_toolkit = loaded.via_toolkit;
    ShownDecoded->source_bit_planes = loaded.source_bit_planes;
    ShownDecoded->result = 1;
    if (ext == QLatin1String(".wsq")) {
      ShownDecoded->is_wsq = true;
      // These are the library's current values, and PresentDecoded sets the comment and ppi anew
      // for other pictures, so they are copied now. With no comment, wsq_comment stays unset,
      // which is distinct from an empty one.
      ShownDecoded->wsq_ppi = get_wsq_ppi();
      if (const char* comment = get_wsq_comment()) ShownDecoded->wsq_comment = QString::fromUtf8(comment);
      ShownDecoded->wsq_software = get_wsq_implementation_number();
    }
    ShowOpenedImage();
    Type8Page->SetSize(ImageWidth, ImageHeight);
    // Reads loaded.image and not DisplayBitmap, which may have been narrowed to grey: a 24-bit
    // picture holding only greys is still reported as 24 bits.
    if (!loaded.via_toolkit) DepthText = DepthWording(loaded.image.bitPlaneCount(), DepthText);

    QString status = QStringLiteral("Image info: width = %1, height = %2").arg(ImageWidth).arg(ImageHeight);
    if (ext == QLatin1String(".wsq")) {
      const char* comment = get_wsq_comment();
      // Pieces joined, not chained arg(): a '%' in the comment stays as written.
      status += QStringLiteral(", depth = 8 bits, ppi = ") + QString::number(get_wsq_ppi()) +
                QStringLiteral(", comments = ") +
                (comment && *comment ? QString::fromUtf8(comment) : QStringLiteral("none")) +
                QStringLiteral(", implementation number = ") + QString::number(get_wsq_implementation_number());
    } else if (quorvel::is_type8_path(FileName)) {
      status += QStringLiteral(", compression = ") + QString::fromUtf8(quorvel::type8_form_name(Type8Compression != 0)) +
                QStringLiteral(", depth = 1 bit");
    } else {
      status += QStringLiteral(", depth = ") + DepthText;
    }
    // The timer has run since before the load, so the figure includes putting the picture on
    // screen as well as decoding it.
    status += QStringLiteral(", loading time = ") + LoadingTimeText(LoadTimer.nsecsElapsed()) + QStringLiteral(" ms");
    SetStatusText(status);
    setWindowTitle(QFileInfo(FileName).fileName() + QStringLiteral(" - Brantel Quorvel"));
  }
  OpenSucceeded = !DisplayBitmap.isNull();
  LoadTimer.invalidate();
  return true;
}

// `folder` must end with a slash, as names are appended to it directly. The list is grouped by
// extension, in the order of folder_extensions: if bmp stands before wsq there, b.bmp precedes
// a.wsq. Navigation and the position count share this order. A folder that cannot be listed gives
// an empty list.
QStringList TQuorvelMainForm::FolderImages(const QString& folder) const {
  const QStringList extensions = quorvel::folder_extensions();
  QStringList paths;
  const QDir dir(folder);
  for (const QString& e : extensions) {
    // Name filters match without regard to case; names in natural order within an extension.
    QStringList names = dir.entryList({QStringLiteral("*.") + e}, QDir::Files | QDir::Hidden, QDir::NoSort);
    NaturalSort(names);
    for (const QString& name : names) paths.append(folder + name);
  }
  return paths;
}

void TQuorvelMainForm::UpdateFolderPosition(const QString& shownFile) {
  // Navigation keeps its list; any other open lists the file's folder for the count alone.
  const QFileInfo info(shownFile);
  const QString folder = info.absolutePath() + '/';
  const QString path = folder + info.fileName();
  const QStringList list = ImageListValid && ImageList.contains(shownFile) ? ImageList : FolderImages(folder);
  // List entries are absolute folder plus name, so a file opened by a relative path is looked up
  // under its absolute one instead.
  const qsizetype at = list.indexOf(list.contains(shownFile) ? shownFile : path);
  // The third of twelve files reads "3 / 12". A file that is not in the list gives an empty text.
  FolderPosition = at >= 0 ? QStringLiteral("%1 / %2").arg(at + 1).arg(list.size()) : QString();
}

// LastShownIndex becomes -1, which no real index equals, so the first step after a rebuild is sure
// to flip. A current file that is not in the list leaves the index at 0. The match is on the exact
// path string.
void TQuorvelMainForm::GetListOfImagesInCurrentDirectory() {
  ImageIndex = 0;
  LastShownIndex = -1;
  ImageList.clear();
  ImageList = FolderImages(CurrentDir);
  const qsizetype found = ImageList.indexOf(CurrentFileName);
  if (found >= 0) ImageIndex = static_cast<int>(found);
  ImageListValid = true;
}

// A transaction step gets the key first and, if it takes it, the folder is left alone. The folder
// list is built here on first need. Left and Right wrap around: among five files, Left from 0 goes
// to 4 and Right from 4 goes to 0. With fewer than two files nothing happens.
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
  // The direction decides which neighbour FlipTo has decoded first. Home counts as backwards, so
  // after it the last file of the list, reached by one more step back, comes first.
  const bool back = Key == Qt::Key_Left || Key == Qt::Key_PageUp || Key == Qt::Key_Home;
  // Skips a step that would land where the last one did, such as Home pressed twice.
  if (ImageIndex != LastShownIndex) FlipTo(ImageIndex, back ? -1 : 1);
  LastShownIndex = ImageIndex;
}

// The wheel flips only while the image page is in front; on other pages the notch is used up
// without effect.
void TQuorvelMainForm::FormMouseWheelDown() {
  if (QuorvelPageControl->currentWidget() == TabSheetImage) NavigationStep(Qt::Key_Right);
}

void TQuorvelMainForm::FormMouseWheelUp() {
  if (QuorvelPageControl->currentWidget() == TabSheetImage) NavigationStep(Qt::Key_Left);
}

// Goes through the key handler and not straight to NavigationStep, so the button behaves as the
// key does.
void TQuorvelMainForm::NextImageButtonClick() { FormKeyDown(Qt::Key_Right); }

void TQuorvelMainForm::PreviousImageButtonClick() { FormKeyDown(Qt::Key_Left); }

void TQuorvelMainForm::wheelEvent(QWheelEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    // Outside the picture's box: about the box's middle.
    ZoomWheel(event, ProcessedImageScrollBox->viewport()->rect().center());
    return;
  }
  // Touchpads send small steps: one image per notch of 120.
  WheelRemainder += event->angleDelta().y();
  // What is left under a notch is kept for the next event: two steps of -70 make -140, which flips
  // once and leaves -20. One event of -360 flips three times.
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

// Gives the first dropped item that is an existing local file, passing over folders and remote
// addresses. An empty result means the drop holds nothing to open; the three drag handlers share
// this test, so what is accepted on entry is also what can be dropped.
static QString DroppedFile(const QMimeData* mime) {
  if (!mime || !mime->hasUrls()) return {};
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) return url.toLocalFile();
  return {};
}

void TQuorvelMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TQuorvelMainForm::dragMoveEvent(QDragMoveEvent* event) {
  if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TQuorvelMainForm::dropEvent(QDropEvent* event) {
  // The path is taken out now and captured by value, because the drag's data may be gone by the
  // time the queued open runs.
  const QString path = DroppedFile(event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  // After the drag has finished: the open may show a message box.
  QMetaObject::invokeMethod(this, [this, path] { OpenChosenFile(path); }, Qt::QueuedConnection);
}

// Rebuilds the menu from RecentFiles, so it has to run again after the list changes for the
// entries to match.
void TQuorvelMainForm::FillOpenRecentMenu() {
  MenuOpenRecent->clear();
  for (const QString& path : RecentFiles.Paths()) {
    // The name first, the folder after it; "&" would become a mnemonic.
    const QFileInfo info(path);
    QString text = info.fileName() + QStringLiteral("  (") + QDir::toNativeSeparators(info.absolutePath()) + ')';
    // Only the label is escaped: "R&D.wsq" is written "R&&D.wsq" and shown as "R&D.wsq". The
    // action opens the untouched path, of which it holds its own copy because the loop variable
    // does not outlive this call.
    text.replace('&', QStringLiteral("&&"));
    QAction* a = MenuOpenRecent->addAction(text, this, [this, path] { OpenRecentFile(path); });
    a->setToolTip(path);
  }
  // A disabled entry stands in for an empty list, so the menu still shows something above the
  // separator.
  if (RecentFiles.Paths().isEmpty()) MenuOpenRecent->addAction(QStringLiteral("(none)"))->setEnabled(false);
  MenuOpenRecent->addSeparator();
  QAction* clear = MenuOpenRecent->addAction(QStringLiteral("&Clear list"), this, [this] { RecentFiles.Clear(); });
  clear->setEnabled(!RecentFiles.Paths().isEmpty());
}

// Removing before the open is enough to keep a missing file out, because OpenChosenFile adds a
// path only after it has opened.
void TQuorvelMainForm::OpenRecentFile(const QString& path) {
  // A file gone since leaves the list; the open still says why it failed.
  if (!QFileInfo(path).isFile()) RecentFiles.Remove(path);
  OpenChosenFile(path);
}
