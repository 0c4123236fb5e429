#include "core/project_colors.h"

#include <cmath>
#include <limits>

#include "core/history.h"

namespace mobrik {
namespace {

using Json = nlohmann::ordered_json;

const Json& _empty_list() {
  static const Json list = Json::array();
  return list;
}

const Json& _list(const Json& record, const char* key) {
  if (!record.is_object()) return _empty_list();
  const auto it = record.find(key);
  return it != record.end() && it->is_array() ? *it : _empty_list();
}

std::optional<std::string> _opt_str(const Json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// antigen key → colour; entries that are not strings are left out.
std::map<std::string, std::string> _string_map(const Json& project, const char* key) {
  std::map<std::string, std::string> out;
  if (!project.is_object()) return out;
  const auto it = project.find(key);
  if (it == project.end() || !it->is_object()) return out;
  for (const auto& [k, v] : it->items())
    if (v.is_string()) out[k] = v.get<std::string>();
  return out;
}

// The user's drug colours: each entry keeps only its "color" and "inner_color" strings.
DrugColors _assigned_drugs(const Json& project) {
  DrugColors out;
  if (!project.is_object()) return out;
  const auto it = project.find("drug_colors");
  if (it == project.end() || !it->is_object()) return out;
  for (const auto& [k, v] : it->items()) {
    if (!v.is_object()) continue;
    DrugColor c;
    c.color = _opt_str(v, "color");
    c.inner_color = _opt_str(v, "inner_color");
    out[k] = std::move(c);
  }
  return out;
}

}  // namespace

std::string str_field(const Json& record, const char* key) {
  if (!record.is_object()) return {};
  return _opt_str(record, key).value_or("");
}

std::vector<ChainRecord> stored_chains(const Json& antibody) {
  std::vector<ChainRecord> out;
  for (const auto& c : _list(antibody, "chains")) out.push_back(chain_from_json(c));
  return out;
}

std::vector<AdcGroup> stored_adc_groups(const Json& antibody) {
  std::vector<AdcGroup> out;
  for (const auto& g : _list(antibody, "adc")) {
    if (!g.is_object()) continue;
    AdcGroup group;
    group.payload = str_field(g, "payload");
    group.linker = str_field(g, "linker");
    if (const auto it = g.find("dar"); it != g.end() && it->is_number()) {
      const double d = it->get<double>();
      if (std::isfinite(d) && std::abs(d) < std::numeric_limits<int>::max())
        group.dar = static_cast<int>(std::lround(d));
    }
    for (const auto& s : _list(g, "sites"))
      if (s.is_object()) group.sites.push_back({str_field(s, "chain"), str_field(s, "domain")});
    group.color = _opt_str(g, "color");
    group.inner_color = _opt_str(g, "inner_color");
    out.push_back(std::move(group));
  }
  return out;
}

std::vector<std::string> _project_target_names(const Json& project,
                                               const std::vector<std::string>& on_screen) {
  std::vector<std::string> names = on_screen;
  for (const auto& ab : _list(project, "antibodies"))
    for (const auto& c : _list(ab, "chains")) {
      const ChainRecord rec = chain_from_json(c);
      names.insert(names.end(), rec.targets.begin(), rec.targets.end());
    }
  return names;
}

std::vector<std::string> _project_drug_combos(const Json& project,
                                              const std::vector<AdcGroup>& on_screen) {
  std::vector<std::string> keys;
  const auto add = [&](std::string key) {
    if (!key.empty()) keys.push_back(std::move(key));
  };
  for (const auto& g : on_screen) add(_drug_key(g.payload, g.linker));
  for (const auto& ab : _list(project, "antibodies"))
    for (const auto& g : _list(ab, "adc"))
      if (g.is_object()) add(_drug_key(str_field(g, "payload"), str_field(g, "linker")));
  return keys;
}

EffectiveTargetColors _effective_target_colors(const Json& project,
                                               const std::vector<std::string>& on_screen) {
  const auto assigned = _string_map(project, "target_colors");
  const auto remembered = _string_map(project, "auto_target_colors");
  EffectiveTargetColors out;
  out.remembered =
      auto_target_colors(_project_target_names(project, on_screen), assigned, remembered);
  out.changed = out.remembered != remembered;
  out.colors = out.remembered;
  for (const auto& [k, v] : assigned) out.colors[k] = v;
  return out;
}

EffectiveDrugColors _effective_drug_colors(const Json& project,
                                           const std::vector<AdcGroup>& on_screen) {
  const DrugColors assigned = _assigned_drugs(project);
  const auto remembered = _string_map(project, "auto_drug_colors");
  EffectiveDrugColors out;
  out.remembered = auto_drug_colors(_project_drug_combos(project, on_screen), assigned, remembered);
  out.changed = out.remembered != remembered;
  for (const auto& [k, hue] : out.remembered) out.colors[k] = DrugColor{hue, std::nullopt, true};
  for (const auto& [k, entry] : assigned) out.colors[k] = entry;
  return out;
}

ProjectColors project_colors(const Json& project) {
  return {_effective_target_colors(project).colors, _effective_drug_colors(project).colors};
}

}  // namespace mobrik
