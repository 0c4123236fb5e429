// Undo and redo: every edit of the history and every action that replaces the input keeps the
// screen (what was open, the cards) and copies of the projects it touches. The session's stack
// holds the points and puts their projects back; this is what a point is on screen.

#include <algorithm>

#include <QPushButton>
#include <QUndoStack>

#include "core/store/records.h"
#include "gui/adc_dialog.h"
#include "gui/app.h"
#include "gui/cards_pane.h"
#include "gui/history_pane.h"
#include "gui/layout_pane.h"
#include "gui/target_colors_window.h"

namespace mobrik {

RestorePoint App::_capture(const std::string& label) {
  RestorePoint p;
  p.label = label;
  p.active = _session->active();
  p.cards = _cards->raw();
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
  // The session has put the projects back; the item the point had open opens again, as far as
  // it still exists (an edit that is not undone may have removed it since).
  ItemId id = point.active;
  if (!id.project || !store.project(*id.project)) return _history->open_fallback();
  if (id.antibody && !store.antibody(*id.project, *id.antibody)) id.antibody.reset();
  if (id.layout && !store.layout(*id.project, *id.layout)) id.layout.reset();
  // Windows that show the project's colours or the antibody's payloads are built afresh.
  const bool colours = _colors->window(), payloads = adc_window();
  if (colours) _colors->window()->close();
  if (payloads) _adc_win->close();
  _session->activate(id, Session::Open::quiet);
  // The point's cards belong to its project: in a project it does not hold, the antibody as
  // stored (the screen was stored just now) is what opens.
  const bool held = std::any_of(point.projects.begin(), point.projects.end(),
                                [&](const ProjectSnapshot& p) { return p.id == *id.project; });
  const bool cards = held && id.antibody && !point.cards.empty();
  if (id.antibody && !held) {
    _open_antibody();
  } else if (cards) {
    scene.reset();
    _show_scene();
    _cards->set_chains(point.cards);
    _load_antibody_extras(*id.project, *id.antibody);
  } else {
    _blank_cards();
  }
  if (id.layout) _layout->redraw();
  if (colours) _colors->show();
  if (payloads && id.antibody) show_adc_dialog();
  if (cards) {
    const AntibodyRecord* a = store.antibody(*id.project, *id.antibody);
    generate(QString::fromStdString(a != nullptr ? a->title : std::string()), true);
  }
}

}  // namespace mobrik
