#include "gui/title_box.h"

#include <QEvent>
#include <QFontMetrics>

namespace mobrik {
namespace {
// The title's indent, padding and the frame's edge beyond it (the theme's title rules).
constexpr int TITLE_PAD = 24;
}  // namespace

TitleBox::TitleBox(const QString& title, const QString& brief, QWidget* parent)
    : QGroupBox(title, parent), _full(title), _brief(brief) {
  setAccessibleName(_full);
}

int TitleBox::_title_width(const QString& text) const {
  return QFontMetrics(font()).horizontalAdvance(text) + TITLE_PAD;
}

QSize TitleBox::minimumSizeHint() const {
  // The contents' least size, not the one QGroupBox makes room for with the whole title.
  return QWidget::minimumSizeHint().expandedTo(QSize(_title_width(_brief), 0));
}

void TitleBox::_fit_title() {
  const bool whole = _title_width(_full) <= width();
  const QString shown = whole ? _full : _brief;
  if (title() != shown) setTitle(shown);
  setToolTip(whole ? QString() : _full);
}

void TitleBox::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  _fit_title();
}

void TitleBox::changeEvent(QEvent* event) {
  QGroupBox::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) _fit_title();
}

}  // namespace mobrik
