#include "app/status_line.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>

TStatusLine::TStatusLine(QWidget* parent) : QStatusBar(parent) {
  connect(this, &QStatusBar::messageChanged, this, &TStatusLine::UpdateToolTip);
}

QRect TStatusLine::MessageRect() const {
  // As the base class lays out its message: from the left margin to the first
  // field on the right.
  int right = width() - 12;
  for (const QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (w->isVisible() && !w->isWindow()) right = std::min(right, w->x() - 2);
  return QRect(6, 0, std::max(0, right - 6), height());
}

namespace {

// One line: a comment may hold line breaks.
QString OneLine(QString text) {
  return text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

}  // namespace

QString TStatusLine::ShownText() const {
  return fontMetrics().elidedText(OneLine(currentMessage()), Qt::ElideRight, MessageRect().width());
}

void TStatusLine::UpdateToolTip() {
  const QString whole = currentMessage();
  setToolTip(ShownText() == OneLine(whole) ? QString() : whole);
}

bool TStatusLine::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) UpdateToolTip();
  const bool handled = QStatusBar::event(event);
  // The room for the text changes with the window and with the fields beside it.
  if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
    UpdateToolTip();
  return handled;
}

void TStatusLine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOption opt;
  opt.initFrom(this);
  style()->drawPrimitive(QStyle::PE_PanelStatusBar, &opt, &p, this);
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!w->isVisible() || w->isWindow()) continue;
    QStyleOption item(0);
    item.rect = w->geometry().adjusted(-2, -1, 2, 1);
    item.palette = palette();
    item.state = QStyle::State_None;
    style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &item, &p, w);
  }
  if (currentMessage().isEmpty()) return;
  p.setPen(palette().windowText().color());
  p.drawText(MessageRect(), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, ShownText());
}
