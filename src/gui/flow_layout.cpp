#include "gui/flow_layout.h"

#include <algorithm>

#include <QWidget>

namespace mobrik {

FlowLayout::FlowLayout(QWidget* parent, int hspacing, int vspacing)
    : QLayout(parent), _hspacing(hspacing), _vspacing(vspacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
  _items.append(item);
}

int FlowLayout::count() const {
  return int(_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < _items.size() ? _items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const {
  return {};
}

bool FlowLayout::hasHeightForWidth() const {
  return true;
}

int FlowLayout::heightForWidth(int width) const {
  return _arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::sizeHint() const {
  QSize size(0, 0);
  int shown = 0;
  for (const QLayoutItem* item : _items) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    size.setWidth(size.width() + hint.width() + (shown++ ? _hspacing : 0));
    size.setHeight(std::max(size.height(), hint.height()));
  }
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::minimumSize() const {
  QSize size(0, 0);
  for (const QLayoutItem* item : _items)
    if (!item->isEmpty()) size = size.expandedTo(item->sizeHint());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  _arrange(rect, true);
}

int FlowLayout::_arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int x = area.x(), y = area.y(), line_height = 0;
  for (QLayoutItem* item : _items) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    if (x > area.x() && x + hint.width() > area.right() + 1) {  // the next line
      x = area.x();
      y += line_height + _vspacing;
      line_height = 0;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + _hspacing;
    line_height = std::max(line_height, hint.height());
  }
  const QMargins m = contentsMargins();
  return y + line_height - rect.y() + m.bottom();
}

}  // namespace mobrik
