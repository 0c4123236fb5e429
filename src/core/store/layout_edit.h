#pragma once

// Editing a layout sheet by hand: dropping antibodies on cells, moving the legend, changing the
// grid and reading the numbers typed into the pane's boxes. Plain functions over the row-major
// cells, so the layout pane only reads pointer positions and stores what these return.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/records.h"

namespace mobrik {

/// A sheet's cells row by row: an antibody id or absent (an empty cell).
using LayoutCells = std::vector<std::optional<std::string>>;

/// What a drag carries: an antibody from the list ("new"), a placed antibody ("move") or the
/// legend.
enum class LayoutDragKind { place, move, legend };

/// A drag in progress.
struct LayoutDrag {
  LayoutDragKind kind = LayoutDragKind::place;
  std::string antibody_id;  ///< place and move
  int from = -1;            ///< move: row-major index of the cell it was picked up from
  double grab_x = 0;        ///< legend: pointer minus the box's corner at the press, pixels
  double grab_y = 0;
};

/// The outcome of dropping an antibody: the cells to store and what happened, for the log.
struct CellDrop {
  LayoutCells cells;
  std::string message;  ///< "placed", "moved" or "removed from the sheet"
};

/// Drops `drag` on the cell with row-major index `target` (absent: outside every cell). A new
/// placement fills that cell (the same antibody may sit in several); a move swaps source and
/// target (back on its own cell it stays, and still says "moved"), or empties the source when
/// dropped outside. Absent when nothing happens: a new placement outside every cell, a legend
/// drag, or a source or target that is no cell.
std::optional<CellDrop> drop_antibody(const LayoutCells& cells, const LayoutDrag& drag,
                                      std::optional<int> target);

/// The legend's top-left after a drop at pointer (x, y), as fractions of the grid's width and
/// height, each at least 0 (a legend dragged above or left of the sheet sticks to its edge).
/// Absent when the grid has no size in either direction.
std::optional<std::pair<double, double>>
legend_drop_fractions(double x, double y, const LayoutDrag& drag, std::pair<double, double> grid);

/// The number of filled cells of a rows × cols sheet that lie outside new_rows × new_cols.
int cells_off_grid(const LayoutCells& cells, int rows, int cols, int new_rows, int new_cols);

/// "antibody" for one, "antibodies" otherwise.
std::string antibody_noun(std::size_t n);

/// "Grid is now {rows}×{cols} — {dropped} antibody/antibodies no longer fit and came off the
/// sheet."
std::string grid_change_message(int rows, int cols, int dropped);

/// The cells as a layout record stores them: `rows` lists of `cols` ids or empty cells.
LayoutGrid cells_grid(const LayoutCells& cells, int rows, int cols);

/// A whole number typed into a box (blanks around it and a sign allowed) held to lo…hi;
/// absent when the text is not a whole number.
std::optional<int> clamped_whole(std::string_view text, int lo, int hi);

/// The width box of the sheet's save dialog, pixels.
inline constexpr int SHEET_WIDTH_MIN = 600;
inline constexpr int SHEET_WIDTH_MAX = 4000;
inline constexpr int SHEET_WIDTH_STEP = 100;
inline constexpr int SHEET_WIDTH_DEFAULT = 1200;
/// The sheet PNG is written at this many pixels per sheet pixel, sharp enough for slides.
inline constexpr double SHEET_PNG_SCALE = 2.0;

}  // namespace mobrik
