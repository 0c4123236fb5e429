#include "core/store/layout_edit.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace mobrik {

std::optional<CellDrop> drop_antibody(const LayoutCells& cells, const LayoutDrag& drag,
                                      std::optional<int> target) {
  const auto is_cell = [&](int i) { return i >= 0 && std::size_t(i) < cells.size(); };
  if (target && !is_cell(*target)) return std::nullopt;
  CellDrop out{cells, {}};
  switch (drag.kind) {
  case LayoutDragKind::place:
    if (!target) return std::nullopt;
    out.cells[std::size_t(*target)] = drag.antibody_id;
    out.message = "placed";
    return out;
  case LayoutDragKind::move:
    if (!is_cell(drag.from)) return std::nullopt;
    if (!target) {
      out.cells[std::size_t(drag.from)].reset();
      out.message = "removed from the sheet";
      return out;
    }
    // The source takes whatever the target held, so a drop on a filled cell swaps the two.
    out.cells[std::size_t(drag.from)] = cells[std::size_t(*target)];
    out.cells[std::size_t(*target)] = drag.antibody_id;
    out.message = "moved";
    return out;
  case LayoutDragKind::legend:
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::pair<double, double>>
legend_drop_fractions(double x, double y, const LayoutDrag& drag, std::pair<double, double> grid) {
  if (!(grid.first > 0) || !(grid.second > 0)) return std::nullopt;
  return std::pair{std::max(0.0, (x - drag.grab_x) / grid.first),
                   std::max(0.0, (y - drag.grab_y) / grid.second)};
}

int cells_off_grid(const LayoutCells& cells, int rows, int cols, int new_rows, int new_cols) {
  int off = 0;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const std::size_t i = std::size_t(r) * std::size_t(cols) + std::size_t(c);
      if (i < cells.size() && cells[i] && (r >= new_rows || c >= new_cols)) ++off;
    }
  return off;
}

std::string antibody_noun(std::size_t n) {
  return n == 1 ? "antibody" : "antibodies";
}

std::string grid_change_message(int rows, int cols, int dropped) {
  return "Grid is now " + std::to_string(rows) + "×" + std::to_string(cols) + " — " +
         std::to_string(dropped) + " " + antibody_noun(std::size_t(std::max(0, dropped))) +
         " no longer fit and came off the sheet.";
}

LayoutGrid cells_grid(const LayoutCells& cells, int rows, int cols) {
  LayoutGrid grid;
  for (int r = 0; r < rows; ++r) {
    auto& row = grid.emplace_back();
    for (int c = 0; c < cols; ++c) {
      const std::size_t i = std::size_t(r) * std::size_t(cols) + std::size_t(c);
      row.push_back(i < cells.size() ? cells[i] : std::nullopt);
    }
  }
  return grid;
}

std::optional<int> clamped_whole(std::string_view text, int lo, int hi) {
  const auto b = text.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return std::nullopt;
  const auto e = text.find_last_not_of(" \t\r\n");
  std::string_view t = text.substr(b, e - b + 1);
  bool negative = false;
  if (t.front() == '+' || t.front() == '-') {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // Any run of digits is a number; one too long for an int is simply beyond the range.
  long long v = 0;
  const auto res = std::from_chars(t.data(), t.data() + t.size(), v);
  if (res.ec == std::errc::result_out_of_range) v = std::numeric_limits<long long>::max();
  if (negative) v = -v;
  return int(std::clamp<long long>(v, lo, hi));
}

}  // namespace mobrik
