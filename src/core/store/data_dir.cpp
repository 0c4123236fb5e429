#include "core/store/data_dir.h"

#include <charconv>
#include <cstdlib>
#include <exception>
#include <functional>

#include <nlohmann/json.hpp>

#include "core/base/atomic_file.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace mobrik {
namespace fs = std::filesystem;

std::string decimal_text(std::uint64_t n, int min_digits) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  std::string digits(buf, end);
  if (static_cast<int>(digits.size()) < min_digits)
    digits.insert(0, static_cast<std::size_t>(min_digits) - digits.size(), '0');
  return digits;
}

SystemInfo host_system() {
  SystemInfo sys;
#if defined(_WIN32)
  sys.platform = Platform::windows;
  sys.env = [](const std::string& name) {
    const wchar_t* v = _wgetenv(fs::path(name).c_str());
    return v != nullptr ? FileError::path_text(fs::path(v)) : std::string();
  };
#else
#if defined(__APPLE__)
  sys.platform = Platform::macos;
#else
  sys.platform = Platform::other;
#endif
  sys.env = [](const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v != nullptr ? std::string(v) : std::string();
  };
#endif
#if defined(_WIN32)
  if (auto profile = sys.env("USERPROFILE"); !profile.empty()) sys.home = u8_path(profile);
  else sys.home = u8_path(sys.env("HOMEDRIVE") + sys.env("HOMEPATH"));
#else
  if (auto home = sys.env("HOME"); !home.empty()) {
    sys.home = home;
  } else {
    struct passwd pw;
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr)
      sys.home = found->pw_dir;
  }
#endif
  return sys;
}

fs::path data_dir_path(const SystemInfo& sys) {
  const auto env = [&](const char* key) { return sys.env ? sys.env(key) : std::string(); };
  if (const auto own = env("MOBRIK_DATA_DIR"); !own.empty()) return u8_path(own);
  fs::path base;
  switch (sys.platform) {
  case Platform::windows: {
    const auto appdata = env("APPDATA");
    base = appdata.empty() ? sys.home : u8_path(appdata);
    break;
  }
  case Platform::macos:
    base = sys.home / "Library" / "Application Support";
    break;
  case Platform::other: {
    const auto xdg = env("XDG_DATA_HOME");
    base = xdg.empty() ? sys.home / ".local" / "share" : u8_path(xdg);
    break;
  }
  }
  return base / u8_path(APP_DIR_NAME);
}

fs::path data_dir(const SystemInfo& sys) {
  const fs::path dir = data_dir_path(sys);
  fs::create_directories(dir);
  return dir;
}

std::string utc_now() {
  return utc_now(std::chrono::system_clock::now());
}

std::string utc_now(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(at);
  const auto day = floor<days>(secs);
  const year_month_day ymd{day};
  const hh_mm_ss hms{secs - day};
  std::string s;
  s.reserve(20);
  s += decimal_text(static_cast<std::uint64_t>(static_cast<int>(ymd.year())), 4);
  s += '-';
  s += decimal_text(static_cast<unsigned>(ymd.month()), 2);
  s += '-';
  s += decimal_text(static_cast<unsigned>(ymd.day()), 2);
  s += 'T';
  s += decimal_text(static_cast<std::uint64_t>(hms.hours().count()), 2);
  s += ':';
  s += decimal_text(static_cast<std::uint64_t>(hms.minutes().count()), 2);
  s += ':';
  s += decimal_text(static_cast<std::uint64_t>(hms.seconds().count()), 2);
  s += 'Z';
  return s;
}

Json read_state() {
  try {
    std::string bytes, reason;
    if (read_file(data_dir() / u8_path(STATE_FILE), bytes, reason) != ReadResult::ok)
      return Json::object();
    Json state = parse_json(bytes);
    if (state.is_object()) return state;
  } catch (const std::exception&) {}
  return Json::object();
}

void write_state(const Json& state) {
  try {
    const std::string text = dump_line(state);
    const fs::path dir = data_dir();
    // Written through a temporary file like the history: a torn state file would silently
    // reset every preference.
    WriteOptions o;
    o.owner_only = true;
    o.temp_prefix = ".state-";
    write_file_atomic(dir / u8_path(STATE_FILE), text, o);
  } catch (const std::exception&) {}
}

namespace {
std::optional<std::string> _state_string(const char* key) {
  const Json state = read_state();
  const auto it = state.find(key);
  if (it == state.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Writes the state with `edit` applied, unless that leaves it as it is: the program writes
// what it last read at every start, and each write waits for the disk.
void _edit_state(const std::function<void(Json&)>& edit) {
  Json state = read_state();
  const Json before = state;
  edit(state);
  if (state != before) write_state(state);
}

void _set_state(const char* key, Json value) {
  _edit_state([&](Json& state) { state[key] = std::move(value); });
}
}  // namespace

std::optional<std::string> read_theme() {
  return _state_string("theme");
}
void write_theme(std::string_view name) {
  _set_state("theme", std::string(name));
}
std::optional<std::string> read_last_version() {
  return _state_string("last_version");
}
void write_last_version(std::string_view version) {
  _set_state("last_version", std::string(version));
}

std::vector<std::string> read_collapsed_projects() {
  const Json state = read_state();
  std::vector<std::string> ids;
  const auto it = state.find("collapsed_projects");
  if (it != state.end() && it->is_array())
    for (const auto& v : *it)
      if (v.is_string()) ids.push_back(v.get<std::string>());
  return ids;
}

void write_collapsed_projects(const std::vector<std::string>& ids) {
  _set_state("collapsed_projects", Json(ids));
}

std::pair<std::optional<std::string>, std::optional<std::string>> read_last_active() {
  return {_state_string("active_project"), _state_string("active_antibody")};
}

void write_last_active(const std::optional<std::string>& project_id,
                       const std::optional<std::string>& antibody_id) {
  _edit_state([&](Json& state) {
    state["active_project"] = project_id ? Json(*project_id) : Json();
    state["active_antibody"] = antibody_id ? Json(*antibody_id) : Json();
  });
}

}  // namespace mobrik
