// The second picture of a comparison: a view box of its own with its file,
// its scale and position, its own view adjustments and a caption line
// (file, ppi, zoom). It knows nothing of the first pane; TCompareBench links
// the two.
#pragma once

#include <QFrame>
#include <QImage>
#include <QPoint>
#include <QString>

#include "dispatch/view_adjustments.h"

class QLabel;
class TImageScrollBox;

class TComparePane : public QFrame {
  Q_OBJECT

 public:
  explicit TComparePane(QWidget* parent = nullptr);

  // Decodes `path` (through dispatch/) and shows it: the first at 1:1 in the
  // top-left corner, a later one at the zoom and place of the one before;
  // false, with `error` set and the picture before kept, when it holds no
  // picture.
  bool Open(const QString& path, QString* error);
  bool HasPicture() const { return !file_.isNull(); }
  QString FileName() const { return fileName_; }
  int Ppi() const { return ppi_; }
  // The file's pixels turned and mirrored as the adjustments say.
  const QImage& Shown() const { return shown_; }

  const quorvel::ViewAdjustments& Adjustments() const { return adjustments_; }
  // Tone at paint time; a new turn or mirror turns the view about the
  // middle of the picture at the same scale.
  void SetAdjustments(const quorvel::ViewAdjustments& adjustments);

  // Screen pixels per shown picture pixel, and where the picture's top-left
  // corner lies in the viewport.
  double Scale() const;
  QPoint PicturePos() const;
  void Place(double scale, const QPointF& topLeft);
  // One step of `factor` about `anchor` (viewport coordinates).
  void ZoomAt(const QPoint& anchor, double factor);
  void Fit();
  void OriginalSize();

  TImageScrollBox* Box() const { return box_; }
  QLabel* Caption() const { return caption_; }

 signals:
  // The picture moved or changed size (by the user or by Place).
  void ViewChanged();
  void FileDropped(const QString& path);
  void Pressed();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* caption_;
  TImageScrollBox* box_;
  QImage file_;
  QImage shown_;
  QString fileName_;
  int ppi_ = 0;
  quorvel::ViewAdjustments adjustments_;
  QPoint grab_;
  bool dragging_ = false;
};
