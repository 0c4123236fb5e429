// Undo and redo of the actions that replace the whole input at once (Reset, Load example, Open
// FASTA): each keeps the cards and a copy of the active project's whole antibody list. The
// session's stack holds the points; this is what a point is on screen.

#include <QPushButton>
#include <QUndoStack>

#include "core/store/records.h"
#include "gui/app.h"
#include "gui/cards_pane.h"

namespace mobrik {

RestorePoint App::_capture(const std::string& label) {
  RestorePoint p;
  p.label = label;
  p.pid = active_project_id;
  p.aid = active_ab_id;
  p.cards = _cards->raw();
  if (active_project_id && store.project(*active_project_id))
    p.antibodies = store.antibodies_snapshot(*active_project_id);
  return p;
}

void App::undo() {
  if (auto label = _session->undo()) _log("Undone: " + QString::fromStdString(*label) + ".");
  else _log("Nothing to undo.");
}

void App::redo() {
  if (auto label = _session->redo()) _log("Redone: " + QString::fromStdString(*label) + ".");
  else _log("Nothing to redo.");
}

void App::_restore(const RestorePoint& point) {
  // The store is put back before anything is captured, so the record being restored is never
  // overwritten by the content it replaces.
  Session::Batch batch(*_session);
  if (point.pid && point.antibodies && store.project(*point.pid)) {
    store.restore_antibodies(*point.pid, *point.antibodies);
    _session->changed(*point.pid);
  }
  ItemId id{point.pid, point.aid, {}};
  if (point.pid == active_project_id) id.layout = active_layout_id;
  _session->activate(id, Session::Open::quiet);
  scene.reset();
  _show_scene();
  std::string title;
  if (!point.cards.empty()) {
    _cards->set_chains(point.cards);
    _adc_groups.clear();
    _adc_method = DEFAULT_ADC_METHOD;
    if (point.pid && point.aid) {
      _load_antibody_extras(*point.pid, *point.aid);
      if (const AntibodyRecord* a = store.antibody(*point.pid, *point.aid)) title = a->title;
    }
  } else {
    _blank_cards();
  }
  if (!point.cards.empty()) generate(QString::fromStdString(title), true);
}

void App::_sync_undo_buttons() {
  if (_undo_btn) _undo_btn->setEnabled(_session->undo_stack()->canUndo());
  if (_redo_btn) _redo_btn->setEnabled(_session->undo_stack()->canRedo());
}

}  // namespace mobrik
