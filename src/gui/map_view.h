#pragma once

// The structure map canvas: draws the Scene on show fitted to the view, zooms with the wheel
// about the pointer (and with Ctrl+= / Ctrl+- about the centre), pans with a left drag and fits
// again on a double click or Ctrl+0. A right click (or the context-menu key) asks for the map's
// menu, which the window supplies.

#include <optional>

#include <QGraphicsView>
#include <QPointF>

namespace mobrik {

struct Scene;

inline constexpr double ZOOM_MIN = 0.5;
inline constexpr double ZOOM_MAX = 12.0;
inline constexpr double ZOOM_STEP = 1.15;

class MapView : public QGraphicsView {
  Q_OBJECT
 public:
  explicit MapView(QWidget* parent = nullptr);

  /// Shows `scene` (not owned; null for none) fitted, unzoomed and unpanned.
  void show_scene(const Scene* scene);
  /// Draws the Scene again at the current zoom and pan.
  void redraw();
  /// Back to the fitted view.
  void reset_view();
  /// One zoom step in or out about the view's centre (nothing without a Scene or at a limit).
  void zoom_in();
  void zoom_out();
  /// The zoom at which one scene unit is one pixel (the SVG page's own size), within the zoom's
  /// limits, about the view's centre.
  void actual_size();
  double zoom() const { return _zoom; }
  QPointF pan() const { return _pan; }
  /// Pixels per scene unit as last drawn (0 before the first drawing).
  double scale() const { return _fit_scale * _zoom; }

 signals:
  /// The map's menu is asked for at `global` (screen pixels): a right click, or the keyboard.
  void menu_requested(const QPoint& global);

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // Zooms one step in or out keeping the view point `at` (viewport pixels) where it is.
  void _zoom_at(bool in, QPointF at);
  void _zoom_to(double next, QPointF at);
  QPointF _centre() const;
  QGraphicsScene* _canvas;
  const Scene* _scene = nullptr;
  double _zoom = 1.0;
  double _fit_scale = 0;  // pixels per scene unit at zoom 1, as last drawn
  QPointF _pan;
  std::optional<QPointF> _drag;
};

}  // namespace mobrik
