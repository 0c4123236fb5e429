// "Save maps" through the dialog: 200 stored antibodies of 2 to 4 full-length chains each (the
// shared variable-domain table joined to the constant references, synthetic sequences when the
// table is absent) saved as PNG and SVG by pressing "Save to folder…", with the window's event
// loop running meanwhile. Reports the wall time of the run and the longest gap between two
// events the window processed (a 1 ms timer), which is what the user feels as a freeze.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "bench/event_gap.h"
#include "bench/fv_table.h"
#include "core/store/history.h"
#include "core/sequence/io_chains.h"
#include "gui/export_dialog.h"

namespace {
using namespace mobrik;
namespace fs = std::filesystem;

constexpr int ANTIBODIES = 200;

struct Fixture {
  fs::path dir;
  std::unique_ptr<HistoryStore> store;
  std::vector<ExportChoice> choices;
  std::set<std::string> all;
  std::string source;

  Fixture() {
    const char* own = std::getenv("MOBRIK_BENCH_DIR");
    dir = (own != nullptr && *own != '\0' ? fs::path(own) : fs::temp_directory_path()) /
          ("mobrik-bench-export-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    store = std::make_unique<HistoryStore>(dir / "history.json");
    auto rows = bench::read_fv_table();
    source = rows.size() > 50 ? "therapeutic_fv.tsv" : "synthetic";
    if (rows.empty()) {
      const std::string aa = "ACDEFGHIKLMNPQRSTVWY";
      for (int i = 0; i < 50; ++i) {
        bench::FvRow r;
        for (int k = 0; k < 120; ++k) r.vh += aa[static_cast<std::size_t>((i * 7 + k * 13) % 20)];
        for (int k = 0; k < 107; ++k) r.vl += aa[static_cast<std::size_t>((i * 11 + k * 3) % 20)];
        r.target = "T";
        r.target += std::to_string(i);
        rows.push_back(std::move(r));
      }
    }
    int code = 0;
    const auto chain = [&](const std::string& seq, const std::string& target) {
      ChainRecord c;
      c.name = "C" + std::to_string(10000 + code++);
      c.seq = seq;
      c.targets = {target};
      return c;
    };
    std::size_t next = 0;
    for (int p = 0; p < 4; ++p) {
      const ProjectRecord& project = store->add_project("Project " + std::to_string(p + 1));
      const std::string pid = project.id;
      ExportChoice choice{pid, QString::fromStdString(project.name), {}};
      for (int a = 0; a < ANTIBODIES / 4; ++a) {
        const auto& r1 = rows[next++ % rows.size()];
        const auto& r2 = rows[next++ % rows.size()];
        const int n = 2 + (p * 50 + a) % 3;
        std::vector<ChainRecord> chains;
        chains.push_back(chain(bench::heavy_chain(r1.vh), r1.target));
        if (n >= 3) chains.push_back(chain(bench::heavy_chain(r2.vh), r2.target));
        chains.push_back(chain(bench::light_chain(r1.vl, r1.lambda()), r1.target));
        if (n == 4) chains.push_back(chain(bench::light_chain(r2.vl, r2.lambda()), r2.target));
        AntibodyFields f;
        f.name = "Construct " + std::to_string(p * 50 + a);
        f.chains = chains;
        const std::string aid = store->add_antibody(pid, f)->id;
        choice.antibodies.emplace_back(aid, QString::fromStdString(*f.name));
        all.insert(aid);
      }
      choices.push_back(std::move(choice));
    }
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // The copies the main window hands to a run.
  ExportJob job(const std::vector<std::pair<std::string, std::string>>& ticked) const {
    ExportJob j;
    std::map<std::string, std::size_t> index;
    for (const auto& [pid, aid] : ticked) {
      auto it = index.find(pid);
      if (it == index.end()) {
        const ProjectRecord* p = store->project(pid);
        it = index.emplace(pid, j.projects.size()).first;
        ProjectRecord named;
        named.id = pid;
        named.name = p->name;
        j.projects.push_back(std::move(named));
        j.colors.push_back(project_colors(*p));
      }
      j.antibodies.push_back(*store->antibody(pid, aid));
      j.project_of.push_back(it->second);
    }
    return j;
  }
};

void BM_ExportDialogSave(benchmark::State& state) {
  static Fixture f;
  double worst_gap = 0;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path out = f.dir / ("out" + std::to_string(run++));
    fs::create_directories(out);
    ExportDialog::Hooks hooks;
    hooks.folder = [&](const QString&) { return QString::fromStdString(out.string()); };
    hooks.job = [&](const auto& ticked) { return f.job(ticked); };
    ExportDialog dialog(nullptr, f.choices, f.all, hooks);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.svg_box()->setChecked(true);
    dialog.show();
    QApplication::processEvents();
    state.ResumeTiming();

    // The button is enabled again once the run ended.
    const double gap = bench::longest_event_gap([&] { dialog.save_button()->click(); },
                                                [&] { return dialog.save_button()->isEnabled(); });

    state.PauseTiming();
    worst_gap = std::max(worst_gap, gap);
    if (std::distance(fs::directory_iterator(out), fs::directory_iterator()) != 2 * ANTIBODIES)
      state.SkipWithError("not every file was written");
    fs::remove_all(out);
    state.ResumeTiming();
  }
  state.counters["longest_gap_ms"] = worst_gap;
  state.SetLabel(std::to_string(ANTIBODIES) + " antibodies PNG+SVG, " + f.source);
}
BENCHMARK(BM_ExportDialogSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
