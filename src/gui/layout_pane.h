#pragma once

// The layout sheet pane: shows the open layout sheet in the map's place, fills it by dragging
// antibodies from its list onto its cells (or a cell out to empty it, the legend to its own
// spot), styles its three text roles, zooms it, and saves it through a small dialog. It reads
// and changes the open layout through the session.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QGroupBox>
#include <QPointF>
#include <QSize>
#include <QString>

#include "core/export/sheet_tiles.h"
#include "core/store/layout_edit.h"
#include "core/store/records.h"
#include "gui/print_page.h"
#include "gui/render_canvas.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QGraphicsItem;
class QGraphicsScene;
class QGraphicsView;
class QHBoxLayout;
class QLayout;
class QListWidget;
class QMenu;
class QPushButton;
class QSpinBox;

namespace mobrik {

class Dialogs;
class Session;

class LayoutPane : public QGroupBox {
  Q_OBJECT
 public:
  LayoutPane(Session& session, Dialogs& dialogs, QWidget* parent = nullptr);

  /// Draws the open layout again and sets the controls from it.
  void redraw();
  /// Unzoomed, with "Target" the role the style panel edits: how a sheet opens.
  void reset_view();
  /// One wheel step about `widget_pos`: the point under it stays under it.
  void zoom(bool up, QPointF widget_pos);
  /// A drag that carries `drag` (its label `name`), its feedback at a pointer at `global`, and
  /// its end without a drop.
  void start_drag(const LayoutDrag& drag, const QString& name);
  void drag_motion(QPointF global);
  void end_drag();
  /// Makes `role` the one Font and Size edit.
  void choose_role(SheetRole role);
  /// The role buttons in the theme's colours.
  void sync_role_labels();
  /// The "Save layout" window (an information box for an empty sheet).
  void open_save_dialog();
  /// The open sheet as a page to print, at the default sheet width, with copies of its tiles;
  /// none (after the empty sheet's information box) when nothing is on it.
  std::optional<PrintPage> print_page();
  /// The sheet's own menu: "Print…" and "Save layout…".
  std::unique_ptr<QMenu> sheet_menu();

  SceneCache& cache() { return _scene_cache; }
  double zoom_factor() const { return _zoom; }
  const std::vector<SheetCellBox>& cells() const { return _cells; }
  const std::optional<CanvasBox>& legend_rect() const { return _legend_box; }
  std::pair<double, double> sheet_size() const { return _sheet_size; }
  std::pair<double, double> grid_size() const { return _grid_size; }
  /// The antibody ids of the list's rows.
  const std::vector<std::string>& src_aids() const { return _src_aids; }
  /// True when the antibody's stored chains draw a map (one that cannot is marked in the list
  /// and refused on the sheet).
  bool has_map(const AntibodyRecord& antibody);
  const std::vector<QGraphicsItem*>& feedback() const { return _feedback; }
  QGraphicsView* view() const { return _view; }
  QGraphicsScene* canvas() const { return _canvas; }
  QListWidget* source() const { return _src; }
  QSpinBox* rows_spin() const { return _rows; }
  QSpinBox* cols_spin() const { return _cols; }
  QCheckBox* codes_check() const { return _codes; }
  QCheckBox* legend_check() const { return _legend_check; }
  QPushButton* role_button(SheetRole role) const { return _role_btns.at(role); }
  QComboBox* font_box() const { return _font; }
  QSpinBox* size_spin() const { return _size; }
  QDialog* save_dialog() const { return _save_dlg; }

 signals:
  /// A line for the status log.
  void status(const QString& line);
  /// The sheet's menu asked to print it.
  void print_requested();

 protected:
  bool eventFilter(QObject* obj, QEvent* ev) override;

 private:
  /// A new group of tools in `fold`, which keeps its controls on one line.
  QHBoxLayout* _tool_group(QLayout* fold);
  void _build_style_panel(QLayout* fold);
  SheetTiles _tiles();
  /// The open layout's tiles and how many cells are filled; the empty sheet's information box
  /// when none is.
  std::optional<std::pair<SheetTiles, std::size_t>> _filled_tiles();
  LabelStyle _field_style(SheetRole role);
  void _fill_source();
  QPointF _canvas_xy(QPointF global) const;
  std::optional<int> _cell_at(QPointF p) const;
  std::optional<int> _drop_cell(QPointF p) const;
  bool _legend_box_at(QPointF p) const;
  void _on_src_press(QPointF list_pos);
  void _on_cell_press(QPointF p);
  void _drop(QPointF global);
  void _drop_legend(QPointF p, const LayoutDrag& drag);
  void _reset_legend_pos();
  void _zoom_reset();
  void _on_grid();
  void _on_display_toggle();
  void _set_style(const std::optional<std::string>& font, const std::optional<int>& size);
  void _on_size_entered();

  Session& _session;
  Dialogs& _dialogs;
  QSpinBox* _rows = nullptr;
  QSpinBox* _cols = nullptr;
  QCheckBox* _codes = nullptr;
  QCheckBox* _legend_check = nullptr;
  std::map<SheetRole, QPushButton*> _role_btns;
  QComboBox* _font = nullptr;
  QSpinBox* _size = nullptr;
  QListWidget* _src = nullptr;
  QGraphicsView* _view = nullptr;
  QGraphicsScene* _canvas = nullptr;
  QDialog* _save_dlg = nullptr;
  SceneCache _scene_cache;
  std::vector<SheetCellBox> _cells;
  std::optional<CanvasBox> _legend_box;
  std::pair<double, double> _grid_size{0, 0};
  std::pair<double, double> _sheet_size{0, 0};
  double _zoom = 1.0;
  SheetRole _active_field = SheetRole::target;
  std::optional<LayoutDrag> _drag;
  QString _drag_name;
  std::vector<std::string> _src_aids;
  std::map<std::pair<std::string, std::string>, bool> _drawable;  // by antibody id and stamp
  QSize _laid_out_for;  // the canvas size the cell boxes were laid out for
  std::vector<QGraphicsItem*> _feedback;
  bool _syncing = false;  // the controls are being set by the program
};

}  // namespace mobrik
