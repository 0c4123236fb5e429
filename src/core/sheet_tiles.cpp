#include "core/sheet_tiles.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/history.h"
#include "core/palette.h"

namespace mobrik {
namespace {

using Json = nlohmann::ordered_json;

std::string _num_text(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

bool _has(const std::optional<std::string>& s) {
  return s && !s->empty();
}

std::string _trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

const Json* find_antibody(const Json& project, std::string_view antibody_id) {
  if (!project.is_object()) return nullptr;
  const auto it = project.find("antibodies");
  if (it == project.end() || !it->is_array()) return nullptr;
  for (const auto& ab : *it)
    if (ab.is_object() && str_field(ab, "id") == antibody_id) return &ab;
  return nullptr;
}

SceneCacheKey _scene_cache_key(const Json& antibody, const TargetColors& target_colors,
                               const LabelStyle& label_style, const DrugColors& drug_colors) {
  SceneCacheKey key;
  key.antibody_id = str_field(antibody, "id");
  key.updated = str_field(antibody, "updated");
  key.target_colors.assign(target_colors.begin(), target_colors.end());  // a sorted map
  if (label_style.font) key.label_style.emplace_back("font", *label_style.font);
  if (label_style.size) key.label_style.emplace_back("size", _num_text(*label_style.size));
  for (const auto& [k, c] : drug_colors) {
    std::vector<std::pair<std::string, std::string>> fields;
    if (c.is_auto) fields.emplace_back("auto", *c.is_auto ? "true" : "false");
    if (c.color) fields.emplace_back("color", *c.color);
    if (c.inner_color) fields.emplace_back("inner_color", *c.inner_color);
    key.drug_colors.emplace_back(k, std::move(fields));
  }
  return key;
}

std::shared_ptr<const Scene> _antibody_scene(SceneCache& cache, const Json& antibody,
                                             const TargetColors& target_colors,
                                             const LabelStyle& label_style,
                                             const DrugColors& drug_colors) {
  SceneCacheKey key = _scene_cache_key(antibody, target_colors, label_style, drug_colors);
  if (const auto it = cache.find(key); it != cache.end()) return it->second;

  std::shared_ptr<const Scene> scene;
  std::vector<ChainRecord> chains;
  for (auto& c : stored_chains(antibody))
    if (!c.seq.empty() && !c.name.empty()) chains.push_back(std::move(c));
  if (!chains.empty()) {
    try {
      scene = std::make_shared<const Scene>(build_scene(
          chains, "", target_colors, stored_adc_groups(antibody), label_style, drug_colors));
    } catch (const std::exception&) {
      scene = nullptr;  // a tile that cannot be drawn says "(no map)"
    }
  }
  if (cache.size() > SCENE_CACHE_LIMIT) cache.clear();
  cache.emplace(std::move(key), scene);
  return scene;
}

CaptionLine _adc_summary_line(const AdcGroup& group, std::size_t index,
                              const DrugColors& drug_colors) {
  const std::string payload = _trim(group.payload);
  const std::string linker = _trim(group.linker);
  std::string text = payload;
  if (!linker.empty()) text += " / " + linker;
  text += " · DAR " + std::to_string(group.dar);

  const std::string preset(PRESET_COLORS[index % PRESET_COLORS.size()]);
  std::string color;
  const auto it = drug_colors.find(_drug_key(group.payload, group.linker));
  const DrugColor* entry = it != drug_colors.end() ? &it->second : nullptr;
  if (entry && entry->is_auto.value_or(false)) {
    color = _has(group.color) ? *group.color : _has(entry->color) ? *entry->color : preset;
  } else {
    color = entry && _has(entry->color) ? *entry->color : _has(group.color) ? *group.color : preset;
  }
  return payload_line(std::move(text), std::move(color));
}

std::vector<CaptionLine> _tile_captions(const Json& antibody, const Scene* scene,
                                        const DrugColors& drug_colors) {
  std::vector<CaptionLine> lines;
  if (scene && scene->sequences) {
    for (const auto& e : *scene->sequences) lines.push_back(plain_line(e.name + "   " + e.role));
  } else if (!scene) {
    for (const auto& c : stored_chains(antibody))
      if (!c.name.empty()) lines.push_back(plain_line(c.name));
  }
  const auto groups = stored_adc_groups(antibody);
  for (std::size_t i = 0; i < groups.size(); ++i)
    if (!_trim(groups[i].payload).empty())
      lines.push_back(_adc_summary_line(groups[i], i, drug_colors));
  return lines;
}

LabelStyle _layout_field_style(const Json& layout, std::string_view role) {
  LabelStyle style;
  if (!layout.is_object()) return style;
  const std::string r(role);
  if (const auto it = layout.find(r + "_font"); it != layout.end() && it->is_string()) {
    std::string f = it->get<std::string>();
    if (!f.empty()) style.font = std::move(f);
  }
  if (const auto it = layout.find(r + "_size"); it != layout.end() && it->is_number()) {
    const double v = it->get<double>();
    if (std::isfinite(v) && v > 0) style.size = v;
  }
  return style;
}

std::pair<int, int> layout_grid(const Json& layout) {
  const auto dim = [&](const char* key) {
    if (!layout.is_object()) return 1;
    const auto it = layout.find(key);
    if (it == layout.end() || !it->is_number()) return 1;
    const double v = it->get<double>();
    // The pane offers 1 to 8; a damaged file must not ask for an absurd grid.
    return std::isfinite(v) ? static_cast<int>(std::clamp(std::floor(v), 1.0, 64.0)) : 1;
  };
  return {dim("rows"), dim("cols")};
}

std::vector<std::optional<std::string>> layout_cells(const Json& layout) {
  const auto [rows, cols] = layout_grid(layout);
  std::vector<std::optional<std::string>> cells(static_cast<std::size_t>(rows * cols));
  if (!layout.is_object()) return cells;
  const auto it = layout.find("cells");
  if (it == layout.end() || !it->is_array()) return cells;
  for (int r = 0; r < rows && r < static_cast<int>(it->size()); ++r) {
    const Json& row = (*it)[static_cast<std::size_t>(r)];
    if (!row.is_array()) continue;
    for (int c = 0; c < cols && c < static_cast<int>(row.size()); ++c) {
      const Json& v = row[static_cast<std::size_t>(c)];
      if (v.is_string() && !v.get_ref<const std::string&>().empty())
        cells[static_cast<std::size_t>(r * cols + c)] = v.get<std::string>();
    }
  }
  return cells;
}

SheetOptions layout_sheet_options(const Json& layout, double width, bool transparent,
                                  double scale) {
  SheetOptions o;
  o.width = width;
  o.scale = scale;
  o.transparent = transparent;
  const auto flag = [&](const char* key) {
    if (!layout.is_object()) return true;
    const auto it = layout.find(key);
    return it == layout.end() || !it->is_boolean() || it->get<bool>();
  };
  o.show_codes = flag("show_codes");
  o.show_legend = flag("show_legend");
  o.name_style = _layout_field_style(layout, "name");
  o.legend_style = _layout_field_style(layout, "legend");
  if (layout.is_object()) {
    const auto it = layout.find("legend_pos");
    if (it != layout.end() && it->is_array() && it->size() == 2 && (*it)[0].is_number() &&
        (*it)[1].is_number()) {
      const double x = (*it)[0].get<double>(), y = (*it)[1].get<double>();
      if (std::isfinite(x) && std::isfinite(y)) o.legend_pos = std::make_pair(x, y);
    }
  }
  return o;
}

SheetTiles _layout_tiles(const Json* project, const Json& layout, SceneCache& cache,
                         const ProjectColors& colors) {
  const LabelStyle target_style = _layout_field_style(layout, "target");
  SheetTiles tiles;
  for (const auto& id : layout_cells(layout)) {
    const Json* ab = id && project ? find_antibody(*project, *id) : nullptr;
    if (!ab) {
      tiles.emplace_back();
      continue;
    }
    SheetTile t;
    t.name = str_field(*ab, "name");
    t.scene = _antibody_scene(cache, *ab, colors.targets, target_style, colors.drugs);
    t.codes = _tile_captions(*ab, t.scene.get(), colors.drugs);
    tiles.emplace_back(std::move(t));
  }
  return tiles;
}

SheetTiles _layout_tiles(const Json* project, const Json& layout, SceneCache& cache) {
  const ProjectColors colors = project ? project_colors(*project) : ProjectColors{};
  return _layout_tiles(project, layout, cache, colors);
}

}  // namespace mobrik
