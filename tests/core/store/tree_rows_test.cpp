#include "core/store/tree_rows.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/store/auto_names.h"
#include "test_util.h"

namespace mobrik {
namespace {

TEST(TreeRows, ProjectsAntibodiesAndLayoutsInStoreOrder) {
  test::TempDir dir;
  HistoryStore store(dir.path / "history.json");
  const std::string p1 = store.add_project("Lab/A").id;
  const std::string p2 = store.add_project("Empty").id;
  AntibodyFields with_targets;
  with_targets.name = "Bispecific";
  with_targets.chains = {{.name = "H", .targets = {"CD3", "HER2"}},
                         {.name = "L", .targets = {"CD3"}},
                         {.name = "K", .targets = {"", "EGFR"}}};
  const std::string a1 = store.add_antibody(p1, with_targets)->id;
  const std::string a2 = store.add_antibody(p1)->id;
  const std::string l1 = store.add_layout(p1, std::string("Sheet"), 2, 3)->id;
  LayoutUpdate cells;
  cells.cells = LayoutGrid{{a1, std::nullopt, a2}, {std::nullopt, "", std::nullopt}};
  store.update_layout(p1, l1, cells);

  const std::vector<TreeRow> want = {
      {TreeRowKind::project, 0, "📁 Lab/A   (2)", p1, ""},
      {TreeRowKind::antibody, 1, "Bispecific   ·  CD3, HER2, EGFR", p1, a1},
      {TreeRowKind::antibody, 1, "Antibody 2", p1, a2},
      {TreeRowKind::layout_group, 1, "📐 Layouts", p1, ""},
      {TreeRowKind::layout, 2, "Sheet   ·  2×3  (2)", p1, l1},
      {TreeRowKind::project, 0, "📁 Empty   (0)", p2, ""},
  };
  EXPECT_EQ(tree_rows(store), want);
  EXPECT_EQ(project_tree_rows(*store.project(p2)), std::vector<TreeRow>(want.end() - 1, want.end()));
  EXPECT_EQ(layout_group_key(p1), p1 + "#layouts");
}

TEST(AutoNames, TheStoresDefaultsAndWhatCountsAsOne) {
  EXPECT_EQ(auto_antibody_name(3), "Antibody 3");
  struct Case {
    const char* name;
    bool automatic;
  };
  const Case cases[] = {
      {"Antibody 1", true},    {"Antibody 0042", true}, {"Antibody ", false},
      {"Antibody 2b", false},  {"antibody 2", false},   {" Antibody 2", false},
      {"Antibody 2\n", false}, {"Antibody -2", false},  {"Antibody 2 ADC", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_auto_antibody_name(c.name), c.automatic);
  }
  EXPECT_TRUE(is_auto_antibody_name(auto_antibody_name(12)));
  EXPECT_EQ(auto_project_name({}), "Project 1");
  EXPECT_EQ(auto_project_name({"Project 1", "Project 3", "Project 2 "}), "Project 2");
}

}  // namespace
}  // namespace mobrik
