// Side by side: the window's own view (the first pane) and a TComparePane
// beside it. Owns the row the two panes sit in, which pane the keys act on,
// and the link between them: while linked, the second pane's zoom is the
// first's times a ratio (at first the one that gives both the same
// millimetres per screen pixel) and its picture keeps a fixed offset, in its
// own pixels, from the first's; unlinking leaves each pane to itself, and
// linking again keeps the alignment made meanwhile.
#pragma once

#include <QObject>
#include <QPointF>
#include <QString>

#include "dispatch/view_adjustments.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QStatusBar;
class QWidget;
class TComparePane;
class TImageScrollBox;
class TQuorvelMainForm;

class TCompareBench : public QObject {
  Q_OBJECT

 public:
  // Takes `first` (the window's view box) into the row it builds.
  TCompareBench(TQuorvelMainForm& form, TImageScrollBox* first, QWidget* page);
  QWidget* Row() const { return row_; }
  void CreateMenus(QMenu* view, QStatusBar* status);

  bool Shown() const;
  // K: closes the second pane, or asks for a file and opens it beside.
  void Toggle();
  // Shows the second pane with `path`; false (a message said why) when the
  // file holds no picture.
  bool OpenSecond(const QString& path);
  void Close();

  bool Linked() const { return linked_; }
  void SetLinked(bool linked);
  // 0: the window's own view, 1: the second pane.
  int ActivePane() const { return active_; }
  void SetActivePane(int pane);
  TComparePane* Pane() const { return pane_; }
  // Zoom of the first pane's picture (screen pixels per picture pixel).
  double FirstZoom() const;
  // "Same physical scale: …" or why not; empty when it does not apply.
  QString ScaleText() const;

  // Keys of the Image page while comparing (K and Shift+K always): true
  // when the key was the bench's. The second pane, when active, takes the
  // view and adjustment keys and steps through its own folder.
  bool KeyDown(int key, Qt::KeyboardModifiers modifiers);

  // The adjustments the View menu and panel work on: the active pane's.
  quorvel::ViewAdjustments ActiveAdjustments() const;
  // False when the first pane is active (the window applies them itself).
  bool SetSecondAdjustments(const quorvel::ViewAdjustments& adjustments);

 signals:
  void ActivePaneChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FollowFirst();
  void FollowSecond();
  void Realign();
  void Capture();
  void Step(int key);
  void UpdateCaptions();

  TQuorvelMainForm& form_;
  TImageScrollBox* first_;
  QWidget* row_;
  QFrame* left_;
  QLabel* leftCaption_;
  TComparePane* pane_;
  QLabel* scaleLabel_ = nullptr;
  QAction* menuCompare_ = nullptr;
  QAction* menuLink_ = nullptr;
  bool linked_ = true;
  int active_ = 0;
  double ratio_ = 1.0;
  QPointF offset_;  // first's top-left minus second's, in second-pane screen pixels per unit zoom
  bool following_ = false;
  qint64 firstKey_ = 0;
  int firstPpi_ = 0;
};
