#include "core/store/records.h"

#include <algorithm>
#include <cmath>

namespace mobrik {
namespace {

template <typename R> const R* _find(const std::vector<R>& list, std::string_view id) {
  for (const auto& r : list)
    if (r.id == id && !id.empty()) return &r;
  return nullptr;
}

}  // namespace

std::vector<std::string> AntibodyRecord::targets() const {
  std::vector<std::string> seen;
  for (const auto& chain : chains)
    for (const auto& t : chain.targets)
      if (!t.empty() && std::find(seen.begin(), seen.end(), t) == seen.end()) seen.push_back(t);
  return seen;
}

std::pair<int, int> LayoutRecord::grid() const {
  // The pane offers 1 to 8; a damaged file must not ask for an absurd grid.
  return {std::clamp(rows, 1, 64), std::clamp(cols, 1, 64)};
}

std::vector<std::optional<std::string>> LayoutRecord::cell_ids() const {
  const auto [r_n, c_n] = grid();
  std::vector<std::optional<std::string>> out(static_cast<std::size_t>(r_n * c_n));
  for (int r = 0; r < r_n && r < static_cast<int>(cells.size()); ++r) {
    const auto& row = cells[static_cast<std::size_t>(r)];
    for (int c = 0; c < c_n && c < static_cast<int>(row.size()); ++c) {
      const auto& v = row[static_cast<std::size_t>(c)];
      if (v && !v->empty()) out[static_cast<std::size_t>(r * c_n + c)] = *v;
    }
  }
  return out;
}

std::size_t LayoutRecord::filled() const {
  std::size_t n = 0;
  for (const auto& row : cells)
    for (const auto& cell : row)
      if (cell && !cell->empty()) ++n;
  return n;
}

LabelStyle LayoutRecord::style(SheetRole role) const {
  const std::optional<std::string>* font = &name_font;
  const std::optional<double>* size = &name_size;
  if (role == SheetRole::target) {
    font = &target_font;
    size = &target_size;
  } else if (role == SheetRole::legend) {
    font = &legend_font;
    size = &legend_size;
  }
  LabelStyle style;
  if (*font && !(*font)->empty()) style.font = *font;
  if (*size && std::isfinite(**size) && **size > 0) style.size = *size;
  return style;
}

const AntibodyRecord* ProjectRecord::antibody(std::string_view id) const {
  return _find(antibodies, id);
}

const LayoutRecord* ProjectRecord::layout(std::string_view id) const {
  return _find(layouts, id);
}

std::map<std::string, std::string> color_map(const ColorList& list) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : list) out[k] = v;
  return out;
}

DrugColors drug_color_map(const DrugColorList& list) {
  DrugColors out;
  for (const auto& [k, v] : list) out[k] = v;
  return out;
}

}  // namespace mobrik
