#pragma once

// The open history as a document: the store, which item is active, and the undo stack. Panes
// change the store through it and listen to what it says changed; it alone saves.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "core/sequence/io_chains.h"
#include "core/store/history.h"

class QUndoStack;

namespace mobrik {

inline constexpr int UNDO_DEPTH = 10;

/// The item on show: a project, an antibody of it, and maybe a layout sheet of it over the map.
struct ItemId {
  std::optional<std::string> project;
  std::optional<std::string> antibody;
  std::optional<std::string> layout;
  bool operator==(const ItemId&) const = default;
};

/// One undo state: what was active, the cards on screen, and copies of the projects the edit
/// touches as they were before it (the projects it made: absent), so that putting a point back
/// and taking another of the same projects first is the same step in either direction.
struct RestorePoint {
  std::string label;
  ItemId active;
  std::vector<ChainRecord> cards;
  std::vector<ProjectSnapshot> projects;
};

class Session : public QObject {
  Q_OBJECT
 public:
  /// Opens the history in the data directory (loaded at once).
  explicit Session(QObject* parent = nullptr);
  ~Session() override;

  HistoryStore& store() { return _store; }
  const HistoryStore& store() const { return _store; }
  const ItemId& active() const { return _active; }
  const std::optional<std::string>& project_id() const { return _active.project; }
  const std::optional<std::string>& antibody_id() const { return _active.antibody; }
  const std::optional<std::string>& layout_id() const { return _active.layout; }
  /// The active project as a list (empty without one): what an Edit of the open item touches.
  std::vector<std::string> active_projects() const {
    return _active.project ? std::vector<std::string>{*_active.project}
                           : std::vector<std::string>{};
  }

  /// How `activate` treats the screen.
  enum class Open {
    load,         ///< what is on screen is stored, then the new item is loaded onto it
    keep_screen,  ///< what is on screen is stored and stays: it now belongs to the new item
    quiet,        ///< nothing is stored first (it was, or the screen is being put back)
  };
  /// The one way an item becomes active: `leaving` lets the window store what is on screen,
  /// then the ids change, the last active item is written (a layout never is) and
  /// `active_changed` is signalled. Activating the item that is active already does nothing.
  void activate(const ItemId& id, Open how = Open::load);
  /// Lets the window store what is on screen into the active antibody now (`leaving`), for a
  /// command that copies or moves it next.
  void store_screen() { emit leaving(); }

  /// Writes the store and reports what went wrong (set by the window); without one, a failure
  /// is signalled by `save_failed`.
  std::function<void(HistoryStore&)> writer;
  /// What a save covers: every record, or the records of these projects only.
  struct Change {
    bool all = false;
    std::set<std::string> projects;
  };
  /// Says the store changed: it is saved once, now, or at the end of the outermost `Batch`.
  /// Without a project anything may have changed (projects added, removed or reordered).
  void changed();
  void changed(const std::string& project_id);
  /// Several changes that make one: saved and signalled once when the last Batch ends.
  class Batch {
   public:
    explicit Batch(Session& s);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    Session& _s;
  };

  /// The item to open at start-up: the last active one, else its project, else the antibody
  /// changed last, else the first project; none for an empty history.
  std::optional<ItemId> start_item() const;
  /// Adds "New project" with one automatic antibody (the starter project) and returns it.
  ItemId add_starter();

  // Undo and redo: every edit of the history and every action that replaces the input.
  QUndoStack* undo_stack() { return _undo.get(); }
  /// What the window on screen is (set by the window: label, active item, cards), and how to
  /// put a point's screen back once the session has put its projects back.
  std::function<RestorePoint(const std::string& label)> capture;
  std::function<void(const RestorePoint&)> restore;
  /// One undoable edit, from construction to destruction: the screen and the projects named
  /// are copied first, the projects that appear meanwhile count as made by it, and when the
  /// edit changed any of them a point labelled `label` goes on the undo stack (the redo side
  /// is cleared). Saved once at the end, like a Batch. An Edit inside another adds its
  /// projects to the outer one.
  class Edit {
   public:
    Edit(Session& s, std::string label, const std::vector<std::string>& projects = {});
    ~Edit();
    Edit(const Edit&) = delete;
    Edit& operator=(const Edit&) = delete;
    /// Copies `project_id` too, as it is now (before this edit changes it).
    void touch(const std::string& project_id);

   private:
    Session& _s;
    Batch _batch;
    bool _outer;
  };
  /// Undoes or redoes one point and returns its label; none when there is nothing to step.
  std::optional<std::string> undo();
  std::optional<std::string> redo();

 signals:
  /// The store changed (saved or not): panes that show records read them again.
  void history_changed(const Session::Change& what);
  /// The active item is about to change: the window stores what is on screen.
  void leaving();
  /// The active item changed; `how` says what the window should do with the screen.
  void active_changed(Session::Open how);
  /// A save failed; the change stays in memory, and the next save writes it.
  void save_failed(const QString& message);

 private:
  void _flush();
  /// Puts the point's projects back, then lets the window put its screen back.
  void _put_back(const RestorePoint& point);
  friend class RestoreCommand;  // session.cpp: the undo stack's command
  HistoryStore _store;
  ItemId _active;
  std::unique_ptr<QUndoStack> _undo;
  int _batch = 0;
  bool _dirty = false;
  Change _change;
  // The edit being made: its point, and the projects that existed when it began.
  std::optional<RestorePoint> _edit;
  std::vector<std::string> _edit_ids_before;
  bool _stepping = false;  // an undo or redo is under way: what it does is no new edit
};

}  // namespace mobrik
