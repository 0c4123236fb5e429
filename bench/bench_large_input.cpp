// Large input in the desktop program: a FASTA file of N chains of 100,000 residues opened (the
// cards filled, the antibody stored, the map drawn on the worker and put on show with its
// sequence panel), and the same text pasted into the first card. Reports the longest gap
// between two events the window processed (a 1 ms timer), which is what the user feels as a
// freeze, from the request until everything has settled. Run it under xvfb-run with
// QT_QPA_PLATFORM=xcb to see the gaps on a real display server.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "bench/event_gap.h"
#include "core/sequence/example_data.h"
#include "core/sequence/io_chains.h"
#include "gui/app.h"
#include "gui/cards_pane.h"
#include "gui/seq_view.h"

namespace {
using namespace mobrik;

constexpr std::size_t RESIDUES = 100000;
constexpr int SETTLE_MS = 400;  // quiet time after the work looks done, for anything late

// `n` chains, each the example's heavy or light chain repeated to RESIDUES residues.
std::string _large_fasta(int n) {
  const std::vector<ChainRecord> example = parse_fasta_text(EXAMPLE_FASTA);
  std::string out;
  for (int i = 0; i < n; ++i) {
    const std::string& unit = example[std::size_t(i) % example.size()].seq;
    std::string seq;
    while (seq.size() < RESIDUES) seq += unit;
    seq.resize(RESIDUES);
    out += ">C" + std::to_string(10000 + i) + " | HER2\n" + seq + "\n";
  }
  return out;
}

double _longest_gap(const std::function<void()>& start, const std::function<bool()>& done) {
  return bench::longest_event_gap(start, done, SETTLE_MS);
}

struct Window {
  QTemporaryDir dir;
  QMainWindow root;
  App* app;
  Window() {
    qputenv("MOBRIK_DATA_DIR", dir.path().toLocal8Bit());
    app = new App(&root);
    root.resize(1600, 1000);
    root.show();
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
  }
  bool settled() const {
    return !app->drawing_map() && app->seq_view()->drawn() && !app->cards_pane()->filling();
  }
};

void BM_OpenLargeFasta(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::string text = _large_fasta(n);
  double worst = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Window w;
    const QString path = w.dir.filePath("large.fasta");
    std::ofstream(path.toStdString(), std::ios::binary) << text;
    state.ResumeTiming();
    const double gap = _longest_gap([&] { w.app->open_fasta_file(path); },
                                    [&] { return w.settled() && w.app->scene.has_value(); });
    state.PauseTiming();
    worst = std::max(worst, gap);
    if (!w.app->scene) state.SkipWithError("no map drawn");
    state.ResumeTiming();
  }
  state.counters["longest_gap_ms"] = worst;
}
BENCHMARK(BM_OpenLargeFasta)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(3);

void BM_PasteLargeFasta(benchmark::State& state) {
  const int n = int(state.range(0));
  const QString text = QString::fromStdString(_large_fasta(n));
  double worst = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Window w;
    state.ResumeTiming();
    const double gap = _longest_gap([&] { w.app->cards_pane()->paste_fasta(
                                        w.app->cards_pane()->cards()[0].seq, text); },
                                    [&] { return w.settled(); });
    state.PauseTiming();
    worst = std::max(worst, gap);
    if (w.app->cards_pane()->cards().size() < std::size_t(n)) state.SkipWithError("not pasted");
    state.ResumeTiming();
  }
  state.counters["longest_gap_ms"] = worst;
}
BENCHMARK(BM_PasteLargeFasta)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(3);

}  // namespace
