#pragma once

// The History tree as a model: projects, their antibodies and a "📐 Layouts" group of their
// layout sheets, read from the store and brought up to date in place, so that the view's
// expansion, selection and scroll position live through every edit.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractItemModel>
#include <QString>

#include "core/store/tree_rows.h"
#include "gui/session.h"

namespace mobrik {

class HistoryStore;
struct ProjectRecord;

/// What a History row stands for.
using RowKind = TreeRowKind;

/// The record a row stands for: the project id, and the antibody or layout id ("" otherwise).
struct TreeNode {
  RowKind kind = RowKind::project;
  std::string pid;
  std::string id;
  bool operator==(const TreeNode&) const = default;
};

/// One row as the store gives it, with its rows beneath.
struct HistoryRow {
  TreeNode node;
  QString text;  ///< also the row's tooltip, whole where the pane cuts it off
  std::vector<HistoryRow> children;
  TreeRow source = {};  ///< what a filter matches
};

/// The rows of the whole history in store order.
std::vector<HistoryRow> history_rows(const HistoryStore& store);
/// The row of one project, with its antibodies and layouts beneath. An antibody with payload
/// groups is marked "🧪 " before its name.
HistoryRow project_row(const ProjectRecord& project);
/// The rows `filter` leaves (see tree_row_matches): a row that matches with every row beneath
/// it, and the rows above each one that matches; all of them for an empty filter.
std::vector<HistoryRow> filter_rows(const std::vector<HistoryRow>& rows, std::string_view filter);

class HistoryModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit HistoryModel(QObject* parent = nullptr);
  ~HistoryModel() override;

  /// Brings the rows up to `rows`: rows that went are removed, new ones inserted, moved ones
  /// moved and changed texts signalled, each where it is.
  void update(const std::vector<HistoryRow>& rows);
  /// Marks the rows of the active item (bold on the accent tint).
  void set_active(const ItemId& id);

  /// The record of a row; none for an invalid index.
  std::optional<TreeNode> node(const QModelIndex& index) const;
  /// The row of `node`, or an invalid index.
  QModelIndex index_of(const TreeNode& node) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  struct Item;
  Item* _item(const QModelIndex& index) const;
  QModelIndex _index_of(const Item* item) const;
  void _sync(Item* parent, const std::vector<HistoryRow>& rows);
  bool _is_active(const Item* item) const;
  std::unique_ptr<Item> _root;
  ItemId _active;
};

}  // namespace mobrik
