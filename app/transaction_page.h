// The page that lists the records of a transaction file: one line per record
// (number, type, IDC, position, compression, size, ppi) and the chosen
// record's fields as name/value lines. Choosing an image record (Enter,
// double-click, "Show image") asks the window to show it on the Image page.
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>

#include "dispatch/transaction_dispatch.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

class TTransactionPage : public QWidget {
  Q_OBJECT

 public:
  explicit TTransactionPage(QWidget* parent = nullptr);

  // Reads the file and lists its records; false (list unchanged) when the file
  // cannot be read or is no transaction, with the reason in `error`.
  bool Open(const QString& FileName, QString* error);
  const quorvel::TransactionFile& File() const { return *File_; }
  // The same, shared with decodes running ahead on another thread: a file
  // opened meanwhile does not pull it from under them.
  std::shared_ptr<const quorvel::TransactionFile> SharedFile() const { return File_; }

  int CurrentRecord() const;
  void SelectRecord(int Index);
  // The text shown for a record's fields.
  QString FieldLines(int Index) const;
  bool IsImageRecord(int Index) const;
  // The image record a navigation key leads to from `Index` (Left/Page Up
  // back, Right/Page Down on, both wrapping; Home first, End last); -1 when
  // the file has no image record.
  int StepImageRecord(int Index, int Key) const;

  // The record whose picture the window shows, and that picture (to tell
  // whether it is still the one in view).
  int ShownRecord = -1;
  qint64 ShownImageKey = 0;

  QLabel* FileLabel = nullptr;
  QLabel* ProblemLabel = nullptr;
  QTreeWidget* RecordList = nullptr;
  QPlainTextEdit* FieldsMemo = nullptr;
  QPushButton* ShowImageButton = nullptr;
  QPushButton* CloseButton = nullptr;

 signals:
  void RecordChosen(int Index);
  void CloseClicked();

 private:
  void RecordListChange();
  void ChooseCurrent();

  std::shared_ptr<const quorvel::TransactionFile> File_ = std::make_shared<const quorvel::TransactionFile>();
};
