// Colours per project: the effective antigen and payload colours that every map of a project
// is drawn with (resolved by the core), and redrawing what is on screen when they change.

#include "core/store/project_colors.h"
#include "gui/app.h"
#include "gui/cards_pane.h"
#include "gui/layout_pane.h"

namespace mobrik {

std::vector<std::string> App::_on_screen_targets() const {
  std::vector<std::string> out;
  for (const auto& c : _cards->raw()) out.insert(out.end(), c.targets.begin(), c.targets.end());
  return out;
}

std::vector<AdcGroup> App::_on_screen_groups() const {
  return _adc_groups;
}

// Reading saves nothing: a hue is kept for good when a map is drawn (generate).
ProjectColors App::_project_colors(const std::optional<std::string>& pid) const {
  const ProjectRecord* p = pid ? store.project(*pid) : nullptr;
  if (p == nullptr) return {};
  if (active_project_id != pid) return project_colors(*p);
  return project_colors(*p, _on_screen_targets(), _on_screen_groups());
}

void App::_refresh_open_views() {
  if (scene) generate(QString::fromStdString(scene->title), true);
  // The sheet's tiles are keyed by the colours, so a redraw builds them afresh.
  if (active_layout_id) _layout->redraw();
}

}  // namespace mobrik
