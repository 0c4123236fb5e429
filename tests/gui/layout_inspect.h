#pragma once

// The layout tests' and benchmarks' window into the layout pane's private state.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGraphicsView>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>

#include "gui/app.h"
#include "gui/history_pane.h"
#include "gui/layout_pane.h"

namespace mobrik {

struct LayoutInspect {
  App& a;
  void open(const std::string& pid, const std::string& lid) {
    a.history_pane()->open({RowKind::layout, pid, lid});
  }
  void open_antibody(const std::string& pid, const std::string& aid) {
    a.session().activate({pid, aid, {}});
  }
  LayoutPane& pane() { return *a.layout_pane(); }
  void redraw() { pane().redraw(); }
  void colours_changed() { pane().redraw(); }
  void save_button() { a.history_pane()->save_button()->click(); }
  void zoom(bool up, QPointF at) { pane().zoom(up, at); }
  void drag_motion(QPointF global) { pane().drag_motion(global); }
  void start_place(const std::string& aid) {
    LayoutDrag d;
    d.kind = LayoutDragKind::place;
    d.antibody_id = aid;
    pane().start_drag(d, "carried");
  }
  void end_drag() { pane().end_drag(); }
  void role(SheetRole r) { pane().choose_role(r); }
  SceneCache& cache() { return pane().cache(); }
  double zoom_value() { return pane().zoom_factor(); }
  const std::vector<SheetCellBox>& cells() { return pane().cells(); }
  const std::optional<CanvasBox>& legend_box() { return pane().legend_rect(); }
  std::pair<double, double> sheet_size() { return pane().sheet_size(); }
  std::pair<double, double> grid_size() { return pane().grid_size(); }
  const std::vector<std::string>& src_aids() { return pane().src_aids(); }
  const std::vector<QGraphicsItem*>& feedback() { return pane().feedback(); }
  QGroupBox* frame() { return &pane(); }
  QGroupBox* map_frame() { return a.map_frame(); }
  QSplitter* body() { return a.frame()->body(); }
  QWidget* right() { return a.frame()->right_column(); }
  QGraphicsView* view() { return pane().view(); }
  QGraphicsScene* canvas() { return pane().canvas(); }
  QListWidget* source() { return pane().source(); }
  QSpinBox* rows() { return pane().rows_spin(); }
  QSpinBox* cols() { return pane().cols_spin(); }
  QCheckBox* codes() { return pane().codes_check(); }
  QCheckBox* legend() { return pane().legend_check(); }
  QPushButton* role_button(SheetRole r) { return pane().role_button(r); }
  QComboBox* font() { return pane().font_box(); }
  QSpinBox* size() { return pane().size_spin(); }
  QPushButton* save_btn() { return a.history_pane()->save_button(); }
  QDialog* save_dialog() { return pane().save_dialog(); }
};

}  // namespace mobrik
