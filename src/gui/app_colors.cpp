// Colours per project: the effective antigen and payload colours that every map of the active
// project is drawn with. The colour dialogs come with later work.

#include "core/project_colors.h"
#include "gui/app.h"

namespace mobrik {

TargetColors App::_target_colors() {
  ProjectView p = active_project_id ? store.project(*active_project_id) : ProjectView();
  if (!p) return {};
  std::vector<std::string> on_screen;
  for (const auto& c : _raw_cards())
    for (const auto& t : c.targets) on_screen.push_back(t);
  EffectiveTargetColors eff = _effective_target_colors(p, on_screen);
  if (eff.changed) {
    // A hue once handed out stays with its antigen.
    Json remembered = Json::object();
    for (const auto& [k, v] : eff.remembered) remembered[k] = v;
    store.set_auto_target_colors(*active_project_id, remembered);
    _safe_save();
  }
  return eff.colors;
}

DrugColors App::_drug_colors() {
  ProjectView p = active_project_id ? store.project(*active_project_id) : ProjectView();
  if (!p) return {};
  EffectiveDrugColors eff =
      _effective_drug_colors(p, stored_adc_groups(Json{{"adc", _adc_groups}}));
  if (eff.changed) {
    Json remembered = Json::object();
    for (const auto& [k, v] : eff.remembered) remembered[k] = v;
    store.set_auto_drug_colors(*active_project_id, remembered);
    _safe_save();
  }
  return eff.colors;
}

void App::show_target_colors() {
  _log("Target colours: the colour window is not built yet; antigens keep their automatic "
       "colours.");
}

}  // namespace mobrik
