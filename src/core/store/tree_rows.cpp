#include "core/store/tree_rows.h"

#include <iterator>

#include "core/base/utf8.h"
#include "core/store/data_dir.h"

namespace mobrik {
namespace {

std::string _joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& t : items) out += (out.empty() ? "" : ", ") + t;
  return out;
}

// Upper case by code point: a filter matches whatever case the name was typed in.
std::string _folded(std::string_view text) {
  std::u32string cps = decode_utf8(text);
  for (char32_t& c : cps) c = to_upper(c);
  return encode_utf8(cps);
}

}  // namespace

std::vector<TreeRow> project_tree_rows(const ProjectRecord& p) {
  std::vector<TreeRow> rows;
  const std::string& pid = p.id;
  const auto& antibodies = p.antibodies;
  rows.reserve(antibodies.size() + p.layouts.size() + 2);
  rows.push_back({TreeRowKind::project, 0,
                  "📁 " + p.name + "   (" + decimal_text(antibodies.size()) + ")", pid, "",
                  p.name});
  for (const AntibodyRecord& a : antibodies) {
    TreeRow row{TreeRowKind::antibody, 1, a.name, pid, a.id, a.name};
    row.targets = a.targets();
    if (const std::string targets = _joined(row.targets); !targets.empty())
      row.label += "   ·  " + targets;
    for (const ChainRecord& c : a.chains) row.codes.push_back(c.name);
    row.adc = !a.adc.empty();
    rows.push_back(std::move(row));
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
                    pid, l.id, l.name});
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

bool tree_row_matches(const TreeRow& row, std::string_view filter) {
  const std::string want = _folded(strip_space(filter));
  if (want.empty()) return true;
  auto has = [&](const std::string& text) { return _folded(text).find(want) != std::string::npos; };
  if (has(row.name)) return true;
  for (const auto& c : row.codes)
    if (has(c)) return true;
  for (const auto& t : row.targets)
    if (has(t)) return true;
  return false;
}

std::string layout_group_key(const std::string& project_id) {
  return project_id + "#layouts";
}

}  // namespace mobrik
