#include "gui/session.h"

#include <system_error>
#include <utility>

#include <QUndoCommand>
#include <QUndoStack>

#include "core/base/file_error.h"
#include "core/store/data_dir.h"
#include "core/store/records.h"

namespace mobrik {

namespace {

// One restore point on the stack. Undo and redo are the same swap: what is on screen is kept
// in the command and the point it held is put back, so either direction restores the other.
class RestoreCommand : public QUndoCommand {
 public:
  RestoreCommand(Session& s, RestorePoint point)
      : QUndoCommand(QString::fromStdString(point.label)), _s(s), _point(std::move(point)) {}
  void undo() override { _swap(); }
  void redo() override {
    if (_pushed) _swap();
    _pushed = true;  // the push itself: the action that follows makes the change
  }

 private:
  void _swap() {
    RestorePoint now = _s.capture ? _s.capture(_point.label) : RestorePoint{};
    if (_s.restore) _s.restore(_point);
    _point = std::move(now);
  }
  Session& _s;
  RestorePoint _point;
  bool _pushed = false;
};

}  // namespace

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

void Session::snapshot(const std::string& label) {
  if (capture) _undo->push(new RestoreCommand(*this, capture(label)));
}

std::optional<std::string> Session::undo() {
  if (!_undo->canUndo()) return std::nullopt;
  std::string label = _undo->undoText().toStdString();
  _undo->undo();
  return label;
}

std::optional<std::string> Session::redo() {
  if (!_undo->canRedo()) return std::nullopt;
  std::string label = _undo->redoText().toStdString();
  _undo->redo();
  return label;
}

}  // namespace mobrik
