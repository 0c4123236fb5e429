// Exports of maps: the export dialogs come with later work.

#include "gui/app.h"

namespace mobrik {

void App::_on_save_button() {
  if (active_layout_id) _log("Saving layout sheets is not built yet.");
  else _save_maps_dialog({});
}

void App::_save_maps_dialog(const std::vector<TreeNode>&) {
  _log("Saving maps: the export dialog is not built yet.");
}

}  // namespace mobrik
