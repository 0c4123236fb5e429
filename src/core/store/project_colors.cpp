#include "core/store/project_colors.h"

#include <algorithm>
#include <set>

#include "core/construct/keys.h"
#include "core/draw/palette.h"

namespace mobrik {
std::vector<std::string> project_target_names(const ProjectRecord& project,
                                              const std::vector<std::string>& on_screen) {
  std::vector<std::string> names = on_screen;
  for (const auto& ab : project.antibodies)
    for (const auto& c : ab.chains) names.insert(names.end(), c.targets.begin(), c.targets.end());
  return names;
}

std::vector<std::string> project_drug_combos(const ProjectRecord& project,
                                             const std::vector<AdcGroup>& on_screen) {
  std::vector<std::string> keys;
  const auto add = [&](std::string key) {
    if (!key.empty()) keys.push_back(std::move(key));
  };
  for (const auto& g : on_screen) add(drug_key(g.payload, g.linker));
  for (const auto& ab : project.antibodies)
    for (const auto& g : ab.adc) add(drug_key(g.payload, g.linker));
  return keys;
}

EffectiveTargetColors effective_target_colors(const ProjectRecord& project,
                                              const std::vector<std::string>& on_screen) {
  const auto assigned = color_map(project.target_colors);
  const auto remembered = color_map(project.auto_target_colors);
  // The antigens drawn together: the cards on screen, then each stored antibody.
  std::vector<std::vector<std::string>> together{on_screen};
  for (const auto& ab : project.antibodies) together.push_back(ab.targets());
  EffectiveTargetColors out;
  out.remembered =
      auto_target_colors(project_target_names(project, on_screen), assigned, remembered, together);
  out.changed = out.remembered != remembered;
  out.colors = out.remembered;
  for (const auto& [k, v] : assigned) out.colors[k] = v;
  return out;
}

namespace {
// The payload colours once the antigen colours (`targets`) are known.
EffectiveDrugColors _drug_colors(const ProjectRecord& project,
                                 const std::vector<AdcGroup>& on_screen,
                                 const TargetColors& targets) {
  const DrugColors assigned = drug_color_map(project.drug_colors);
  const auto remembered = color_map(project.auto_drug_colors);
  // A bead in a VH's or VL's colour would read as part of that domain.
  std::set<std::string> antigen_shades;
  for (const auto& [key, dark] : targets) {
    if (!is_hex_color(dark)) continue;  // a damaged file's colour has no shade to avoid
    const auto fam = std::find_if(FV_CYCLE.begin(), FV_CYCLE.end(),
                                  [&dark = dark](const FvFamily& f) { return f.dark == dark; });
    antigen_shades.insert(dark);
    antigen_shades.insert(fam != FV_CYCLE.end() ? std::string(fam->light) : lighten(dark, 0.62));
  }
  EffectiveDrugColors out;
  out.remembered = auto_drug_colors(project_drug_combos(project, on_screen), assigned, remembered,
                                    antigen_shades);
  out.changed = out.remembered != remembered;
  for (const auto& [k, hue] : out.remembered) out.colors[k] = DrugColor{hue, std::nullopt, true};
  for (const auto& [k, entry] : assigned) out.colors[k] = entry;
  return out;
}
}  // namespace

EffectiveDrugColors effective_drug_colors(const ProjectRecord& project,
                                          const std::vector<AdcGroup>& on_screen,
                                          const std::vector<std::string>& on_screen_targets) {
  return _drug_colors(project, on_screen,
                      effective_target_colors(project, on_screen_targets).colors);
}

// The antigen colours are worked out once for both maps: that walks every antibody.
ProjectColors project_colors(const ProjectRecord& project,
                             const std::vector<std::string>& on_screen_targets,
                             const std::vector<AdcGroup>& on_screen_groups) {
  TargetColors targets = effective_target_colors(project, on_screen_targets).colors;
  DrugColors drugs = _drug_colors(project, on_screen_groups, targets).colors;
  return {std::move(targets), std::move(drugs)};
}

bool remember_auto_colors(HistoryStore& store, std::string_view project_id,
                          const std::vector<std::string>& on_screen_targets,
                          const std::vector<AdcGroup>& on_screen_groups) {
  const ProjectRecord* found = store.project(project_id);
  if (found == nullptr) return false;
  const ProjectRecord& p = *found;
  // Both maps are worked out before either is stored: storing one changes the project.
  const EffectiveTargetColors targets = effective_target_colors(p, on_screen_targets);
  const EffectiveDrugColors drugs = _drug_colors(p, on_screen_groups, targets.colors);
  if (targets.changed) store.set_auto_target_colors(project_id, targets.remembered);
  if (drugs.changed) store.set_auto_drug_colors(project_id, drugs.remembered);
  return targets.changed || drugs.changed;
}

}  // namespace mobrik
