// Shared pieces of the viewer tests: answers for the window's dialogs, a
// private XDG data home per test, and small image files.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/quorvel_main_form.h"
#include "dispatch/prefetch.h"
#include "app/wsq_properties_form.h"

struct PromptLog {
  QStringList infos;            // titled information boxes: "title|text"
  QList<QUrl> openedUrls;       // addresses handed to the browser
  QMessageBox::StandardButton dialogAnswer = QMessageBox::Ok;  // what MessageDlgEx returns
  QStringList messages;         // plain messages
  QStringList errors;           // "title|text"
  QStringList dialogs;          // MessageDlgEx texts
  QStringList openAnswers;      // paths the open dialog returns, in turn
  int openDialogRuns = 0;
  QStringList directoryAnswers;   // folders the folder dialog returns, in turn
  QStringList directoryRequests;  // "title|start folder" of each folder dialog
  QList<bool> keysActiveDuringDialog;
  QList<bool> windowShownAtMessage;  // per plain message: the main window was visible
  QStringList statusAtMessage;       // per plain message: the Image page's status text then

  // Save dialogs: each answer picks the entry (1-based; 0 keeps the one
  // shown) and returns the path; an empty path cancels.
  struct SaveAnswer {
    QString path;
    int entry = 0;
  };
  QList<SaveAnswer> saveAnswers;
  QStringList saveProposals;  // the file name each save dialog opened with
  QStringList saveEntriesShown;  // the entry each save dialog opened on
  QList<QStringList> saveFilterLists;  // the entries each save dialog offered
  int saveDialogRuns = 0;

  // The WSQ properties dialog: what it showed ("bitrate|ratio caption|ppi|comment"),
  // and what the user does in it (nothing: it is closed as filled).
  QStringList wsqShown;
  std::function<void(TWSQpropertiesForm*)> wsqAnswer;
  bool wsqCancel = false;  // the answer: Cancel (or Escape) instead of OK
};

class FakePrompts : public TUserPrompts {
 public:
  FakePrompts(PromptLog* log, const TQuorvelMainForm* const* form) : log_(log), form_(form) {}
  void InfoBox(QWidget*, const QString& title, const QString& text) override { log_->infos << title + '|' + text; }
  void OpenUrl(const QUrl& url) override { log_->openedUrls << url; }
  void ShowMessage(QWidget*, const QString& text) override {
    log_->messages << text;
    log_->windowShownAtMessage << (*form_ && (*form_)->isVisible());
    log_->statusAtMessage << (*form_ ? (*form_)->BottomStatusBar->currentMessage() : QString());
  }
  void ErrorBox(QWidget*, const QString& title, const QString& text) override { log_->errors << title + '|' + text; }
  QMessageBox::StandardButton MessageDlgEx(const QString& text, TMsgDlgType, QMessageBox::StandardButtons,
                                           QWidget*) override {
    log_->dialogs << text;
    return log_->dialogAnswer;
  }
  QString SelectDirectory(QWidget*, const QString& title, const QString& start) override {
    log_->directoryRequests << title + '|' + start;
    return log_->directoryAnswers.isEmpty() ? QString() : log_->directoryAnswers.takeFirst();
  }
  QString RunOpenDialog(QFileDialog*) override {
    ++log_->openDialogRuns;
    if (*form_) log_->keysActiveDuringDialog << (*form_)->WindowKeysActive();
    return log_->openAnswers.isEmpty() ? QString() : log_->openAnswers.takeFirst();
  }
  QString RunSaveDialog(QFileDialog* dialog) override {
    ++log_->saveDialogRuns;
    if (*form_) log_->keysActiveDuringDialog << (*form_)->WindowKeysActive();
    log_->saveProposals << QFileInfo(dialog->selectedFiles().value(0)).fileName();
    log_->saveEntriesShown << dialog->selectedNameFilter();
    log_->saveFilterLists << dialog->nameFilters();
    if (log_->saveAnswers.isEmpty()) return {};
    const PromptLog::SaveAnswer answer = log_->saveAnswers.takeFirst();
    if (answer.entry > 0) dialog->selectNameFilter(dialog->nameFilters().value(answer.entry - 1));
    return answer.path;
  }
  bool RunWSQpropertiesForm(TWSQpropertiesForm* form) override {
    if (*form_) log_->keysActiveDuringDialog << (*form_)->WindowKeysActive();
    log_->wsqShown << form->BitrateEdit->text() + '|' + form->CompressionRatioLabel->text() + '|' +
                          form->ppiEdit->text() + '|' + form->comment_textEdit->text();
    if (log_->wsqAnswer) log_->wsqAnswer(form);
    return !log_->wsqCancel;
  }

 private:
  PromptLog* log_;
  const TQuorvelMainForm* const* form_;
};

// A form whose dialogs are answered from `log`, settings under its own XDG data home.
struct FormFixture {
  QTemporaryDir dataHome;
  PromptLog log;
  const TQuorvelMainForm* formPtr = nullptr;
  std::unique_ptr<TQuorvelMainForm> form;

  explicit FormFixture(const QStringList& args = {}, bool makeForm = true) {
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    if (makeForm) Create(args);
  }
  void Create(const QStringList& args = {}) {
    form = std::make_unique<TQuorvelMainForm>(args, std::make_unique<FakePrompts>(&log, &formPtr));
    formPtr = form.get();
  }
  QString settingsPath() const { return dataHome.path() + "/Brantel/Quorvel/Quorvel.ini"; }
  void writeSettings(const QByteArray& text) const {
    QDir().mkpath(dataHome.path() + "/Brantel/Quorvel");
    QFile f(settingsPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  QByteArray readSettings() const {
    QFile f(settingsPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
  }
  void showAndWait() {
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  }
};

// A flip to a picture not decoded ahead shows it once the worker is done:
// waits for that and lets the window take it.
inline void SettleFlips(TQuorvelMainForm& f) {
  for (int i = 0; i < 100 && !f.FlipTarget.isEmpty(); ++i) {
    if (f.Prefetch) f.Prefetch->wait_idle();
    QCoreApplication::processEvents();
  }
}

// A gray gradient, so scaled drawing and decoding have something to show.
inline QImage GrayImage(int w, int h) {
  QImage img(w, h, QImage::Format_Grayscale8);
  for (int y = 0; y < h; ++y) {
    uchar* line = img.scanLine(y);
    for (int x = 0; x < w; ++x) line[x] = static_cast<uchar>((x * 7 + y * 3) & 0xff);
  }
  return img;
}

inline QString WriteImage(const QString& dir, const QString& name, const QImage& image, const char* format) {
  const QString path = dir + '/' + name;
  if (!image.save(path, format)) qWarning("cannot write %s", qPrintable(path));
  return path;
}

inline QString TestDataPath(const char* name) { return QStringLiteral(QUORVEL_TEST_DATA_DIR "/") + name; }
