#include "core/export/sheet_tiles.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/construct/keys.h"
#include "core/draw/palette.h"

namespace mobrik {
namespace {

std::string _num_text(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string _trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

SceneCacheKey scene_cache_key(const AntibodyRecord& antibody, const TargetColors& target_colors,
                              const LabelStyle& label_style, const DrugColors& drug_colors) {
  SceneCacheKey key;
  key.antibody_id = antibody.id;
  key.updated = antibody.updated;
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

std::shared_ptr<const Scene> antibody_scene(SceneCache& cache, const AntibodyRecord& antibody,
                                            const TargetColors& target_colors,
                                            const LabelStyle& label_style,
                                            const DrugColors& drug_colors) {
  SceneCacheKey key = scene_cache_key(antibody, target_colors, label_style, drug_colors);
  if (const auto it = cache.find(key); it != cache.end()) return it->second;

  std::shared_ptr<const Scene> scene;
  std::vector<ChainRecord> chains;
  for (auto& c : antibody.chains)
    if (!c.seq.empty() && !c.name.empty()) chains.push_back(std::move(c));
  if (!chains.empty()) {
    try {
      scene = std::make_shared<const Scene>(
          build_scene(chains, "", target_colors, antibody.adc, label_style, drug_colors));
    } catch (const std::exception&) {
      scene = nullptr;  // a tile that cannot be drawn says "(no map)"
    }
  }
  if (cache.size() > SCENE_CACHE_LIMIT) cache.clear();
  cache.emplace(std::move(key), scene);
  return scene;
}

CaptionLine adc_summary_line(const AdcGroup& group, std::size_t index,
                             const DrugColors& drug_colors) {
  const std::string payload = _trim(group.payload);
  const std::string linker = _trim(group.linker);
  std::string text = payload;
  if (!linker.empty()) text += " / " + linker;
  text += " · DAR " + std::to_string(group.dar);

  return payload_line(std::move(text), payload_colors(group, index, drug_colors).outer);
}

std::vector<CaptionLine> tile_captions(const AntibodyRecord& antibody, const Scene* scene,
                                       const DrugColors& drug_colors) {
  std::vector<CaptionLine> lines;
  if (scene && scene->sequences) {
    for (const auto& e : *scene->sequences) lines.push_back(plain_line(e.name + "   " + e.role));
  } else if (!scene) {
    for (const auto& c : antibody.chains)
      if (!c.name.empty()) lines.push_back(plain_line(c.name));
  }
  const auto groups = antibody.adc;
  for (std::size_t i = 0; i < groups.size(); ++i)
    if (!_trim(groups[i].payload).empty())
      lines.push_back(adc_summary_line(groups[i], i, drug_colors));
  return lines;
}

SheetOptions layout_sheet_options(const LayoutRecord& layout, double width, bool transparent,
                                  double scale) {
  SheetOptions o;
  o.width = width;
  o.scale = scale;
  o.transparent = transparent;
  o.show_codes = layout.show_codes;
  o.show_legend = layout.show_legend;
  o.name_style = layout.style(SheetRole::name);
  o.legend_style = layout.style(SheetRole::legend);
  o.legend_pos = layout.legend_pos;
  return o;
}

SheetTiles layout_tiles(const ProjectRecord& project, const LayoutRecord& layout, SceneCache& cache,
                        const ProjectColors& colors) {
  const LabelStyle target_style = layout.style(SheetRole::target);
  SheetTiles tiles;
  for (const auto& id : layout.cell_ids()) {
    const AntibodyRecord* found = id ? project.antibody(*id) : nullptr;
    if (found == nullptr) {
      tiles.emplace_back();
      continue;
    }
    const AntibodyRecord& ab = *found;
    SheetTile t;
    t.name = ab.name;
    t.scene = antibody_scene(cache, ab, colors.targets, target_style, colors.drugs);
    t.codes = tile_captions(ab, t.scene.get(), colors.drugs);
    tiles.emplace_back(std::move(t));
  }
  return tiles;
}

SheetTiles layout_tiles(const ProjectRecord& project, const LayoutRecord& layout, SceneCache& cache) {
  const ProjectColors colors = project_colors(project);
  return layout_tiles(project, layout, cache, colors);
}

}  // namespace mobrik
