#include "cli/history_args.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace mobrik::cli {
namespace {

namespace fs = std::filesystem;

std::string _str(const Json& j, const char* key) {
  if (!j.is_object()) return {};
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const Json& _list(const Json& j, const char* key) {
  static const Json empty = Json::array();
  if (!j.is_object()) return empty;
  const auto it = j.find(key);
  return it != j.end() && it->is_array() ? *it : empty;
}

std::string _ids(const std::vector<std::string>& ids) {
  std::string s;
  for (const auto& id : ids) s += (s.empty() ? "" : ", ") + id;
  return s;
}

}  // namespace

std::unique_ptr<HistoryStore> open_history_readonly(const std::string& path) {
  std::error_code ec;
  const fs::path p(path);
  if (!fs::exists(p, ec)) throw FileError(path, "No such file or directory");
  if (fs::is_directory(p, ec)) throw FileError(path, "Is a directory");
  auto store = std::make_unique<HistoryStore>(p);
  store->notice = [](const std::string&) {};
  if (!store->load_error().empty()) throw FileError(path, store->load_error());
  return store;
}

const Json& find_project(const HistoryStore& store, const std::string& key) {
  for (const auto& p : store.projects)
    if (_str(p, "id") == key) return p;
  std::vector<const Json*> named;
  for (const auto& p : store.projects)
    if (_str(p, "name") == key) named.push_back(&p);
  if (named.empty()) throw std::runtime_error("no project with the id or name '" + key + "'");
  if (named.size() > 1) {
    std::vector<std::string> ids;
    for (const auto* p : named) ids.push_back(_str(*p, "id"));
    throw std::runtime_error("the name '" + key + "' matches " + std::to_string(named.size()) +
                             " projects: " + _ids(ids) + "; give the id instead");
  }
  return *named.front();
}

LayoutMatch find_layout(const HistoryStore& store, const Json* project, const std::string& key) {
  std::vector<const Json*> projects;
  if (project) projects.push_back(project);
  else
    for (const auto& p : store.projects) projects.push_back(&p);
  for (const auto* p : projects)
    for (const auto& l : _list(*p, "layouts"))
      if (l.is_object() && _str(l, "id") == key) return {p, &l};
  std::vector<LayoutMatch> named;
  for (const auto* p : projects)
    for (const auto& l : _list(*p, "layouts"))
      if (l.is_object() && _str(l, "name") == key) named.push_back({p, &l});
  const std::string where = project ? " in project '" + _str(*project, "name") + "'" : "";
  if (named.empty())
    throw std::runtime_error("no layout with the id or name '" + key + "'" + where);
  if (named.size() > 1) {
    std::vector<std::string> ids;
    for (const auto& m : named)
      ids.push_back(_str(*m.layout, "id") + " (project " + _str(*m.project, "id") + " '" +
                    _str(*m.project, "name") + "')");
    throw std::runtime_error("the name '" + key + "' matches " + std::to_string(named.size()) +
                             " layouts" + where + ": " + _ids(ids) + "; give the id instead");
  }
  return named.front();
}

bool take_value(const Args& args, std::size_t& i, const std::string& name, std::string& value) {
  const std::string& a = args[i];
  if (a == name) {
    if (i + 1 >= args.size()) throw UsageError(name + ": a value is missing");
    value = args[++i];
    return true;
  }
  if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=') {
    value = a.substr(name.size() + 1);
    return true;
  }
  return false;
}

}  // namespace mobrik::cli
