// File > Properties: everything the shown file says about itself (for WSQ
// the comments, NISTCOM entries and the stream's tables), as copyable text.
#pragma once

#include <QDialog>

class QPlainTextEdit;

class TPropertiesForm : public QDialog {
  Q_OBJECT

 public:
  explicit TPropertiesForm(QWidget* parent = nullptr);
  // Reads the file again each time, so the text matches what is on disk.
  void ShowFile(const QString& FileName);
  QString Text() const;

 private:
  QPlainTextEdit* DetailsMemo = nullptr;
};
