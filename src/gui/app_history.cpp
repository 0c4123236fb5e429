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
  const AntibodyRecord* a = store.antibody(pid, aid);
  return a != nullptr ? a->name : std::string();
}

void App::_load_antibody_extras(const std::string& pid, const std::string& aid) {
  _adc_groups.clear();
  _adc_method = DEFAULT_ADC_METHOD;
  if (const AntibodyRecord* a = store.antibody(pid, aid)) {
    _adc_groups = a->adc;
    _adc_method = a->adc_method;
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

void App::_on_active_changed(Session::Open how) {
  const ItemId& id = _session->active();
  if (how == Session::Open::load && id.layout) _layout->reset_view();
  _show_layout_pane(bool(id.layout));
  if (how != Session::Open::load) return;
  if (id.layout) {
    const LayoutRecord* found = store.layout(*id.project, *id.layout);
    static const LayoutRecord NONE;
    const LayoutRecord& l = found != nullptr ? *found : NONE;
    auto [rows, cols] = l.grid();
    _log(QString("Layout '%1' — %2×%3, %4 of %5 cells filled.")
             .arg(_q(l.name))
             .arg(rows)
             .arg(cols)
             .arg(l.filled())
             .arg(rows * cols),
         true);
  } else if (id.antibody) {
    _open_antibody();
  } else if (id.project) {
    _blank_cards();
    const ProjectRecord* p = store.project(*id.project);
    _log("Project '" + _q(p != nullptr ? p->name : std::string()) +
             "' — press ＋ Antibody to add a map.",
         true);
  }
}

void App::_open_antibody() {
  const std::string& pid = *active_project_id;
  const std::string& aid = *active_ab_id;
  const AntibodyRecord* a = store.antibody(pid, aid);
  if (a == nullptr) return;
  std::vector<ChainRecord> chains = a->chains;
  std::string title = a->title, name = a->name;
  _cards->set_chains(chains);
  _load_antibody_extras(pid, aid);
  scene.reset();
  _show_scene();
  if (!chains.empty()) generate(_q(title), true);
  else _log("[" + _q(name) + "] empty — enter sequences and click 'Generate map ▶'.", true);
}

void App::_blank_cards() {
  _cards->blank();
  _adc_groups.clear();
  _adc_method = DEFAULT_ADC_METHOD;
  scene.reset();
  _show_scene();
}

void App::_capture_active() {
  if (!active_project_id || !active_ab_id) return;
  const AntibodyRecord* a = store.antibody(*active_project_id, *active_ab_id);
  if (!a) return;
  AntibodyFields f;
  f.chains = _cards->raw();
  f.title = scene ? scene->title : std::string();
  // Opening an antibody draws what it holds: storing that again would stamp it as changed and
  // rewrite the whole history for nothing.
  if (*f.chains == a->chains && *f.title == a->title && _adc_groups == a->adc &&
      _adc_method == a->adc_method)
    return;
  f.adc = _adc_groups;
  f.adc_method = _adc_method;
  if (store.update_antibody(*active_project_id, *active_ab_id, f))
    _session->changed(*active_project_id);
}

void App::_commit_to_history(const std::vector<ChainRecord>& chains) {
  Session::Batch batch(*_session);
  if (!active_ab_id && active_project_id)
    if (const AntibodyRecord* a = store.add_antibody(*active_project_id, {}))
      _session->activate({active_project_id, a->id, active_layout_id},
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
