// The layout sheet pane on the offscreen platform: opening a 4 × 4 sheet of 16 antibodies from
// a cold tile cache, redrawing it at a new zoom with the cache warm, and the drag feedback of
// one pointer motion.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>

#include "core/sequence/example_data.h"
#include "core/sequence/io_chains.h"
#include "gui/layout_inspect.h"

namespace {

using namespace mobrik;

// A window on a fresh data folder with a project of 16 example antibodies, all on one 4 × 4
// sheet.
struct Sheet {
  QTemporaryDir dir;
  QMainWindow root;
  App* app = nullptr;
  std::string pid, lid;

  Sheet() {
    qputenv("MOBRIK_DATA_DIR", dir.path().toLocal8Bit());
    app = new App(&root);
    root.setWindowState(Qt::WindowNoState);
    root.resize(1600, 1000);
    root.show();
    QApplication::processEvents();
    pid = *app->active_project_id;
    const std::vector<ChainRecord> chains = parse_fasta_text(EXAMPLE_FASTA);
    LayoutGrid cells;
    for (int r = 0; r < 4; ++r) {
      std::vector<std::optional<std::string>> row;
      for (int c = 0; c < 4; ++c) {
        AntibodyFields f;
        f.name = "Trastuzumab " + std::to_string(r * 4 + c + 1);
        f.chains = chains;
        row.push_back(app->store.add_antibody(pid, f)->id);
      }
      cells.push_back(row);
    }
    lid = app->store.add_layout(pid, "Sheet", 4, 4)->id;
    LayoutUpdate u;
    u.cells = cells;
    app->store.update_layout(pid, lid, u);
    in().open(pid, lid);
    QApplication::processEvents();
  }
  LayoutInspect in() { return LayoutInspect{*app}; }
};

void BM_OpenSheetColdCache(benchmark::State& state) {
  Sheet s;
  for (auto _ : state) {
    s.in().cache().clear();
    s.in().open(s.pid, s.lid);
    QApplication::processEvents();  // the repaint
    if (s.in().cells().size() != 16) state.SkipWithError("sheet not drawn");
  }
}
BENCHMARK(BM_OpenSheetColdCache)->Unit(benchmark::kMillisecond);

void BM_RedrawAtNewZoomWarm(benchmark::State& state) {
  Sheet s;
  bool in_ = false;
  for (auto _ : state) {
    s.in().zoom(in_ = !in_, {400, 300});
    QApplication::processEvents();
  }
}
BENCHMARK(BM_RedrawAtNewZoomWarm)->Unit(benchmark::kMillisecond);

void BM_DragFeedbackPerMotion(benchmark::State& state) {
  Sheet s;
  s.in().start_place(s.in().src_aids().front());
  QWidget* vp = s.in().view()->viewport();
  int i = 0;
  for (auto _ : state) {
    const double x = 40 + (i * 37) % 900, y = 40 + (i * 53) % 600;
    ++i;
    s.in().drag_motion(vp->mapToGlobal(QPointF(x, y)));
  }
  s.in().end_drag();
}
BENCHMARK(BM_DragFeedbackPerMotion)->Unit(benchmark::kMicrosecond);

}  // namespace
