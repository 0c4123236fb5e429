// History files: the store's loader, then the lenient readers every command applies to what it
// loaded (chains, payload groups, colour maps). Nothing may throw.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/history.h"
#include "core/project_colors.h"

namespace {

// One file per fuzzing process, rewritten for every input.
const std::filesystem::path& _file() {
  static const std::filesystem::path path = [] {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("mobrik-fuzz-history-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    return dir / "history.json";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(_file(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  mobrik::HistoryStore store(_file());
  store.notice = [](const std::string&) {};
  for (const auto& project : store.projects) {
    (void)mobrik::project_colors(project);
    const auto it = project.find("antibodies");
    if (it == project.end() || !it->is_array()) continue;
    for (const auto& ab : *it) {
      (void)mobrik::stored_chains(ab);
      (void)mobrik::stored_adc_groups(ab);
    }
  }
  return 0;
}
