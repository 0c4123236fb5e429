#include "gui/session.h"

#include <system_error>
#include <utility>

#include <QUndoCommand>
#include <QUndoStack>

#include "core/base/file_error.h"
#include "core/store/data_dir.h"
#include "core/store/records.h"

namespace mobrik {

// One restore point on the stack. Undo and redo are the same swap: the screen and the point's
// projects as they are now are kept in the command and the point it held is put back, so
// either direction restores the other.
class RestoreCommand : public QUndoCommand {
 public:
  RestoreCommand(Session& s, RestorePoint point)
      : QUndoCommand(QString::fromStdString(point.label)), _s(s), _point(std::move(point)) {}
  void undo() override { _swap(); }
  void redo() override {
    if (_pushed) _swap();
    _pushed = true;  // the push itself: the edit has made its change already
  }

 private:
  void _swap() {
    RestorePoint now = _s.capture ? _s.capture(_point.label) : RestorePoint{};
    now.label = _point.label;
    for (const ProjectSnapshot& p : _point.projects)
      now.projects.push_back(_s._store.snapshot_project(p.id));
    _s._put_back(_point);
    _point = std::move(now);
  }
  Session& _s;
  RestorePoint _point;
  bool _pushed = false;
};

Session::Session(QObject* parent) : QObject(parent), _undo(std::make_unique<QUndoStack>()) {
  _undo->setUndoLimit(UNDO_DEPTH);
}

Session::~Session() = default;

void Session::activate(const ItemId& id, Open how) {
  if (id == _active && how == Open::load) return;
  if (how != Open::quiet) emit leaving();
  _active = id;
  if (!id.layout) write_last_active(id.project, id.antibody);
  emit active_changed(how);
}

Session::Batch::Batch(Session& s) : _s(s) {
  ++_s._batch;
}

Session::Batch::~Batch() {
  if (--_s._batch == 0 && _s._dirty) _s._flush();
}

void Session::changed() {
  _change.all = true;
  _dirty = true;
  if (_batch == 0) _flush();
}

void Session::changed(const std::string& project_id) {
  _change.projects.insert(project_id);
  _dirty = true;
  if (_batch == 0) _flush();
}

void Session::_flush() {
  _dirty = false;
  Change what = std::exchange(_change, {});
  if (writer) {
    writer(_store);
    emit history_changed(what);
    return;
  }
  try {
    _store.save();
  } catch (const FileError& e) {
    emit save_failed(QString::fromStdString(e.what()));
  } catch (const std::system_error& e) {  // filesystem_error is one too
    emit save_failed(QString::fromStdString(e.what()));
  }
  emit history_changed(what);
}

std::optional<ItemId> Session::start_item() const {
  auto [pid, aid] = read_last_active();
  if (pid && aid && _store.antibody(*pid, *aid)) return ItemId{pid, aid, {}};
  auto first_of = [](const ProjectRecord& p) {
    ItemId id{p.id, {}, {}};
    if (!p.antibodies.empty()) id.antibody = p.antibodies[0].id;
    return id;
  };
  if (pid)
    if (const ProjectRecord* p = _store.project(*pid)) return first_of(*p);
  // The antibody changed last, the later one in store order winning a tie.
  std::optional<ItemId> newest;
  const std::string* stamp = nullptr;
  const auto& projects = _store.projects();
  for (const ProjectRecord& p : projects)
    for (const AntibodyRecord& a : p.antibodies) {
      if (!newest || a.updated >= *stamp) {
        newest = ItemId{p.id, a.id, {}};
        stamp = &a.updated;
      }
    }
  if (newest) return newest;
  if (!projects.empty()) return first_of(projects.front());
  return std::nullopt;
}

ItemId Session::add_starter() {
  Batch batch(*this);
  const ProjectRecord& p = _store.add_project("New project");
  ItemId id{p.id, {}, {}};
  if (const AntibodyRecord* a = _store.add_antibody(*id.project, {})) id.antibody = a->id;
  changed();
  return id;
}

Session::Edit::Edit(Session& s, std::string label, const std::vector<std::string>& projects)
    : _s(s), _batch(s), _outer(!s._edit && !s._stepping) {
  if (_outer) {
    RestorePoint point = s.capture ? s.capture(label) : RestorePoint{};
    point.label = std::move(label);
    if (!s.capture) point.active = s._active;
    s._edit = std::move(point);
    s._edit_ids_before.clear();
    for (const ProjectRecord& p : s._store.projects()) s._edit_ids_before.push_back(p.id);
  }
  for (const std::string& id : projects) touch(id);
}

void Session::Edit::touch(const std::string& project_id) {
  if (!_s._edit) return;
  auto& copies = _s._edit->projects;
  for (const ProjectSnapshot& p : copies)
    if (p.id == project_id) return;  // the first copy is the one from before the edit
  copies.push_back(_s._store.snapshot_project(project_id));
}

Session::Edit::~Edit() {
  if (!_outer || !_s._edit) return;
  RestorePoint point = std::move(*_s._edit);
  _s._edit.reset();
  const HistoryStore& store = _s._store;
  std::set<std::string> before(_s._edit_ids_before.begin(), _s._edit_ids_before.end());
  std::set<std::string> copied;
  for (const ProjectSnapshot& p : point.projects) copied.insert(p.id);
  for (const ProjectRecord& p : store.projects())
    if (!before.count(p.id) && !copied.count(p.id))
      point.projects.push_back({p.id, 0, std::nullopt});  // made by the edit
  bool changed = false;
  for (const ProjectSnapshot& p : point.projects) changed = changed || !store.unchanged_since(p);
  if (!changed && _s.capture) {  // the screen alone may have changed (typed cards reset)
    RestorePoint now = _s.capture(point.label);
    changed = now.active != point.active || now.cards != point.cards;
  }
  if (changed) _s._undo->push(new RestoreCommand(_s, std::move(point)));
}

void Session::_put_back(const RestorePoint& point) {
  Batch batch(*this);
  // What is on screen goes into the store first, so that work in a project the point does not
  // hold is kept; the projects it holds are replaced next anyway.
  emit leaving();
  _store.restore_projects(point.projects);
  for (const ProjectSnapshot& p : point.projects) changed(p.id);
  if (restore) restore(point);
}

std::optional<std::string> Session::undo() {
  if (!_undo->canUndo()) return std::nullopt;
  std::string label = _undo->undoText().toStdString();
  bool was = std::exchange(_stepping, true);
  _undo->undo();
  _stepping = was;
  return label;
}

std::optional<std::string> Session::redo() {
  if (!_undo->canRedo()) return std::nullopt;
  std::string label = _undo->redoText().toStdString();
  bool was = std::exchange(_stepping, true);
  _undo->redo();
  _stepping = was;
  return label;
}

}  // namespace mobrik
