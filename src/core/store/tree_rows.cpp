#include "core/store/tree_rows.h"

#include <iterator>

#include "core/store/data_dir.h"

namespace mobrik {
namespace {

std::string _joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& t : items) out += (out.empty() ? "" : ", ") + t;
  return out;
}

}  // namespace

std::vector<TreeRow> project_tree_rows(const ProjectRecord& p) {
  std::vector<TreeRow> rows;
  const std::string& pid = p.id;
  const auto& antibodies = p.antibodies;
  rows.reserve(antibodies.size() + p.layouts.size() + 2);
  rows.push_back({TreeRowKind::project, 0,
                  "📁 " + p.name + "   (" + decimal_text(antibodies.size()) + ")", pid, ""});
  for (const AntibodyRecord& a : antibodies) {
    std::string label = a.name;
    if (const std::string targets = _joined(a.targets()); !targets.empty())
      label += "   ·  " + targets;
    rows.push_back({TreeRowKind::antibody, 1, std::move(label), pid, a.id});
  }
  const auto& layouts = p.layouts;
  if (layouts.empty()) return rows;
  rows.push_back({TreeRowKind::layout_group, 1, "📐 Layouts", pid, ""});
  for (const LayoutRecord& l : layouts) {
    const auto [r, c] = l.grid();
    rows.push_back({TreeRowKind::layout, 2,
                    l.name + "   ·  " + decimal_text(static_cast<std::size_t>(r)) + "×" +
                        decimal_text(static_cast<std::size_t>(c)) + "  (" +
                        decimal_text(l.filled()) + ")",
                    pid, l.id});
  }
  return rows;
}

std::vector<TreeRow> tree_rows(const HistoryStore& store) {
  std::vector<TreeRow> rows;
  for (const ProjectRecord& p : store.projects()) {
    auto more = project_tree_rows(p);
    rows.insert(rows.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
  }
  return rows;
}

std::string layout_group_key(const std::string& project_id) {
  return project_id + "#layouts";
}

}  // namespace mobrik
