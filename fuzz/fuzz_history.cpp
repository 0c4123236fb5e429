// History files: the store's loader, the typed views every command reads what it loaded through
// (chains, payload groups, layouts, colour maps), and a save of what loaded. Nothing may throw
// but the save's own file errors; a save loses no record (what the loader cannot use is written
// back), and a saved file loads and saves again to the same bytes (it holds nothing left to mend).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "core/store/history.h"
#include "core/store/project_colors.h"
#include "core/store/records.h"

namespace {
namespace fs = std::filesystem;

// One folder per fuzzing process, emptied for every input.
const fs::path& _dir() {
  static const fs::path dir = [] {
    const auto d = fs::temp_directory_path() /
                   ("mobrik-fuzz-history-" + std::to_string(std::random_device{}()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

std::string _read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void _read_views(const mobrik::HistoryStore& store) {
  for (const auto& project : store.projects()) {
    (void)mobrik::project_colors(project);
    for (const auto& ab : project.antibodies) (void)ab.targets();
    for (const auto& layout : project.layouts) {
      (void)layout.grid();
      (void)layout.cell_ids();
      (void)layout.filled();
      for (const auto role :
           {mobrik::SheetRole::name, mobrik::SheetRole::target, mobrik::SheetRole::legend})
        (void)layout.style(role);
    }
  }
}

// How many records the document's version 2 lists hold: projects, and antibodies of projects.
std::size_t _records(const mobrik::Json& doc) {
  if (!doc.is_object() || !doc.contains("projects") || !doc["projects"].is_array()) return 0;
  std::size_t n = 0;
  for (const auto& p : doc["projects"]) {
    ++n;
    if (p.is_object() && p.contains("antibodies") && p["antibodies"].is_array())
      n += p["antibodies"].size();
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(_dir(), ec)) fs::remove_all(e.path(), ec);
  const fs::path file = _dir() / "history.json";
  const std::string input(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << input;
  }
  mobrik::HistoryStore store(file);
  store.notice = [](const std::string&) {};
  _read_views(store);
  if (!store.load_error().empty()) return 0;

  try {
    store.save();
  } catch (const mobrik::FileError&) {
    return 0;  // a full disk, say: the fuzzer checks the reader, not the disk
  }
  const std::string saved = _read(file);
  mobrik::Json before, after;
  try {
    before = mobrik::parse_json(input);
    after = mobrik::parse_json(saved);
  } catch (const std::exception&) {
    std::abort();  // what loaded must parse, and so must what was saved
  }
  // Duplicate keys may hide records from the count; nlohmann keeps the last, as the loader does.
  if (before.contains("projects") && _records(after) < _records(before)) std::abort();

  mobrik::HistoryStore again(file);
  again.notice = [](const std::string&) {};
  if (!again.load_error().empty()) std::abort();
  for (const auto& note : again.load_notes())
    if (note.rfind("[history] two ", 0) == 0) std::abort();  // a duplicate id was saved
  try {
    again.save();
  } catch (const mobrik::FileError&) {
    return 0;
  }
  if (_read(file) != saved) std::abort();
  if (again.kept_copy()) std::abort();  // nothing was left that mending would replace
  return 0;
}
