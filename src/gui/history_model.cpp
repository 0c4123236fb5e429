#include "gui/history_model.h"

#include <string>
#include <unordered_set>
#include <utility>

#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QStringList>

#include "core/store/history.h"
#include "core/store/records.h"
#include "core/store/tree_rows.h"
#include "gui/theme.h"

namespace mobrik {

namespace {

QString _q(const std::string& s) {
  return QString::fromStdString(s);
}

// One string per record, for looking rows up by what they stand for.
std::string _key(const TreeNode& n) {
  return std::string(1, char('0' + int(n.kind))) + n.pid + '\n' + n.id;
}

}  // namespace

std::vector<HistoryRow> history_rows(const HistoryStore& store) {
  std::vector<HistoryRow> out;
  for (const ProjectRecord& p : store.projects()) out.push_back(project_row(p));
  return out;
}

HistoryRow project_row(const ProjectRecord& p) {
  // The core's rows come parents first; depth says under which row each one goes.
  std::vector<TreeRow> rows = project_tree_rows(p);
  auto made = [](TreeRow& r) {
    QString text = (r.adc ? "🧪 " : "") + _q(r.label);
    return HistoryRow{{r.kind, r.project_id, r.id}, std::move(text), {}, std::move(r)};
  };
  HistoryRow prow = made(rows[0]);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    std::vector<HistoryRow>* level = &prow.children;
    for (int d = 1; d < rows[i].depth; ++d) level = &level->back().children;
    level->push_back(made(rows[i]));
  }
  return prow;
}

std::vector<HistoryRow> filter_rows(const std::vector<HistoryRow>& rows, std::string_view filter) {
  std::vector<HistoryRow> out;
  for (const HistoryRow& r : rows) {
    if (tree_row_matches(r.source, filter)) {
      out.push_back(r);
      continue;
    }
    std::vector<HistoryRow> kids = filter_rows(r.children, filter);
    if (kids.empty()) continue;
    HistoryRow kept{r.node, r.text, std::move(kids), r.source};
    out.push_back(std::move(kept));
  }
  return out;
}

struct HistoryModel::Item {
  TreeNode node;
  QString text;
  Item* parent = nullptr;
  int row = 0;
  std::vector<std::unique_ptr<Item>> children;

  static std::unique_ptr<Item> make(const HistoryRow& r, Item* parent) {
    auto item = std::make_unique<Item>();
    item->node = r.node;
    item->text = r.text;
    item->parent = parent;
    item->children.reserve(r.children.size());
    for (const HistoryRow& c : r.children) item->children.push_back(make(c, item.get()));
    item->renumber(0);
    return item;
  }
  void renumber(std::size_t from) {
    for (std::size_t i = from; i < children.size(); ++i) children[i]->row = int(i);
  }
};

HistoryModel::HistoryModel(QObject* parent) : QAbstractItemModel(parent), _root(new Item) {}

HistoryModel::~HistoryModel() = default;

HistoryModel::Item* HistoryModel::_item(const QModelIndex& index) const {
  return index.isValid() ? static_cast<Item*>(index.internalPointer()) : _root.get();
}

QModelIndex HistoryModel::_index_of(const Item* item) const {
  if (!item || item == _root.get()) return {};
  return createIndex(item->row, 0, const_cast<Item*>(item));
}

void HistoryModel::update(const std::vector<HistoryRow>& rows) {
  _sync(_root.get(), rows);
}

void HistoryModel::_sync(Item* parent, const std::vector<HistoryRow>& rows) {
  QModelIndex pidx = _index_of(parent);
  auto& kids = parent->children;
  // Rows whose record went, from the end so the positions before stay right.
  bool same = kids.size() == rows.size();
  for (std::size_t i = 0; same && i < rows.size(); ++i) same = kids[i]->node == rows[i].node;
  if (!same) {
    std::unordered_set<std::string> keep;
    for (const HistoryRow& r : rows) keep.insert(_key(r.node));
    auto wanted = [&](const TreeNode& n) { return keep.count(_key(n)) > 0; };
    for (int i = int(kids.size()) - 1; i >= 0; --i) {
      if (wanted(kids[std::size_t(i)]->node)) continue;
      beginRemoveRows(pidx, i, i);
      kids.erase(kids.begin() + i);
      parent->renumber(std::size_t(i));
      endRemoveRows();
    }
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const HistoryRow& r = rows[i];
    if (i >= kids.size() || !(kids[i]->node == r.node)) {
      std::size_t j = i + 1;
      while (j < kids.size() && !(kids[j]->node == r.node)) ++j;
      if (j < kids.size()) {
        beginMoveRows(pidx, int(j), int(j), pidx, int(i));
        auto moved = std::move(kids[j]);
        kids.erase(kids.begin() + long(j));
        kids.insert(kids.begin() + long(i), std::move(moved));
        parent->renumber(i);
        endMoveRows();
      } else {
        beginInsertRows(pidx, int(i), int(i));
        kids.insert(kids.begin() + long(i), Item::make(r, parent));
        parent->renumber(i);
        endInsertRows();
        continue;
      }
    }
    Item* item = kids[i].get();
    if (item->text != r.text) {
      item->text = r.text;
      QModelIndex at = _index_of(item);
      emit dataChanged(at, at, {Qt::DisplayRole, Qt::ToolTipRole});
    }
    _sync(item, r.children);
  }
}

bool HistoryModel::_is_active(const Item* item) const {
  const TreeNode& n = item->node;
  if (n.pid != _active.project) return false;
  switch (n.kind) {
  case RowKind::project:
    return true;
  case RowKind::antibody:
    return n.id == _active.antibody;
  case RowKind::layout:
    return n.id == _active.layout;
  case RowKind::layout_group:
    return false;
  }
  return false;
}

void HistoryModel::set_active(const ItemId& id) {
  auto touch = [&](const ItemId& which) {
    if (!which.project) return;
    QModelIndex p = index_of({RowKind::project, *which.project, ""});
    if (!p.isValid()) return;
    emit dataChanged(p, p, {Qt::FontRole, Qt::BackgroundRole});
    for (const auto& [kind, child] :
         {std::pair{RowKind::antibody, which.antibody}, std::pair{RowKind::layout, which.layout}}) {
      if (!child) continue;
      QModelIndex at = index_of({kind, *which.project, *child});
      if (at.isValid()) emit dataChanged(at, at, {Qt::FontRole, Qt::BackgroundRole});
    }
  };
  ItemId was = std::exchange(_active, id);
  touch(was);
  touch(_active);
}

std::optional<TreeNode> HistoryModel::node(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this) return std::nullopt;
  return _item(index)->node;
}

QModelIndex HistoryModel::index_of(const TreeNode& node) const {
  const Item* project = nullptr;
  for (const auto& p : _root->children)
    if (p->node.pid == node.pid) project = p.get();
  if (!project) return {};
  if (node.kind == RowKind::project) return _index_of(project);
  for (const auto& c : project->children) {
    if (c->node == node) return _index_of(c.get());
    if (c->node.kind == RowKind::layout_group) {
      if (node.kind == RowKind::layout_group) return _index_of(c.get());
      for (const auto& l : c->children)
        if (l->node == node) return _index_of(l.get());
    }
  }
  return {};
}

QModelIndex HistoryModel::index(int row, int column, const QModelIndex& parent) const {
  const Item* p = _item(parent);
  if (column != 0 || row < 0 || row >= int(p->children.size())) return {};
  return createIndex(row, 0, p->children[std::size_t(row)].get());
}

QModelIndex HistoryModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  return _index_of(_item(child)->parent);
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  return int(_item(parent)->children.size());
}

int HistoryModel::columnCount(const QModelIndex&) const {
  return 1;
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Item* item = _item(index);
  bool heading = item->node.kind == RowKind::project || item->node.kind == RowKind::layout_group;
  // Colours are read from the theme when asked, so a theme switch needs only a repaint.
  switch (role) {
  case Qt::DisplayRole:
  case Qt::AccessibleTextRole:
  case Qt::ToolTipRole:
    return item->text;
  case Qt::ForegroundRole:
    if (heading) return QBrush(theme::color("heading"));
    return {};
  case Qt::BackgroundRole:
    if (_is_active(item)) return QBrush(theme::color("accent_soft"));
    return {};
  case Qt::FontRole:
    if (_is_active(item)) {
      QFont bold = QApplication::font("QTreeView");
      bold.setBold(true);
      return bold;
    }
    return {};
  default:
    return {};
  }
}

Qt::ItemFlags HistoryModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace mobrik
