#include "core/store/layout_edit.h"

#include <gtest/gtest.h>

namespace mobrik {
namespace {

const std::optional<std::string> NONE;
// A 2 × 3 sheet: a1 and a2 in the first row, a3 in the second row's third column.
const LayoutCells SHEET = {"a1", "a2", NONE, NONE, NONE, "a3"};

LayoutDrag drag(LayoutDragKind kind, std::string id = "", int from = -1) {
  LayoutDrag d;
  d.kind = kind;
  d.antibody_id = std::move(id);
  d.from = from;
  return d;
}

TEST(DropAntibody, FollowsWhatWasCarriedAndWhereItLands) {
  struct Case {
    const char* what;
    LayoutDrag carried;
    std::optional<int> target;
    std::optional<LayoutCells> cells;  // absent: nothing happens
    std::string message;
  };
  const LayoutDrag place = drag(LayoutDragKind::place, "a9");
  const LayoutDrag move_a1 = drag(LayoutDragKind::move, "a1", 0);
  const Case cases[] = {
      {"new onto an empty cell", place, 2, LayoutCells{"a1", "a2", "a9", NONE, NONE, "a3"},
       "placed"},
      {"new replaces what was there", place, 1, LayoutCells{"a1", "a9", NONE, NONE, NONE, "a3"},
       "placed"},
      {"an antibody may sit twice", drag(LayoutDragKind::place, "a1"), 3,
       LayoutCells{"a1", "a2", NONE, "a1", NONE, "a3"}, "placed"},
      {"new dropped outside does nothing", place, std::nullopt, std::nullopt, ""},
      {"move onto an empty cell", move_a1, 4, LayoutCells{NONE, "a2", NONE, NONE, "a1", "a3"},
       "moved"},
      {"move onto a filled cell swaps", move_a1, 5, LayoutCells{"a3", "a2", NONE, NONE, NONE, "a1"},
       "moved"},
      {"move back onto its own cell", move_a1, 0, SHEET, "moved"},
      {"move dragged outside empties its cell", move_a1, std::nullopt,
       LayoutCells{NONE, "a2", NONE, NONE, NONE, "a3"}, "removed from the sheet"},
      {"a target that is no cell", place, 6, std::nullopt, ""},
      {"a source that is no cell", drag(LayoutDragKind::move, "a1", 9), 1, std::nullopt, ""},
      {"the legend is not dropped here", drag(LayoutDragKind::legend), 1, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = drop_antibody(SHEET, c.carried, c.target);
    ASSERT_EQ(got.has_value(), c.cells.has_value());
    if (!got) continue;
    EXPECT_EQ(got->cells, *c.cells);
    EXPECT_EQ(got->message, c.message);
  }
}

TEST(LegendDropFractions, AreOfTheGridAsDrawnAndNeverNegative) {
  LayoutDrag d = drag(LayoutDragKind::legend);
  d.grab_x = 20;
  d.grab_y = 10;
  auto f = legend_drop_fractions(620, 310, d, {1200, 600});
  ASSERT_TRUE(f);
  EXPECT_DOUBLE_EQ(f->first, 0.5);
  EXPECT_DOUBLE_EQ(f->second, 0.5);
  // Above and left of the sheet: that axis sticks to 0; below the grid is allowed (> 1).
  f = legend_drop_fractions(5, 910, d, {1200, 600});
  ASSERT_TRUE(f);
  EXPECT_DOUBLE_EQ(f->first, 0.0);
  EXPECT_DOUBLE_EQ(f->second, 1.5);
  EXPECT_FALSE(legend_drop_fractions(5, 5, d, {0, 600}));
  EXPECT_FALSE(legend_drop_fractions(5, 5, d, {1200, 0}));
}

TEST(GridChange, CountsWhatComesOffAndSaysSo) {
  const LayoutCells third_column = {"a1", NONE, "a2", NONE, NONE, "a3"};
  EXPECT_EQ(cells_off_grid(third_column, 2, 3, 2, 2), 2);
  EXPECT_EQ(cells_off_grid(third_column, 2, 3, 1, 3), 1);
  EXPECT_EQ(cells_off_grid(third_column, 2, 3, 4, 4), 0);
  EXPECT_EQ(grid_change_message(2, 2, 2),
            "Grid is now 2×2 — 2 antibodies no longer fit and came off the sheet.");
  EXPECT_EQ(grid_change_message(1, 3, 1),
            "Grid is now 1×3 — 1 antibody no longer fit and came off the sheet.");
}

TEST(CellsGrid, IsRowsOfIdsAndEmptyCells) {
  EXPECT_EQ(cells_grid(SHEET, 2, 3),
            (LayoutGrid{{"a1", "a2", std::nullopt}, {std::nullopt, std::nullopt, "a3"}}));
  // short lists pad with empty cells
  EXPECT_EQ(cells_grid({"a1"}, 1, 2), (LayoutGrid{{"a1", std::nullopt}}));
}

TEST(ClampedWhole, ReadsWholeNumbersAndHoldsThemInRange) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  const Case cases[] = {
      {"1200", 1200},        {" 1500 ", 1500},
      {"100", 600},          {"5000", 4000},
      {"+700", 700},         {"-3", 600},
      {"", std::nullopt},    {"12.5", std::nullopt},
      {"abc", std::nullopt}, {"99999999999999999999999", 4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(clamped_whole(c.text, SHEET_WIDTH_MIN, SHEET_WIDTH_MAX), c.value);
  }
}

}  // namespace
}  // namespace mobrik
