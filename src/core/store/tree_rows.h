#pragma once

// The History tree: one row per project, antibody, layout group and layout sheet, in store order,
// with the text the row shows. The History pane and `mobrik-cli list` both show these rows.

#include <string>
#include <string_view>
#include <vector>

#include "core/store/history.h"

namespace mobrik {

enum class TreeRowKind { project, antibody, layout_group, layout };

/// One row of the tree.
struct TreeRow {
  TreeRowKind kind = TreeRowKind::project;
  int depth = 0;           ///< 0 project; 1 antibody or layout group; 2 layout
  std::string label;       ///< the row's text
  std::string project_id;  ///< the project the row belongs to
  std::string id;          ///< the antibody's or layout's id; "" for project and group rows
  std::string name = {};                  ///< the record's own name ("" for a group row)
  std::vector<std::string> codes = {};    ///< an antibody's chain codes, in chain order
  std::vector<std::string> targets = {};  ///< an antibody's targets, as in the label
  bool adc = false;                       ///< an antibody with payload groups
  bool operator==(const TreeRow&) const = default;
};

/// The rows of the tree, parents before their children: a project ("📁 " name "   (" number of
/// antibodies ")"), its antibodies (name, then "   ·  " and their targets joined by ", " when
/// there are any), and when it has layouts the group row "📐 Layouts" and under it each layout
/// (name "   ·  " rows "×" cols "  (" filled cells ")").
std::vector<TreeRow> tree_rows(const HistoryStore& store);

/// The rows of one project, its own row first (the part of `tree_rows` it gives).
std::vector<TreeRow> project_tree_rows(const ProjectRecord& project);

/// True when `filter` (white space at its ends aside, letters of any case) is empty or part of
/// the row's name, of one of its chain codes or of one of its targets.
bool tree_row_matches(const TreeRow& row, std::string_view filter);

/// The key under which a project's layout group is remembered open or closed: the project id
/// followed by "#layouts".
std::string layout_group_key(const std::string& project_id);

}  // namespace mobrik
