#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace mobrik {

/// Records of the history and the state file: string-keyed maps kept in the key order of the file.
using Json = nlohmann::ordered_json;

inline constexpr std::string_view APP_DIR_NAME = "mobrik";
inline constexpr std::string_view FILE_NAME = "history.json";
inline constexpr std::string_view STATE_FILE = "state.json";
inline constexpr int SCHEMA_VERSION = 2;

struct GridSize {
  int rows;
  int cols;
};
/// Size of a new layout sheet.
inline constexpr GridSize DEFAULT_LAYOUT_GRID{2, 3};

// The data directory.

enum class Platform { windows, macos, other };

/// What `data_dir` asks of the system; tests pass their own.
struct SystemInfo {
  Platform platform = Platform::other;
  /// Value of an environment variable; "" when unset.
  std::function<std::string(const std::string&)> env;
  /// The user's home directory.
  std::filesystem::path home;
};

/// This machine: its platform, the process environment and the user's home directory.
SystemInfo host_system();

/// The data directory's path, without creating anything.
std::filesystem::path data_dir_path(const SystemInfo& sys = host_system());

/// The data directory's path; the directory (with any missing parents) exists when it returns.
/// Throws std::filesystem::filesystem_error when it cannot be created.
std::filesystem::path data_dir(const SystemInfo& sys = host_system());

/// The current time in UTC as "%Y-%m-%dT%H:%M:%SZ", fractions of a second cut off.
std::string _now();
/// The same stamp for a given moment.
std::string _now(std::chrono::system_clock::time_point at);

// The application state file (state.json in the data directory).

/// The whole state object, or an empty object when the file is missing, unreadable or not an
/// object. Never throws.
Json _read_state();
/// Replaces the state file's content with `state` (one line, ASCII); errors are ignored.
void _write_state(const Json& state);

/// The palette name, or nullopt when none (or not a string) is stored.
std::optional<std::string> read_theme();
void write_theme(std::string_view name);
/// The version that last started here, or nullopt.
std::optional<std::string> read_last_version();
void write_last_version(std::string_view version);
/// The string ids of the collapsed History folders, in stored order; others are dropped.
std::vector<std::string> read_collapsed_projects();
void write_collapsed_projects(const std::vector<std::string>& ids);
/// (project id, antibody id) last made active; a value that is missing or not a string is nullopt.
std::pair<std::optional<std::string>, std::optional<std::string>> read_last_active();
/// Writes both keys together; nullopt is stored as null.
void write_last_active(const std::optional<std::string>& project_id,
                       const std::optional<std::string>& antibody_id);

// Atomic file replacement.

/// The steps of an atomic file replacement, in the order they run.
enum class SaveStep { create_temp, write, sync, close, replace, sync_dir };

/// Called before each step with the step and the temporary file (empty before it exists); a
/// hook that throws makes that step fail, as a full disk or a refused rename would.
using SaveHook = std::function<void(SaveStep, const std::filesystem::path& temp)>;

/// Replaces `target` with `bytes` so that a reader only ever sees the old or the new content:
/// a new exclusive owner-only file named prefix…".tmp" in the same folder is written, synced to
/// the disk and renamed over `target`, then the folder is synced. On any failure the temporary
/// file is deleted, `target` is left as it was and std::system_error (or the hook's exception)
/// is thrown. The folder must exist.
void atomic_write_file(const std::filesystem::path& target, std::string_view bytes,
                       std::string_view temp_prefix, const SaveHook& hook = {});

/// The JSON value of `text` (UTF-8, an optional byte-order mark first), with the values and key
/// order the JSON library would give. Throws std::runtime_error where the text is not JSON.
Json _parse_json(std::string_view text);

// Keys shared with the map builder.

/// `text` without surrounding white space, lower-cased (one-letter case mappings of Unicode).
std::string _norm_key(std::string_view text);

/// The drug key of a payload and linker: "payload|linker", both trimmed and lower-cased, or ""
/// when the trimmed payload is empty. Keys the project's payload colours.
std::string _drug_key(std::string_view payload, std::string_view linker);

// The history store.

/// Fields of an antibody given to `add_antibody` or `update_antibody`; nullopt (and, for the
/// two lists, a JSON null) means "not given". "chains" is a list of chain records
/// (chain_to_json), "adc" a list of payload groups.
struct AntibodyFields {
  std::optional<std::string> name = std::nullopt;
  std::optional<Json> chains = std::nullopt;
  std::optional<std::string> title = std::nullopt;
  std::optional<Json> adc = std::nullopt;
  std::optional<std::string> adc_method = std::nullopt;
};

/// Fields of a layout given to `update_layout`; nullopt means "not given". `legend_pos` given
/// as a JSON null returns the legend to automatic placement.
struct LayoutUpdate {
  std::optional<std::string> name = std::nullopt;
  std::optional<Json> cells = std::nullopt;
  std::optional<bool> show_codes = std::nullopt;
  std::optional<bool> show_legend = std::nullopt;
  std::optional<std::string> name_font = std::nullopt;
  std::optional<int> name_size = std::nullopt;
  std::optional<std::string> target_font = std::nullopt;
  std::optional<int> target_size = std::nullopt;
  std::optional<std::string> legend_font = std::nullopt;
  std::optional<int> legend_size = std::nullopt;
  std::optional<Json> legend_pos = std::nullopt;
  std::optional<int> rows = std::nullopt;
  std::optional<int> cols = std::nullopt;
};

/// All projects, antibodies and layouts, as the records of history.json. Operations change
/// memory only; `save` writes the whole file. Returned record pointers point into `projects`
/// and stay valid until the next operation that adds or removes a record.
class HistoryStore {
 public:
  /// Opens `path` (default: history.json in the data directory) and loads it at once.
  explicit HistoryStore(std::optional<std::filesystem::path> path = std::nullopt);

  std::filesystem::path path;
  std::vector<Json> projects;

  /// Called with a one-line message when the store keeps a copy of an unreadable file;
  /// by default the message goes to standard error.
  std::function<void(const std::string&)> notice;
  /// Test seam: see SaveHook.
  SaveHook save_hook;

  /// Replaces `projects` with the file's content; never throws. A missing file is an empty
  /// history; a file that cannot be used is one too, and `load_error` says why.
  const std::vector<Json>& load();
  /// Why the file that exists could not be used ("" when it was missing or fine). Such a file
  /// is kept as "history.json.unreadable-<UTC stamp>" before the first save replaces it.
  const std::string& load_error() const { return _load_error; }
  /// Writes all projects atomically. Throws std::system_error (or
  /// std::filesystem::filesystem_error) on failure; the file is then unchanged.
  void save();

  Json& add_project(std::string_view name);
  Json* get_project(std::string_view project_id);
  std::optional<Json> delete_project(std::string_view project_id);
  Json* update_project(std::string_view project_id,
                       const std::optional<std::string>& name = std::nullopt);
  Json* duplicate_project(std::string_view project_id);

  /// Copies of the colour maps; empty when the project is missing.
  Json get_target_colors(std::string_view project_id) const;
  Json get_auto_target_colors(std::string_view project_id) const;
  Json get_drug_colors(std::string_view project_id) const;
  Json get_auto_drug_colors(std::string_view project_id) const;
  /// The project's "target_colors" after the change; null when the project is missing or the
  /// key is empty. An empty or absent colour removes the key.
  Json* set_target_color(std::string_view project_id, std::string_view antigen,
                         const std::optional<std::string>& color);
  Json* set_auto_target_colors(std::string_view project_id, const Json& colors);
  /// The project's "drug_colors" after the change; null when the project is missing or the drug
  /// key is empty. With neither colour given (non-empty) the entry is removed.
  Json* set_drug_color(std::string_view project_id, std::string_view payload,
                       std::string_view linker, const std::optional<std::string>& color,
                       const std::optional<std::string>& inner_color = std::nullopt);
  Json* set_auto_drug_colors(std::string_view project_id, const Json& colors);

  Json* add_antibody(std::string_view project_id, const AntibodyFields& fields = {});
  Json* get_antibody(std::string_view project_id, std::string_view antibody_id);
  Json* update_antibody(std::string_view project_id, std::string_view antibody_id,
                        const AntibodyFields& fields);
  std::optional<Json> delete_antibody(std::string_view project_id, std::string_view antibody_id);
  Json* duplicate_antibody(std::string_view project_id, std::string_view antibody_id);
  /// The moved antibody (now last in the destination) or null.
  Json* move_antibody(std::string_view from_project_id, std::string_view antibody_id,
                      std::string_view to_project_id);

  Json* add_layout(std::string_view project_id, const std::optional<std::string>& name = {},
                   std::optional<int> rows = {}, std::optional<int> cols = {});
  Json* get_layout(std::string_view project_id, std::string_view layout_id);
  Json* update_layout(std::string_view project_id, std::string_view layout_id,
                      const LayoutUpdate& fields);
  std::optional<Json> delete_layout(std::string_view project_id, std::string_view layout_id);
  Json* duplicate_layout(std::string_view project_id, std::string_view layout_id);

  /// A new id: prefix, nanoseconds since the epoch, the store's counter (at least 3 digits).
  std::string _new_id(std::string_view prefix);

 private:
  void _touch_project(Json& project);
  std::vector<Json> _migrate_v1(const Json& entries);
  void _keep_unreadable();

  std::uint64_t _counter = 0;
  Json _top = Json::object();  // the file's top-level object apart from "projects"
  std::string _load_error;
  bool _keep_before_save = false;
  std::vector<char> _text;  // the buffer of the last text saved, reused
};

/// A rows × cols grid of empty (null) cells.
Json _blank_cells(int rows, int cols);
/// Resizes a layout's grid, keeping the cells that still fit; sets "rows" and "cols".
void _resize_layout(Json& layout, int rows, int cols);
/// Empties every cell holding `antibody_id` in the project's layouts and stamps those layouts.
void _drop_from_layouts(Json& project, std::string_view antibody_id);

}  // namespace mobrik
