#include "gui/flow_layout.h"

#include <algorithm>
#include <vector>

#include <QWidget>

namespace mobrik {
namespace {
bool _expands(const QLayoutItem* item) {
  return item->expandingDirections() & Qt::Horizontal;
}
}  // namespace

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

int FlowLayout::_width_of(const QLayoutItem* item) const {
  return _fill && _expands(item) ? item->minimumSize().width() : item->sizeHint().width();
}

QSize FlowLayout::minimumSize() const {
  QSize size(0, 0);
  for (const QLayoutItem* item : _items)
    if (!item->isEmpty()) size = size.expandedTo(QSize(_width_of(item), item->sizeHint().height()));
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  _arrange(rect, true);
}

namespace {

// The widths of one line's items filling `room`, from their `least` widths: the free room to
// the items that expand, or, with none, to the narrowest ones until they come as near one width
// as the hints allow.
std::vector<int> _fill_widths(const std::vector<QLayoutItem*>& line, std::vector<int> w, int room) {
  int used = 0;
  bool any_expanding = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    QLayoutItem* item = line[i];
    used += w[i];
    any_expanding = any_expanding || _expands(item);
  }
  int free = room - used;
  if (free <= 0) return w;
  std::vector<std::size_t> takers;
  for (std::size_t i = 0; i < line.size(); ++i)
    if (!any_expanding || _expands(line[i])) takers.push_back(i);
  if (any_expanding) {
    for (std::size_t k = 0; k < takers.size(); ++k)
      w[takers[k]] += free / int(takers.size()) + (int(k) < free % int(takers.size()) ? 1 : 0);
    return w;
  }
  // Water filling: the items wider than an equal share keep their hints, the rest share out
  // what remains of the room equally.
  std::vector<bool> fixed(w.size(), false);
  int share_room = room, sharing = int(w.size());
  for (bool changed = true; changed && sharing > 0;) {
    changed = false;
    for (std::size_t i = 0; i < w.size(); ++i)
      if (!fixed[i] && w[i] * sharing > share_room) {
        fixed[i] = true;
        share_room -= w[i];
        --sharing;
        changed = true;
      }
  }
  int k = 0;
  for (std::size_t i = 0; i < w.size(); ++i)
    if (!fixed[i]) w[i] = share_room / sharing + (k++ < share_room % sharing ? 1 : 0);
  return w;
}

}  // namespace

int FlowLayout::_arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int y = area.y();
  std::vector<QLayoutItem*> line;
  int line_width = 0;  // the hints and spacing of the items on `line`
  const auto place_line = [&] {
    if (line.empty()) return;
    const int spacing = _hspacing * int(line.size() - 1);
    std::vector<int> widths;
    for (QLayoutItem* item : line) widths.push_back(_width_of(item));
    if (_fill) widths = _fill_widths(line, std::move(widths), area.width() - spacing);
    int x = area.x(), line_height = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const QSize hint = line[i]->sizeHint();
      if (apply) line[i]->setGeometry(QRect(x, y, widths[i], hint.height()));
      x += widths[i] + _hspacing;
      line_height = std::max(line_height, hint.height());
    }
    y += line_height + _vspacing;
    line.clear();
    line_width = 0;
  };
  for (QLayoutItem* item : _items) {
    if (item->isEmpty()) continue;
    const int w = _width_of(item);
    if (!line.empty() && line_width + _hspacing + w > area.width()) place_line();  // the next line
    line_width += (line.empty() ? 0 : _hspacing) + w;
    line.push_back(item);
  }
  const bool any = y > area.y() || !line.empty();
  place_line();
  if (any) y -= _vspacing;
  const QMargins m = contentsMargins();
  return y - rect.y() + m.bottom();
}

}  // namespace mobrik
