#include "gui/history_pane.h"

#include <algorithm>

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/store/auto_names.h"
#include "core/store/history.h"
#include "core/store/records.h"
#include "core/store/tree_rows.h"
#include "gui/dialogs.h"
#include "gui/session.h"

namespace mobrik {

namespace {

QString _q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

void HistoryView::keyPressEvent(QKeyEvent* event) {
  bool f2 = event->key() == Qt::Key_F2 && !(event->modifiers() & Qt::ControlModifier);
  bool del = event->key() == Qt::Key_Delete;
  bool dup = event->key() == Qt::Key_D && event->modifiers() == Qt::ControlModifier;
  if (!f2 && !del && !dup) return QTreeView::keyPressEvent(event);
  event->accept();
  emit key_command(f2 ? Key::rename : del ? Key::remove : Key::duplicate);
}

void HistoryView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::MiddleButton) return QTreeView::mousePressEvent(event);
  event->accept();
  emit menu_requested(event->position().toPoint());
}

void HistoryView::changeEvent(QEvent* event) {
  QTreeView::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
    scheduleDelayedItemsLayout();
}

HistoryPane::HistoryPane(Session& session, Dialogs& dialogs, const std::set<std::string>& collapsed,
                         QWidget* parent)
    : QGroupBox("History", parent), _session(session), _dialogs(dialogs),
      _folded(collapsed) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(8, 8, 8, 8);
  col->setSpacing(6);
  auto* row = new QHBoxLayout;
  row->setSpacing(4);
  auto* new_project = new QPushButton("＋ Project");
  auto* new_antibody = new QPushButton("＋ Antibody");
  for (auto* b : {new_project, new_antibody}) {
    b->setAccessibleName(b->text());
    row->addWidget(b, 1);
  }
  connect(new_project, &QPushButton::clicked, this, &HistoryPane::new_project);
  connect(new_antibody, &QPushButton::clicked, this, &HistoryPane::new_antibody);
  col->addLayout(row);

  _filter = new QLineEdit;
  _filter->setPlaceholderText("Filter: name, code, target");
  _filter->setAccessibleName(_filter->placeholderText());
  _filter->setToolTip("Shows the rows whose name, chain code or target holds the text (Ctrl+F; "
                      "Esc clears)");
  _filter->setClearButtonEnabled(true);
  for (auto* clear : _filter->findChildren<QToolButton*>()) clear->setAccessibleName("Clear filter");
  _filter->installEventFilter(this);
  connect(_filter, &QLineEdit::textChanged, this, [this] {
    _reveal = false;  // what the user filters away stays away
    _show_rows();
    _sync_selection();
  });
  col->addWidget(_filter);

  _model = new HistoryModel(this);
  _view = new HistoryView;
  _view->setModel(_model);
  _view->setHeaderHidden(true);
  _view->setUniformRowHeights(true);  // 10,000 rows lay out without measuring each
  _view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  _view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  _view->setAccessibleName("History");
  _view->setMinimumWidth(210);
  _view->setContextMenuPolicy(Qt::CustomContextMenu);
  auto show_menu = [this](const QPoint& pos) {
    if (auto menu = menu_for(_view->indexAt(pos))) menu->exec(_view->viewport()->mapToGlobal(pos));
  };
  connect(_view, &QWidget::customContextMenuRequested, this, show_menu);
  connect(_view, &HistoryView::menu_requested, this, show_menu);
  connect(_view, &HistoryView::key_command, this, [this](HistoryView::Key key) {
    auto nodes = selected();
    if (nodes.empty()) return;
    if (key == HistoryView::Key::rename) rename(nodes[0]);
    else if (key == HistoryView::Key::remove) remove(nodes[0]);
    else duplicate(nodes[0]);
  });
  connect(_model, &QAbstractItemModel::rowsInserted, this, &HistoryPane::_on_rows_inserted);
  connect(_view, &QTreeView::collapsed, this, [this](const QModelIndex& at) {
    _remember_fold(at, true);
  });
  connect(_view, &QTreeView::expanded, this, [this](const QModelIndex& at) {
    _remember_fold(at, false);
  });
  connect(_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &HistoryPane::_on_selection);
  col->addWidget(_view, 1);
  _save_btn = new QPushButton("💾 Save maps…");
  _save_btn->setAccessibleName(_save_btn->text());
  connect(_save_btn, &QPushButton::clicked, this, &HistoryPane::save_requested);
  col->addWidget(_save_btn);

  connect(&_session, &Session::history_changed, this, [this](const Session::Change& what) {
    _update_rows(what);
    _sync_selection();
  });
  connect(&_session, &Session::active_changed, this, [this] {
    _model->set_active(_session.active());
    _reveal = true;
    _sync_selection();
  });
  _update_rows({true, {}});
}

HistoryPane::~HistoryPane() = default;

void HistoryPane::_update_rows(const Session::Change& what) {
  // Only the projects that changed are read again: an edit costs its project, not the history.
  const HistoryStore& store = _session.store();
  bool all = what.all || _rows.size() != store.projects().size();
  for (std::size_t i = 0; !all && i < _rows.size(); ++i) {
    const std::string& pid = _rows[i].node.pid;
    if (!what.projects.count(pid)) continue;
    const ProjectRecord* p = store.project(pid);
    if (p == nullptr) all = true;
    else _rows[i] = project_row(*p);
  }
  if (all) _rows = history_rows(store);
  _show_rows();
}

bool HistoryPane::_filtering() const {
  return !_filter->text().trimmed().isEmpty();
}

void HistoryPane::_show_rows() {
  const bool was = std::exchange(_syncing, true);  // rows filtered away are no choice of the user
  if (_filtering()) _model->update(filter_rows(_rows, _filter->text().toStdString()));
  else _model->update(_rows);
  for (int r = 0; r < _model->rowCount(); ++r) {
    const QModelIndex p = _model->index(r, 0);
    _expand(p);
    // Only folders fold: of a project's rows, the layout group (after its antibodies).
    for (int c = _model->rowCount(p) - 1; c >= 0; --c) {
      const QModelIndex row = _model->index(c, 0, p);
      if (!_model->hasChildren(row)) break;
      _expand(row);
    }
  }
  _syncing = was;
}

namespace {

// The key a folder row is remembered folded under; "" for a row that is no folder.
std::string _fold_key(const std::optional<TreeNode>& node) {
  if (!node) return "";
  if (node->kind == RowKind::project) return node->pid;
  if (node->kind == RowKind::layout_group) return layout_group_key(node->pid);
  return "";
}

}  // namespace

void HistoryPane::_expand(const QModelIndex& at) {
  const std::string key = _fold_key(_model->node(at));
  if (key.empty()) return;
  const bool open = _filtering() || !_folded.count(key);
  if (_view->isExpanded(at) == open) return;
  const bool was = std::exchange(_expanding, true);
  _view->setExpanded(at, open);
  _expanding = was;
}

void HistoryPane::_remember_fold(const QModelIndex& at, bool folded) {
  // While a filter is on, every folder is open for it, which is nothing to remember.
  if (_expanding || _filtering()) return;
  const std::string key = _fold_key(_model->node(at));
  if (key.empty()) return;
  if (folded) _folded.insert(key);
  else _folded.erase(key);
}

void HistoryPane::focus_filter() {
  _filter->setFocus(Qt::ShortcutFocusReason);
  _filter->selectAll();
}

bool HistoryPane::eventFilter(QObject* obj, QEvent* ev) {
  if (obj == _filter && ev->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(ev)->key();
    if (key == Qt::Key_Escape && !_filter->text().isEmpty()) {
      _filter->clear();
      return true;
    }
    if (key == Qt::Key_Down) {  // on into the rows it left
      _view->setFocus(Qt::OtherFocusReason);
      return true;
    }
  }
  return QGroupBox::eventFilter(obj, ev);
}

void HistoryPane::_on_rows_inserted(const QModelIndex& parent, int first, int last) {
  for (int r = first; r <= last; ++r) {
    QModelIndex at = _model->index(r, 0, parent);
    auto node = _model->node(at);
    if (!node) continue;
    _expand(at);
    // A new row comes with its rows beneath: a new project's layout group opens too.
    if (int n = _model->rowCount(at)) _on_rows_inserted(at, 0, n - 1);
  }
}

std::vector<TreeNode> HistoryPane::selected() const {
  QModelIndexList rows = _view->selectionModel()->selectedRows();
  // Tree order, not the order of clicking.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) {
    auto path = [](QModelIndex i) {
      std::vector<int> p;
      for (; i.isValid(); i = i.parent()) p.insert(p.begin(), i.row());
      return p;
    };
    return path(a) < path(b);
  });
  std::vector<TreeNode> out;
  for (const QModelIndex& i : rows)
    if (auto n = _model->node(i); n && n->kind != RowKind::layout_group) out.push_back(*n);
  return out;
}

std::vector<std::string> HistoryPane::collapsed_projects() const {
  std::vector<std::string> ids;
  for (const HistoryRow& r : _rows)
    if (_folded.count(r.node.pid)) ids.push_back(r.node.pid);
  std::sort(ids.begin(), ids.end());
  return ids;
}

namespace {

bool _has_row(const std::vector<HistoryRow>& rows, const TreeNode& node) {
  for (const HistoryRow& r : rows)
    if (r.node == node || _has_row(r.children, node)) return true;
  return false;
}

}  // namespace

void HistoryPane::_sync_selection() {
  const ItemId& a = _session.active();
  std::optional<TreeNode> want;
  if (a.project) {
    if (a.layout) want = TreeNode{RowKind::layout, *a.project, *a.layout};
    else if (a.antibody) want = TreeNode{RowKind::antibody, *a.project, *a.antibody};
    else want = TreeNode{RowKind::project, *a.project, ""};
  }
  QModelIndex pick = want ? _model->index_of(*want) : QModelIndex();
  // An item opened by a command (a new antibody, an undo) that the filter hides: the filter
  // goes, so that what opened is seen. Its row may come only with the store's change.
  if (_reveal && want && pick.isValid()) _reveal = false;
  if (_reveal && want && !pick.isValid() && _filtering() && _has_row(_rows, *want)) {
    _filter->clear();  // shows the rows and comes back here
    return;
  }
  bool was = std::exchange(_syncing, true);
  QItemSelectionModel* sel = _view->selectionModel();
  if (!pick.isValid()) {
    sel->clearSelection();
  } else if (sel->selectedRows() != QModelIndexList{pick}) {
    sel->select(pick, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Making a row current scrolls to it, which would open a folded project.
    bool shown = true;
    for (QModelIndex p = pick.parent(); p.isValid(); p = p.parent())
      shown = shown && _view->isExpanded(p);
    if (shown) {
      sel->setCurrentIndex(pick, QItemSelectionModel::NoUpdate);
      _view->scrollTo(pick);
    }
  }
  _syncing = was;
}

void HistoryPane::_on_selection() {
  if (_syncing) return;
  QModelIndexList rows = _view->selectionModel()->selectedRows();
  if (rows.size() != 1) return;
  if (auto node = _model->node(rows[0])) open(*node);
}

void HistoryPane::open(const TreeNode& node) {
  const ItemId& a = _session.active();
  switch (node.kind) {
  case RowKind::project: {
    const ProjectRecord* p = _session.store().project(node.pid);
    if (!p) return;
    const auto& abs = p->antibodies;
    if (!abs.empty()) {
      if (a.antibody == abs[0].id) return;
      return _session.activate({node.pid, abs[0].id, {}});
    }
    return _session.activate({node.pid, {}, {}});
  }
  case RowKind::layout:
    if (a.layout != node.id && _session.store().layout(node.pid, node.id))
      _session.activate({node.pid, a.antibody, node.id});
    return;
  case RowKind::antibody:
    if (!(a.antibody == node.id && !a.layout) && _session.store().antibody(node.pid, node.id))
      _session.activate({node.pid, node.id, {}});
    return;
  case RowKind::layout_group:
    return;
  }
}

std::unique_ptr<QMenu> HistoryPane::menu_for(const QModelIndex& index) {
  auto clicked = _model->node(index);
  if (!clicked) return nullptr;
  QItemSelectionModel* sel = _view->selectionModel();
  if (!sel->isSelected(index))  // selecting opens the row; the model keeps it where it is
    sel->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  std::vector<TreeNode> chosen = selected();
  auto menu = std::make_unique<QMenu>(_view);
  menu->setTearOffEnabled(false);
  auto add = [&](const QString& text, const QString& keys, auto fn) {
    QAction* a = menu->addAction(text);
    if (!keys.isEmpty()) a->setShortcut(QKeySequence(keys));
    // The keys are bound on the tree; here they are only shown.
    a->setShortcutContext(Qt::WidgetShortcut);
    a->setShortcutVisibleInContextMenu(true);
    connect(a, &QAction::triggered, this, fn);
  };
  if (sel->selectedRows().size() > 1) {
    add("Save selected maps…", "", [this, chosen] { emit save_maps_requested(chosen); });
    return menu;
  }
  TreeNode node = *clicked;
  switch (node.kind) {
  case RowKind::layout_group:
    return nullptr;
  case RowKind::project:
    add("Rename", "F2", [this, node] { rename(node); });
    add("Add antibody", "", [this, node] { add_antibody_to(node.pid); });
    add("Add layout", "", [this, node] { add_layout_to(node.pid); });
    add("Duplicate", "Ctrl+D", [this, node] { duplicate(node); });
    add("Save maps…", "", [this, node] { emit save_maps_requested({node}); });
    menu->addSeparator();
    add("Delete project", "Del", [this, node] { remove(node); });
    break;
  case RowKind::layout:
    add("Rename", "F2", [this, node] { rename(node); });
    add("Duplicate", "Ctrl+D", [this, node] { duplicate(node); });
    menu->addSeparator();
    add("Delete layout", "Del", [this, node] { remove(node); });
    break;
  case RowKind::antibody: {
    add("Rename", "F2", [this, node] { rename(node); });
    add("Duplicate", "Ctrl+D", [this, node] { duplicate(node); });
    const auto& projects = _session.store().projects();
    if (projects.size() > 1) {
      QMenu* move = menu->addMenu("Move to");
      for (const ProjectRecord& p : projects) {
        std::string to = p.id;
        if (to == node.pid) continue;
        connect(move->addAction("📁 " + _q(p.name)), &QAction::triggered, this,
                [this, node, to] { move_antibody(node.pid, node.id, to); });
      }
    }
    add("Save map…", "", [this, node] { emit save_maps_requested({node}); });
    menu->addSeparator();
    add("Delete antibody", "Del", [this, node] { remove(node); });
    break;
  }
  }
  return menu;
}

void HistoryPane::rename(const TreeNode& node) {
  HistoryStore& store = _session.store();
  std::optional<QString> name;
  switch (node.kind) {
  case RowKind::project:
    if (const ProjectRecord* p = store.project(node.pid)) {
      name = _dialogs.ask_name("Rename project", "Project name", _q(p->name));
      if (name && !name->isEmpty()) {
        Session::Edit edit(_session, "Rename project", {node.pid});
        store.update_project(node.pid, name->toStdString());
        _session.changed(node.pid);
      }
    }
    break;
  case RowKind::antibody:
    if (const AntibodyRecord* a = store.antibody(node.pid, node.id)) {
      name = _dialogs.ask_name("Rename antibody", "Antibody name", _q(a->name));
      AntibodyFields f;
      if (name && !name->isEmpty()) f.name = name->toStdString();
      if (f.name) {
        Session::Edit edit(_session, "Rename antibody", {node.pid});
        store.update_antibody(node.pid, node.id, f);
        _session.changed(node.pid);
      }
    }
    break;
  case RowKind::layout:
    if (const LayoutRecord* l = store.layout(node.pid, node.id)) {
      name = _dialogs.ask_name("Rename layout", "Layout name", _q(l->name));
      LayoutUpdate f;
      if (name && !name->isEmpty()) f.name = name->toStdString();
      if (f.name) {
        Session::Edit edit(_session, "Rename layout", {node.pid});
        store.update_layout(node.pid, node.id, f);
        _session.changed(node.pid);
      }
    }
    break;
  case RowKind::layout_group:
    return;
  }
}

void HistoryPane::remove(const TreeNode& node) {
  if (node.kind == RowKind::project) _delete_project(node.pid);
  else if (node.kind == RowKind::antibody) _delete_antibody(node.pid, node.id);
  else if (node.kind == RowKind::layout) _delete_layout(node.pid, node.id);
}

void HistoryPane::duplicate(const TreeNode& node) {
  HistoryStore& store = _session.store();
  if (node.kind == RowKind::antibody) {
    Session::Edit edit(_session, "Duplicate antibody", {node.pid});
    _session.store_screen();  // the copy takes what is on screen
    const AntibodyRecord* copy = store.duplicate_antibody(node.pid, node.id);
    if (!copy) return;
    std::string aid = copy->id;
    _session.changed(node.pid);
    _session.activate({node.pid, aid, {}});
  } else if (node.kind == RowKind::project) {
    Session::Edit edit(_session, "Duplicate project");
    _session.store_screen();
    const ProjectRecord* copy = store.duplicate_project(node.pid);
    if (!copy) return;
    ItemId id{copy->id, {}, {}};
    if (!copy->antibodies.empty()) id.antibody = copy->antibodies[0].id;
    _session.changed();
    _session.activate(id);
  } else if (node.kind == RowKind::layout) {
    Session::Edit edit(_session, "Duplicate layout", {node.pid});
    const LayoutRecord* copy = store.duplicate_layout(node.pid, node.id);
    if (!copy) return;
    std::string lid = copy->id;
    _session.changed(node.pid);
    _session.activate({node.pid, _session.antibody_id(), lid});
  }
}

std::string HistoryPane::_auto_project_name() const {
  std::vector<std::string> taken;
  for (const ProjectRecord& p : _session.store().projects()) taken.push_back(p.name);
  return auto_project_name(taken);
}

void HistoryPane::new_project() {
  auto entered = _dialogs.ask_name("New project", "Project name");
  if (!entered) return;
  std::string name = entered->isEmpty() ? _auto_project_name() : entered->toStdString();
  Session::Edit edit(_session, "New project");
  _session.store_screen();
  std::string pid = _session.store().add_project(name).id;
  _session.changed();
  _session.activate({pid, {}, {}}, Session::Open::quiet);
  emit blank_opened("Project '" + _q(name) + "' created — press ＋ Antibody to add a map.");
}

void HistoryPane::new_antibody() {
  if (_session.project_id()) add_antibody_to(*_session.project_id());
}

void HistoryPane::add_antibody_to(const std::string& pid) {
  auto entered = _dialogs.ask_name("New antibody", "Antibody name");
  if (!entered) return;
  Session::Edit edit(_session, "New antibody", {pid});
  _session.store_screen();
  AntibodyFields f;
  if (!entered->isEmpty()) f.name = entered->toStdString();
  const AntibodyRecord* a = _session.store().add_antibody(pid, f);
  if (!a) return;
  std::string aid = a->id, name = a->name;
  _session.changed(pid);
  _session.activate({pid, aid, {}}, Session::Open::quiet);
  emit blank_opened("Added " + _q(name) + " — enter sequences and click 'Generate map ▶'.");
}

void HistoryPane::open_starter() {
  ItemId id = _session.add_starter();
  _session.activate(id, Session::Open::quiet);
  emit blank_opened("");
}

void HistoryPane::add_layout_to(const std::string& pid) {
  const ProjectRecord* p = _session.store().project(pid);
  if (!p) return;
  // The name proposed is the one the store gives a sheet left unnamed.
  const QString proposed = QString("Layout %1").arg(p->layouts.size() + 1);
  auto entered = _dialogs.ask_name("New layout", "Layout name", proposed);
  if (!entered) return;
  Session::Edit edit(_session, "Add layout", {pid});
  const LayoutRecord* l = _session.store().add_layout(pid, entered->toStdString());
  if (!l) return;
  std::string lid = l->id;
  _session.changed(pid);
  _session.activate({pid, _session.antibody_id(), lid});
}

void HistoryPane::move_antibody(const std::string& from, const std::string& aid,
                                const std::string& to) {
  Session::Edit edit(_session, "Move antibody", {from, to});
  _session.store_screen();
  if (!_session.store().move_antibody(from, aid, to)) return;
  _session.changed(from);
  _session.changed(to);
  _session.activate({to, aid, {}}, Session::Open::quiet);
  emit status("Moved to '" + _q(_session.store().project(to)->name) + "'.");
}

void HistoryPane::open_fallback() {
  const auto& projects = _session.store().projects();
  if (projects.empty()) return open_starter();
  open({RowKind::project, projects.front().id, ""});
}

void HistoryPane::_delete_project(const std::string& pid) {
  const ProjectRecord* p = _session.store().project(pid);
  if (!p) return;
  std::size_t n = p->antibodies.size();
  QString text = "Delete project '" + _q(p->name) + "'?";
  if (n >= 1)
    text += QString("\n\nIt contains %1 %2, which go with it; ↶ Undo brings %3 back.")
                .arg(n)
                .arg(n == 1 ? "antibody" : "antibodies")
                .arg(n == 1 ? "it" : "them");
  if (!_dialogs.ask_yes_no(text)) return;
  Session::Edit edit(_session, "Delete project", {pid});
  _session.store_screen();
  _session.store().delete_project(pid);
  _session.changed();
  _session.activate({}, Session::Open::quiet);
  open_fallback();
}

void HistoryPane::_delete_antibody(const std::string& pid, const std::string& aid) {
  const AntibodyRecord* a = _session.store().antibody(pid, aid);
  if (!a) return;
  if (!_dialogs.ask_yes_no("Delete antibody '" + _q(a->name) +
                           "'?\n\nIts inputs go with it; ↶ Undo brings them back."))
    return;
  Session::Edit edit(_session, "Delete antibody", {pid});
  _session.store_screen();
  _session.store().delete_antibody(pid, aid);
  _session.changed(pid);
  const ProjectRecord* p = _session.store().project(pid);
  if (!p) return open_fallback();
  if (_session.antibody_id() != aid) return open({RowKind::project, pid, ""});
  // The antibody on show went: its project's first one opens, or the empty project.
  const auto& abs = p->antibodies;
  ItemId next{pid, {}, {}};
  if (!abs.empty()) next.antibody = abs[0].id;
  _session.activate(next);
}

void HistoryPane::_delete_layout(const std::string& pid, const std::string& lid) {
  const LayoutRecord* l = _session.store().layout(pid, lid);
  if (!l) return;
  if (!_dialogs.ask_yes_no("Delete layout '" + _q(l->name) +
                           "'?\n\nThe antibodies on it are not affected — only the sheet is "
                           "removed."))
    return;
  Session::Edit edit(_session, "Delete layout", {pid});
  _session.store().delete_layout(pid, lid);
  _session.changed(pid);
  if (_session.layout_id() == lid) {
    ItemId now = _session.active();
    now.layout.reset();
    _session.activate(now, Session::Open::quiet);
  }
}

}  // namespace mobrik
