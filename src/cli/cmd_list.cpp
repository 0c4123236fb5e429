// `list`: the History tree of a history file, as the History pane shows it. Read-only.
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

#include "cli/cli.h"
#include "core/store/tree_rows.h"

namespace mobrik::cli {

int cmd_list(const Args& args) {
  std::optional<std::filesystem::path> file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--history") {
      const auto& v = next_value(args, i, "--history");
      file = std::filesystem::path(std::u8string(v.begin(), v.end()));
    } else {
      throw UsageError("list: unexpected argument '" + args[i] + "'");
    }
  }
  // The default is the application's own history; finding it must not create the folder.
  if (!file) file = data_dir_path() / std::string(FILE_NAME);

  // The process ends after printing, so the records are left for it to drop: freeing a large
  // history one record at a time would take longer than listing it. (Held from a static, so
  // leak checkers see it as still in use.)
  static HistoryStore* kept = nullptr;
  kept = new HistoryStore(*file);
  HistoryStore& store = *kept;
  store.set_read_only(true);
  if (!store.load_error().empty()) {
    const auto u8 = file->u8string();
    throw FileError(std::string(u8.begin(), u8.end()),
                    "not a readable history file (" + store.load_error() + ")");
  }

  std::ostringstream out;
  for (const TreeRow& row : tree_rows(store))
    out << std::string(2 * static_cast<std::size_t>(row.depth), ' ') << visible(row.label) << "\n";
  std::cout << out.str();
  finish_output();
  return 0;
}

}  // namespace mobrik::cli
