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
  AntibodyFields conjugate;
  conjugate.adc = std::vector<AdcGroup>{{"MMAE", "", 4, {}, std::nullopt, std::nullopt}};
  const std::string a2 = store.add_antibody(p1, conjugate)->id;
  const std::string l1 = store.add_layout(p1, std::string("Sheet"), 2, 3)->id;
  LayoutUpdate cells;
  cells.cells = LayoutGrid{{a1, std::nullopt, a2}, {std::nullopt, "", std::nullopt}};
  store.update_layout(p1, l1, cells);

  const std::vector<TreeRow> want = {
      {TreeRowKind::project, 0, "📁 Lab/A   (2)", p1, "", "Lab/A"},
      {TreeRowKind::antibody, 1, "Bispecific   ·  CD3, HER2, EGFR", p1, a1, "Bispecific",
       {"H", "L", "K"}, {"CD3", "HER2", "EGFR"}},
      {TreeRowKind::antibody, 1, "Antibody 2", p1, a2, "Antibody 2", {}, {}, true},
      {TreeRowKind::layout_group, 1, "📐 Layouts", p1, ""},
      {TreeRowKind::layout, 2, "Sheet   ·  2×3  (2)", p1, l1, "Sheet"},
      {TreeRowKind::project, 0, "📁 Empty   (0)", p2, "", "Empty"},
  };
  EXPECT_EQ(tree_rows(store), want);
  EXPECT_EQ(project_tree_rows(*store.project(p2)), std::vector<TreeRow>(want.end() - 1, want.end()));
  EXPECT_EQ(layout_group_key(p1), p1 + "#layouts");
}

TEST(TreeRows, AFilterMatchesNameCodeOrTargetInAnyCase) {
  const TreeRow row{TreeRowKind::antibody, 1, "Zanidatamab   ·  HER2, CD3", "p1", "a1",
                    "Zanidatamab", {"C0017", "C0018"}, {"HER2", "CD3"}};
  struct Case {
    const char* filter;
    bool matches;
  };
  const Case cases[] = {
      {"", true},        {"   ", true},     {"zani", true},   {"DATAMAB", true},
      {"c0018", true},   {" her2 ", true},  {"cd", true},     {"C0019", false},
      {"egfr", false},   {"mab  ·", false},  // the label's joints are no part of any field
      {"HER2, CD3", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(tree_row_matches(row, c.filter), c.matches);
  }
  // Letters beyond ASCII fold too.
  const TreeRow greek{TreeRowKind::project, 0, "📁 Ωmega", "p2", "", "Ωmega"};
  EXPECT_TRUE(tree_row_matches(greek, "ωME"));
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
