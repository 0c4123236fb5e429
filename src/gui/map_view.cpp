#include "gui/map_view.h"

#include <algorithm>

#include <QContextMenuEvent>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "core/draw/scene.h"
#include "gui/app_p.h"
#include "gui/render_canvas.h"
#include "gui/theme.h"
#include "gui/zoom_keys.h"

namespace mobrik {

MapView::MapView(QWidget* parent) : QGraphicsView(parent), _canvas(new QGraphicsScene(this)) {
  setScene(_canvas);
  setAccessibleName("Structure map");
  setFrameShape(QFrame::NoFrame);
  prepare_canvas_view(*this, false);
  theme::keep(this, [this] { setBackgroundBrush(QColor(_c("paper"))); });
  // Tab reaches the view too, so its zoom keys work without a mouse.
  setFocusPolicy(Qt::StrongFocus);
}

void MapView::show_scene(const Scene* scene) {
  _scene = scene;
  _zoom = 1.0;
  _pan = {};
  if (_scene) redraw();
  else _canvas->clear();
}

void MapView::redraw() {
  if (!_scene) return;
  QSize vp = viewport()->size();
  double cw = std::max(50, vp.width()), ch = std::max(50, vp.height());
  _fit_scale = draw_scene(*_canvas, *_scene, cw, ch, 30, _zoom, _pan) / _zoom;
}

void MapView::reset_view() {
  _zoom = 1.0;
  _pan = {};
  _drag.reset();
  viewport()->unsetCursor();
  redraw();
}

QPointF MapView::_centre() const {
  QSize vp = viewport()->size();
  return {std::max(50, vp.width()) / 2.0, std::max(50, vp.height()) / 2.0};
}

void MapView::_zoom_at(bool in, QPointF at) {
  _zoom_to(in ? _zoom * ZOOM_STEP : _zoom / ZOOM_STEP, at);
}

void MapView::_zoom_to(double next, QPointF at) {
  if (!_scene) return;
  next = std::clamp(next, ZOOM_MIN, ZOOM_MAX);
  if (next == _zoom) return;
  double r = next / _zoom;
  _pan = (at - _centre()) * (1 - r) + _pan * r;
  _zoom = next;
  redraw();
}

void MapView::zoom_in() {
  _zoom_at(true, _centre());
}

void MapView::zoom_out() {
  _zoom_at(false, _centre());
}

void MapView::actual_size() {
  if (_fit_scale > 0) _zoom_to(1 / _fit_scale, _centre());
}

void MapView::wheelEvent(QWheelEvent* event) {
  event->accept();
  int delta = event->angleDelta().y() ? event->angleDelta().y() : event->angleDelta().x();
  if (delta == 0) return;
  // The point under the pointer stays where it is.
  _zoom_at(delta > 0, event->position());
}

// A scroll area hands its viewport's context-menu events to the view itself, so the menu is
// asked for here (the viewport's own context-menu policy never comes into play).
void MapView::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  const QPoint at = event->reason() == QContextMenuEvent::Mouse
                        ? event->globalPos()
                        : viewport()->mapToGlobal(viewport()->rect().center());
  emit menu_requested(at);
}

void MapView::keyPressEvent(QKeyEvent* event) {
  if (apply_zoom_key(*event,
                     {[this] { zoom_in(); }, [this] { zoom_out(); }, [this] { reset_view(); }}))
    return;
  QGraphicsView::keyPressEvent(event);
}

void MapView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QGraphicsView::mousePressEvent(event);
  _drag = event->position();
  viewport()->setCursor(Qt::SizeAllCursor);
}

void MapView::mouseMoveEvent(QMouseEvent* event) {
  if (!_drag || !_scene || !(event->buttons() & Qt::LeftButton)) return;
  _pan += event->position() - *_drag;
  _drag = event->position();
  redraw();
}

void MapView::mouseReleaseEvent(QMouseEvent*) {
  _drag.reset();
  viewport()->unsetCursor();
}

void MapView::mouseDoubleClickEvent(QMouseEvent*) {
  reset_view();
}

void MapView::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  redraw();
}

}  // namespace mobrik
