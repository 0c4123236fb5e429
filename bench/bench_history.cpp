// History store speed: load and save of 1,000 (and 10,000) antibodies of 2 to 4 full-length
// chains each (the shared variable-domain table joined to the constant references, synthetic
// sequences when the table is absent) in projects of 50 antibodies with one layout sheet each;
// parsing its text alone, by the store's reader and by the JSON library's; and, as the yardstick
// for saving, writing and syncing the same bytes to a plain file.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "bench/fv_table.h"
#include "core/store/history.h"
#include "core/store/tree_rows.h"
#include "core/sequence/io_chains.h"

namespace {
using namespace mobrik;
namespace fs = std::filesystem;

constexpr int PER_PROJECT = 50;

struct FvRow {
  std::string vh, vl, target;
  bool lambda = false;
};

std::vector<FvRow> fv_rows() {
  std::vector<FvRow> rows;
  for (const auto& r : bench::read_fv_table()) rows.push_back({r.vh, r.vl, r.target, r.lambda()});
  if (rows.empty()) {  // no table: variable domains of typical length from a fixed pattern
    const std::string aa = "ACDEFGHIKLMNPQRSTVWY";
    for (int i = 0; i < 200; ++i) {
      FvRow r;
      for (int k = 0; k < 120; ++k) r.vh += aa[static_cast<std::size_t>((i * 7 + k * 13) % 20)];
      for (int k = 0; k < 107; ++k) r.vl += aa[static_cast<std::size_t>((i * 11 + k * 3) % 20)];
      r.target = "T";
      r.target += std::to_string(i);
      r.lambda = i % 3 == 0;
      rows.push_back(std::move(r));
    }
  }
  return rows;
}

struct Fixture {
  fs::path dir;
  fs::path file;
  std::size_t bytes = 0;
  std::string source;

  explicit Fixture(int antibodies) {
    const int projects = antibodies / PER_PROJECT;
    const char* own = std::getenv("MOBRIK_BENCH_DIR");
    dir = (own != nullptr && *own != '\0' ? fs::path(own) : fs::temp_directory_path()) /
          ("mobrik-bench-history-" + std::to_string(::getpid()) + "-" + std::to_string(antibodies));
    fs::create_directories(dir);
    file = dir / "history.json";
    const auto rows = fv_rows();
    source = rows.size() > 200 ? "therapeutic_fv.tsv" : "synthetic";
    HistoryStore store(file);
    std::size_t next = 0;
    int code = 0;
    const auto chain = [&](const std::string& seq, const std::string& target, const char* kind) {
      ChainRecord c;
      c.name = "C" + std::to_string(10000 + code);
      c.seq = seq;
      c.targets = {target};
      c.chain_name = std::string(kind) + " " + std::to_string(code);
      c.plasmid = "pMB" + std::to_string(20000 + code);
      ++code;
      return c;
    };
    for (int p = 0; p < projects; ++p) {
      const std::string pid = store.add_project("Project " + std::to_string(p + 1)).id;
      std::vector<std::string> ids;
      for (int a = 0; a < PER_PROJECT; ++a) {
        const FvRow& r1 = rows[next++ % rows.size()];
        const FvRow& r2 = rows[next++ % rows.size()];
        const int n = 2 + (p * 50 + a) % 3;
        std::vector<ChainRecord> chains;
        chains.push_back(chain(bench::heavy_chain(r1.vh), r1.target, "HC"));
        if (n == 3) chains.push_back(chain(bench::heavy_chain(r2.vh), r2.target, "HC"));
        chains.push_back(chain(bench::light_chain(r1.vl, r1.lambda), r1.target, "LC"));
        if (n == 4) {
          chains.push_back(chain(bench::heavy_chain(r2.vh), r2.target, "HC"));
          chains.push_back(chain(bench::light_chain(r2.vl, r2.lambda), r2.target, "LC"));
        }
        AntibodyFields f;
        f.chains = chains;
        f.title = "Construct " + std::to_string(p * 50 + a);
        if (a % 10 == 0)
          f.adc = std::vector<AdcGroup>{{"MMAE", "mc-vc-PAB", 4,
                                         {{"C1", "Hinge 2"}, {"C1", "Hinge 3"}}, "#d62728",
                                         std::nullopt}};
        ids.push_back(store.add_antibody(pid, f)->id);
        store.set_target_color(pid, r1.target, "#1f77b4");
      }
      const std::string lid = store.add_layout(pid, std::nullopt, 3, 4)->id;
      LayoutGrid cells;
      for (int r = 0; r < 3; ++r) {
        std::vector<std::optional<std::string>> row;
        for (int c = 0; c < 4; ++c) row.push_back(ids[static_cast<std::size_t>(r * 4 + c)]);
        cells.push_back(std::move(row));
      }
      LayoutUpdate u;
      u.cells = cells;
      u.legend_pos = LegendPos({0.7, 0.1});
      store.update_layout(pid, lid, u);
    }
    store.save();
    bytes = fs::file_size(file);
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// The history of `antibodies` (1,000 unless the benchmark's argument says otherwise).
Fixture& fixture(int antibodies = 1000) {
  static std::map<int, std::unique_ptr<Fixture>> made;
  auto& f = made[antibodies];
  if (!f) f = std::make_unique<Fixture>(antibodies);
  return *f;
}

Fixture& fixture(const benchmark::State& state) {
  return fixture(static_cast<int>(state.range(0)));
}

void _label(benchmark::State& state, const Fixture& f) {
  state.SetLabel(std::to_string(f.bytes / 1024) + " KiB, " + f.source);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
}

void BM_HistoryLoad(benchmark::State& state) {
  const auto& f = fixture(state);
  for (auto _ : state) {
    auto store = std::make_unique<HistoryStore>(f.file);
    benchmark::DoNotOptimize(store->projects().data());
    // A history is read once per run; freeing it is no part of reading it.
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  _label(state, f);
}
BENCHMARK(BM_HistoryLoad)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

std::string _text(const Fixture& f) {
  std::ifstream in(f.file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text alone (with the freeing of what was built): the store's reader, then the JSON
// library's own parser as the yardstick.
void BM_HistoryParse(benchmark::State& state) {
  const auto& f = fixture(state);
  const std::string text = _text(f);
  for (auto _ : state) benchmark::DoNotOptimize(parse_json(text));
  _label(state, f);
}
BENCHMARK(BM_HistoryParse)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_HistoryParseJsonLibrary(benchmark::State& state) {
  const auto& f = fixture(state);
  const std::string text = _text(f);
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  _label(state, f);
}
BENCHMARK(BM_HistoryParseJsonLibrary)->Arg(10000)->Unit(benchmark::kMillisecond);

// One edit, as the window makes it, and the save that follows: a rename of an antibody in the
// middle project (the edit itself costs microseconds, see BM_HistoryEdit).
void _edit_and_save(benchmark::State& state, int antibodies) {
  const auto& f = fixture(antibodies);
  HistoryStore store(f.file);
  const ProjectRecord& middle = store.projects()[store.projects().size() / 2];
  const std::string pid = middle.id, aid = middle.antibodies.front().id;
  store.save();  // the save after opening writes everything once
  int n = 0;
  for (auto _ : state) {
    store.update_antibody(pid, aid, {.name = "Renamed " + std::to_string(++n)});
    store.save();
  }
  _label(state, f);
}

void BM_HistorySave(benchmark::State& state) {
  _edit_and_save(state, 1000);
}
BENCHMARK(BM_HistorySave)->Unit(benchmark::kMillisecond);

// Saving up to the first file operation: the serialisation alone.
void BM_HistorySerialise(benchmark::State& state) {
  const auto& f = fixture();
  HistoryStore store(f.file);
  struct Stop {};
  store.save_hook = [](SaveStep, const fs::path&) { throw Stop{}; };
  for (auto _ : state) {
    try {
      store.save();
    } catch (const Stop&) {}
  }
  _label(state, f);
}
BENCHMARK(BM_HistorySerialise)->Unit(benchmark::kMillisecond);

// One edit of the history of 10,000 antibodies in memory, as the window makes it before the
// save: a rename, a duplicate and a delete of an antibody of the last project, each with the
// History tree's rows of that project read again.
void BM_HistoryEdit(benchmark::State& state) {
  const auto& f = fixture(10000);
  HistoryStore store(f.file);
  const std::string pid = store.projects().back().id;
  const std::string aid = store.projects().back().antibodies[PER_PROJECT / 2].id;
  int n = 0;
  for (auto _ : state) {
    switch (state.range(0)) {
    case 0:
      store.update_antibody(pid, aid, {.name = "Renamed " + std::to_string(++n)});
      break;
    case 1: {
      const std::string copy = store.duplicate_antibody(pid, aid)->id;
      benchmark::DoNotOptimize(project_tree_rows(*store.project(pid)));
      store.delete_antibody(pid, copy);
      break;
    }
    default: {
      const ProjectSnapshot before = store.snapshot_project(pid);
      store.delete_antibody(pid, aid);
      benchmark::DoNotOptimize(project_tree_rows(*store.project(pid)));
      store.restore_projects({before});
    }
    }
    benchmark::DoNotOptimize(project_tree_rows(*store.project(pid)));
  }
  state.SetLabel(state.range(0) == 0   ? "rename"
                 : state.range(0) == 1 ? "duplicate, then delete the copy"
                                       : "delete with its undo point, then undo");
}
BENCHMARK(BM_HistoryEdit)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Saving the history of 10,000 antibodies, and the yardstick below for the same size.
void BM_HistorySave10000(benchmark::State& state) {
  _edit_and_save(state, 10000);
}
BENCHMARK(BM_HistorySave10000)->Unit(benchmark::kMillisecond);

// The yardstick: the same bytes written to a new file, synced, and renamed over the old one.
void BM_PlainWriteSync(benchmark::State& state) {
  const auto& f = fixture(static_cast<int>(state.range(0)));
  std::ifstream in(f.file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const fs::path plain = f.dir / "plain.json", temp = f.dir / "plain.json.tmp";
  for (auto _ : state) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), plain.c_str()) != 0) {
      state.SkipWithError("cannot write the plain file");
      break;
    }
  }
  _label(state, f);
}
BENCHMARK(BM_PlainWriteSync)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same bytes through the store's own atomic write, which also syncs the folder: what a
// save costs beyond the yardstick before any of its own work.
void BM_AtomicWrite(benchmark::State& state) {
  const auto& f = fixture(static_cast<int>(state.range(0)));
  std::ifstream in(f.file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  WriteOptions o;
  o.owner_only = true;
  o.temp_prefix = ".history-";
  for (auto _ : state) write_file_atomic(f.dir / "atomic.json", text, o);
  _label(state, f);
}
BENCHMARK(BM_AtomicWrite)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
