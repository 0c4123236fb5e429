// The desktop program on the offscreen platform: start to the first painted map of the last
// open antibody with histories of 1,000 and 10,000 antibodies; one Generate of the example; the
// History commands on a 10,000-antibody history, timed on the main thread without the write of
// the file, and that write beside the same bytes written with fsync and rename; a theme switch.

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPrinter>
#include <QTemporaryDir>

#include "core/sequence/example_data.h"
#include "core/sequence/io_chains.h"
#include "core/store/history.h"
#include "gui/app.h"
#include "gui/history_open.h"
#include "gui/history_pane.h"
#include "gui/map_actions.h"

namespace {

using namespace mobrik;
using Clock = std::chrono::steady_clock;

// Every question answered at once: a name for a prompt, yes for a confirmation.
class Answers : public Dialogs {
 public:
  std::optional<QString> ask_text(const QString&, const QString&, const QString& initial) override {
    return initial + " 2";
  }
  bool ask_yes_no(const QString&) override { return true; }
  void info(const QString&) override {}
  void warn(const QString&) override {}
  std::optional<QString> folder(const QString&) override { return std::nullopt; }
  std::optional<QString> save_file(const QString&, const QString&, const QString&) override {
    return save_path;
  }
  std::optional<QColor> color(const QString&, const QColor&) override { return std::nullopt; }
  std::optional<QString> open_file(const QString&, const QString&) override { return std::nullopt; }
  bool print(QPrinter& printer) override {
    if (print_pdf.isEmpty()) return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(print_pdf);
    return true;
  }
  std::optional<QString> save_path;  // what a file chooser answers
  QString print_pdf;                 // the PDF file the print dialog prints to; none: cancelled
};

// A history of `n` example antibodies in 20 projects; the last one is the last active.
void _write_history(const QString& dir, int n) {
  HistoryStore store(std::filesystem::path(dir.toStdString()) / "history.json");
  const std::vector<ChainRecord> chains = parse_fasta_text(EXAMPLE_FASTA);
  std::string pid, aid;
  for (int p = 0; p < 20; ++p) {
    pid = store.add_project("Project " + std::to_string(p + 1)).id;
    for (int a = 0; a < n / 20; ++a) {
      AntibodyFields f;
      f.name = "Trastuzumab " + std::to_string(p * (n / 20) + a);
      f.chains = chains;
      aid = store.add_antibody(pid, f)->id;
    }
  }
  store.save();
  write_last_active(pid, aid);
}

// Counts the paints of a widget that happen while `ready` holds.
class PaintWatch : public QObject {
 public:
  PaintWatch(QWidget* w, std::function<bool()> ready) : _ready(std::move(ready)) {
    w->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* ev) override {
    if (ev->type() == QEvent::Paint && _ready()) ++painted;
    return false;
  }
  int painted = 0;

 private:
  std::function<bool()> _ready;
};

// As the program starts: the window shown, then its controller; timed until the map's canvas
// has painted the last open antibody's map. Closing the window is not part of it.
void BM_StartToFirstMap(benchmark::State& state) {
  QTemporaryDir dir;
  qputenv("MOBRIK_DATA_DIR", dir.path().toLocal8Bit());
  _write_history(dir.path(), int(state.range(0)));
  for (auto _ : state) {
    QMainWindow root;
    const auto t0 = Clock::now();
    root.show();
    auto* app = new App(&root);
    PaintWatch watch(app->map_view()->viewport(), [app] { return bool(app->scene); });
    for (int i = 0; i < 1000 && !watch.painted; ++i)
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    if (!watch.painted) state.SkipWithError("no map painted");
  }
}
BENCHMARK(BM_StartToFirstMap)->UseManualTime()->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A window on an empty data folder with the example's map on show.
struct ExampleWindow {
  QTemporaryDir dir;
  QMainWindow root;
  App* app;
  Answers* answers = nullptr;  // the questions' answers, when not the real dialogs
  explicit ExampleWindow(bool answered = false) {
    qputenv("MOBRIK_DATA_DIR", dir.path().toLocal8Bit());
    auto dialogs = answered ? std::make_unique<Answers>() : nullptr;
    answers = dialogs.get();
    app = new App(&root, std::move(dialogs));
    root.resize(1600, 1000);
    root.show();
    QApplication::processEvents();
    app->load_example();
  }
};

void BM_GenerateExample(benchmark::State& state) {
  ExampleWindow w;
  for (auto _ : state) {
    w.app->generate();
    QApplication::processEvents();  // the repaint of map and panel
  }
}
BENCHMARK(BM_GenerateExample)->Unit(benchmark::kMillisecond);

// "Save map as…" of the map on show as PDF, the file's write included.
void BM_SaveMapAsPdf(benchmark::State& state) {
  ExampleWindow w(true);
  w.answers->save_path = w.dir.filePath("map.pdf");
  for (auto _ : state) w.app->map_actions()->save_map_as();
}
BENCHMARK(BM_SaveMapAsPdf)->Unit(benchmark::kMillisecond);

// Print… once the dialog is accepted: the time the window is held (manual time), and apart the
// page's painting in its thread until the job is done (paint_ms).
void BM_PrintMap(benchmark::State& state) {
  ExampleWindow w(true);
  w.answers->print_pdf = w.dir.filePath("printed.pdf");
  MapActions& actions = *w.app->map_actions();
  double paint_ms = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    actions.print_map();
    auto held = Clock::now() - t0;
    actions.wait_for_print();
    paint_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0 - held).count();
    state.SetIterationTime(std::chrono::duration<double>(held).count());
  }
  state.counters["paint_ms"] = paint_ms / double(state.iterations());
}
BENCHMARK(BM_PrintMap)->UseManualTime()->Unit(benchmark::kMillisecond);

// One window on a 10,000-antibody history whose saves are timed apart from the rest.
struct BigHistory {
  QTemporaryDir dir;
  QMainWindow root;
  App* app;
  Clock::duration written{};
  BigHistory() {
    qputenv("MOBRIK_DATA_DIR", dir.path().toLocal8Bit());
    _write_history(dir.path(), 10000);
    app = new App(&root, std::make_unique<Answers>());
    root.resize(1600, 1000);
    root.show();
    QApplication::processEvents();
    QApplication::processEvents();
    Session& s = app->session();
    auto write = s.writer;
    s.writer = [this, write](HistoryStore& store) {
      auto t0 = Clock::now();
      write(store);
      written += Clock::now() - t0;
    };
  }
  HistoryPane& pane() { return *app->history_pane(); }
  const std::string& pid() { return *app->active_project_id; }
  std::string second() {  // an antibody of the open project that is not the open one
    return store().project(pid())->antibodies.at(1).id;
  }
  HistoryStore& store() { return app->session().store(); }
};

// Times `edit` on the main thread, the repaint it causes included and the file's write left
// out (reported apart as write_ms).
void _time_edits(benchmark::State& state, const std::function<void(BigHistory&)>& edit) {
  BigHistory h;
  double write_ms = 0;
  for (auto _ : state) {
    h.written = {};
    auto t0 = Clock::now();
    edit(h);
    QApplication::processEvents();
    auto total = Clock::now() - t0;
    state.SetIterationTime(std::chrono::duration<double>(total - h.written).count());
    write_ms += std::chrono::duration<double, std::milli>(h.written).count();
  }
  state.counters["write_ms"] = write_ms / double(state.iterations());
}

void BM_EditRename(benchmark::State& state) {
  _time_edits(state, [](BigHistory& h) {
    h.pane().rename({RowKind::antibody, h.pid(), h.second()});
  });
}
BENCHMARK(BM_EditRename)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EditDelete(benchmark::State& state) {
  _time_edits(state, [](BigHistory& h) {
    h.pane().remove({RowKind::antibody, h.pid(), h.second()});
  });
}
BENCHMARK(BM_EditDelete)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EditDuplicate(benchmark::State& state) {
  _time_edits(state, [](BigHistory& h) {
    h.pane().duplicate({RowKind::antibody, h.pid(), h.second()});
  });
}
BENCHMARK(BM_EditDuplicate)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EditGenerate(benchmark::State& state) {
  _time_edits(state, [](BigHistory& h) { h.app->generate(); });
}
BENCHMARK(BM_EditGenerate)->UseManualTime()->Unit(benchmark::kMillisecond);

// The window's save of the 10,000-antibody history after an edit (a rename in the open
// project), and the yardstick: the same bytes written, synced and renamed into place.
void BM_SaveBigHistory(benchmark::State& state) {
  BigHistory h;
  const std::string pid = h.pid(), aid = h.second();
  int n = 0;
  for (auto _ : state) {
    h.store().update_antibody(pid, aid, {.name = "Renamed " + std::to_string(++n)});
    save_history(h.store(), *std::make_unique<Answers>(), [](const QString&) {});
  }
}
BENCHMARK(BM_SaveBigHistory)->Unit(benchmark::kMillisecond);

void BM_PlainWriteSyncRename(benchmark::State& state) {
  BigHistory h;
  std::ifstream in(h.store().path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string tmp = h.dir.filePath("plain.tmp").toStdString();
  const std::string dest = h.dir.filePath("plain.json").toStdString();
  for (auto _ : state) {
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), dest.c_str()) != 0) {
      state.SkipWithError("cannot write the plain file");
      break;
    }
  }
  state.SetLabel(std::to_string(text.size() / 1024) + " KiB");
}
BENCHMARK(BM_PlainWriteSyncRename)->Unit(benchmark::kMillisecond);

// A theme switch there and back, with the repaint, on the example's map.
void BM_ThemeSwitch(benchmark::State& state) {
  ExampleWindow w;
  bool dark = false;
  for (auto _ : state) {
    w.app->switch_theme((dark = !dark) ? "graphite" : "neutral-blue");
    QApplication::processEvents();
  }
}
BENCHMARK(BM_ThemeSwitch)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
// The parts of an edit: the History rows read from the store, and the model brought up to them.
void BM_HistoryRows(benchmark::State& state) {
  BigHistory h;
  for (auto _ : state) benchmark::DoNotOptimize(history_rows(h.store()));
}
BENCHMARK(BM_HistoryRows)->Unit(benchmark::kMillisecond);

void BM_HistoryModelUpdate(benchmark::State& state) {
  BigHistory h;
  auto rows = history_rows(h.store());
  for (auto _ : state) h.pane().model()->update(rows);
}
BENCHMARK(BM_HistoryModelUpdate)->Unit(benchmark::kMillisecond);
}  // namespace
