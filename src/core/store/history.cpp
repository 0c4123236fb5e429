#include "core/store/history.h"

#include <algorithm>
#include <array>
#include <functional>
#include <future>
#include <iostream>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/base/utf8.h"
#include "core/store/auto_names.h"
#include "core/store/history_file.h"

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

// A string field of a JSON record, or "" when it is missing or no string.
std::string _str_field(const Json& record, std::string_view key) {
  const auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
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

// The log's line for a record whose duplicate id was replaced.
std::string _renumbered(std::string_view what, const std::string& old, const std::string& now) {
  return "[history] two " + std::string(what) + " had the id \"" + old +
         "\"; the later one is now \"" + now + "\"";
}

template <typename R> auto _find(std::vector<R>& list, std::string_view id) {
  return std::find_if(list.begin(), list.end(), [&](const R& r) { return r.id == id; });
}

template <typename R> R* _record(std::vector<R>* list, std::string_view id) {
  if (list == nullptr || id.empty()) return nullptr;
  const auto it = _find(*list, id);
  return it != list->end() ? &*it : nullptr;
}

// Every cell of the project's sheets that holds `old` holds `now` instead.
void _rename_in_layouts(ProjectRecord& project, const std::string& old, const std::string& now) {
  for (auto& layout : project.layouts)
    for (auto& row : layout.cells)
      for (auto& cell : row)
        if (cell && *cell == old) cell = now;
}


// A layout's size as a resize keeps it: the stored one, else from its cells, else the default.
int _current_rows(const LayoutRecord& l) {
  if (has_key(l, LayoutRecord::rows_key) &&
      !(l.stored.raw.is_object() && l.stored.raw.contains("rows")))
    return l.rows;
  return !l.cells.empty() ? static_cast<int>(l.cells.size()) : DEFAULT_LAYOUT_GRID.rows;
}

int _current_cols(const LayoutRecord& l) {
  if (has_key(l, LayoutRecord::cols_key) &&
      !(l.stored.raw.is_object() && l.stored.raw.contains("cols")))
    return l.cols;
  std::size_t widest = 0;
  for (const auto& row : l.cells) widest = std::max(widest, row.size());
  return widest > 0 ? static_cast<int>(widest) : DEFAULT_LAYOUT_GRID.cols;
}

// Keys whose stored values a copy takes as they are (a copy is made by the program, so the
// stored form of a field it could not type comes along).
template <typename R> void _copy_raw(const R& from, R& to, std::initializer_list<const char*> keys) {
  if (!from.stored.raw.is_object()) return;
  for (const char* k : keys) {
    const auto it = from.stored.raw.find(k);
    if (it == from.stored.raw.end()) continue;
    if (to.stored.raw.is_null()) to.stored.raw = Json::object();
    to.stored.raw[k] = *it;
  }
}

// Fields of a layout copy shared by duplicate_layout and duplicate_project; `cells` given.
LayoutRecord _layout_copy(const LayoutRecord& l, std::string id, std::string name,
                          LayoutGrid cells, const std::string& now) {
  LayoutRecord copy;
  copy.id = std::move(id);
  copy.name = std::move(name);
  copy.rows = has_key(l, LayoutRecord::rows_key) ? l.rows : _current_rows(l);
  copy.cols = has_key(l, LayoutRecord::cols_key) ? l.cols : _current_cols(l);
  copy.cells = std::move(cells);
  copy.show_codes = l.show_codes;
  copy.show_legend = l.show_legend;
  copy.name_font = l.name_font;
  copy.target_font = l.target_font;
  copy.legend_font = l.legend_font;
  copy.name_size = l.name_size;
  copy.target_size = l.target_size;
  copy.legend_size = l.legend_size;
  copy.legend_pos = l.legend_pos;
  copy.created = now;
  copy.updated = now;
  copy.stored.order = LAYOUT_COPY_KEYS;
  _copy_raw(l, copy, {"rows", "cols", "name_font", "target_font", "legend_font", "name_size",
                      "target_size", "legend_size", "legend_pos"});
  return copy;
}

// A new project record with empty lists and colour maps.
ProjectRecord _project_record(std::string id, std::string name, const std::string& now) {
  ProjectRecord p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.created = now;
  p.updated = now;
  return p;
}

// Fields of an antibody copy shared by duplicate_antibody and duplicate_project.
AntibodyRecord _antibody_copy(const AntibodyRecord& ab, std::string id, std::string name,
                              const std::string& now) {
  AntibodyRecord copy;
  copy.id = std::move(id);
  copy.name = std::move(name);
  copy.chains = ab.chains;
  copy.title = ab.title;
  copy.adc = ab.adc;
  copy.adc_method = ab.adc_method;
  copy.created = now;
  copy.updated = now;
  _copy_raw(ab, copy, {"chains", "title", "adc", "adc_method"});
  return copy;
}

// The stamp used in the names of kept copies: "utc_now" without the characters file systems refuse.
std::string _file_stamp() {
  std::string s = utc_now();
  s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '-' || c == ':'; }), s.end());
  return s;
}

// Resizes a layout's grid, keeping the cells that still fit; sets "rows" and "cols".
void _resize_layout(LayoutRecord& layout, int rows, int cols) {
  LayoutGrid grid = blank_cells(rows, cols);
  for (int r = 0; r < rows && r < static_cast<int>(layout.cells.size()); ++r) {
    auto& old_row = layout.cells[static_cast<std::size_t>(r)];
    for (int c = 0; c < cols && c < static_cast<int>(old_row.size()); ++c)
      grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
          std::move(old_row[static_cast<std::size_t>(c)]);
  }
  layout.cells = std::move(grid);
  layout.rows = rows;
  layout.cols = cols;
  mark_set(layout, LayoutRecord::cells_key);
  mark_set(layout, LayoutRecord::rows_key);
  mark_set(layout, LayoutRecord::cols_key);
}

// Empties every cell holding `antibody_id` in the project's layouts and stamps those layouts.
void _drop_from_layouts(ProjectRecord& project, std::string_view antibody_id) {
  for (auto& layout : project.layouts) {
    bool hit = false;
    for (auto& row : layout.cells)
      for (auto& cell : row)
        if (cell && *cell == antibody_id) {
          cell.reset();
          hit = true;
        }
    if (hit) {
      // A stored form of the cells that could not be typed goes with the change.
      mark_set(layout, LayoutRecord::cells_key);
      layout.updated = utc_now();
      mark_set(layout, LayoutRecord::updated_key);
    }
  }
}

void _touch(ProjectRecord& p) {
  p.updated = utc_now();
  mark_set(p, ProjectRecord::updated_key);
}

void _touch(AntibodyRecord& a) {
  a.updated = utc_now();
  mark_set(a, AntibodyRecord::updated_key);
}

void _touch(LayoutRecord& l) {
  l.updated = utc_now();
  mark_set(l, LayoutRecord::updated_key);
}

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

std::vector<ProjectRecord> HistoryStore::_coerce(Json& projects_in) {
  std::vector<ProjectRecord> out;
  out.reserve(projects_in.size());
  std::unordered_set<std::string> project_ids;
  std::unordered_map<std::string, std::size_t> antibody_ids;  // id → index of its project
  std::unordered_set<std::string> layout_ids;
  std::size_t kept_aside = 0;
  bool lossy = false;
  // The stored value of a field that mending replaces (null holds nothing).
  const auto take_raw = [](ProjectRecord& p, const char* key) {
    Json v;
    if (p.stored.raw.is_object()) {
      const auto it = p.stored.raw.find(key);
      if (it != p.stored.raw.end()) {
        v = std::move(*it);
        p.stored.raw.erase(key);
        if (p.stored.raw.empty()) p.stored.raw = Json();
      }
    }
    return v;
  };
  for (std::size_t pi = 0; pi < projects_in.size(); ++pi) {
    Json& pj = projects_in[pi];
    const std::size_t first_aside = _set_aside.size();
    if (!_usable_id(pj)) {
      _set_aside.push_back({"", false, out.empty() ? "" : out.back().id, pi, std::move(pj)});
      ++kept_aside;
      continue;
    }
    // Records that cannot be used leave their lists first and go back in their places when
    // saving.
    const std::string pid_in = _id_of(pj);
    if (const auto list = pj.find("antibodies"); list != pj.end() && list->is_array()) {
      Json kept = Json::array();
      for (std::size_t ai = 0; ai < list->size(); ++ai) {
        Json& aj = (*list)[ai];
        if (_usable_id(aj)) {
          kept.push_back(std::move(aj));
          continue;
        }
        _set_aside.push_back(
            {pid_in, false, kept.empty() ? "" : _id_of(kept.back()), ai, std::move(aj)});
        ++kept_aside;
      }
      *list = std::move(kept);
    }
    if (const auto list = pj.find("layouts"); list != pj.end() && list->is_array()) {
      Json kept = Json::array();
      for (std::size_t li = 0; li < list->size(); ++li) {
        Json& lj = (*list)[li];
        if (lj.is_object()) {
          kept.push_back(std::move(lj));
          continue;
        }
        _set_aside.push_back({pid_in, true, kept.empty() ? "" : _str_field(kept.back(), "id"), li,
                              std::move(lj)});
      }
      *list = std::move(kept);
    }
    ProjectRecord p = project_from_json(std::move(pj));
    if (!project_ids.insert(p.id).second) {
      const std::string old = p.id;
      p.id = _new_id("p");
      project_ids.insert(p.id);
      _notes.push_back(_renumbered("projects", old, p.id));
      // What was set aside from this project goes back into it.
      for (std::size_t i = first_aside; i < _set_aside.size(); ++i)
        if (_set_aside[i].project == old) _set_aside[i].project = p.id;
    }
    const std::size_t here = out.size();
    // Antibodies renumbered because another project had their id; the cells of this project's
    // sheets mean this project's antibody (of two in one project the first keeps them).
    std::vector<std::pair<std::string, std::string>> renames;
    const bool had_antibodies = has_key(p, ProjectRecord::antibodies_key);
    const Json abs = take_raw(p, "antibodies");
    lossy = lossy || !abs.is_null();
    for (AntibodyRecord& a : p.antibodies) {
      const auto [seen, fresh] = antibody_ids.emplace(a.id, here);
      if (fresh) continue;
      const std::string old = a.id;
      const bool other_project = seen->second != here;
      a.id = _new_id("a");
      antibody_ids.emplace(a.id, here);
      _notes.push_back(_renumbered("antibodies", old, a.id));
      if (other_project) renames.emplace_back(old, a.id);
    }
    if (!had_antibodies) mark_set(p, ProjectRecord::antibodies_key);
    if (!has_key(p, ProjectRecord::name_key)) {
      p.name = UNTITLED_PROJECT;
      mark_set(p, ProjectRecord::name_key);
    }
    for (const auto key : {ProjectRecord::target_colors_key, ProjectRecord::auto_target_colors_key,
                           ProjectRecord::drug_colors_key, ProjectRecord::auto_drug_colors_key}) {
      static constexpr const char* NAMES[] = {"target_colors", "auto_target_colors",
                                              "drug_colors", "auto_drug_colors"};
      const char* name = NAMES[key - ProjectRecord::target_colors_key];
      const bool raw = p.stored.raw.is_object() && p.stored.raw.contains(name);
      if (has_key(p, key) && !(raw && !p.stored.raw[name].is_object())) continue;
      // A map of the wrong type (or none) becomes an empty one.
      const Json lost = take_raw(p, name);
      lossy = lossy || !lost.is_null();
      mark_set(p, key);
    }
    const bool had_layouts = has_key(p, ProjectRecord::layouts_key);
    const Json layouts = take_raw(p, "layouts");
    lossy = lossy || !layouts.is_null();
    for (LayoutRecord& l : p.layouts) {
      if (!has_key(l, LayoutRecord::show_codes_key)) mark_set(l, LayoutRecord::show_codes_key);
      if (!has_key(l, LayoutRecord::show_legend_key)) mark_set(l, LayoutRecord::show_legend_key);
      if (!l.id.empty() && !layout_ids.insert(l.id).second) {
        const std::string old = l.id;
        l.id = _new_id("l");
        layout_ids.insert(l.id);
        _notes.push_back(_renumbered("layout sheets", old, l.id));
      }
    }
    if (!had_layouts) mark_set(p, ProjectRecord::layouts_key);
    for (const auto& [old, now] : renames) _rename_in_layouts(p, old, now);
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

const std::vector<ProjectRecord>& HistoryStore::load() {
  _projects.clear();
  _top = Json::object();
  _load_error.clear();
  _keep_reason.clear();
  _keep_before_save = false;
  _kept.reset();
  _set_aside.clear();
  _notes.clear();
  _stamp = {};
  _disk_known = false;
  _disk_spans.clear();
  _spans_usable = true;  // loading gives every project an id of its own

  std::string bytes;
  std::error_code ec;
  const ReadResult read = read_file(path, bytes, _load_error);
  if (read == ReadResult::missing) return _projects;
  _stamp.exists = true;
  _stamp.mtime = fs::last_write_time(path, ec);
  // The store is the only copy of the user's sequences: whatever cannot be used is kept aside
  // before the first save replaces it.
  const auto unusable = [&](std::string reason) -> const std::vector<ProjectRecord>& {
    _load_error = std::move(reason);
    _keep_reason = "could not be read (" + _load_error + ")";
    _keep_before_save = true;
    return _projects;
  };
  if (read == ReadResult::failed) return unusable(_load_error);
  _stamp.read = true;
  _stamp.size = bytes.size();
  _stamp.hash = std::hash<std::string_view>{}(bytes);
  if (_blank(bytes)) return _projects;

  const bool padded = bytes.capacity() - bytes.size() >= JSON_PADDING;
  // The form this program writes is read straight into records; anything else (a hand-edited
  // or damaged file) the lenient way, which mends and keeps what it cannot use.
  if (auto plain = read_plain_history(bytes, padded)) {
    _projects = std::move(plain->projects);
    _top = std::move(plain->top);
    return _projects;
  }
  Json doc;
  try {
    doc = parse_json(bytes, JSON_MAX_DEPTH, padded);
  } catch (const std::runtime_error& e) {
    return unusable(e.what());
  }
  std::string().swap(bytes);  // the records hold it all now; a large text goes before mending
  if (!doc.is_object()) return unusable("not a JSON object");

  const auto list = doc.find("projects");
  if (list != doc.end() && list->is_array()) {
    _projects = _coerce(*list);
    *list = nullptr;  // the place of "projects" among the top-level keys is kept
  } else if (const auto entries = doc.find("entries");
             entries != doc.end() && entries->is_array()) {
    _projects = _migrate_v1(*entries);
    doc.erase("entries");
  } else {
    return unusable("holds no \"projects\" or \"entries\" list");
  }
  _top = std::move(doc);
  return _projects;
}

std::vector<ProjectRecord> HistoryStore::_migrate_v1(const Json& entries) {
  std::vector<ProjectRecord> out;
  for (const auto& e : entries) {
    if (!e.is_object()) continue;
    std::string category(strip_space(_str_field(e, "category")));
    if (category.empty()) category = "(No project)";
    auto project = std::find_if(out.begin(), out.end(),
                                [&](const ProjectRecord& p) { return p.name == category; });
    if (project == out.end()) {
      out.push_back(_project_record(_new_id("p"), category, utc_now()));
      project = out.end() - 1;
    }
    // The entry's fields through the antibody reader, so that what cannot be typed is kept.
    Json ab = Json::object();
    ab["id"] = _new_id("a");
    const std::string name = _str_field(e, "name");
    ab["name"] = name.empty() ? std::string("Antibody") : name;
    const auto chains = e.find("chains");
    ab["chains"] = chains != e.end() && chains->is_array() ? *chains : Json::array();
    ab["title"] = _str_field(e, "title");
    for (const char* stamp : {"created", "updated"}) {
      const auto it = e.find(stamp);
      ab[stamp] = it != e.end() && _truthy(*it) ? *it : Json(utc_now());
    }
    project->antibodies.push_back(antibody_from_json(std::move(ab)));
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
  if (_disk_known) return file_holds(path, {_disk_text.data(), _stamp.size});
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
  _stamp.mtime = fs::last_write_time(path, ec);
  // What was written is now what the file must hold, and its projects' places are known.
  std::swap(_text, _disk_text);
  std::swap(_spans, _disk_spans);
  _disk_known = true;
}

std::string_view HistoryStore::_serialise() {
  // Records set aside by loading go back in their places: each list is laid out as the file's
  // items, typed records and set-aside values in order, and each set-aside value lands where
  // its place says, as when loading took it out.
  struct Lists {
    Inserts top;
    std::unordered_map<std::string, Inserts> antibodies, layouts;
  } lists;
  if (!_set_aside.empty()) {
    // Items of one list: the ids of its typed records, then the set-aside values inserted.
    struct Item {
      const std::string* id;  // null for a set-aside value
      const Json* value;
    };
    std::unordered_map<std::string, std::vector<Item>> items;  // by list
    const auto list_of = [&](const SetAside& s) -> std::vector<Item>* {
      const std::string key = (s.layout ? "l:" : "a:") + s.project;
      auto found = items.find(key);
      if (found != items.end()) return &found->second;
      std::vector<Item> list;
      if (s.project.empty()) {
        for (const auto& p : _projects) list.push_back({&p.id, nullptr});
      } else {
        const auto owner = std::find_if(_projects.begin(), _projects.end(),
                                        [&](const ProjectRecord& p) { return p.id == s.project; });
        if (owner == _projects.end()) return nullptr;  // its project was deleted, and it with it
        if (s.layout)
          for (const auto& l : owner->layouts) list.push_back({&l.id, nullptr});
        else
          for (const auto& a : owner->antibodies) list.push_back({&a.id, nullptr});
      }
      return &items.emplace(key, std::move(list)).first->second;
    };
    const SetAside* prev = nullptr;
    std::size_t prev_at = 0;
    for (const auto& s : _set_aside) {
      std::vector<Item>* into = list_of(s);
      if (into == nullptr) continue;
      std::size_t at;
      if (prev != nullptr && prev->project == s.project && prev->layout == s.layout &&
          prev->after == s.after) {
        at = prev_at + 1;
      } else if (s.after.empty()) {
        at = 0;
      } else {
        const auto before = std::find_if(into->begin(), into->end(), [&](const Item& i) {
          return i.id != nullptr && *i.id == s.after;
        });
        at = before != into->end() ? static_cast<std::size_t>(before - into->begin()) + 1 : s.index;
      }
      at = std::min(at, into->size());
      into->insert(into->begin() + static_cast<std::ptrdiff_t>(at), Item{nullptr, &s.value});
      prev = &s;
      prev_at = at;
    }
    // Each set-aside value goes before the typed record that follows it in its list.
    for (const auto& [key, list] : items) {
      Inserts* ins = key == "a:" || key == "l:" ? &lists.top
                     : key[0] == 'l'            ? &lists.layouts[key.substr(2)]
                                                : &lists.antibodies[key.substr(2)];
      std::size_t typed = 0;
      for (const auto& i : list) {
        if (i.id != nullptr) ++typed;
        else ins->items.emplace_back(typed, i.value);
      }
    }
  }
  const auto inserts = [](const std::unordered_map<std::string, Inserts>& m,
                          const std::string& id) -> const Inserts* {
    const auto it = m.find(id);
    return it != m.end() ? &it->second : nullptr;
  };

  Json doc = _top;
  doc["version"] = SCHEMA_VERSION;
  doc["projects"] = nullptr;
  _spans.clear();
  PrettyJsonWriter w(_text);
  w.begin_object();
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    w.key(it.key());
    if (it.key() != "projects") {
      w.value(it.value());
      continue;
    }
    w.begin_array();
    std::size_t next = 0;
    for (std::size_t i = 0; i <= _projects.size(); ++i) {
      while (next < lists.top.items.size() && lists.top.items[next].first <= i)
        w.value(*lists.top.items[next++].second);
      if (i == _projects.size()) break;
      const ProjectRecord& p = _projects[i];
      const auto kept = _spans_usable ? _disk_spans.find(p.id) : _disk_spans.end();
      std::string_view text;
      if (kept != _disk_spans.end()) {
        text = {_disk_text.data() + kept->second.at, kept->second.size};
      } else {
        // At the depth of a project in the file: inside the top object and its list.
        PrettyJsonWriter one(_scratch, 2);
        write_project(one, p, inserts(lists.antibodies, p.id), inserts(lists.layouts, p.id));
        text = one.text();
      }
      const std::size_t at = w.raw(text);
      if (_spans_usable && !p.id.empty()) _spans[p.id] = {at, text.size()};
    }
    w.end_array();
  }
  w.end_object();
  return w.text();
}

void HistoryStore::save() {
  if (_read_only) throw FileError(path, "opened read-only; nothing is saved");
  // Serialise before any file is touched.
  const std::string_view text = _serialise();

  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw FileError(dir, ec);
  WriteOptions o;
  o.owner_only = true;
  o.temp_prefix = ".history-";
  o.hook = save_hook;
  // Whether anyone else changed the file is found while the new text is written and synced;
  // it must be known before that text takes the file's place.
  auto unchanged = std::async(std::launch::async, [this] { return _unchanged_on_disk(); });
  struct Changed {};
  WriteOptions checked = o;
  checked.hook = [&](SaveStep step, const fs::path& temp) {
    if (save_hook) save_hook(step, temp);
    if (step != SaveStep::replace) return;
    if (!unchanged.get()) throw Changed{};
    if (_keep_before_save) _keep_unreadable();
  };
  try {
    write_file_atomic(path, text, checked);
  } catch (const Changed&) {
    // Another program wrote the file: both versions are kept, this one beside it.
    const bool first = !_conflict.has_value();
    if (first) _conflict = _free_name_beside(path, "conflict");
    write_file_atomic(*_conflict, text, o);
    throw HistoryConflict(path, *_conflict, first);
  }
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

ProjectRecord* HistoryStore::_project(std::string_view project_id) {
  ProjectRecord* p = _record(&_projects, project_id);
  if (p != nullptr) _forget_text(project_id);
  return p;
}

const ProjectRecord* HistoryStore::project(std::string_view project_id) const {
  const auto it = std::find_if(_projects.begin(), _projects.end(),
                               [&](const ProjectRecord& p) { return p.id == project_id; });
  return !project_id.empty() && it != _projects.end() ? &*it : nullptr;
}

void HistoryStore::set_projects(std::vector<ProjectRecord> projects) {
  _projects = std::move(projects);
  _disk_spans.clear();
  std::unordered_set<std::string_view> ids;
  _spans_usable = std::all_of(_projects.begin(), _projects.end(),
                              [&](const ProjectRecord& p) { return ids.insert(p.id).second; });
}

const AntibodyRecord* HistoryStore::antibody(std::string_view project_id,
                                             std::string_view antibody_id) const {
  const ProjectRecord* p = project(project_id);
  return p != nullptr ? p->antibody(antibody_id) : nullptr;
}

const LayoutRecord* HistoryStore::layout(std::string_view project_id,
                                         std::string_view layout_id) const {
  const ProjectRecord* p = project(project_id);
  return p != nullptr ? p->layout(layout_id) : nullptr;
}

const ProjectRecord& HistoryStore::add_project(std::string_view name) {
  _projects.push_back(_project_record(
      _new_id("p"), name.empty() ? std::string(UNTITLED_PROJECT) : std::string(name), utc_now()));
  return _projects.back();
}

std::optional<ProjectRecord> HistoryStore::delete_project(std::string_view project_id) {
  const auto it = _find(_projects, project_id);
  if (project_id.empty() || it == _projects.end()) return std::nullopt;
  _forget_text(project_id);
  ProjectRecord removed = std::move(*it);
  _projects.erase(it);
  return removed;
}

const ProjectRecord* HistoryStore::update_project(std::string_view project_id,
                                                  const std::optional<std::string>& name) {
  ProjectRecord* p = _project(project_id);
  if (p == nullptr) return nullptr;
  if (name) {
    p->name = *name;
    mark_set(*p, ProjectRecord::name_key);
  }
  _touch(*p);
  return p;
}

ProjectSnapshot HistoryStore::snapshot_project(std::string_view project_id) const {
  ProjectSnapshot snap{std::string(project_id), 0, std::nullopt};
  for (std::size_t i = 0; i < _projects.size(); ++i)
    if (!project_id.empty() && _projects[i].id == project_id) {
      snap.index = i;
      snap.record = _projects[i];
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
    _projects.insert(_projects.begin() + long(std::min(s->index, _projects.size())), *s->record);
}

namespace {

// Two records alike but for their "updated" stamps.
bool _same_but_stamps(const AntibodyRecord& a, const AntibodyRecord& b) {
  return a.id == b.id && a.name == b.name && a.chains == b.chains && a.title == b.title &&
         a.adc == b.adc && a.adc_method == b.adc_method && a.created == b.created &&
         a.stored == b.stored;
}

bool _same_but_stamps(const LayoutRecord& a, const LayoutRecord& b) {
  const auto fields = [](const LayoutRecord& l) {
    return std::tie(l.id, l.name, l.rows, l.cols, l.cells, l.show_codes, l.show_legend,
                    l.name_font, l.target_font, l.legend_font, l.name_size, l.target_size,
                    l.legend_size, l.legend_pos, l.created, l.stored);
  };
  return fields(a) == fields(b);
}

template <typename R>
bool _same_lists(const std::vector<R>& a, const std::vector<R>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const R& x, const R& y) { return _same_but_stamps(x, y); });
}

bool _same_but_stamps(const ProjectRecord& a, const ProjectRecord& b) {
  return a.id == b.id && a.name == b.name && a.created == b.created &&
         _same_lists(a.antibodies, b.antibodies) && a.target_colors == b.target_colors &&
         a.auto_target_colors == b.auto_target_colors && a.drug_colors == b.drug_colors &&
         a.auto_drug_colors == b.auto_drug_colors && _same_lists(a.layouts, b.layouts) &&
         a.stored == b.stored;
}

}  // namespace

bool HistoryStore::unchanged_since(const ProjectSnapshot& snapshot) const {
  const ProjectRecord* now = project(snapshot.id);
  if (now == nullptr || !snapshot.record) return now == nullptr && !snapshot.record;
  return _same_but_stamps(*now, *snapshot.record);
}

const ProjectRecord* HistoryStore::duplicate_project(std::string_view project_id) {
  const auto src = _find(_projects, project_id);
  if (project_id.empty() || src == _projects.end()) return nullptr;
  const ProjectRecord& old = *src;
  const std::string now = utc_now();

  ProjectRecord p = _project_record(_new_id("p"), old.name + " copy", now);
  std::vector<std::pair<std::string, std::string>> new_ids;  // old antibody id → copy's id
  p.antibodies.reserve(old.antibodies.size());
  for (const auto& ab : old.antibodies) {
    AntibodyRecord copy = _antibody_copy(ab, _new_id("a"), ab.name, now);
    new_ids.emplace_back(ab.id, copy.id);
    p.antibodies.push_back(std::move(copy));
  }
  for (const auto& layout : old.layouts) {
    LayoutGrid cells;
    for (const auto& row : layout.cells) {
      auto& new_row = cells.emplace_back();
      for (const auto& cell : row) {
        const auto hit = std::find_if(new_ids.begin(), new_ids.end(),
                                      [&](const auto& m) { return cell && *cell == m.first; });
        new_row.push_back(hit != new_ids.end() ? std::optional(hit->second) : std::nullopt);
      }
    }
    p.layouts.push_back(_layout_copy(layout, _new_id("l"), layout.name, std::move(cells), now));
  }
  p.target_colors = old.target_colors;
  p.auto_target_colors = old.auto_target_colors;
  p.drug_colors = old.drug_colors;
  p.auto_drug_colors = old.auto_drug_colors;
  const auto at = _projects.insert(src + 1, std::move(p));
  return &*at;
}

std::map<std::string, std::string> HistoryStore::get_target_colors(
    std::string_view project_id) const {
  const ProjectRecord* p = project(project_id);
  return p != nullptr ? color_map(p->target_colors) : std::map<std::string, std::string>{};
}

std::map<std::string, std::string> HistoryStore::get_auto_target_colors(
    std::string_view project_id) const {
  const ProjectRecord* p = project(project_id);
  return p != nullptr ? color_map(p->auto_target_colors) : std::map<std::string, std::string>{};
}

DrugColors HistoryStore::get_drug_colors(std::string_view project_id) const {
  const ProjectRecord* p = project(project_id);
  return p != nullptr ? drug_color_map(p->drug_colors) : DrugColors{};
}

std::map<std::string, std::string> HistoryStore::get_auto_drug_colors(
    std::string_view project_id) const {
  const ProjectRecord* p = project(project_id);
  return p != nullptr ? color_map(p->auto_drug_colors) : std::map<std::string, std::string>{};
}

namespace {
// Puts `value` under `key`: in place when the key is there, else last.
template <typename V> void _put(KeyedList<V>& list, const std::string& key, V value) {
  for (auto& [k, v] : list)
    if (k == key) {
      v = std::move(value);
      return;
    }
  list.emplace_back(key, std::move(value));
}

template <typename V> void _erase(KeyedList<V>& list, const std::string& key) {
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& e) { return e.first == key; }),
             list.end());
}

ColorList _color_list(const std::map<std::string, std::string>& colors) {
  return ColorList(colors.begin(), colors.end());
}
}  // namespace

const ColorList* HistoryStore::set_target_color(std::string_view project_id,
                                                std::string_view antigen,
                                                const std::optional<std::string>& color) {
  ProjectRecord* p = _project(project_id);
  const std::string key = norm_key(antigen);
  if (p == nullptr || key.empty()) return nullptr;
  if (color && !color->empty()) _put(p->target_colors, key, *color);
  else _erase(p->target_colors, key);
  mark_set(*p, ProjectRecord::target_colors_key);
  _touch(*p);
  return &p->target_colors;
}

const ColorList* HistoryStore::set_auto_target_colors(
    std::string_view project_id, const std::map<std::string, std::string>& colors) {
  ProjectRecord* p = _project(project_id);
  if (p == nullptr) return nullptr;
  p->auto_target_colors = _color_list(colors);
  mark_set(*p, ProjectRecord::auto_target_colors_key);
  return &p->auto_target_colors;
}

const DrugColorList* HistoryStore::set_drug_color(std::string_view project_id,
                                                  std::string_view payload,
                                                  std::string_view linker,
                                                  const std::optional<std::string>& color,
                                                  const std::optional<std::string>& inner_color) {
  ProjectRecord* p = _project(project_id);
  const std::string key = drug_key(payload, linker);
  if (p == nullptr || key.empty()) return nullptr;
  const bool outer = color && !color->empty();
  const bool inner = inner_color && !inner_color->empty();
  if (outer || inner) {
    DrugColor entry;
    if (outer) entry.color = *color;
    if (inner) entry.inner_color = *inner_color;
    _put(p->drug_colors, key, std::move(entry));
  } else {
    _erase(p->drug_colors, key);
  }
  mark_set(*p, ProjectRecord::drug_colors_key);
  _touch(*p);
  return &p->drug_colors;
}

const ColorList* HistoryStore::set_auto_drug_colors(
    std::string_view project_id, const std::map<std::string, std::string>& colors) {
  ProjectRecord* p = _project(project_id);
  if (p == nullptr) return nullptr;
  p->auto_drug_colors = _color_list(colors);
  mark_set(*p, ProjectRecord::auto_drug_colors_key);
  return &p->auto_drug_colors;
}

const AntibodyRecord* HistoryStore::add_antibody(std::string_view project_id,
                                                 const AntibodyFields& f) {
  ProjectRecord* p = _project(project_id);
  if (p == nullptr) return nullptr;
  AntibodyRecord ab;
  ab.id = _new_id("a");
  ab.name = f.name && !f.name->empty() ? *f.name : auto_antibody_name(p->antibodies.size() + 1);
  if (f.chains) ab.chains = *f.chains;
  ab.title = f.title ? *f.title : std::string();
  if (f.adc) ab.adc = *f.adc;
  ab.adc_method =
      f.adc_method && !f.adc_method->empty() ? *f.adc_method : std::string(DEFAULT_ADC_METHOD);
  ab.created = ab.updated = utc_now();
  p->antibodies.push_back(std::move(ab));
  mark_set(*p, ProjectRecord::antibodies_key);
  _touch(*p);
  return &p->antibodies.back();
}

const AntibodyRecord* HistoryStore::update_antibody(std::string_view project_id,
                                                    std::string_view antibody_id,
                                                    const AntibodyFields& f) {
  ProjectRecord* p = _project(project_id);
  AntibodyRecord* ab = _record(p != nullptr ? &p->antibodies : nullptr, antibody_id);
  if (ab == nullptr) return nullptr;
  if (f.name) {
    ab->name = *f.name;
    mark_set(*ab, AntibodyRecord::name_key);
  }
  // Cards and payload groups given back as they were read keep the stored form they were read
  // from (with keys this program does not know): the window hands them back on every save.
  if (f.chains && (*f.chains != ab->chains || !has_key(*ab, AntibodyRecord::chains_key))) {
    ab->chains = *f.chains;
    mark_set(*ab, AntibodyRecord::chains_key);
  }
  if (f.title) {
    ab->title = *f.title;
    mark_set(*ab, AntibodyRecord::title_key);
  }
  if (f.adc && (*f.adc != ab->adc || !has_key(*ab, AntibodyRecord::adc_key))) {
    ab->adc = *f.adc;
    mark_set(*ab, AntibodyRecord::adc_key);
  }
  if (f.adc_method) {
    ab->adc_method = *f.adc_method;
    mark_set(*ab, AntibodyRecord::adc_method_key);
  }
  _touch(*ab);
  _touch(*p);
  return ab;
}

std::optional<AntibodyRecord> HistoryStore::delete_antibody(std::string_view project_id,
                                                            std::string_view antibody_id) {
  ProjectRecord* p = _project(project_id);
  if (p == nullptr || antibody_id.empty()) return std::nullopt;
  const auto it = _find(p->antibodies, antibody_id);
  if (it == p->antibodies.end()) return std::nullopt;
  AntibodyRecord removed = std::move(*it);
  p->antibodies.erase(it);
  _drop_from_layouts(*p, antibody_id);
  return removed;
}

const AntibodyRecord* HistoryStore::duplicate_antibody(std::string_view project_id,
                                                       std::string_view antibody_id) {
  ProjectRecord* p = _project(project_id);
  if (p == nullptr || antibody_id.empty()) return nullptr;
  const auto it = _find(p->antibodies, antibody_id);
  if (it == p->antibodies.end()) return nullptr;
  AntibodyRecord copy = _antibody_copy(*it, _new_id("a"), it->name + " copy", utc_now());
  const auto at = p->antibodies.insert(it + 1, std::move(copy));
  _touch(*p);
  return &*at;
}

const AntibodyRecord* HistoryStore::move_antibody(std::string_view from_project_id,
                                                  std::string_view antibody_id,
                                                  std::string_view to_project_id) {
  ProjectRecord* from = _project(from_project_id);
  ProjectRecord* to = _project(to_project_id);
  if (from == nullptr || to == nullptr || antibody_id.empty()) return nullptr;
  const auto it = _find(from->antibodies, antibody_id);
  if (it == from->antibodies.end()) return nullptr;
  AntibodyRecord ab = std::move(*it);
  from->antibodies.erase(it);
  _drop_from_layouts(*from, antibody_id);
  _touch(ab);
  to->antibodies.push_back(std::move(ab));
  mark_set(*to, ProjectRecord::antibodies_key);
  _touch(*from);
  _touch(*to);
  return &to->antibodies.back();
}

const LayoutRecord* HistoryStore::add_layout(std::string_view project_id,
                                             const std::optional<std::string>& name,
                                             std::optional<int> rows, std::optional<int> cols) {
  ProjectRecord* p = _project(project_id);
  if (p == nullptr) return nullptr;
  LayoutRecord l;
  l.id = _new_id("l");
  l.name = name && !name->empty() ? *name : "Layout " + decimal_text(p->layouts.size() + 1);
  l.rows = rows && *rows > 0 ? *rows : DEFAULT_LAYOUT_GRID.rows;
  l.cols = cols && *cols > 0 ? *cols : DEFAULT_LAYOUT_GRID.cols;
  l.cells = blank_cells(l.rows, l.cols);
  l.created = l.updated = utc_now();
  p->layouts.push_back(std::move(l));
  mark_set(*p, ProjectRecord::layouts_key);
  _touch(*p);
  return &p->layouts.back();
}

const LayoutRecord* HistoryStore::update_layout(std::string_view project_id,
                                                std::string_view layout_id,
                                                const LayoutUpdate& f) {
  ProjectRecord* p = _project(project_id);
  LayoutRecord* layout = _record(p != nullptr ? &p->layouts : nullptr, layout_id);
  if (layout == nullptr) return nullptr;
  LayoutRecord& l = *layout;
  const auto set = [&](auto& field, const auto& value, LayoutRecord::Key key) {
    if (!value) return;
    field = *value;
    mark_set(l, key);
  };
  set(l.name, f.name, LayoutRecord::name_key);
  set(l.cells, f.cells, LayoutRecord::cells_key);
  set(l.show_codes, f.show_codes, LayoutRecord::show_codes_key);
  set(l.show_legend, f.show_legend, LayoutRecord::show_legend_key);
  set(l.name_font, f.name_font, LayoutRecord::name_font_key);
  set(l.name_size, f.name_size, LayoutRecord::name_size_key);
  set(l.target_font, f.target_font, LayoutRecord::target_font_key);
  set(l.target_size, f.target_size, LayoutRecord::target_size_key);
  set(l.legend_font, f.legend_font, LayoutRecord::legend_font_key);
  set(l.legend_size, f.legend_size, LayoutRecord::legend_size_key);
  set(l.legend_pos, f.legend_pos, LayoutRecord::legend_pos_key);
  if (f.rows || f.cols) {
    // 0 (and, since a grid cannot have fewer, a negative size) keeps the current one.
    const int rows = f.rows && *f.rows > 0 ? *f.rows : _current_rows(l);
    const int cols = f.cols && *f.cols > 0 ? *f.cols : _current_cols(l);
    _resize_layout(l, rows, cols);
  }
  _touch(l);
  _touch(*p);
  return layout;
}

std::optional<LayoutRecord> HistoryStore::delete_layout(std::string_view project_id,
                                                        std::string_view layout_id) {
  ProjectRecord* p = _project(project_id);
  if (p == nullptr || layout_id.empty()) return std::nullopt;
  const auto it = _find(p->layouts, layout_id);
  if (it == p->layouts.end()) return std::nullopt;
  LayoutRecord removed = std::move(*it);
  p->layouts.erase(it);
  _touch(*p);
  return removed;
}

const LayoutRecord* HistoryStore::duplicate_layout(std::string_view project_id,
                                                   std::string_view layout_id) {
  ProjectRecord* p = _project(project_id);
  if (p == nullptr || layout_id.empty()) return nullptr;
  const auto it = _find(p->layouts, layout_id);
  if (it == p->layouts.end()) return nullptr;
  LayoutRecord copy = _layout_copy(*it, _new_id("l"), it->name + " copy", it->cells, utc_now());
  _copy_raw(*it, copy, {"cells"});
  const auto at = p->layouts.insert(it + 1, std::move(copy));
  _touch(*p);
  return &*at;
}

LayoutGrid blank_cells(int rows, int cols) {
  return LayoutGrid(static_cast<std::size_t>(std::max(rows, 0)),
                    std::vector<std::optional<std::string>>(static_cast<std::size_t>(std::max(cols, 0))));
}

}  // namespace mobrik
