// Transaction files: File > "Open ANSI/NIST transaction…", the page listing
// the records, and a record's image on the Image page, stepped through with
// the navigation keys while it is in view.
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <cmath>

#include "app/image_view.h"
#include "app/quorvel_main_form.h"
#include "app/transaction_page.h"
#include "dispatch/prefetch.h"
#include "imaging/imaging.h"
#include "dispatch/format_lists.h"

// Lets the user pick an ANSI/NIST transaction, lists its records on a page of its own and shows a
// chosen record's picture on the image page. OpenTransaction loads the file into the page, whose
// RecordChosen signal leads to ShowTransactionRecord. That method takes a picture decoded ahead by
// RecordPrefetch or decodes it on the spot, then lets PrefetchRecords queue the neighbours.
// ShownRecord and ShownImageKey tie the picture in view to its record, and
// TransactionNavigationStep acts on a key only while they still match DisplayBitmap.
void TQuorvelMainForm::MenuOpenTransactionClick() {
  KeyPreviewPause pause(*this);
  if (!TransactionOpenDialog) {
    TransactionOpenDialog = new QFileDialog(this, QStringLiteral("Open ANSI/NIST transaction"));
    TransactionOpenDialog->setFileMode(QFileDialog::ExistingFile);
    TransactionOpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
    TransactionOpenDialog->setNameFilters({quorvel::transaction_dialog_filter(), QStringLiteral("All files (*)")});
  }
  const QString p = Prompts->RunOpenDialog(TransactionOpenDialog);
  if (!p.isEmpty()) OpenTransaction(p);
}

// The page is created on the first call and reused by later ones, so its signals are connected
// once. Returns false after telling the user why the file could not be opened.
bool TQuorvelMainForm::OpenTransaction(const QString& FileName) {
  if (!TabSheetTransaction) {
    TabSheetTransaction = new TTransactionPage;
    TabSheetTransaction->setObjectName(QStringLiteral("TabSheetTransaction"));
    QuorvelPageControl->addTab(TabSheetTransaction, QStringLiteral("ANSI/NIST transaction"));
    connect(TabSheetTransaction, &TTransactionPage::RecordChosen, this, &TQuorvelMainForm::ShowTransactionRecord);
    // Closing only hides the tab; the page object and its connections stay.
    // TransactionNavigationStep does not look at the tab, so a record still in view can be stepped
    // through after this.
    connect(TabSheetTransaction, &TTransactionPage::CloseClicked, this, [this] {
      QuorvelPageControl->setTabVisible(QuorvelPageControl->indexOf(TabSheetTransaction), false);
      QuorvelPageControl->setCurrentWidget(TabSheetImage);
    });
  }
  QString error;
  if (!TabSheetTransaction->Open(FileName, &error)) {
    Prompts->ShowMessage(this, QStringLiteral("Error: cannot open the transaction file ") + FileName +
                                   QStringLiteral("\r\n") + error);
    return false;
  }
  // Undoes the hiding done by the Close handler above; a page closed earlier would otherwise stay
  // out of the tab bar.
  QuorvelPageControl->setTabVisible(QuorvelPageControl->indexOf(TabSheetTransaction), true);
  QuorvelPageControl->setCurrentWidget(TabSheetTransaction);
  TabSheetTransaction->RecordList->setFocus();
  return true;
}

// Index counts from 0 and must be a valid position in the file's records, since it is used
// unchecked below; the texts for the user show Index + 1. The page must already exist.
void TQuorvelMainForm::ShowTransactionRecord(int Index) {
  QElapsedTimer timer;
  timer.start();
  const quorvel::TransactionFile& file = TabSheetTransaction->File();
  quorvel::RecordImage decoded;
  bool ahead = false;
  // Indexes repeat from file to file, so a prefetched picture counts only when it was decoded from
  // the file now loaded. The worker's lambda holds a shared pointer to its file, so while that
  // lambda lives the address compared here cannot belong to another file.
  if (RecordPrefetch && RecordPrefetchFile == &file) {
    if (std::optional<quorvel::ViewPicture> got = RecordPrefetch->take(QString::number(Index))) {
      decoded.image = std::move(got->image);
      decoded.error = got->error;
      decoded.note = got->note;
      decoded.depth = got->source_bit_planes;
      decoded.wsq_software = got->wsq_software;
      ahead = true;
    }
  }
  if (!ahead) {
    decoded = quorvel::decode_record_image(file, static_cast<size_t>(Index));
    ++RecordDecodesInline;
  }
  TabSheetTransaction->SelectRecord(Index);
  // On failure the picture in view, ShownRecord and the title stay as they were, and no neighbours
  // are queued.
  if (!decoded.ok()) {
    Prompts->ShowMessage(this, QStringLiteral("Error: record %1 cannot be shown: %2").arg(Index + 1).arg(decoded.error));
    return;
  }
  const transaction::Record& rec = file.parsed.records[static_cast<size_t>(Index)];
  // A record, not a file of its own.
  QuorvelPageControl->setCurrentWidget(TabSheetImage);
  // The empty name makes ShowPicture clear the folder position. A resolution that is not positive
  // is passed as 0, which leaves the size in mm out of the view status.
  ShowPicture(decoded.image, QString(), rec.ppi > 0 ? rec.ppi : 0);
  TabSheetTransaction->ShownRecord = Index;
  // Taken after ShowPicture, because the key must be that of the new DisplayBitmap.
  // TransactionNavigationStep compares it later to notice that another picture has replaced the
  // record.
  TabSheetTransaction->ShownImageKey = DisplayBitmap.cacheKey();
  OriginalSizeSpeedButtonClick();
  DepthText = decoded.depth == 1 ? QStringLiteral("1 bit") : QStringLiteral("%1 bits").arg(decoded.depth);

  QString status = QStringLiteral("Image info: width = %1, height = %2, depth = %3").arg(ImageWidth).arg(ImageHeight).arg(DepthText);
  if (rec.ppi > 0) status += QStringLiteral(", ppi = %1").arg(rec.ppi);
  status += QStringLiteral(", record %1 of %2: %3").arg(Index + 1).arg(file.parsed.records.size())
                .arg(QString::fromStdString(transaction::type_name(rec.type)));
  if (rec.idc >= 0) status += QStringLiteral(", IDC %1").arg(rec.idc);
  if (const QString subject = quorvel::record_subject(rec); !subject.isEmpty()) status += QStringLiteral(", ") + subject;
  status += QStringLiteral(", ") + QString::fromStdString(transaction::display_value(rec.compression));
  if (decoded.wsq_software >= 0) status += QStringLiteral(", implementation number = %1").arg(decoded.wsq_software);
  if (!decoded.note.isEmpty()) status += QStringLiteral(" (") + decoded.note + ')';
  // For a picture decoded ahead, this time covers fetching and showing it but not the decoding.
  status += QStringLiteral(", loading time = ") + LoadingTimeText(timer.nsecsElapsed()) + QStringLiteral(" ms");
  SetStatusText(status);
  setWindowTitle(QStringLiteral("%1, record %2 - Brantel Quorvel").arg(QFileInfo(file.path).fileName()).arg(Index + 1));
  PrefetchRecords(Index);
}

void TQuorvelMainForm::PrefetchRecords(int Index) {
  std::shared_ptr<const quorvel::TransactionFile> file = TabSheetTransaction->SharedFile();
  // One prefetch serves one file; a different file replaces it, and with it the pixel limit that
  // was captured.
  if (!RecordPrefetch || RecordPrefetchFile != file.get()) {
    RecordPrefetch.reset();  // a decode of the file before ends first
    RecordPrefetchFile = file.get();
    // The pixel limit as it stands now: the worker reads no settings.
    const int64_t limit = get_max_image_pixels();
    // The lambda owns a share of the file, so the records outlive a page that has moved on to
    // another file. The key is the record index in decimal, the same text that
    // ShowTransactionRecord passes to take().
    RecordPrefetch = std::make_unique<quorvel::NeighbourPrefetch>([file, limit](const QString& key) {
      quorvel::RecordImage r = quorvel::decode_record_image(*file, key.toULongLong(), limit);
      quorvel::ViewPicture v;
      v.image = std::move(r.image);
      v.error = r.error;
      v.result = v.image.isNull() ? -1 : 1;
      v.note = r.note;
      v.source_bit_planes = r.depth;
      v.wsq_software = r.wsq_software;
      return v;
    });
  }
  // The next record in the direction of travel first, then the one behind.
  const int on = RecordDirection >= 0 ? Qt::Key_Right : Qt::Key_Left;
  // RecordDirection is set by TransactionNavigationStep before the record is shown, so the order
  // of the two neighbours follows the latest key.
  const int back = RecordDirection >= 0 ? Qt::Key_Left : Qt::Key_Right;
  QStringList neighbours;
  for (const int key : {on, back}) {
    const int n = TabSheetTransaction->StepImageRecord(Index, key);
    // Skips a step that finds no record or stays on the same one. If both directions lead to
    // record 4, it is queued once.
    if (n >= 0 && n != Index && !neighbours.contains(QString::number(n))) neighbours << QString::number(n);
  }
  RecordPrefetch->want(QString(), neighbours);
}

// Returns true whenever a record's picture is in view, even if the key leads nowhere, so the
// caller can tell that the key was meant for the transaction and not for the folder.
bool TQuorvelMainForm::TransactionNavigationStep(int Key) {
  // Only while a record's picture is the one in view; any other open hands
  // the keys back to the folder.
  if (!TabSheetTransaction || TabSheetTransaction->ShownRecord < 0 || !ImageIsShown ||
      DisplayBitmap.cacheKey() != TabSheetTransaction->ShownImageKey)
    return false;
  const int next = TabSheetTransaction->StepImageRecord(TabSheetTransaction->ShownRecord, Key);
  // Left, Page Up and End count as backward, any other key as forward. Set before
  // ShowTransactionRecord, which reads it through PrefetchRecords.
  RecordDirection = Key == Qt::Key_Left || Key == Qt::Key_PageUp || Key == Qt::Key_End ? -1 : 1;
  if (next >= 0 && next != TabSheetTransaction->ShownRecord) ShowTransactionRecord(next);
  return true;
}
