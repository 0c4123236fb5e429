// Saves the numbered history versions first, first+1, … into DIR/history.json, forever or COUNT
// times. The history tests kill it at random moments to show that no save can tear the file.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "core/history.h"
#include "history_versions.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: history_save_child DIR FIRST [COUNT]\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const int first = std::atoi(argv[2]);
  const int count = argc > 3 ? std::atoi(argv[3]) : -1;
  mobrik::HistoryStore store(dir / "history.json");
  for (int k = first; count < 0 || k < first + count; ++k) {
    store.projects = mobrik::fixtures::history_version(k);
    store.save();
  }
  return 0;
}
