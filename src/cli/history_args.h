#pragma once

// Reading a stored history for the commands that draw from it (sheet, export), and picking
// projects, layouts and antibodies by id or name. The history is only read, never saved.

#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "core/store/history.h"

namespace mobrik::cli {

/// The store of `path`, loaded and never saved. Throws FileError when the file is missing or
/// cannot be used as a history.
std::unique_ptr<HistoryStore> open_history_readonly(const std::string& path);

/// The project whose id is `key`, else the one project named `key`. Throws std::runtime_error
/// when none matches or the name matches several (the message lists their ids).
const ProjectRecord& find_project(const HistoryStore& store, const std::string& key);

/// A layout with its project.
struct LayoutMatch {
  const ProjectRecord* project;
  const LayoutRecord* layout;
};

/// The layout whose id is `key`, else the one layout named `key`, within `project` or (null)
/// every project. Throws std::runtime_error like find_project.
LayoutMatch find_layout(const HistoryStore& store, const ProjectRecord* project,
                        const std::string& key);

/// Takes the value of option `name` from args[i] ("--name VALUE" or "--name=VALUE"), advancing
/// `i` past it. False when args[i] is not that option; throws UsageError when the value is
/// missing.
bool take_value(const Args& args, std::size_t& i, const std::string& name, std::string& value);

}  // namespace mobrik::cli
