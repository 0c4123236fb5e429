// What is open: the History pane beside the map, what activating an item shows, and moving what
// is on screen into the store.

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>

#include "core/store/auto_names.h"
#include "core/store/records.h"
#include "gui/app.h"
#include "gui/app_p.h"
#include "gui/cards_pane.h"
#include "gui/history_open.h"
#include "gui/history_pane.h"
#include "gui/layout_pane.h"

namespace mobrik {

namespace {

QString _q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

std::string App::_antibody_name(const std::string& pid, const std::string& aid) {
  return store.antibody(pid, aid).name();
}

void App::_load_antibody_extras(const std::string& pid, const std::string& aid) {
  _adc_groups = Json::array();
  _adc_method = DEFAULT_ADC_METHOD;
  if (AntibodyView a = store.antibody(pid, aid)) {
    // The groups stay in their stored form: the payload dialog edits them as stored.
    const Json& rec = a.record();
    auto adc = rec.find("adc");
    if (adc != rec.end() && adc->is_array()) _adc_groups = *adc;
    _adc_method = a.adc_method();
  }
}

void App::_build_history_pane() {
  _history = new HistoryPane(*_session, *_dialogs, _collapsed);
  connect(_history, &HistoryPane::blank_opened, this, [this](const QString& line) {
    _blank_cards();
    if (!line.isEmpty()) _log(line, true);
  });
  connect(_history, &HistoryPane::status, this, [this](const QString& line) { _log(line, true); });
  _body->addWidget(_history);
}

void App::_write_collapsed() {
  if (_history) write_collapsed_projects(_history->collapsed_projects());
}

void App::_init_history() {
  if (auto id = _session->start_item()) _session->activate(*id);
  else _history->open_starter();
}

void App::_on_active_changed(Session::Open how) {
  const ItemId& id = _session->active();
  if (how == Session::Open::load && id.layout) _layout->reset_view();
  _show_layout_pane(bool(id.layout));
  if (how != Session::Open::load) return;
  if (id.layout) {
    LayoutView l = store.layout(*id.project, *id.layout);
    auto [rows, cols] = l.grid();
    _log(QString("Layout '%1' — %2×%3, %4 of %5 cells filled.")
             .arg(_q(l.name()))
             .arg(rows)
             .arg(cols)
             .arg(l.filled())
             .arg(rows * cols),
         true);
  } else if (id.antibody) {
    _open_antibody();
  } else if (id.project) {
    _blank_cards();
    _log("Project '" + _q(store.project(*id.project).name()) +
             "' — press ＋ Antibody to add a map.",
         true);
  }
}

void App::_open_antibody() {
  const std::string& pid = *active_project_id;
  const std::string& aid = *active_ab_id;
  AntibodyView a = store.antibody(pid, aid);
  if (!a) return;
  std::vector<ChainRecord> chains = a.chains();
  std::string title = a.title(), name = a.name();
  _cards->set_chains(chains);
  _load_antibody_extras(pid, aid);
  scene.reset();
  _show_scene();
  if (!chains.empty()) generate(_q(title), true);
  else _log("[" + _q(name) + "] empty — enter sequences and click 'Generate map ▶'.", true);
}

void App::_blank_cards() {
  _cards->blank();
  _adc_groups = Json::array();
  _adc_method = DEFAULT_ADC_METHOD;
  scene.reset();
  _show_scene();
}

void App::_capture_active() {
  if (!active_project_id || !active_ab_id) return;
  Json chains = Json::array();
  for (const auto& c : _cards->raw()) chains.push_back(chain_to_json(c));
  AntibodyView a = store.antibody(*active_project_id, *active_ab_id);
  if (!a) return;
  std::string title = scene ? scene->title : std::string();
  // Opening an antibody draws what it holds: storing that again would stamp it as changed and
  // rewrite the whole history for nothing.
  const Json& rec = a.record();
  auto holds = [&rec](const char* key, const Json& value) {
    auto it = rec.find(key);
    return it != rec.end() && *it == value;
  };
  if (holds("chains", chains) && holds("title", title) && holds("adc", _adc_groups) &&
      holds("adc_method", _adc_method))
    return;
  AntibodyFields f;
  f.chains = std::move(chains);
  f.title = std::move(title);
  f.adc = _adc_groups;
  f.adc_method = _adc_method;
  if (store.update_antibody(*active_project_id, *active_ab_id, f))
    _session->changed(*active_project_id);
}

void App::_commit_to_history(const std::vector<ChainRecord>& chains) {
  Session::Batch batch(*_session);
  if (!active_ab_id && active_project_id)
    if (const Json* a = store.add_antibody(*active_project_id, {}))
      _session->activate({active_project_id, AntibodyView(*a).id(), active_layout_id},
                         Session::Open::quiet);
  if (!active_project_id || !active_ab_id) return;
  std::string name = _antibody_name(*active_project_id, *active_ab_id);
  if (is_auto_antibody_name(name) && !chains.empty() && !chains[0].name.empty()) {
    AntibodyFields f;
    f.name = chains[0].name;
    if (store.update_antibody(*active_project_id, *active_ab_id, f))
      _session->changed(*active_project_id);
  }
  _capture_active();
}

}  // namespace mobrik
