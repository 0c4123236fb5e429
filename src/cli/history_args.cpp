#include "cli/history_args.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace mobrik::cli {
namespace {

namespace fs = std::filesystem;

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
  store->set_read_only(true);  // the command line reads histories; it never writes one
  if (!store->load_error().empty()) throw FileError(path, store->load_error());
  return store;
}

const ProjectRecord& find_project(const HistoryStore& store, const std::string& key) {
  const auto& projects = store.projects();
  for (const auto& p : projects)
    if (p.id == key) return p;
  std::vector<const ProjectRecord*> named;
  for (const auto& p : projects)
    if (p.name == key) named.push_back(&p);
  if (named.empty()) throw std::runtime_error("no project with the id or name '" + key + "'");
  if (named.size() > 1) {
    std::vector<std::string> ids;
    for (const auto* p : named) ids.push_back(p->id);
    throw std::runtime_error("the name '" + key + "' matches " + std::to_string(named.size()) +
                             " projects: " + _ids(ids) + "; give the id instead");
  }
  return *named.front();
}

LayoutMatch find_layout(const HistoryStore& store, const ProjectRecord* project,
                        const std::string& key) {
  std::vector<const ProjectRecord*> projects;
  if (project != nullptr) projects.push_back(project);
  else
    for (const auto& p : store.projects()) projects.push_back(&p);
  for (const auto* p : projects)
    if (const LayoutRecord* l = p->layout(key)) return {p, l};
  std::vector<LayoutMatch> named;
  for (const auto* p : projects)
    for (const auto& l : p->layouts)
      if (l.name == key) named.push_back({p, &l});
  const std::string where = project != nullptr ? " in project '" + project->name + "'" : "";
  if (named.empty())
    throw std::runtime_error("no layout with the id or name '" + key + "'" + where);
  if (named.size() > 1) {
    std::vector<std::string> ids;
    for (const auto& m : named)
      ids.push_back(m.layout->id + " (project " + m.project->id + " '" + m.project->name + "')");
    throw std::runtime_error("the name '" + key + "' matches " + std::to_string(named.size()) +
                             " layouts" + where + ": " + _ids(ids) + "; give the id instead");
  }
  return named.front();
}

bool take_value(const Args& args, std::size_t& i, const std::string& name, std::string& value) {
  const std::string& a = args[i];
  if (a == name) {
    value = next_value(args, i, name);
    return true;
  }
  if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=') {
    value = a.substr(name.size() + 1);
    return true;
  }
  return false;
}

}  // namespace mobrik::cli
