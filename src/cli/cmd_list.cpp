// `list`: the History tree of a history file, as the History pane shows it. Read-only.
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

#include "cli/cli.h"
#include "core/history.h"
#include "core/io_chains.h"

namespace mobrik::cli {
namespace {

std::string _text(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return {};
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string _field(const Json& record, const char* key) {
  const auto it = record.find(key);
  return it != record.end() ? _text(*it) : std::string();
}

std::string _count(std::size_t n) {
  char buf[24];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

const Json& _list(const Json& record, const char* key) {
  static const Json EMPTY = Json::array();
  const auto it = record.find(key);
  return it != record.end() && it->is_array() ? *it : EMPTY;
}

// The distinct non-empty targets over all chains, in order of first appearance.
std::string _targets(const Json& antibody) {
  std::vector<std::string> seen;
  for (const auto& chain : _list(antibody, "chains"))
    for (auto& t : chain_from_json(chain).targets)
      if (!t.empty() && std::find(seen.begin(), seen.end(), t) == seen.end())
        seen.push_back(std::move(t));
  std::string out;
  for (const auto& t : seen) out += (out.empty() ? "" : ", ") + t;
  return out;
}

std::size_t _filled(const Json& layout) {
  std::size_t n = 0;
  for (const auto& row : _list(layout, "cells"))
    if (row.is_array())
      for (const auto& cell : row)
        if (!cell.is_null() && !(cell.is_string() && cell.get_ref<const std::string&>().empty()))
          ++n;
  return n;
}

}  // namespace

int cmd_list(const Args& args) {
  std::optional<std::filesystem::path> file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--history") {
      if (i + 1 == args.size()) throw UsageError("--history needs a file");
      const auto& v = args[++i];
      file = std::filesystem::path(std::u8string(v.begin(), v.end()));
    } else {
      throw UsageError("list: unexpected argument '" + args[i] + "'");
    }
  }
  // The default is the application's own history; finding it must not create the folder.
  if (!file) file = data_dir_path() / std::string(FILE_NAME);

  HistoryStore store(*file);
  if (!store.load_error().empty()) {
    const auto u8 = file->u8string();
    throw FileError(std::string(u8.begin(), u8.end()),
                    "not a readable history file (" + store.load_error() + ")");
  }

  std::ostringstream out;
  for (const auto& project : store.projects) {
    const Json& antibodies = _list(project, "antibodies");
    out << "📁 " << _field(project, "name") << "   (" << _count(antibodies.size()) << ")\n";
    for (const auto& ab : antibodies) {
      const std::string targets = _targets(ab);
      out << "  " << _field(ab, "name") << (targets.empty() ? "" : "   ·  " + targets) << "\n";
    }
    const Json& layouts = _list(project, "layouts");
    if (std::none_of(layouts.begin(), layouts.end(), [](const Json& l) { return l.is_object(); }))
      continue;
    out << "  📐 Layouts\n";
    for (const auto& layout : layouts) {
      if (!layout.is_object()) continue;
      out << "    " << _field(layout, "name") << "   ·  " << _field(layout, "rows") << "×"
          << _field(layout, "cols") << "  (" << _count(_filled(layout)) << ")\n";
    }
  }
  std::cout << out.str();
  return 0;
}

}  // namespace mobrik::cli
