// ADC payloads: the dialog that edits the open antibody's payload groups, and what leaving it
// with "Save" or "Create New ADC" writes.

#include <QMainWindow>
#include <QPushButton>

#include "core/store/history.h"
#include "gui/adc_dialog.h"
#include "gui/app.h"
#include "gui/app_p.h"
#include "gui/cards_pane.h"
#include "gui/target_colors_window.h"

namespace mobrik {

namespace {

QString _q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

void App::show_adc_dialog() {
  if (!active_project_id || !active_ab_id || !store.antibody(*active_project_id, *active_ab_id)) {
    _dialogs->info("Select or create an antibody first.");
    return;
  }
  if (_adc_win && _adc_win->isVisible()) {  // a closed one is only waiting to be deleted
    _adc_win->show();
    _adc_win->raise();
    _adc_win->activateWindow();
    return;
  }
  AdcDialog::Hooks hooks;
  hooks.pick_color = [this](QPushButton* swatch, const QString& title, auto chosen) {
    _colors->pick_color(swatch, title, std::move(chosen));
  };
  hooks.save = [this](const auto& groups, const auto& method) { _adc_save(groups, method); };
  hooks.create = [this](const auto& groups, const auto& method) {
    return _adc_create(groups, method);
  };
  auto* d = new AdcDialog(root, _on_screen_groups(), _adc_method, _cards->raw(),
                          _project_colors(active_project_id).drugs, std::move(hooks));
  _centre_over(d, root);
  _adc_win = d;
  d->show();
}

void App::_copy_group_colors(const std::vector<AdcGroup>& groups) {
  if (!active_project_id) return;
  // Every group of that payload and linker in the project is drawn alike from now on.
  for (const auto& g : groups)
    if (!g.payload.empty() && (g.color || g.inner_color))
      store.set_drug_color(*active_project_id, g.payload, g.linker, g.color, g.inner_color);
}

void App::_adc_save(const std::vector<AdcGroup>& groups, const std::string& method) {
  if (!active_project_id || !active_ab_id) return;
  Session::Edit edit(*_session, "ADC payloads", _session->active_projects());
  _copy_group_colors(groups);
  AntibodyFields f;
  f.adc = groups;
  f.adc_method = method;
  store.update_antibody(*active_project_id, *active_ab_id, f);
  _adc_groups = groups;
  _adc_method = method;
  _session->changed(*active_project_id);
  if (scene) generate(_q(scene->title), true);
}

bool App::_adc_create(const std::vector<AdcGroup>& groups, const std::string& method) {
  if (groups.empty()) {
    _dialogs->info("Add at least one payload with a conjugation site before finishing.");
    return false;
  }
  if (!active_project_id || !active_ab_id) return false;
  std::string pid = *active_project_id;
  std::string current = _antibody_name(pid, *active_ab_id);
  auto name = _dialogs->ask_name("Name this ADC", "Antibody name",
                                 current.empty() ? QString("ADC") : _q(current) + " ADC");
  if (!name) return false;
  Session::Edit edit(*_session, "Create ADC", {pid});
  _capture_active();
  _copy_group_colors(groups);
  AntibodyFields f;
  if (!name->isEmpty()) f.name = name->toStdString();
  f.chains = _cards->raw();
  f.adc = groups;
  f.adc_method = method;
  const AntibodyRecord* added = store.add_antibody(pid, f);
  if (!added) return false;
  std::string aid = added->id;
  if (_adc_win) _adc_win->hide();
  _session->changed(pid);
  _session->activate({pid, aid, {}});
  return true;
}

AdcDialog* App::adc_window() const {
  return _adc_win && _adc_win->isVisible() ? _adc_win.data() : nullptr;
}

}  // namespace mobrik
