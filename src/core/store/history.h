#pragma once

// The history store: all projects, antibodies and layout sheets of the user, kept in memory as
// the records of history.json and saved whole. Readers use the views of core/records.h;
// changes go through the store's operations, then `save`.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/atomic_file.h"
#include "core/construct/keys.h"
#include "core/store/data_dir.h"
#include "core/store/folder_lock.h"
#include "core/store/records.h"

namespace mobrik {

inline constexpr int SCHEMA_VERSION = 2;

struct GridSize {
  int rows;
  int cols;
};
/// Size of a new layout sheet.
inline constexpr GridSize DEFAULT_LAYOUT_GRID{2, 3};

/// A save refused because history.json was changed by another program since this store read or
/// wrote it: the other program's file is left as it is and this store's version was written
/// beside it, to `kept()` ("history.json.conflict-<UTC stamp>").
class HistoryConflict : public FileError {
 public:
  HistoryConflict(const std::filesystem::path& file, std::filesystem::path kept, bool first);
  const std::filesystem::path& kept() const { return _kept; }
  /// True for the first conflict of this store (later ones rewrite the same kept file).
  bool first() const { return _first; }

 private:
  std::filesystem::path _kept;
  bool _first;
};

/// What history.json was on the disk when the store last read or wrote it.
struct FileStamp {
  bool exists = false;
  bool read = false;  ///< its bytes were read (size and hash are known)
  std::uintmax_t size = 0;
  std::filesystem::file_time_type mtime{};
  std::size_t hash = 0;  ///< of the bytes read; once saved, the text written is compared instead
};

// The history store.

/// Fields of an antibody given to `add_antibody` or `update_antibody`; nullopt means "not
/// given" (an empty string or list given does replace).
struct AntibodyFields {
  std::optional<std::string> name = std::nullopt;
  std::optional<std::vector<ChainRecord>> chains = std::nullopt;
  std::optional<std::string> title = std::nullopt;
  std::optional<std::vector<AdcGroup>> adc = std::nullopt;
  std::optional<std::string> adc_method = std::nullopt;
};

/// A legend position given to `update_layout`: absent returns the legend to automatic placement.
using LegendPos = std::optional<std::pair<double, double>>;

/// Fields of a layout given to `update_layout`; nullopt means "not given".
struct LayoutUpdate {
  std::optional<std::string> name = std::nullopt;
  std::optional<LayoutGrid> cells = std::nullopt;
  std::optional<bool> show_codes = std::nullopt;
  std::optional<bool> show_legend = std::nullopt;
  std::optional<std::string> name_font = std::nullopt;
  std::optional<int> name_size = std::nullopt;
  std::optional<std::string> target_font = std::nullopt;
  std::optional<int> target_size = std::nullopt;
  std::optional<std::string> legend_font = std::nullopt;
  std::optional<int> legend_size = std::nullopt;
  std::optional<LegendPos> legend_pos = std::nullopt;
  std::optional<int> rows = std::nullopt;
  std::optional<int> cols = std::nullopt;
};

/// A project as undo keeps it: its whole record and its place in the project list, or the fact
/// that it did not exist.
struct ProjectSnapshot {
  std::string id;
  std::size_t index = 0;                ///< its place in `HistoryStore::projects()` when taken
  std::optional<ProjectRecord> record;  ///< absent: no project had that id
  bool operator==(const ProjectSnapshot&) const = default;
};

/// All projects, antibodies and layouts, as typed records. Operations change memory only;
/// `save` writes the whole file. Returned record pointers point into the store and stay valid
/// until the next operation that adds or removes a record. Records keep what of the file they
/// do not know or cannot type (see StoredForm), so it survives a save. For undo, snapshots of
/// projects are put back (`restore_projects`).
class HistoryStore {
 public:
  /// Opens `path` (default: history.json in the data directory) and loads it at once.
  explicit HistoryStore(std::optional<std::filesystem::path> path = std::nullopt);

  std::filesystem::path path;

  /// Called with a one-line message when the store keeps a copy of an unreadable file;
  /// by default the message goes to standard error.
  std::function<void(const std::string&)> notice;
  /// Test seam: see SaveHook.
  SaveHook save_hook;

  /// Replaces `projects` with the file's content; never throws. A missing file is an empty
  /// history; a file that cannot be used is one too, and `load_error` says why.
  const std::vector<ProjectRecord>& load();
  /// Every project, in file order.
  const std::vector<ProjectRecord>& projects() const { return _projects; }
  /// Replaces every project at once (records set aside by loading stay where they were).
  void set_projects(std::vector<ProjectRecord> projects);
  /// Why the file that exists could not be used ("" when it was missing or fine). Such a file
  /// is kept as "history.json.unreadable-<UTC stamp>" before the first save replaces it.
  const std::string& load_error() const { return _load_error; }
  /// Writes all projects atomically (owner-only, through a ".history-…" temporary), with the
  /// records loading could not use back in their places. Throws FileError on failure (the
  /// system's error in code()), and HistoryConflict when the file changed on disk since it was
  /// read or written here; the file is then unchanged. A read-only store throws FileError.
  void save();

  /// Messages about what loading mended, one line each, for the log: records that could not
  /// be used (kept in the file as they were), duplicate ids given new ones.
  const std::vector<std::string>& load_notes() const { return _notes; }
  /// Keeps the file that loading could not fully use as "history.json.unreadable-<UTC stamp>"
  /// now, if that is due and not yet done (the first save does it otherwise); returns where it
  /// is kept, or nullopt when nothing is to be kept. Throws FileError when no copy can be made.
  std::optional<std::filesystem::path> keep_original();
  /// Where the unusable file was kept, once it was.
  const std::optional<std::filesystem::path>& kept_copy() const { return _kept; }

  /// Takes the lock of the history's folder (LOCK_FILE_NAME beside the file) for as long as
  /// the store lives; see FolderLock for what the result says.
  const FolderLock& lock();
  const FolderLock& folder_lock() const { return _lock; }
  /// A read-only store never writes anything.
  void set_read_only(bool read_only) { _read_only = read_only; }
  bool read_only() const { return _read_only; }

  // Reading: a missing id gives null.

  const ProjectRecord* project(std::string_view project_id) const;
  const AntibodyRecord* antibody(std::string_view project_id, std::string_view antibody_id) const;
  const LayoutRecord* layout(std::string_view project_id, std::string_view layout_id) const;

  // Changing: each operation returns the changed record (null when something named is
  // missing, and then nothing changes); the interface saves after each change.

  const ProjectRecord& add_project(std::string_view name);
  std::optional<ProjectRecord> delete_project(std::string_view project_id);
  const ProjectRecord* update_project(std::string_view project_id,
                                      const std::optional<std::string>& name = std::nullopt);
  const ProjectRecord* duplicate_project(std::string_view project_id);
  /// Undo and redo: a copy of the project as it is now, with its place (absent when missing).
  ProjectSnapshot snapshot_project(std::string_view project_id) const;
  /// Puts snapshots taken at one moment back as they were then: each project named is taken
  /// out, then those that existed go back in at their places, lowest first (a place past the
  /// end appends). Nothing is stamped.
  void restore_projects(const std::vector<ProjectSnapshot>& snapshots);
  /// True when the project is as `snapshot` has it (also when both say it is missing), apart
  /// from "updated" stamps: an edit that only renewed stamps changed nothing to undo.
  bool unchanged_since(const ProjectSnapshot& snapshot) const;

  /// Copies of the colour maps; empty when the project is missing.
  std::map<std::string, std::string> get_target_colors(std::string_view project_id) const;
  std::map<std::string, std::string> get_auto_target_colors(std::string_view project_id) const;
  DrugColors get_drug_colors(std::string_view project_id) const;
  std::map<std::string, std::string> get_auto_drug_colors(std::string_view project_id) const;
  /// The project's "target_colors" after the change; null when the project is missing or the
  /// key is empty. An empty or absent colour removes the key.
  const ColorList* set_target_color(std::string_view project_id, std::string_view antigen,
                                    const std::optional<std::string>& color);
  const ColorList* set_auto_target_colors(std::string_view project_id,
                                          const std::map<std::string, std::string>& colors);
  /// The project's "drug_colors" after the change; null when the project is missing or the drug
  /// key is empty. With neither colour given (non-empty) the entry is removed.
  const DrugColorList* set_drug_color(std::string_view project_id, std::string_view payload,
                                      std::string_view linker,
                                      const std::optional<std::string>& color,
                                      const std::optional<std::string>& inner_color = std::nullopt);
  const ColorList* set_auto_drug_colors(std::string_view project_id,
                                        const std::map<std::string, std::string>& colors);

  const AntibodyRecord* add_antibody(std::string_view project_id, const AntibodyFields& fields = {});
  const AntibodyRecord* update_antibody(std::string_view project_id, std::string_view antibody_id,
                                        const AntibodyFields& fields);
  std::optional<AntibodyRecord> delete_antibody(std::string_view project_id,
                                                std::string_view antibody_id);
  const AntibodyRecord* duplicate_antibody(std::string_view project_id,
                                           std::string_view antibody_id);
  /// The moved antibody (now last in the destination) or null.
  const AntibodyRecord* move_antibody(std::string_view from_project_id,
                                      std::string_view antibody_id,
                                      std::string_view to_project_id);

  const LayoutRecord* add_layout(std::string_view project_id,
                                 const std::optional<std::string>& name = {},
                                 std::optional<int> rows = {}, std::optional<int> cols = {});
  const LayoutRecord* update_layout(std::string_view project_id, std::string_view layout_id,
                                    const LayoutUpdate& fields);
  std::optional<LayoutRecord> delete_layout(std::string_view project_id,
                                            std::string_view layout_id);
  const LayoutRecord* duplicate_layout(std::string_view project_id, std::string_view layout_id);

 private:
  /// A new id: prefix, nanoseconds since the epoch, the store's counter (at least 3 digits).
  std::string _new_id(std::string_view prefix);
  /// The project to change: its text kept from the last save is forgotten.
  ProjectRecord* _project(std::string_view project_id);
  void _forget_text(std::string_view project_id) { _disk_spans.erase(std::string(project_id)); }
  std::vector<ProjectRecord> _migrate_v1(const Json& entries);
  void _keep_unreadable();
  std::vector<ProjectRecord> _coerce(Json& projects_in);
  bool _unchanged_on_disk() const;
  void _stamp_written(std::string_view text);
  std::string_view _serialise();

  // A record loading could not use, put back in its place when saving: in the project list
  // (`project` empty) or in that project's antibodies (or layouts), after the record with id
  // `after` (first when empty), or at `index` when that record is gone.
  struct SetAside {
    std::string project;
    bool layout = false;
    std::string after;
    std::size_t index = 0;
    Json value;
  };

  std::vector<ProjectRecord> _projects;
  std::uint64_t _counter = 0;
  Json _top = Json::object();  // the file's top-level object apart from "projects"
  std::string _load_error;
  std::string _keep_reason;  // why the original is to be kept, when it is
  bool _keep_before_save = false;
  bool _read_only = false;
  std::optional<std::filesystem::path> _kept;
  std::optional<std::filesystem::path> _conflict;
  std::vector<SetAside> _set_aside;
  std::vector<std::string> _notes;
  FileStamp _stamp;
  FolderLock _lock;

  // Saving rewrites only the projects changed since the last save: the others are copied from
  // the text that save wrote. That text is also what the file must still hold for a save to
  // replace it. Every change of a project forgets its span (`_project`, deleting); a new
  // project has a fresh id, which has none.
  struct Span {
    std::size_t at, size;
  };
  using Spans = std::unordered_map<std::string, Span>;
  std::vector<char> _text;  // the text being saved, and its projects' places in it
  Spans _spans;
  std::vector<char> _disk_text;  // the text the last save wrote, while `_disk_known`
  Spans _disk_spans;
  bool _disk_known = false;
  bool _spans_usable = true;   // false while two projects share an id
  std::vector<char> _scratch;  // one changed project's text
};

/// A rows × cols grid of empty cells.
LayoutGrid blank_cells(int rows, int cols);

}  // namespace mobrik
