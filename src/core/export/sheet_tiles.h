#pragma once

// The tiles of a stored layout sheet: one Scene per filled cell, built from the stored antibody
// with its project's colours and kept in a small cache, with the caption lines under each map.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/construct/assemble.h"
#include "core/draw/layoutsheet.h"
#include "core/store/project_colors.h"
#include "core/store/records.h"

namespace mobrik {

/// What a tile Scene depends on: the antibody's id and stamp, and the colours and label style,
/// which change without touching the antibody. Pairs are sorted, so equal inputs give equal keys.
struct SceneCacheKey {
  std::string antibody_id;
  std::string updated;
  std::vector<std::pair<std::string, std::string>> target_colors;
  std::vector<std::pair<std::string, std::string>> label_style;
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> drug_colors;
  auto operator<=>(const SceneCacheKey&) const = default;
};

/// Tile Scenes by key; a null Scene records an antibody that cannot be drawn.
using SceneCache = std::map<SceneCacheKey, std::shared_ptr<const Scene>>;

/// Above this many entries the cache is emptied before the next Scene is stored.
inline constexpr std::size_t SCENE_CACHE_LIMIT = 64;

/// The cache key of one antibody's tile Scene.
SceneCacheKey scene_cache_key(const AntibodyRecord& antibody, const TargetColors& target_colors,
                              const LabelStyle& label_style, const DrugColors& drug_colors);

/// The antibody's tile Scene, from `cache` when present: its chains that have both a code and a
/// sequence built with the colours, label style and payload groups, no title. Null when it has
/// no such chains or the build fails; that is cached too.
std::shared_ptr<const Scene> antibody_scene(SceneCache& cache, const AntibodyRecord& antibody,
                                            const TargetColors& target_colors,
                                            const LabelStyle& label_style,
                                            const DrugColors& drug_colors);

/// The caption line of a payload group: "{payload} / {linker} · DAR {dar}" (or without the
/// linker), coloured like the map's beads: an assigned drug colour beats the group's own, which
/// beats a remembered automatic one; else the preset at `index` modulo 12.
CaptionLine adc_summary_line(const AdcGroup& group, std::size_t index,
                             const DrugColors& drug_colors);

/// The caption lines of a tile: per sequence-panel entry its chain code, three blanks and its
/// role (without a Scene: the codes of the chains that have one), then one payload line per
/// payload group that names a payload.
std::vector<CaptionLine> tile_captions(const AntibodyRecord& antibody, const Scene* scene,
                                       const DrugColors& drug_colors);

/// The sheet options a layout stores: `show_codes`, `show_legend` (both true when absent), the
/// "name" and "legend" styles and `legend_pos`; width, scale and transparency as given.
SheetOptions layout_sheet_options(const LayoutRecord& layout, double width = 1200,
                                  bool transparent = false, double scale = 2.0);

/// The tiles of `layout` row by row: absent for an empty cell or an antibody that is not in
/// `project`; else its name, captions and Scene (with the "target" style of the layout).
/// `project` may be a null view (every tile is then absent).
SheetTiles layout_tiles(const ProjectRecord& project, const LayoutRecord& layout, SceneCache& cache,
                        const ProjectColors& colors);

/// The same with the project's effective colours resolved here (nothing is stored).
SheetTiles layout_tiles(const ProjectRecord& project, const LayoutRecord& layout, SceneCache& cache);

}  // namespace mobrik
