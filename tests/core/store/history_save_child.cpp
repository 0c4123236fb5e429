// Saves the numbered history versions first, first+1, … into DIR/history.json, COUNT times (or
// forever when COUNT is negative). Given PAUSE_SAVE and PAUSE_STEP it stops inside save number
// PAUSE_SAVE (0-based) just before step PAUSE_STEP (a SaveStep number): it writes "p" to its
// standard output and waits for its standard input to close, so that the history tests can
// kill it at a known point of a save.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "core/store/history.h"
#include "core/store/history_versions.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: history_save_child DIR FIRST [COUNT [PAUSE_SAVE PAUSE_STEP]]\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const int first = std::atoi(argv[2]);
  const int count = argc > 3 ? std::atoi(argv[3]) : -1;
  const int pause_save = argc > 5 ? std::atoi(argv[4]) : -1;
  const int pause_step = argc > 5 ? std::atoi(argv[5]) : -1;
  mobrik::HistoryStore store(dir / "history.json");
  int save = 0;
  store.save_hook = [&](mobrik::SaveStep step, const std::filesystem::path&) {
    if (save != pause_save || static_cast<int>(step) != pause_step) return;
    std::cout << 'p' << std::flush;
    while (std::cin.get() != EOF) {}
    std::_Exit(3);  // the parent was meant to kill the child here
  };
  for (int k = first; count < 0 || k < first + count; ++k, ++save) {
    store.set_projects(mobrik::fixtures::history_version(k));
    store.save();
  }
  return 0;
}
