
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <initializer_list>
#include <set>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFileInfo>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPen>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/base/file_names.h"
#include "core/draw/palette.h"
#include "core/draw/sheet_svg.h"
#include "core/export/export_files.h"
#include "gui/app_p.h"
#include "gui/dialogs.h"
#include "gui/flow_layout.h"
#include "gui/layout_pane.h"
#include "gui/map_view.h"
#include "gui/session.h"
#include "gui/status_line.h"
#include "gui/theme.h"
#include "render/render_pdf.h"
#include "render/sheet_png.h"

namespace mobrik {
namespace {

constexpr char HINT[] = "— drag an antibody onto a cell, or the legend onto its own spot; drag a "
                        "cell out to empty it; click Name/Target/Legend above to choose what "
                        "Font/Size edit; wheel = zoom · double-click = reset zoom";
constexpr int STYLE_SIZE_MIN = 6, STYLE_SIZE_MAX = 40, STYLE_SIZE_DEFAULT = 13;
constexpr double MIN_CANVAS = 200;  // the sheet is laid out at least this wide and high
constexpr int DIALOG_WRAP = 380;
// The text roles of the style panel and their buttons' labels.
constexpr std::pair<SheetRole, const char*> ROLES[] = {
    {SheetRole::name, "Name"}, {SheetRole::target, "Target"}, {SheetRole::legend, "Legend"}};

QString _q(const std::string& s) {
  return QString::fromStdString(s);
}

// A spin box that lets any whole number be typed and holds it to its range when the typing
// ends, so "100" in a 600–4000 box becomes 600 instead of being refused key by key.
class LooseSpin : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;
  QValidator::State validate(QString& text, int&) const override {
    const QString t = text.trimmed();
    if (t.isEmpty() || t == "+" || t == "-") return QValidator::Intermediate;
    if (!clamped_whole(t.toStdString(), minimum(), maximum())) return QValidator::Invalid;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    return ok && v >= minimum() && v <= maximum() ? QValidator::Acceptable
                                                  : QValidator::Intermediate;
  }
  void fixup(QString& text) const override {
    if (auto v = clamped_whole(text.toStdString(), minimum(), maximum()))
      text = QString::number(*v);
  }
};

// The role's two stored fields in an update.
void _put_style(LayoutUpdate& u, SheetRole role, const std::optional<std::string>& font,
                const std::optional<int>& size) {
  auto& f = role == SheetRole::name     ? u.name_font
            : role == SheetRole::legend ? u.legend_font
                                        : u.target_font;
  auto& s = role == SheetRole::name     ? u.name_size
            : role == SheetRole::legend ? u.legend_size
                                        : u.target_size;
  if (font) f = font;
  if (size) s = size;
}

// The name of an antibody of the active project, or "".
std::string _antibody_name(const Session& session, const std::string& aid) {
  const AntibodyRecord* a = session.store().antibody(*session.project_id(), aid);
  return a != nullptr ? a->name : std::string();
}

}  // namespace

void LayoutPane::reset_view() {
  _zoom = 1.0;
  _active_field = SheetRole::target;
}

LayoutPane::LayoutPane(Session& session, Dialogs& dialogs, QWidget* parent)
    : QGroupBox("Layout", parent), _session(session), _dialogs(dialogs) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(8, 8, 8, 8);
  col->setSpacing(6);

  // Groups of tools that stand side by side where they fit and fold onto more lines on a
  // narrow window: the grid, the display, the style panel's roles and its font and size.
  auto* fold = new FlowLayout(nullptr, 14, 6);
  QHBoxLayout* tools = _tool_group(fold);
  const auto spin = [&](const char* label, int initial) {
    tools->addWidget(new QLabel(label));
    auto* s = new LooseSpin;
    s->setRange(1, 8);
    s->setValue(initial);
    s->setKeyboardTracking(false);  // typing applies on Return or leaving the box
    s->setAccessibleName(label);
    connect(s, &QSpinBox::valueChanged, this, [this] { _on_grid(); });
    tools->addWidget(s);
    return s;
  };
  _rows = spin("Rows", DEFAULT_LAYOUT_GRID.rows);
  _cols = spin("Columns", DEFAULT_LAYOUT_GRID.cols);
  tools = _tool_group(fold);
  for (auto [box, text] :
       {std::pair{&_codes, "Antibody info"}, std::pair{&_legend_check, "Legend"}}) {
    *box = new QCheckBox(text);
    (*box)->setChecked(true);
    (*box)->setAccessibleName(text);
    connect(*box, &QCheckBox::toggled, this, [this] { _on_display_toggle(); });
    tools->addWidget(*box);
  }
  auto* reset_pos = new QPushButton("Reset legend position");
  reset_pos->setAccessibleName(reset_pos->text());
  connect(reset_pos, &QPushButton::clicked, this, [this] { _reset_legend_pos(); });
  tools->addWidget(reset_pos);
  _build_style_panel(fold);
  col->addLayout(fold);

  auto* hint = new QLabel(HINT);
  hint->setWordWrap(true);
  _keep_color(hint, "muted");
  col->addWidget(hint);

  auto* body = new QHBoxLayout;
  body->setSpacing(8);
  auto* src_col = new QVBoxLayout;
  src_col->addWidget(new QLabel("Antibodies"));
  _src = new QListWidget;
  _src->setAccessibleName("Antibodies");
  _src->setSelectionMode(QAbstractItemView::NoSelection);
  _src->setFixedWidth(QFontMetrics(_src->font()).averageCharWidth() * 22 + 24);
  src_col->addWidget(_src, 1);
  body->addLayout(src_col);

  _view = new QGraphicsView;
  _canvas = new QGraphicsScene(_view);
  // Every redraw replaces all items: an index would be rebuilt for nothing each time.
  _canvas->setItemIndexMethod(QGraphicsScene::NoIndex);
  _view->setScene(_canvas);
  prepare_canvas_view(*_view, true);
  theme::keep(_view, [v = _view] { v->setBackgroundBrush(QColor(_c("paper"))); });
  // Both bars always show, so the space the sheet is fitted into does not change with them.
  _view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  _view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  _view->setFrameShape(QFrame::NoFrame);
  _view->setAccessibleName("Layout sheet");
  _view->setMouseTracking(false);
  body->addWidget(_view, 1);
  col->addLayout(body, 1);

  _view->viewport()->installEventFilter(this);
  _src->viewport()->installEventFilter(this);
}

QHBoxLayout* LayoutPane::_tool_group(QLayout* fold) {
  auto* group = new QWidget;
  auto* row = new QHBoxLayout(group);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  fold->addWidget(group);
  return row;
}

void LayoutPane::_build_style_panel(QLayout* fold) {
  QHBoxLayout* row = _tool_group(fold);
  _role_btns.clear();
  for (auto [role, label] : ROLES) {
    auto* b = new QPushButton(label);
    b->setAccessibleName(label);
    b->setFont(_theme_font("ui", 9, true));
    b->setCursor(Qt::PointingHandCursor);
    connect(b, &QPushButton::clicked, this, [this, role] { choose_role(role); });
    _role_btns[role] = b;
    row->addWidget(b);
  }
  row = _tool_group(fold);
  row->addWidget(new QLabel("Font"));
  _font = new QComboBox;
  _font->setAccessibleName("Font");
  for (const auto& f : FONT_FAMILIES)
    _font->addItem(_q(std::string(f.name)), _q(std::string(f.key)));
  connect(_font, &QComboBox::activated, this,
          [this](int i) { _set_style(_font->itemData(i).toString().toStdString(), std::nullopt); });
  row->addWidget(_font);
  row->addWidget(new QLabel("Size"));
  _size = new LooseSpin;
  _size->setRange(STYLE_SIZE_MIN, STYLE_SIZE_MAX);
  _size->setValue(STYLE_SIZE_DEFAULT);
  _size->setKeyboardTracking(false);
  _size->setAccessibleName("Size");
  // Steps and finished typing (Return, leaving the box) both apply the size.
  connect(_size, &QSpinBox::valueChanged, this, [this] { _on_size_entered(); });
  connect(_size, &QSpinBox::editingFinished, this, [this] { _on_size_entered(); });
  row->addWidget(_size);
  auto* reset = new QPushButton("Reset");
  reset->setAccessibleName("Reset font and size");
  reset->setToolTip("Reset the font and size of the role being edited");
  connect(reset, &QPushButton::clicked, this,
          [this] { _set_style(std::string("sans"), STYLE_SIZE_DEFAULT); });
  row->addWidget(reset);
  sync_role_labels();
}

SheetTiles LayoutPane::_tiles() {
  if (!_session.project_id() || !_session.layout_id()) return {};
  const ProjectRecord* p = _session.store().project(*_session.project_id());
  const LayoutRecord* l = p != nullptr ? p->layout(*_session.layout_id()) : nullptr;
  if (!l) return {};
  return mobrik::layout_tiles(*p, *l, _scene_cache);
}

LabelStyle LayoutPane::_field_style(SheetRole role) {
  if (!_session.project_id() || !_session.layout_id()) return {};
  const LayoutRecord* l = _session.store().layout(*_session.project_id(), *_session.layout_id());
  if (l == nullptr) return {};
  return l->style(role);
}

void LayoutPane::redraw() {
  if (!_session.project_id() || !_session.layout_id() || !_canvas) return;
  const LayoutRecord* l = _session.store().layout(*_session.project_id(), *_session.layout_id());
  if (!l) return;
  const auto [rows, cols] = l->grid();
  setTitle(QString("Layout — %1   (%2×%3)").arg(_q(l->name)).arg(rows).arg(cols));
  {
    _syncing = true;
    _rows->setValue(rows);
    _cols->setValue(cols);
    _codes->setChecked(l->show_codes);
    _legend_check->setChecked(l->show_legend);
    _syncing = false;
  }
  choose_role(_active_field);
  _fill_source();

  const SheetTiles tiles = _tiles();
  const QSize vp = _view->viewport()->size();
  const SheetCanvasHits hits = draw_layout_sheet(
      *_canvas, tiles, rows, cols, std::max(MIN_CANVAS, double(vp.width())),
      std::max(MIN_CANVAS, double(vp.height())), layout_sheet_options(*l), TILE_MARGIN, _zoom);
  _feedback.clear();  // the canvas was cleared with everything on it
  _laid_out_for = vp;
  // The view takes the new size at once (not on the next turn), so a zoom can scroll into it.
  _view->setSceneRect(QRectF(0, 0, hits.size.first, hits.size.second));
  _cells = hits.cells;
  _legend_box = hits.legend_box;
  _grid_size = hits.grid_size;
  _sheet_size = hits.size;
}

void LayoutPane::_fill_source() {
  _src->clear();
  _src_aids.clear();
  if (!_session.project_id() || !_session.layout_id()) return;
  const ProjectRecord* p = _session.store().project(*_session.project_id());
  const LayoutRecord* l = p->layout(*_session.layout_id());
  std::set<std::string> placed;
  for (const auto& id : l->cell_ids())
    if (id) placed.insert(*id);
  for (const AntibodyRecord& ab : p->antibodies) {
    const bool drawn = has_map(ab);
    auto* item = new QListWidgetItem((placed.count(ab.id) ? "· " : "  ") + _q(ab.name) +
                                     (drawn ? "" : "  (no map)"));
    if (!drawn) {
      item->setForeground(QColor(_c("muted")));
      item->setToolTip("No map yet: open it, enter its chains and generate a map first.");
    }
    _src->addItem(item);
    _src_aids.push_back(ab.id);
  }
}

bool LayoutPane::has_map(const AntibodyRecord& ab) {
  const auto key = std::make_pair(ab.id, ab.updated);
  if (auto it = _drawable.find(key); it != _drawable.end()) return it->second;
  // Colours and styles never decide whether a map can be drawn, so none are needed here.
  SceneCache scratch;
  const bool drawn = antibody_scene(scratch, ab, {}, {}, {}) != nullptr;
  _drawable[key] = drawn;
  return drawn;
}

QPointF LayoutPane::_canvas_xy(QPointF global) const {
  const QPoint in_view = _view->viewport()->mapFromGlobal(global.toPoint());
  return _view->mapToScene(in_view);
}

std::optional<int> LayoutPane::_cell_at(QPointF p) const {
  for (std::size_t i = 0; i < _cells.size(); ++i) {
    const auto& c = _cells[i];
    if (c.x <= p.x() && p.x() < c.x + c.w && c.y <= p.y() && p.y() < c.y + c.h) return int(i);
  }
  return std::nullopt;
}

// The cell a drop at `p` lands in: the one under it, or, between two cells of the grid, the
// nearest one; none outside the grid.
std::optional<int> LayoutPane::_drop_cell(QPointF p) const {
  if (auto i = _cell_at(p)) return i;
  if (_cells.empty()) return std::nullopt;
  QRectF grid;
  for (const auto& c : _cells) grid |= QRectF(c.x, c.y, c.w, c.h);
  if (!grid.contains(p)) return std::nullopt;
  std::optional<int> best;
  double best_d = 0;
  for (std::size_t i = 0; i < _cells.size(); ++i) {
    const auto& c = _cells[i];
    const double dx = std::max({c.x - p.x(), 0.0, p.x() - (c.x + c.w)});
    const double dy = std::max({c.y - p.y(), 0.0, p.y() - (c.y + c.h)});
    const double d = dx * dx + dy * dy;
    if (!best || d < best_d) best = int(i), best_d = d;
  }
  return best;
}

bool LayoutPane::_legend_box_at(QPointF p) const {
  const auto& b = _legend_box;
  return b && b->x <= p.x() && p.x() < b->x + b->w && b->y <= p.y() && p.y() < b->y + b->h;
}

void LayoutPane::start_drag(const LayoutDrag& drag, const QString& name) {
  _drag = drag;
  _drag_name = name;
  _src->viewport()->setCursor(Qt::SizeAllCursor);
  _view->viewport()->setCursor(Qt::SizeAllCursor);
}

void LayoutPane::end_drag() {
  _drag.reset();
  _drag_name.clear();
  for (auto* item : _feedback) delete item;
  _feedback.clear();
  if (_src) _src->viewport()->unsetCursor();
  if (_view) _view->viewport()->unsetCursor();
}

void LayoutPane::_on_src_press(QPointF list_pos) {
  if (!_session.project_id() || _src_aids.empty()) return;
  // The row nearest the pointer, as a list box picks it: below the last row is the last row.
  int row = _src->indexAt(list_pos.toPoint()).row();
  if (row < 0) {
    const QRect last = _src->visualItemRect(_src->item(_src->count() - 1));
    const QRect first = _src->visualItemRect(_src->item(0));
    if (list_pos.y() >= last.bottom()) row = _src->count() - 1;
    else if (list_pos.y() < first.top()) row = 0;
  }
  if (row < 0 || std::size_t(row) >= _src_aids.size()) return;
  LayoutDrag d;
  d.kind = LayoutDragKind::place;
  d.antibody_id = _src_aids[std::size_t(row)];
  const std::string name = _antibody_name(_session, d.antibody_id);
  start_drag(d, name.empty() ? "?" : _q(name));
}

void LayoutPane::_on_cell_press(QPointF p) {
  if (!_session.project_id() || !_session.layout_id()) return;
  if (_legend_box_at(p)) {
    LayoutDrag d;
    d.kind = LayoutDragKind::legend;
    d.grab_x = p.x() - _legend_box->x;
    d.grab_y = p.y() - _legend_box->y;
    start_drag(d, "Legend");
    return;
  }
  const auto i = _cell_at(p);
  if (!i) return;
  const auto& box = _cells[std::size_t(*i)];
  const LayoutRecord* l = _session.store().layout(*_session.project_id(), *_session.layout_id());
  const int cols = l->grid().second;
  const LayoutCells cells = l->cell_ids();
  const std::size_t at = std::size_t(box.row) * std::size_t(cols) + std::size_t(box.col);
  if (at >= cells.size() || !cells[at]) return;
  LayoutDrag d;
  d.kind = LayoutDragKind::move;
  d.antibody_id = *cells[at];
  d.from = int(at);
  const std::string name = _antibody_name(_session, d.antibody_id);
  start_drag(d, name.empty() ? "?" : _q(name));
}

// Feedback only: the sheet's own items stay as they are.
void LayoutPane::drag_motion(QPointF global) {
  if (!_drag) return;
  for (auto* item : _feedback) delete item;
  _feedback.clear();
  const QPointF p = _canvas_xy(global);
  const QColor accent(_c("accent"));
  if (_drag->kind == LayoutDragKind::legend) {
    if (!_legend_box) return;
    auto* ghost = new QGraphicsRectItem(p.x() - _drag->grab_x, p.y() - _drag->grab_y,
                                        _legend_box->w, _legend_box->h);
    QPen pen(accent, 2);
    pen.setDashPattern({4, 2});
    ghost->setPen(pen);
    QColor wash = accent;
    wash.setAlphaF(0.25);
    ghost->setBrush(wash);
    _canvas->addItem(ghost);
    _feedback.push_back(ghost);
    return;
  }
  const QPoint in_view = _view->viewport()->mapFromGlobal(global.toPoint());
  if (_view->viewport()->rect().contains(in_view))
    if (const auto i = _cell_at(p)) {
      const auto& c = _cells[std::size_t(*i)];
      auto* outline = new QGraphicsRectItem(c.x + 1, c.y + 1, c.w - 2, c.h - 2);
      outline->setPen(QPen(accent, 2));
      outline->setBrush(Qt::NoBrush);
      _canvas->addItem(outline);
      _feedback.push_back(outline);
    }
  auto* label = new QGraphicsSimpleTextItem(_drag_name);
  label->setFont(_theme_font("ui", 9, true));
  label->setBrush(QColor(_c("accent_fg")));
  const QRectF br = label->boundingRect();
  const QPointF at = p + QPointF(14, 12);
  auto* back = new QGraphicsRectItem(at.x() - 6, at.y() - 3, br.width() + 12, br.height() + 6);
  back->setPen(Qt::NoPen);
  back->setBrush(accent);
  label->setPos(at);
  _canvas->addItem(back);
  _canvas->addItem(label);
  _feedback.push_back(back);
  _feedback.push_back(label);
}

void LayoutPane::_drop(QPointF global) {
  if (!_drag) return;
  const LayoutDrag drag = *_drag;
  end_drag();
  if (!_session.project_id() || !_session.layout_id()) return;
  // The boxes hit-tested are those of the sheet as it is now, whatever resized since the drag
  // began.
  if (_view->viewport()->size() != _laid_out_for) redraw();
  const QPointF p = _canvas_xy(global);
  if (drag.kind == LayoutDragKind::legend) {
    _drop_legend(p, drag);
    return;
  }
  const LayoutRecord* l = _session.store().layout(*_session.project_id(), *_session.layout_id());
  if (!l) return;
  const auto [rows, cols] = l->grid();
  // A release outside the canvas is outside every cell, whatever lies scrolled out of view.
  const QPoint in_view = _view->viewport()->mapFromGlobal(global.toPoint());
  const bool on_canvas = _view->viewport()->rect().contains(in_view);
  std::optional<int> target;
  if (on_canvas)
    if (const auto i = _drop_cell(p)) {
      const auto& c = _cells[std::size_t(*i)];
      target = c.row * cols + c.col;
    }
  const AntibodyRecord* ab = _session.store().antibody(*_session.project_id(), drag.antibody_id);
  const QString who = ab && !ab->name.empty() ? _q(ab->name) : QString("Antibody");
  if (drag.kind == LayoutDragKind::place && target && ab && !has_map(*ab)) {
    emit status(who + " has no map yet — open it and generate one before placing it on the sheet.");
    return;
  }
  if (drag.kind == LayoutDragKind::place && !target && on_canvas) {
    emit status(who + " was not placed — drop it onto a cell of the sheet.");
    return;
  }
  const auto result = drop_antibody(l->cell_ids(), drag, target);
  if (!result) return;
  Session::Edit edit(_session, "Place on layout", _session.active_projects());
  LayoutUpdate u;
  u.cells = cells_grid(result->cells, rows, cols);
  _session.store().update_layout(*_session.project_id(), *_session.layout_id(), u);
  _session.changed(*_session.project_id());
  redraw();
  emit status(who + " " + _q(result->message) + ".");
}

void LayoutPane::_drop_legend(QPointF p, const LayoutDrag& drag) {
  const auto f = legend_drop_fractions(p.x(), p.y(), drag, _grid_size);
  if (!f) return;
  Session::Edit edit(_session, "Move legend", _session.active_projects());
  LayoutUpdate u;
  u.legend_pos = LegendPos(std::make_pair(f->first, f->second));
  _session.store().update_layout(*_session.project_id(), *_session.layout_id(), u);
  _session.changed(*_session.project_id());
  redraw();
  emit status("Legend moved.");
}

void LayoutPane::_reset_legend_pos() {
  if (!_session.project_id() || !_session.layout_id()) return;
  Session::Edit edit(_session, "Reset legend position", _session.active_projects());
  LayoutUpdate u;
  u.legend_pos = LegendPos();
  _session.store().update_layout(*_session.project_id(), *_session.layout_id(), u);
  _session.changed(*_session.project_id());
  redraw();
}

// The content point under the pointer stays under it: it moves with the sheet's growth and the
// view scrolls so it sits where the pointer is.
void LayoutPane::zoom(bool up, QPointF widget_pos) {
  if (!_session.layout_id()) return;
  const double next = std::clamp(up ? _zoom * ZOOM_STEP : _zoom / ZOOM_STEP, ZOOM_MIN, ZOOM_MAX);
  if (next == _zoom) return;
  const auto old_size = _sheet_size;
  const QPointF c = _view->mapToScene(widget_pos.toPoint());
  _zoom = next;
  redraw();
  const auto new_size = _sheet_size;
  if (old_size.first > 0 && old_size.second > 0 && new_size.first > 0 && new_size.second > 0) {
    const double ncx = c.x() * new_size.first / old_size.first;
    const double ncy = c.y() * new_size.second / old_size.second;
    const double fx = std::clamp((ncx - widget_pos.x()) / new_size.first, 0.0, 1.0);
    const double fy = std::clamp((ncy - widget_pos.y()) / new_size.second, 0.0, 1.0);
    _view->horizontalScrollBar()->setValue(int(std::lround(fx * new_size.first)));
    _view->verticalScrollBar()->setValue(int(std::lround(fy * new_size.second)));
  }
}

void LayoutPane::_zoom_reset() {
  _zoom = 1.0;
  redraw();
}

void LayoutPane::_on_grid() {
  if (_syncing || !_session.project_id() || !_session.layout_id()) return;
  const auto rows = clamped_whole(_rows->cleanText().toStdString(), 1, 8);
  const auto cols = clamped_whole(_cols->cleanText().toStdString(), 1, 8);
  if (!rows || !cols) return;
  const LayoutRecord* l = _session.store().layout(*_session.project_id(), *_session.layout_id());
  if (!l) return;
  const auto [old_rows, old_cols] = l->grid();
  if (*rows == old_rows && *cols == old_cols) return;
  const int dropped = cells_off_grid(l->cell_ids(), old_rows, old_cols, *rows, *cols);
  Session::Edit edit(_session, "Resize layout", _session.active_projects());
  LayoutUpdate u;
  u.rows = *rows;
  u.cols = *cols;
  _session.store().update_layout(*_session.project_id(), *_session.layout_id(), u);
  _session.changed(*_session.project_id());
  redraw();
  if (dropped > 0) emit status(_q(grid_change_message(*rows, *cols, dropped)));
}

void LayoutPane::_on_display_toggle() {
  if (_syncing || !_session.project_id() || !_session.layout_id()) return;
  Session::Edit edit(_session, "Layout display", _session.active_projects());
  LayoutUpdate u;
  u.show_codes = _codes->isChecked();
  u.show_legend = _legend_check->isChecked();
  _session.store().update_layout(*_session.project_id(), *_session.layout_id(), u);
  _session.changed(*_session.project_id());
  redraw();
}

void LayoutPane::sync_role_labels() {
  for (auto& [role, b] : _role_btns) {
    const bool on = role == _active_field;
    b->setStyleSheet(on ? "QPushButton{background:" + _c("accent") + ";color:" + _c("accent_fg") +
                              ";border:1px inset " + _c("accent") + ";padding:2px 8px;}"
                        : "QPushButton{background:" + _c("field") + ";color:" + _c("muted") +
                              ";border:1px outset " + _c("border") + ";padding:2px 8px;}");
  }
}

void LayoutPane::choose_role(SheetRole role) {
  _active_field = role;
  sync_role_labels();
  const LabelStyle st = _field_style(role);
  const auto fam = font_family(st.font ? std::optional<std::string_view>(*st.font) : std::nullopt);
  _syncing = true;
  _font->setCurrentText(_q(std::string(fam ? fam->name : FONT_FAMILIES[0].name)));
  _size->setValue(st.size ? int(std::lround(*st.size)) : STYLE_SIZE_DEFAULT);
  _syncing = false;
}

void LayoutPane::_on_size_entered() {
  if (_syncing) return;
  const auto size = clamped_whole(_size->cleanText().toStdString(), STYLE_SIZE_MIN, STYLE_SIZE_MAX);
  if (!size) return;
  _syncing = true;
  _size->setValue(*size);
  _syncing = false;
  // Leaving the box unchanged stores nothing.
  const LabelStyle st = _field_style(_active_field);
  if (st.size && int(std::lround(*st.size)) == *size) return;
  _set_style(std::nullopt, *size);
}

void LayoutPane::_set_style(const std::optional<std::string>& font,
                            const std::optional<int>& size) {
  if (_syncing || !_session.project_id() || !_session.layout_id()) return;
  Session::Edit edit(_session, "Layout text style", _session.active_projects());
  LayoutUpdate u;
  _put_style(u, _active_field, font, size);
  _session.store().update_layout(*_session.project_id(), *_session.layout_id(), u);
  _session.changed(*_session.project_id());
  redraw();
}

bool LayoutPane::eventFilter(QObject* obj, QEvent* ev) {
  const auto type = ev->type();
  const bool on_canvas = _view && obj == _view->viewport();
  const bool on_list = _src && obj == _src->viewport();
  if (on_canvas && type == QEvent::Resize) {
    redraw();
    return false;
  }
  if (on_canvas && type == QEvent::Wheel) {
    auto* e = static_cast<QWheelEvent*>(ev);
    const int delta = e->angleDelta().y() ? e->angleDelta().y() : e->angleDelta().x();
    if (delta != 0) zoom(delta > 0, e->position());
    return true;
  }
  if (on_canvas && type == QEvent::ContextMenu && !_drag) {
    // A right click or the keyboard's menu key over the sheet: its menu, without waiting.
    QMenu* menu = sheet_menu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(static_cast<QContextMenuEvent*>(ev)->globalPos());
    return true;
  }
  if (!on_canvas && !on_list) return false;
  switch (type) {
  case QEvent::MouseButtonPress: {
    auto* e = static_cast<QMouseEvent*>(ev);
    if (e->button() != Qt::LeftButton) return false;
    if (on_list) _on_src_press(e->position());
    else _on_cell_press(_view->mapToScene(e->position().toPoint()));
    return true;
  }
  case QEvent::MouseMove: {
    auto* e = static_cast<QMouseEvent*>(ev);
    if (!_drag) return false;
    drag_motion(e->globalPosition());
    return true;
  }
  case QEvent::MouseButtonRelease: {
    auto* e = static_cast<QMouseEvent*>(ev);
    if (e->button() != Qt::LeftButton || !_drag) return false;
    _drop(e->globalPosition());
    return true;
  }
  case QEvent::MouseButtonDblClick:
    if (!on_canvas) return false;
    _zoom_reset();
    return true;
  default:
    return false;
  }
}

std::optional<std::pair<SheetTiles, std::size_t>> LayoutPane::_filled_tiles() {
  SheetTiles tiles = _tiles();
  const auto filled = std::size_t(
      std::count_if(tiles.begin(), tiles.end(), [](const auto& t) { return t.has_value(); }));
  if (filled == 0) {
    _dialogs.info("This layout is empty.\n\nDrag some antibodies onto its cells first.");
    return std::nullopt;
  }
  return std::pair{std::move(tiles), filled};
}

std::optional<PrintPage> LayoutPane::print_page() {
  if (!_session.project_id() || !_session.layout_id()) return std::nullopt;
  const LayoutRecord* l = _session.store().layout(*_session.project_id(), *_session.layout_id());
  if (!l) return std::nullopt;
  auto filled = _filled_tiles();
  if (!filled) return std::nullopt;
  const auto [rows, cols] = l->grid();
  const QString name = _q(l->name);
  return PrintPage{"layout '" + name + "'", name,
                   [tiles = std::move(filled->first), rows, cols,
                    opts = layout_sheet_options(*l, SHEET_WIDTH_DEFAULT)](QPagedPaintDevice& page) {
                     paint_layout_sheet_page(tiles, rows, cols, opts, page);
                   }};
}

std::unique_ptr<QMenu> LayoutPane::sheet_menu() {
  auto menu = std::make_unique<QMenu>(_view);
  QAction* print = menu->addAction("Print…");
  print->setShortcut(QKeySequence("Ctrl+P"));
  print->setShortcutVisibleInContextMenu(true);
  QAction* save = menu->addAction("Save layout…");
  connect(print, &QAction::triggered, this, &LayoutPane::print_requested);
  connect(save, &QAction::triggered, this, &LayoutPane::open_save_dialog);
  return menu;
}

// The window stays open on a bad width or a failed write, with the reason in its status line.
void LayoutPane::open_save_dialog() {
  if (!_session.project_id() || !_session.layout_id()) return;
  const std::string pid = *_session.project_id(), lid = *_session.layout_id();
  const LayoutRecord* l = _session.store().layout(pid, lid);
  if (!l) return;
  const auto [rows, cols] = l->grid();
  const QString name = _q(l->name);
  auto filled_tiles = _filled_tiles();
  if (!filled_tiles) return;
  const std::size_t filled = filled_tiles->second;
  auto tiles = std::make_shared<const SheetTiles>(std::move(filled_tiles->first));
  QStringList no_map;
  for (const auto& t : *tiles)
    if (t && !t->scene) no_map << _q(t->name);

  if (_save_dlg) _save_dlg->close();
  auto* dlg = new QDialog(window());
  _save_dlg = dlg;
  dlg->setWindowTitle("Save layout");
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setModal(true);
  connect(dlg, &QObject::destroyed, this, [this, dlg] {
    if (_save_dlg == dlg) _save_dlg = nullptr;
  });
  auto* col = new QVBoxLayout(dlg);
  col->setContentsMargins(14, 14, 14, 14);
  col->setSpacing(8);
  col->setSizeConstraint(QLayout::SetFixedSize);

  auto* title = new QLabel(name);
  title->setTextFormat(Qt::PlainText);
  title->setFont(_theme_font("ui", 11, true));
  col->addWidget(title);
  auto* grid_line = new QLabel(QString("%1×%2 grid · %3 %4 on the sheet")
                                   .arg(rows)
                                   .arg(cols)
                                   .arg(filled)
                                   .arg(_q(antibody_noun(filled))));
  _keep_color(grid_line, "muted");
  col->addWidget(grid_line);

  // Radio buttons named key_first, key_second, key_third; the first is chosen.
  const auto choice = [&](const char* label, std::initializer_list<const char*> texts,
                          const char* key) {
    static constexpr const char* ORDINALS[] = {"_first", "_second", "_third"};
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(label));
    auto* group = new QButtonGroup(dlg);
    std::vector<QRadioButton*> buttons;
    for (const char* text : texts) {
      auto* b = new QRadioButton(text);
      b->setAccessibleName(text);
      b->setObjectName(QString(key) + ORDINALS[buttons.size()]);
      group->addButton(b);
      row->addWidget(b);
      buttons.push_back(b);
    }
    buttons.front()->setChecked(true);
    row->addStretch(1);
    col->addLayout(row);
    return buttons;
  };
  const auto formats = choice("Format", {"PNG", "SVG", "PDF"}, "format");
  QRadioButton *svg = formats[1], *pdf = formats[2];
  QRadioButton* transparent = choice("Background", {"White", "Transparent"}, "background")[1];

  auto* width_row = new QHBoxLayout;
  width_row->addWidget(new QLabel("Sheet width"));
  auto* width = new LooseSpin;
  width->setObjectName("width");
  width->setRange(SHEET_WIDTH_MIN, SHEET_WIDTH_MAX);
  width->setSingleStep(SHEET_WIDTH_STEP);
  width->setValue(SHEET_WIDTH_DEFAULT);
  width->setAccessibleName("Sheet width");
  width_row->addWidget(width);
  auto* note = new QLabel("px   (PNG is written at 2× this, for slides)");
  _keep_color(note, "muted");
  width_row->addWidget(note);
  width_row->addStretch(1);
  col->addLayout(width_row);

  if (!no_map.isEmpty()) {
    auto* warn = new QLabel("⚠ No map for: " + no_map.join(", ") +
                            " — those cells save with the name only.");
    warn->setObjectName("no_map");
    warn->setTextFormat(Qt::PlainText);
    warn->setWordWrap(true);
    warn->setFixedWidth(DIALOG_WRAP);
    _keep_color(warn, "danger");
    col->addWidget(warn);
  }
  auto* status = new QLabel;
  status->setObjectName("status");
  status->setTextFormat(Qt::PlainText);
  status->setWordWrap(true);
  status->setFixedWidth(DIALOG_WRAP);
  _keep_color(status, "danger");
  set_status_text(status, "");
  col->addWidget(status);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* save = new QPushButton("Save…");
  save->setObjectName("save");
  save->setAccessibleName(save->text());
  save->setAccessibleDescription("Save the layout sheet to a file");
  save->setDefault(true);
  auto* cancel = new QPushButton("Cancel");
  cancel->setObjectName("cancel");
  cancel->setAccessibleName("Cancel");
  buttons->addWidget(save);
  buttons->addWidget(cancel);
  col->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);

  connect(save, &QPushButton::clicked, dlg, [=, this] {
    const auto w =
        clamped_whole(width->cleanText().toStdString(), SHEET_WIDTH_MIN, SHEET_WIDTH_MAX);
    if (!w) {
      set_status_text(status, "Sheet width must be a number.");
      return;
    }
    width->setValue(*w);
    const QString ext = svg->isChecked() ? "svg" : pdf->isChecked() ? "pdf" : "png";
    const QString proposed =
        _q(portable_file_name(safe_filename(name.toStdString()) + "." + ext.toStdString()));
    std::optional<QString> path = _dialogs.save_file("Save layout", proposed, ext);
    if (!path || path->isEmpty()) return;
    if (QFileInfo(*path).suffix().isEmpty()) *path += "." + ext;
    // A name Windows cannot hold is refused on every system, so a folder works on both.
    if (const auto fault = file_name_fault(QFileInfo(*path).fileName().toStdString())) {
      set_status_text(status, "Could not save: " + _q(*fault) + ".");
      return;
    }
    const LayoutRecord* now = _session.store().layout(pid, lid);
    if (!now) {
      dlg->reject();
      return;
    }
    const SheetOptions o = layout_sheet_options(*now, *w, transparent->isChecked(), SHEET_PNG_SCALE);
    const std::filesystem::path target(path->toStdU16String());
    try {
      if (ext == "svg") save_layout_svg(*tiles, rows, cols, target, o);
      else if (ext == "pdf") save_layout_pdf(*tiles, rows, cols, target, o, paper_for_locale());
      else save_layout_png(*tiles, rows, cols, target, o);
    } catch (const std::exception& e) {
      set_status_text(status, "Could not save: " + QString::fromUtf8(e.what()));
      return;
    }
    emit this->status(QString("Layout '%1' saved to %2.").arg(name, *path));
    dlg->accept();
  });
  dlg->show();
}

}  // namespace mobrik
