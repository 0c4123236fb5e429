#include "core/store/history.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iostream>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/base/utf8.h"
#include "core/store/auto_names.h"

namespace mobrik {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view UNTITLED_PROJECT = "Untitled project";

// The "non-empty" test of the file's ids: what a dynamic language would call truthy.
bool _truthy(const Json& v) {
  switch (v.type()) {
  case Json::value_t::null:
  case Json::value_t::discarded:
    return false;
  case Json::value_t::boolean:
    return v.get<bool>();
  case Json::value_t::number_integer:
    return v.get<std::int64_t>() != 0;
  case Json::value_t::number_unsigned:
    return v.get<std::uint64_t>() != 0;
  case Json::value_t::number_float:
    return v.get<double>() != 0.0;
  case Json::value_t::string:
    return !v.get_ref<const std::string&>().empty();
  case Json::value_t::array:
  case Json::value_t::object:
  case Json::value_t::binary:
    return !v.empty();
  }
  return false;
}

bool _has_id(const Json& record, std::string_view id) {
  if (!record.is_object()) return false;
  const auto it = record.find("id");
  return it != record.end() && it->is_string() && it->get_ref<const std::string&>() == id;
}

// The array under `key`, or null when it is missing or not an array.
Json* _array_at(Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(key);
  return it != obj.end() && it->is_array() ? &*it : nullptr;
}

const Json* _array_at(const Json& obj, const char* key) {
  return _array_at(const_cast<Json&>(obj), key);
}

// The array under `key`, made an empty one first when it is missing or not an array.
Json& _ensure_array(Json& obj, const char* key) {
  Json& v = obj[key];
  if (!v.is_array()) v = Json::array();
  return v;
}

Json& _ensure_object(Json& obj, const char* key) {
  Json& v = obj[key];
  if (!v.is_object()) v = Json::object();
  return v;
}

// A copy of a colour map, or an empty map when it is not one.
Json _map_copy(const Json& project, const char* key) {
  const auto it = project.find(key);
  return it != project.end() && it->is_object() ? *it : Json::object();
}

// A layout's current size; hand-damaged layouts fall back on their cells, then the default.
int _current_rows(const Json& layout) {
  const auto it = layout.find("rows");
  if (it != layout.end() && it->is_number_integer() && it->get<std::int64_t>() > 0)
    return static_cast<int>(it->get<std::int64_t>());
  const Json* cells = _array_at(layout, "cells");
  return cells != nullptr && !cells->empty() ? static_cast<int>(cells->size())
                                             : DEFAULT_LAYOUT_GRID.rows;
}

int _current_cols(const Json& layout) {
  const auto it = layout.find("cols");
  if (it != layout.end() && it->is_number_integer() && it->get<std::int64_t>() > 0)
    return static_cast<int>(it->get<std::int64_t>());
  std::size_t widest = 0;
  if (const Json* cells = _array_at(layout, "cells"))
    for (const auto& row : *cells)
      if (row.is_array()) widest = std::max(widest, row.size());
  return widest > 0 ? static_cast<int>(widest) : DEFAULT_LAYOUT_GRID.cols;
}

// The style fields a layout copy always carries, in their table order.
constexpr std::array<const char*, 7> LAYOUT_STYLE_KEYS = {"name_font", "target_font", "legend_font",
                                                          "name_size", "target_size", "legend_size",
                                                          "legend_pos"};

// Fields of a layout copy shared by duplicate_layout and duplicate_project; `cells` given.
Json _layout_copy(const Json& layout, std::string id, std::string name, Json cells,
                  const std::string& now) {
  Json copy = Json::object();
  copy["id"] = std::move(id);
  copy["name"] = std::move(name);
  copy["rows"] = layout.contains("rows") ? layout["rows"] : Json(_current_rows(layout));
  copy["cols"] = layout.contains("cols") ? layout["cols"] : Json(_current_cols(layout));
  copy["cells"] = std::move(cells);
  for (const char* flag : {"show_codes", "show_legend"}) {
    const auto it = layout.find(flag);
    copy[flag] = it != layout.end() && !it->is_null() ? *it : Json(true);
  }
  for (const char* key : LAYOUT_STYLE_KEYS) {
    const auto it = layout.find(key);
    copy[key] = it != layout.end() ? *it : Json();
  }
  copy["created"] = now;
  copy["updated"] = now;
  return copy;
}

// A new project record with empty lists and colour maps, its keys in the file's order.
Json _project_record(std::string id, std::string name, const std::string& now) {
  Json p = Json::object();
  p["id"] = std::move(id);
  p["name"] = std::move(name);
  p["created"] = now;
  p["updated"] = now;
  p["antibodies"] = Json::array();
  for (const char* key : {"target_colors", "auto_target_colors", "drug_colors", "auto_drug_colors"})
    p[key] = Json::object();
  p["layouts"] = Json::array();
  return p;
}

// Fields of an antibody copy shared by duplicate_antibody and duplicate_project.
Json _antibody_copy(const Json& ab, std::string id, Json name, const std::string& now) {
  Json copy = Json::object();
  copy["id"] = std::move(id);
  copy["name"] = std::move(name);
  const Json* chains = _array_at(ab, "chains");
  copy["chains"] = chains != nullptr ? *chains : Json::array();
  copy["title"] = ab.contains("title") && !ab["title"].is_null() ? ab["title"] : Json("");
  const Json* adc = _array_at(ab, "adc");
  copy["adc"] = adc != nullptr ? *adc : Json::array();
  copy["adc_method"] = ab.contains("adc_method") && !ab["adc_method"].is_null()
                           ? ab["adc_method"]
                           : Json(DEFAULT_ADC_METHOD);
  copy["created"] = now;
  copy["updated"] = now;
  return copy;
}

// Where the record with `id` stands in the list under `key` of a project; `list` is null when
// the project, the list or the record is missing.
struct Place {
  Json* list = nullptr;
  Json::iterator at;
};

Place _place(Json* project, const char* key, std::string_view id) {
  Json* list = project != nullptr ? _array_at(*project, key) : nullptr;
  if (list == nullptr) return {};
  const auto at =
      std::find_if(list->begin(), list->end(), [&](const Json& r) { return _has_id(r, id); });
  return at != list->end() ? Place{list, at} : Place{};
}

// The record with `id` in the list under `key` of a project, or null.
Json* _record(Json* project, const char* key, std::string_view id) {
  const Place place = _place(project, key, id);
  return place.list != nullptr ? &*place.at : nullptr;
}

// Stamps a new record as made now and appends it to `list`.
Json& _append_new(Json& list, Json record, const std::string& now) {
  record["created"] = now;
  record["updated"] = now;
  list.push_back(std::move(record));
  return list.back();
}

bool _blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// An id the store can use: a non-empty string (other values, truthy or not, name nothing).
bool _usable_id(const Json& record) {
  if (!record.is_object()) return false;
  const auto id = record.find("id");
  return id != record.end() && id->is_string() && !id->get_ref<const std::string&>().empty();
}

const std::string& _id_of(const Json& record) {
  return record["id"].get_ref<const std::string&>();
}

// A value that mending would replace although it holds something (null holds nothing).
bool _lost_if_replaced(const Json& record, const char* key) {
  const auto it = record.find(key);
  return it != record.end() && !it->is_null();
}

// The log's line for a record whose duplicate id was replaced.
std::string _renumbered(std::string_view what, const std::string& old, const std::string& now) {
  return "[history] two " + std::string(what) + " had the id \"" + old +
         "\"; the later one is now \"" + now + "\"";
}

// Every cell of the project's sheets that holds `old` holds `now` instead.
void _rename_in_layouts(Json& project, const std::string& old, const std::string& now) {
  Json* layouts = _array_at(project, "layouts");
  if (layouts == nullptr) return;
  for (auto& layout : *layouts)
    if (Json* cells = _array_at(layout, "cells"))
      for (auto& row : *cells)
        if (row.is_array())
          for (auto& cell : row)
            if (cell.is_string() && cell.get_ref<const std::string&>() == old) cell = now;
}

// The stamp used in the names of kept copies: "utc_now" without the characters file systems refuse.
std::string _file_stamp() {
  std::string s = utc_now();
  s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '-' || c == ':'; }), s.end());
  return s;
}

// Resizes a layout's grid, keeping the cells that still fit; sets "rows" and "cols".
void _resize_layout(Json& layout, int rows, int cols);
// Empties every cell holding `antibody_id` in the project's layouts and stamps those layouts.
void _drop_from_layouts(Json& project, std::string_view antibody_id);

}  // namespace

HistoryStore::HistoryStore(std::optional<fs::path> file) {
  if (file) {
    path = std::move(*file);
  } else {
    // A data directory that cannot be made is reported by the first save, not here.
    try {
      path = data_dir() / u8_path(FILE_NAME);
    } catch (const std::exception&) {
      path = data_dir_path() / u8_path(FILE_NAME);
    }
  }
  notice = [](const std::string& msg) { std::cerr << msg << '\n'; };
  load();
}

HistoryConflict::HistoryConflict(const fs::path& file, fs::path kept, bool first)
    : FileError(file, "was changed by another program since this window read it; it was left "
                      "as it is and this window's version was saved as " +
                          FileError::path_text(kept.filename())),
      _kept(std::move(kept)), _first(first) {}

std::vector<Json> HistoryStore::_coerce(Json& projects_in) {
  std::vector<Json> out;
  out.reserve(projects_in.size());
  std::unordered_set<std::string> project_ids;
  std::unordered_map<std::string, std::size_t> antibody_ids;  // id → index of its project
  std::unordered_set<std::string> layout_ids;
  std::size_t kept_aside = 0;
  bool lossy = false;
  for (std::size_t pi = 0; pi < projects_in.size(); ++pi) {
    Json& p = projects_in[pi];
    if (!_usable_id(p)) {
      _set_aside.push_back({"", out.empty() ? "" : _id_of(out.back()), pi, std::move(p)});
      ++kept_aside;
      continue;
    }
    if (!project_ids.insert(_id_of(p)).second) {
      const std::string old = _id_of(p);
      p["id"] = _new_id("p");
      project_ids.insert(_id_of(p));
      _notes.push_back(_renumbered("projects", old, _id_of(p)));
    }
    const std::size_t here = out.size();
    const std::string pid = _id_of(p);
    Json& abs = p["antibodies"];
    if (abs.is_array()) {
      Json kept = Json::array();
      for (std::size_t ai = 0; ai < abs.size(); ++ai) {
        Json& a = abs[ai];
        if (!_usable_id(a)) {
          _set_aside.push_back({pid, kept.empty() ? "" : _id_of(kept.back()), ai, std::move(a)});
          ++kept_aside;
          continue;
        }
        const auto [seen, fresh] = antibody_ids.emplace(_id_of(a), here);
        if (!fresh) {
          const std::string old = _id_of(a);
          const bool other_project = seen->second != here;
          a["id"] = _new_id("a");
          antibody_ids.emplace(_id_of(a), here);
          _notes.push_back(_renumbered("antibodies", old, _id_of(a)));
          // The cells of this project's sheets mean this project's antibody; of two in one
          // project the first keeps them.
          if (other_project) _rename_in_layouts(p, old, _id_of(a));
        }
        kept.push_back(std::move(a));
      }
      abs = std::move(kept);
    } else {
      lossy = lossy || !abs.is_null();
      abs = Json::array();
    }
    if (!p.contains("name")) p["name"] = UNTITLED_PROJECT;
    for (const char* key :
         {"target_colors", "auto_target_colors", "drug_colors", "auto_drug_colors"}) {
      if (p.contains(key) && p[key].is_object()) continue;
      lossy = lossy || _lost_if_replaced(p, key);
      p[key] = Json::object();
    }
    if (p.contains("layouts") && !p["layouts"].is_array())
      lossy = lossy || _lost_if_replaced(p, "layouts");
    for (auto& layout : _ensure_array(p, "layouts")) {
      if (!layout.is_object()) continue;
      if (!layout.contains("show_codes")) layout["show_codes"] = true;
      if (!layout.contains("show_legend")) layout["show_legend"] = true;
      if (_usable_id(layout) && !layout_ids.insert(_id_of(layout)).second) {
        const std::string old = _id_of(layout);
        layout["id"] = _new_id("l");
        layout_ids.insert(_id_of(layout));
        _notes.push_back(_renumbered("layout sheets", old, _id_of(layout)));
      }
    }
    out.push_back(std::move(p));
  }
  if (kept_aside > 0)
    _notes.push_back("[history] " + decimal_text(kept_aside) +
                     (kept_aside == 1 ? " record" : " records") +
                     " of history.json could not be used; kept in the file as written");
  if (lossy) {
    _keep_before_save = true;
    _keep_reason = "held values that could not be used";
  }
  return out;
}

const std::vector<Json>& HistoryStore::load() {
  projects.clear();
  _top = Json::object();
  _load_error.clear();
  _keep_reason.clear();
  _keep_before_save = false;
  _kept.reset();
  _set_aside.clear();
  _notes.clear();
  _stamp = {};

  std::string bytes;
  std::error_code ec;
  const ReadResult read = read_file(path, bytes, _load_error);
  if (read == ReadResult::missing) return projects;
  _stamp.exists = true;
  _stamp.mtime = fs::last_write_time(path, ec);
  // The store is the only copy of the user's sequences: whatever cannot be used is kept aside
  // before the first save replaces it.
  const auto unusable = [&](std::string reason) -> const std::vector<Json>& {
    _load_error = std::move(reason);
    _keep_reason = "could not be read (" + _load_error + ")";
    _keep_before_save = true;
    return projects;
  };
  if (read == ReadResult::failed) return unusable(_load_error);
  _stamp.read = true;
  _stamp.size = bytes.size();
  _stamp.hash = std::hash<std::string_view>{}(bytes);
  if (_blank(bytes)) return projects;

  Json doc;
  try {
    doc = parse_json(bytes, JSON_MAX_DEPTH, bytes.capacity() - bytes.size() >= JSON_PADDING);
  } catch (const std::runtime_error& e) {
    return unusable(e.what());
  }
  std::string().swap(bytes);  // the records hold it all now; a large text goes before mending
  if (!doc.is_object()) return unusable("not a JSON object");

  const auto list = doc.find("projects");
  if (list != doc.end() && list->is_array()) {
    projects = _coerce(*list);
    *list = nullptr;  // the place of "projects" among the top-level keys is kept
  } else if (const auto entries = doc.find("entries");
             entries != doc.end() && entries->is_array()) {
    projects = _migrate_v1(*entries);
    doc.erase("entries");
  } else {
    return unusable("holds no \"projects\" or \"entries\" list");
  }
  _top = std::move(doc);
  return projects;
}

std::vector<Json> HistoryStore::_migrate_v1(const Json& entries) {
  std::vector<Json> out;
  for (const auto& e : entries) {
    if (!e.is_object()) continue;
    std::string category(strip_space(str_field(e, "category")));
    if (category.empty()) category = "(No project)";
    auto project = std::find_if(out.begin(), out.end(), [&](const Json& p) {
      return p["name"].get_ref<const std::string&>() == category;
    });
    if (project == out.end()) {
      out.push_back(_project_record(_new_id("p"), category, utc_now()));
      project = out.end() - 1;
    }
    Json ab = Json::object();
    ab["id"] = _new_id("a");
    const std::string name = str_field(e, "name");
    ab["name"] = name.empty() ? std::string("Antibody") : name;
    const auto chains = e.find("chains");
    ab["chains"] = chains != e.end() && chains->is_array() ? *chains : Json::array();
    ab["title"] = str_field(e, "title");
    for (const char* stamp : {"created", "updated"}) {
      const auto it = e.find(stamp);
      ab[stamp] = it != e.end() && _truthy(*it) ? *it : Json(utc_now());
    }
    (*project)["antibodies"].push_back(std::move(ab));
  }
  return out;
}

namespace {
// "<name>.<what>-<UTC stamp>" beside `file`, numbered when that name is taken.
fs::path _free_name_beside(const fs::path& file, std::string_view what) {
  std::error_code ec;
  const std::string base =
      FileError::path_text(file.filename()) + "." + std::string(what) + "-" + _file_stamp();
  fs::path name;
  for (int n = 0; n < 1000; ++n) {
    name = file.parent_path() / u8_path(n == 0 ? base : base + "-" + decimal_text(n));
    if (!fs::exists(fs::symlink_status(name, ec))) break;
  }
  return name;
}
}  // namespace

void HistoryStore::_keep_unreadable() {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) {
    _keep_before_save = false;
    return;
  }
  const fs::path kept = _free_name_beside(path, "unreadable");
  // The bytes of a linked history are those of the link's target.
  fs::path real = fs::canonical(path, ec);
  if (ec) real = path;
  // A second name for the same bytes leaves history.json in place until the atomic replace;
  // where links are not possible a synced copy does, and a rename is the last resort.
  ec.clear();
  fs::create_hard_link(real, kept, ec);
  bool done = !ec;
  if (!done) {
    done = fs::copy_file(real, kept, fs::copy_options::none, ec) && !ec;
    if (done) sync_file(kept);
  }
  if (!done) {
    fs::rename(path, kept, ec);
    done = !ec;
  }
  if (!done)
    throw FileError(path, "cannot keep a copy of the unreadable file: " + ec.message(), ec);
  _keep_before_save = false;
  _kept = kept;
  if (notice)
    notice("[history] " + FileError::path_text(path) + " " + _keep_reason +
           "; it was kept as " + FileError::path_text(kept));
}

std::optional<fs::path> HistoryStore::keep_original() {
  if (_keep_before_save && !_read_only) _keep_unreadable();
  return _kept;
}

const FolderLock& HistoryStore::lock() {
  if (_lock.held()) return _lock;
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(dir, ec);
  _lock = FolderLock::take(dir / u8_path(LOCK_FILE_NAME));
  return _lock;
}

bool HistoryStore::_unchanged_on_disk() const {
  std::error_code ec;
  const auto st = fs::status(path, ec);
  // A file that is gone holds nothing of anyone's that a save could lose.
  if (st.type() == fs::file_type::not_found) return true;
  if (!_stamp.exists) return false;
  // One that could not be read is kept as it was before it is replaced.
  if (!_stamp.read) return true;
  std::string bytes, reason;
  if (read_file(path, bytes, reason) != ReadResult::ok) return false;
  // The time alone proves nothing (its steps are coarse, and a program may write the same bytes).
  return bytes.size() == _stamp.size && std::hash<std::string_view>{}(bytes) == _stamp.hash;
}

void HistoryStore::_stamp_written(std::string_view text) {
  std::error_code ec;
  _stamp.exists = true;
  _stamp.read = true;
  _stamp.size = text.size();
  _stamp.hash = std::hash<std::string_view>{}(text);
  _stamp.mtime = fs::last_write_time(path, ec);
}

Json HistoryStore::_with_set_aside() const {
  Json list = Json(projects);
  const SetAside* prev = nullptr;
  std::size_t prev_at = 0;
  for (const auto& s : _set_aside) {
    Json* into = &list;
    if (!s.project.empty()) {
      const auto owner = std::find_if(list.begin(), list.end(),
                                      [&](const Json& p) { return _has_id(p, s.project); });
      into = owner != list.end() ? _array_at(*owner, "antibodies") : nullptr;
      if (into == nullptr) continue;  // its project was deleted, and it with it
    }
    std::size_t at;
    if (prev != nullptr && prev->project == s.project && prev->after == s.after) {
      at = prev_at + 1;
    } else if (s.after.empty()) {
      at = 0;
    } else {
      const auto before = std::find_if(into->begin(), into->end(),
                                       [&](const Json& r) { return _has_id(r, s.after); });
      at = before != into->end() ? static_cast<std::size_t>(before - into->begin()) + 1 : s.index;
    }
    at = std::min(at, into->size());
    into->insert(into->begin() + static_cast<std::ptrdiff_t>(at), s.value);
    prev = &s;
    prev_at = at;
  }
  return list;
}

void HistoryStore::save() {
  if (_read_only) throw FileError(path, "opened read-only; nothing is saved");
  // Serialise before any file is touched; "projects" is lent to the document, not copied,
  // unless records set aside by loading go back among them.
  Json doc = _top;
  doc["version"] = SCHEMA_VERSION;
  std::string_view text;
  if (!_set_aside.empty()) {
    doc["projects"] = _with_set_aside();
    text = dump_pretty(doc, _text);
  } else {
    doc["projects"] = Json(std::move(projects));
    try {
      text = dump_pretty(doc, _text);
    } catch (...) {
      projects = std::move(doc["projects"].get_ref<Json::array_t&>());
      throw;
    }
    projects = std::move(doc["projects"].get_ref<Json::array_t&>());
  }

  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw FileError(dir, ec);
  WriteOptions o;
  o.owner_only = true;
  o.temp_prefix = ".history-";
  o.hook = save_hook;
  if (!_unchanged_on_disk()) {
    // Another program wrote the file: both versions are kept, this one beside it.
    const bool first = !_conflict.has_value();
    if (first) _conflict = _free_name_beside(path, "conflict");
    write_file_atomic(*_conflict, text, o);
    throw HistoryConflict(path, *_conflict, first);
  }
  if (_keep_before_save) _keep_unreadable();
  write_file_atomic(path, text, o);
  _stamp_written(text);
}

std::string HistoryStore::_new_id(std::string_view prefix) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  ++_counter;
  std::string id(prefix);
  id += decimal_text(static_cast<std::uint64_t>(ns));
  id += decimal_text(_counter, 3);
  return id;
}

void HistoryStore::_touch_project(Json& project) {
  project["updated"] = utc_now();
}

Json& HistoryStore::add_project(std::string_view name) {
  projects.push_back(_project_record(
      _new_id("p"), name.empty() ? std::string(UNTITLED_PROJECT) : std::string(name), utc_now()));
  return projects.back();
}

std::vector<ProjectView> HistoryStore::project_views() const {
  return std::vector<ProjectView>(projects.begin(), projects.end());
}

ProjectView HistoryStore::project(std::string_view project_id) const {
  for (const auto& p : projects)
    if (_has_id(p, project_id)) return ProjectView(&p);
  return {};
}

AntibodyView HistoryStore::antibody(std::string_view project_id,
                                    std::string_view antibody_id) const {
  return project(project_id).antibody(antibody_id);
}

LayoutView HistoryStore::layout(std::string_view project_id, std::string_view layout_id) const {
  return project(project_id).layout(layout_id);
}

Json* HistoryStore::get_project(std::string_view project_id) {
  for (auto& p : projects)
    if (_has_id(p, project_id)) return &p;
  return nullptr;
}

std::optional<Json> HistoryStore::delete_project(std::string_view project_id) {
  const auto it = std::find_if(projects.begin(), projects.end(),
                               [&](const Json& p) { return _has_id(p, project_id); });
  if (it == projects.end()) return std::nullopt;
  Json removed = std::move(*it);
  projects.erase(it);
  return removed;
}

Json* HistoryStore::update_project(std::string_view project_id,
                                   const std::optional<std::string>& name) {
  Json* p = get_project(project_id);
  if (p == nullptr) return nullptr;
  if (name) (*p)["name"] = *name;
  _touch_project(*p);
  return p;
}

ProjectSnapshot HistoryStore::snapshot_project(std::string_view project_id) const {
  ProjectSnapshot snap{std::string(project_id), 0, std::nullopt};
  for (std::size_t i = 0; i < projects.size(); ++i)
    if (_has_id(projects[i], project_id)) {
      snap.index = i;
      snap.record = projects[i];
      break;
    }
  return snap;
}

void HistoryStore::restore_projects(const std::vector<ProjectSnapshot>& snapshots) {
  for (const auto& s : snapshots) delete_project(s.id);
  std::vector<const ProjectSnapshot*> back;
  for (const auto& s : snapshots)
    if (s.record) back.push_back(&s);
  std::stable_sort(back.begin(), back.end(),
                   [](const auto* a, const auto* b) { return a->index < b->index; });
  for (const auto* s : back)
    projects.insert(projects.begin() + long(std::min(s->index, projects.size())), *s->record);
}

namespace {

bool _same_but_stamps(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!_same_but_stamps(a[i], b[i])) return false;
    return true;
  }
  if (!a.is_object()) return a == b;
  auto ia = a.begin(), ib = b.begin();
  auto skip = [](Json::const_iterator& it, const Json& j) {
    while (it != j.end() && it.key() == "updated") ++it;
  };
  for (;; ++ia, ++ib) {
    skip(ia, a);
    skip(ib, b);
    if (ia == a.end() || ib == b.end()) return ia == a.end() && ib == b.end();
    if (ia.key() != ib.key() || !_same_but_stamps(*ia, *ib)) return false;
  }
}

}  // namespace

bool HistoryStore::unchanged_since(const ProjectSnapshot& snapshot) const {
  const ProjectView now = project(snapshot.id);
  if (!now || !snapshot.record) return !now && !snapshot.record;
  return _same_but_stamps(now.record(), *snapshot.record);
}

Json* HistoryStore::duplicate_project(std::string_view project_id) {
  const auto src = std::find_if(projects.begin(), projects.end(),
                                [&](const Json& p) { return _has_id(p, project_id); });
  if (src == projects.end()) return nullptr;
  const Json& old = *src;
  const std::string now = utc_now();

  Json antibodies = Json::array();
  std::vector<std::pair<std::string, std::string>> new_ids;  // old antibody id → copy's id
  if (const Json* list = _array_at(old, "antibodies")) {
    for (const auto& ab : *list) {
      if (!ab.is_object()) continue;
      Json copy =
          _antibody_copy(ab, _new_id("a"), ab.contains("name") ? ab["name"] : Json(""), now);
      if (ab.contains("id") && ab["id"].is_string())
        new_ids.emplace_back(ab["id"].get<std::string>(), copy["id"].get<std::string>());
      antibodies.push_back(std::move(copy));
    }
  }

  Json layouts = Json::array();
  if (const Json* list = _array_at(old, "layouts")) {
    for (const auto& layout : *list) {
      if (!layout.is_object()) continue;
      Json cells = Json::array();
      if (const Json* rows = _array_at(layout, "cells")) {
        for (const auto& row : *rows) {
          Json new_row = Json::array();
          if (row.is_array()) {
            for (const auto& cell : row) {
              const auto hit = std::find_if(new_ids.begin(), new_ids.end(), [&](const auto& m) {
                return cell.is_string() && cell.get_ref<const std::string&>() == m.first;
              });
              new_row.push_back(hit != new_ids.end() ? Json(hit->second) : Json());
            }
          }
          cells.push_back(std::move(new_row));
        }
      }
      layouts.push_back(_layout_copy(layout, _new_id("l"),
                                     layout.contains("name") ? layout["name"] : Json(""),
                                     std::move(cells), now));
    }
  }

  Json p = _project_record(_new_id("p"), str_field(old, "name") + " copy", now);
  p["antibodies"] = std::move(antibodies);
  for (const char* key : {"target_colors", "auto_target_colors", "drug_colors", "auto_drug_colors"})
    p[key] = _map_copy(old, key);
  p["layouts"] = std::move(layouts);
  const auto at = projects.insert(src + 1, std::move(p));
  return &*at;
}

namespace {
// A copy of one colour map of a project, or an empty map when the project is missing.
Json _colors_of(const std::vector<Json>& projects, std::string_view project_id, const char* key) {
  const auto p = std::find_if(projects.begin(), projects.end(),
                              [&](const Json& r) { return _has_id(r, project_id); });
  return p != projects.end() ? _map_copy(*p, key) : Json::object();
}

// Replaces one colour map of a project with a copy of `colors`; null when it is missing.
Json* _replace_colors(Json* project, const char* key, const Json& colors) {
  if (project == nullptr) return nullptr;
  Json& stored = (*project)[key];
  stored = colors;
  return &stored;
}
}  // namespace

Json HistoryStore::get_target_colors(std::string_view project_id) const {
  return _colors_of(projects, project_id, "target_colors");
}

Json HistoryStore::get_auto_target_colors(std::string_view project_id) const {
  return _colors_of(projects, project_id, "auto_target_colors");
}

Json HistoryStore::get_drug_colors(std::string_view project_id) const {
  return _colors_of(projects, project_id, "drug_colors");
}

Json HistoryStore::get_auto_drug_colors(std::string_view project_id) const {
  return _colors_of(projects, project_id, "auto_drug_colors");
}

Json* HistoryStore::set_target_color(std::string_view project_id, std::string_view antigen,
                                     const std::optional<std::string>& color) {
  Json* p = get_project(project_id);
  const std::string key = norm_key(antigen);
  if (p == nullptr || key.empty()) return nullptr;
  Json& colors = _ensure_object(*p, "target_colors");
  if (color && !color->empty()) colors[key] = *color;
  else colors.erase(key);
  _touch_project(*p);
  return &(*p)["target_colors"];
}

Json* HistoryStore::set_auto_target_colors(std::string_view project_id, const Json& colors) {
  return _replace_colors(get_project(project_id), "auto_target_colors", colors);
}

Json* HistoryStore::set_drug_color(std::string_view project_id, std::string_view payload,
                                   std::string_view linker, const std::optional<std::string>& color,
                                   const std::optional<std::string>& inner_color) {
  Json* p = get_project(project_id);
  const std::string key = drug_key(payload, linker);
  if (p == nullptr || key.empty()) return nullptr;
  Json& colors = _ensure_object(*p, "drug_colors");
  const bool outer = color && !color->empty();
  const bool inner = inner_color && !inner_color->empty();
  if (outer || inner) {
    Json entry = Json::object();
    if (outer) entry["color"] = *color;
    if (inner) entry["inner_color"] = *inner_color;
    colors[key] = std::move(entry);
  } else {
    colors.erase(key);
  }
  _touch_project(*p);
  return &(*p)["drug_colors"];
}

Json* HistoryStore::set_auto_drug_colors(std::string_view project_id, const Json& colors) {
  return _replace_colors(get_project(project_id), "auto_drug_colors", colors);
}

Json* HistoryStore::add_antibody(std::string_view project_id, const AntibodyFields& f) {
  Json* p = get_project(project_id);
  if (p == nullptr) return nullptr;
  Json& list = _ensure_array(*p, "antibodies");
  const auto given_list = [](const std::optional<Json>& v) {
    return v && v->is_array() && !v->empty() ? *v : Json::array();
  };
  Json ab = Json::object();
  ab["id"] = _new_id("a");
  ab["name"] = f.name && !f.name->empty() ? *f.name : auto_antibody_name(list.size() + 1);
  ab["chains"] = given_list(f.chains);
  ab["title"] = f.title ? *f.title : std::string();
  ab["adc"] = given_list(f.adc);
  ab["adc_method"] =
      f.adc_method && !f.adc_method->empty() ? *f.adc_method : std::string(DEFAULT_ADC_METHOD);
  Json& added = _append_new(list, std::move(ab), utc_now());
  _touch_project(*p);
  return &added;
}

Json* HistoryStore::get_antibody(std::string_view project_id, std::string_view antibody_id) {
  return _record(get_project(project_id), "antibodies", antibody_id);
}

Json* HistoryStore::update_antibody(std::string_view project_id, std::string_view antibody_id,
                                    const AntibodyFields& f) {
  Json* p = get_project(project_id);
  Json* ab = _record(p, "antibodies", antibody_id);
  if (ab == nullptr) return nullptr;
  if (f.name) (*ab)["name"] = *f.name;
  if (f.chains && !f.chains->is_null()) (*ab)["chains"] = *f.chains;
  if (f.title) (*ab)["title"] = *f.title;
  if (f.adc && !f.adc->is_null()) (*ab)["adc"] = *f.adc;
  if (f.adc_method) (*ab)["adc_method"] = *f.adc_method;
  (*ab)["updated"] = utc_now();
  _touch_project(*p);
  return ab;
}

std::optional<Json> HistoryStore::delete_antibody(std::string_view project_id,
                                                  std::string_view antibody_id) {
  Json* p = get_project(project_id);
  const Place place = _place(p, "antibodies", antibody_id);
  if (place.list == nullptr) return std::nullopt;
  Json removed = std::move(*place.at);
  place.list->erase(place.at);
  _drop_from_layouts(*p, antibody_id);
  return removed;
}

Json* HistoryStore::duplicate_antibody(std::string_view project_id, std::string_view antibody_id) {
  Json* p = get_project(project_id);
  const Place place = _place(p, "antibodies", antibody_id);
  if (place.list == nullptr) return nullptr;
  const Json& ab = *place.at;
  Json copy = _antibody_copy(ab, _new_id("a"), str_field(ab, "name") + " copy", utc_now());
  const auto at = place.list->insert(place.at + 1, std::move(copy));
  _touch_project(*p);
  return &*at;
}

Json* HistoryStore::move_antibody(std::string_view from_project_id, std::string_view antibody_id,
                                  std::string_view to_project_id) {
  Json* from = get_project(from_project_id);
  Json* to = get_project(to_project_id);
  const Place place = _place(from, "antibodies", antibody_id);
  if (to == nullptr || place.list == nullptr) return nullptr;
  Json ab = std::move(*place.at);
  place.list->erase(place.at);
  _drop_from_layouts(*from, antibody_id);
  ab["updated"] = utc_now();
  Json& dest = _ensure_array(*to, "antibodies");
  dest.push_back(std::move(ab));
  _touch_project(*from);
  _touch_project(*to);
  return &dest.back();
}

Json* HistoryStore::add_layout(std::string_view project_id, const std::optional<std::string>& name,
                               std::optional<int> rows, std::optional<int> cols) {
  Json* p = get_project(project_id);
  if (p == nullptr) return nullptr;
  Json& list = _ensure_array(*p, "layouts");
  const int r = rows && *rows > 0 ? *rows : DEFAULT_LAYOUT_GRID.rows;
  const int c = cols && *cols > 0 ? *cols : DEFAULT_LAYOUT_GRID.cols;
  Json layout = Json::object();
  layout["id"] = _new_id("l");
  layout["name"] = name && !name->empty() ? *name : "Layout " + decimal_text(list.size() + 1);
  layout["rows"] = r;
  layout["cols"] = c;
  layout["cells"] = blank_cells(r, c);
  layout["show_codes"] = true;
  layout["show_legend"] = true;
  Json& added = _append_new(list, std::move(layout), utc_now());
  _touch_project(*p);
  return &added;
}

Json* HistoryStore::get_layout(std::string_view project_id, std::string_view layout_id) {
  return _record(get_project(project_id), "layouts", layout_id);
}

Json* HistoryStore::update_layout(std::string_view project_id, std::string_view layout_id,
                                  const LayoutUpdate& f) {
  Json* p = get_project(project_id);
  Json* layout = _record(p, "layouts", layout_id);
  if (layout == nullptr) return nullptr;
  Json& l = *layout;
  if (f.name) l["name"] = *f.name;
  if (f.cells && !f.cells->is_null()) l["cells"] = *f.cells;
  if (f.show_codes) l["show_codes"] = *f.show_codes;
  if (f.show_legend) l["show_legend"] = *f.show_legend;
  if (f.name_font) l["name_font"] = *f.name_font;
  if (f.name_size) l["name_size"] = *f.name_size;
  if (f.target_font) l["target_font"] = *f.target_font;
  if (f.target_size) l["target_size"] = *f.target_size;
  if (f.legend_font) l["legend_font"] = *f.legend_font;
  if (f.legend_size) l["legend_size"] = *f.legend_size;
  if (f.legend_pos) l["legend_pos"] = *f.legend_pos;
  if (f.rows || f.cols) {
    // 0 (and, since a grid cannot have fewer, a negative size) keeps the current one.
    const int rows = f.rows && *f.rows > 0 ? *f.rows : _current_rows(l);
    const int cols = f.cols && *f.cols > 0 ? *f.cols : _current_cols(l);
    _resize_layout(l, rows, cols);
  }
  l["updated"] = utc_now();
  _touch_project(*p);
  return layout;
}

std::optional<Json> HistoryStore::delete_layout(std::string_view project_id,
                                                std::string_view layout_id) {
  Json* p = get_project(project_id);
  const Place place = _place(p, "layouts", layout_id);
  if (place.list == nullptr) return std::nullopt;
  Json removed = std::move(*place.at);
  place.list->erase(place.at);
  _touch_project(*p);
  return removed;
}

Json* HistoryStore::duplicate_layout(std::string_view project_id, std::string_view layout_id) {
  Json* p = get_project(project_id);
  const Place place = _place(p, "layouts", layout_id);
  if (place.list == nullptr) return nullptr;
  const Json* cells = _array_at(*place.at, "cells");
  Json copy = _layout_copy(*place.at, _new_id("l"), str_field(*place.at, "name") + " copy",
                           cells != nullptr ? *cells : Json::array(), utc_now());
  const auto at = place.list->insert(place.at + 1, std::move(copy));
  _touch_project(*p);
  return &*at;
}

Json blank_cells(int rows, int cols) {
  Json grid = Json::array();
  for (int r = 0; r < rows; ++r) {
    Json row = Json::array();
    for (int c = 0; c < cols; ++c) row.push_back(nullptr);
    grid.push_back(std::move(row));
  }
  return grid;
}

namespace {

void _resize_layout(Json& layout, int rows, int cols) {
  Json grid = blank_cells(rows, cols);
  if (const Json* old = _array_at(layout, "cells")) {
    for (int r = 0; r < rows && r < static_cast<int>(old->size()); ++r) {
      const Json& old_row = (*old)[static_cast<std::size_t>(r)];
      if (!old_row.is_array()) continue;
      for (int c = 0; c < cols && c < static_cast<int>(old_row.size()); ++c)
        grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
            old_row[static_cast<std::size_t>(c)];
    }
  }
  layout["cells"] = std::move(grid);
  layout["rows"] = rows;
  layout["cols"] = cols;
}

void _drop_from_layouts(Json& project, std::string_view antibody_id) {
  Json* layouts = _array_at(project, "layouts");
  if (layouts == nullptr) return;
  for (auto& layout : *layouts) {
    Json* cells = _array_at(layout, "cells");
    if (cells == nullptr) continue;
    bool hit = false;
    for (auto& row : *cells) {
      if (!row.is_array()) continue;
      for (auto& cell : row) {
        if (cell.is_string() && cell.get_ref<const std::string&>() == antibody_id) {
          cell = nullptr;
          hit = true;
        }
      }
    }
    if (hit) layout["updated"] = utc_now();
  }
}

}  // namespace

}  // namespace mobrik
