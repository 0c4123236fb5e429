// The History model brought up to new rows in place: rows that stay keep their indexes (so a
// view keeps their expansion and selection), and each kind of edit is told to the view as the
// smallest change that makes it.

#include "gui/history_model.h"

#include <functional>

#include <QAbstractItemModelTester>
#include <QFont>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTreeView>
#include <gtest/gtest.h>

namespace mobrik {
namespace {

HistoryRow antibody(const std::string& pid, const std::string& id, const char* text) {
  return {{RowKind::antibody, pid, id}, text, {}};
}

HistoryRow project(const std::string& pid, const char* text, std::vector<HistoryRow> kids) {
  return {{RowKind::project, pid, ""}, text, std::move(kids)};
}

// Two projects: p1 with a1..a3 and a layout group, p2 with b1.
std::vector<HistoryRow> start() {
  HistoryRow group{{RowKind::layout_group, "p1", ""}, "📐 Layouts", {}};
  group.children.push_back({{RowKind::layout, "p1", "l1"}, "Sheet", {}});
  return {project("p1", "📁 One   (3)",
                  {antibody("p1", "a1", "A1"), antibody("p1", "a2", "A2"),
                   antibody("p1", "a3", "A3"), group}),
          project("p2", "📁 Two   (1)", {antibody("p2", "b1", "B1")})};
}

std::vector<std::string> texts(const HistoryModel& m, const QModelIndex& parent = {}) {
  std::vector<std::string> out;
  for (int r = 0; r < m.rowCount(parent); ++r)
    out.push_back(m.index(r, 0, parent).data().toString().toStdString());
  return out;
}

TEST(HistoryModel, EditsArriveInPlaceAndRowsKeepTheirIndexes) {
  struct Case {
    const char* what;
    std::function<void(std::vector<HistoryRow>&)> edit;
    std::vector<std::string> p1;  // p1's rows after the edit
    int inserted, removed, moved, changed;
  };
  const Case cases[] = {
      {"rename",
       [](auto& r) { r[0].children[1].text = "Renamed"; },
       {"A1", "Renamed", "A3", "📐 Layouts"},
       0,
       0,
       0,
       1},
      {"delete",
       [](auto& r) { r[0].children.erase(r[0].children.begin() + 1); },
       {"A1", "A3", "📐 Layouts"},
       0,
       1,
       0,
       0},
      {"duplicate",
       [](auto& r) {
         r[0].children.insert(r[0].children.begin() + 2, antibody("p1", "a4", "A2 copy"));
       },
       {"A1", "A2", "A2 copy", "A3", "📐 Layouts"},
       1,
       0,
       0,
       0},
      {"reorder",
       [](auto& r) { std::swap(r[0].children[0], r[0].children[2]); },
       {"A3", "A2", "A1", "📐 Layouts"},
       0,
       0,
       2,
       0},
      {"nothing", [](auto&) {}, {"A1", "A2", "A3", "📐 Layouts"}, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HistoryModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto rows = start();
    model.update(rows);
    QPersistentModelIndex kept = model.index_of({RowKind::antibody, "p1", "a1"});
    QPersistentModelIndex other = model.index_of({RowKind::antibody, "p2", "b1"});
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    c.edit(rows);
    model.update(rows);
    EXPECT_EQ(texts(model, model.index_of({RowKind::project, "p1", ""})), c.p1);
    EXPECT_EQ(inserted.count(), c.inserted);
    EXPECT_EQ(removed.count(), c.removed);
    EXPECT_EQ(moved.count(), c.moved);
    EXPECT_EQ(changed.count(), c.changed);
    // The rows that stayed are the same rows, wherever they are now.
    ASSERT_TRUE(kept.isValid());
    EXPECT_EQ(model.node(kept)->id, "a1");
    EXPECT_EQ(QModelIndex(kept), model.index_of({RowKind::antibody, "p1", "a1"}));
    EXPECT_EQ(model.node(other)->id, "b1");
  }
}

TEST(HistoryModel, AViewKeepsExpansionAndSelectionThroughAnEdit) {
  HistoryModel model;
  QTreeView view;
  view.setModel(&model);
  view.setSelectionMode(QAbstractItemView::ExtendedSelection);
  auto rows = start();
  model.update(rows);
  QModelIndex p1 = model.index_of({RowKind::project, "p1", ""});
  QModelIndex p2 = model.index_of({RowKind::project, "p2", ""});
  view.setExpanded(p1, true);
  view.setExpanded(p2, false);
  view.selectionModel()->select(model.index_of({RowKind::antibody, "p1", "a3"}),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  rows[0].children[0].text = "Renamed";                  // an edit above the selection
  rows[0].children.erase(rows[0].children.begin() + 1);  // and a row gone before it
  rows[1].children.push_back(antibody("p2", "b2", "B2"));
  model.update(rows);
  EXPECT_TRUE(view.isExpanded(model.index_of({RowKind::project, "p1", ""})));
  EXPECT_FALSE(view.isExpanded(model.index_of({RowKind::project, "p2", ""})));
  QModelIndexList sel = view.selectionModel()->selectedRows();
  ASSERT_EQ(sel.size(), 1);
  EXPECT_EQ(model.node(sel[0])->id, "a3");
}

TEST(HistoryModel, TheActiveRowsAreMarked) {
  HistoryModel model;
  model.update(start());
  model.set_active({"p1", "a2", std::nullopt});
  auto bold = [&](const TreeNode& n) {
    return model.index_of(n).data(Qt::FontRole).value<QFont>().bold();
  };
  EXPECT_TRUE(bold({RowKind::project, "p1", ""}));
  EXPECT_TRUE(bold({RowKind::antibody, "p1", "a2"}));
  EXPECT_FALSE(bold({RowKind::antibody, "p1", "a1"}));
  EXPECT_FALSE(bold({RowKind::project, "p2", ""}));
  model.set_active({"p1", "a2", "l1"});  // a sheet over the map
  EXPECT_TRUE(bold({RowKind::layout, "p1", "l1"}));
  EXPECT_FALSE(bold({RowKind::layout_group, "p1", ""}));
}

TEST(HistoryModel, AFilterLeavesMatchesWithTheirParentsAndAMatchedParentWhole) {
  // Rows with what a filter reads: names, and an antibody's codes and targets.
  auto row = [](RowKind kind, const std::string& pid, const std::string& id, const char* name,
                std::vector<std::string> codes = {}, std::vector<std::string> targets = {}) {
    HistoryRow r{{kind, pid, id}, name, {}};
    r.source.kind = kind;
    r.source.name = kind == RowKind::layout_group ? "" : name;
    r.source.codes = std::move(codes);
    r.source.targets = std::move(targets);
    return r;
  };
  HistoryRow group = row(RowKind::layout_group, "p1", "", "📐 Layouts");
  group.children.push_back(row(RowKind::layout, "p1", "l1", "HER2 panel"));
  HistoryRow p1 = row(RowKind::project, "p1", "", "Oncology");
  p1.children = {row(RowKind::antibody, "p1", "a1", "Tras", {"C0001", "C0002"}, {"HER2"}),
                 row(RowKind::antibody, "p1", "a2", "Blin", {"C0003"}, {"CD19", "CD3"}), group};
  HistoryRow p2 = row(RowKind::project, "p2", "", "Layouts old");
  p2.children = {row(RowKind::antibody, "p2", "b1", "Other", {"X9"}, {})};
  const std::vector<HistoryRow> rows = {p1, p2};

  // Each shown row as its text, indented by depth.
  std::function<void(const std::vector<HistoryRow>&, int, std::string&)> flat =
      [&](const std::vector<HistoryRow>& rs, int depth, std::string& out) {
        for (const auto& r : rs) {
          out += std::string(std::size_t(depth), '-') + r.text.toStdString() + ";";
          flat(r.children, depth + 1, out);
        }
      };
  struct Case {
    const char* filter;
    std::string shown;
  };
  const Case cases[] = {
      {"", "Oncology;-Tras;-Blin;-📐 Layouts;--HER2 panel;Layouts old;-Other;"},
      {"her2", "Oncology;-Tras;-📐 Layouts;--HER2 panel;"},  // a target and a layout name
      {"c0003", "Oncology;-Blin;"},
      {"ONCO", "Oncology;-Tras;-Blin;-📐 Layouts;--HER2 panel;"},
      {"layouts", "Layouts old;-Other;"},  // the group row's own text is no name
      {"nothing", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    std::string shown;
    flat(filter_rows(rows, c.filter), 0, shown);
    EXPECT_EQ(shown, c.shown);
  }
}

TEST(HistoryModel, ARowsTooltipIsItsWholeText) {
  HistoryModel model;
  model.update(start());
  const QModelIndex a2 = model.index_of({RowKind::antibody, "p1", "a2"});
  EXPECT_EQ(a2.data(Qt::ToolTipRole).toString(), "A2");
  auto rows = start();
  rows[0].children[1].text = "A much longer name   ·  HER2, CD3";
  model.update(rows);
  EXPECT_EQ(a2.data(Qt::ToolTipRole).toString(), "A much longer name   ·  HER2, CD3");
}

}  // namespace
}  // namespace mobrik
