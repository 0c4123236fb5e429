#pragma once

// The History pane: "＋ Project" and "＋ Antibody", the tree of projects, antibodies and layout
// sheets (a view over HistoryModel) and the save button, with the commands the tree offers.
// Choosing a row makes its item active through the session; the commands change the store
// through the session, which saves.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QGroupBox>
#include <QTreeView>

#include "gui/history_model.h"
#include "gui/session.h"

class QLineEdit;
class QMenu;
class QPushButton;

namespace mobrik {

class Dialogs;
class Session;

/// The tree itself: F2, Delete and Ctrl+D act on the first selected row; the middle button
/// opens the context menu as the right one does.
class HistoryView : public QTreeView {
  Q_OBJECT
 public:
  enum class Key { rename, remove, duplicate };
  using QTreeView::QTreeView;
 signals:
  void key_command(HistoryView::Key key);
  void menu_requested(const QPoint& pos);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  /// A new style or font changes the rows' height, which the view measures only once.
  void changeEvent(QEvent* event) override;
};

class HistoryPane : public QGroupBox {
  Q_OBJECT
 public:
  /// `collapsed`: the projects shown folded at start.
  HistoryPane(Session& session, Dialogs& dialogs, const std::set<std::string>& collapsed,
              QWidget* parent = nullptr);
  ~HistoryPane() override;

  HistoryView* view() const { return _view; }
  /// The filter field above the tree: only the rows it matches show (see filter_rows).
  QLineEdit* filter_field() const { return _filter; }
  /// Puts the cursor in the filter field with its text selected (Ctrl+F).
  void focus_filter();
  HistoryModel* model() const { return _model; }
  QPushButton* save_button() const { return _save_btn; }

  /// The selected rows' records in tree order (group rows left out).
  std::vector<TreeNode> selected() const;
  /// The projects folded now that still exist, sorted.
  std::vector<std::string> collapsed_projects() const;
  /// Opens the item of `node` as a click on its row does.
  void open(const TreeNode& node);
  /// The context menu of the row at `index` (selecting it first); null for none.
  std::unique_ptr<QMenu> menu_for(const QModelIndex& index);

  // The commands.
  void new_project();
  void new_antibody();
  void add_antibody_to(const std::string& pid);
  void add_layout_to(const std::string& pid);
  void rename(const TreeNode& node);
  void remove(const TreeNode& node);
  void duplicate(const TreeNode& node);
  void move_antibody(const std::string& from, const std::string& aid, const std::string& to);
  /// Opens the first project's first antibody, else the project; a new starter project when
  /// the history is empty.
  void open_fallback();
  /// Opens the starter project's antibody, new and empty.
  void open_starter();

 signals:
  /// The new active item has no input yet: the window shows empty cards and logs `line`
  /// (when not empty) on a cleared status log.
  void blank_opened(const QString& line);
  /// A line for the status log, which is cleared first.
  void status(const QString& line);
  void save_maps_requested(const std::vector<TreeNode>& nodes);
  void save_requested();

 private:
  void _update_rows(const Session::Change& what);
  void _on_selection();
  void _sync_selection();
  void _on_rows_inserted(const QModelIndex& parent, int first, int last);
  void _delete_project(const std::string& pid);
  void _delete_antibody(const std::string& pid, const std::string& aid);
  void _delete_layout(const std::string& pid, const std::string& lid);
  std::string _auto_project_name() const;
  Session& _session;
  Dialogs& _dialogs;
  bool eventFilter(QObject* obj, QEvent* ev) override;
  /// Hands the model the rows the filter leaves.
  void _show_rows();
  bool _filtering() const;
  /// Opens or folds each folder row as remembered (every one while a filter is on).
  void _expand(const QModelIndex& at);
  void _remember_fold(const QModelIndex& at, bool folded);
  HistoryModel* _model = nullptr;
  QLineEdit* _filter = nullptr;
  HistoryView* _view = nullptr;
  QPushButton* _save_btn = nullptr;
  // The folded folders (project ids, layout group keys), kept while a filter hides them.
  std::set<std::string> _folded;
  std::vector<HistoryRow> _rows;  // every row, by project; the model shows the filtered ones
  bool _expanding = false;        // folders are being opened by the program
  bool _reveal = false;  // a new active item is to be seen, filter or not

  bool _syncing = false;  // the selection is being set by the program, not the user
};

}  // namespace mobrik
