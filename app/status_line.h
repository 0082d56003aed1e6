// The Image page's status line: a QStatusBar whose message is cut with "…"
// where it would run under the fields on its right, with the whole text in
// its tool tip then.
#pragma once

#include <QStatusBar>

class TStatusLine : public QStatusBar {
  Q_OBJECT

 public:
  explicit TStatusLine(QWidget* parent = nullptr);
  // The message as painted.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QRect MessageRect() const;
  void UpdateToolTip();
};
