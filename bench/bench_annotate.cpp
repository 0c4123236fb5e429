// Annotation speed: the example chains, and a corpus of full-length therapeutic chains made from
// the shared variable-domain table joined to the built-in constant references.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/annotate.h"
#include "core/domains.h"
#include "core/example_data.h"
#include "core/io_chains.h"

namespace {
using namespace mobrik;

std::vector<std::string> corpus() {
  std::string heavy_const;
  for (auto part : {CH1_IGG1, UPPER_HINGE, HINGE_IGG1, CH2_IGG1, CH3_IGG1}) heavy_const += part;
  std::vector<std::string> out;
  std::ifstream in(MOBRIK_FV_TABLE);
  std::string line;
  std::getline(in, line);  // header: name format ch1_isotype light_type vh vl vh2 vl2 target
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string cell; std::getline(ss, cell, '\t');) f.push_back(cell);
    if (f.size() < 6) continue;
    const bool lambda = f[3].rfind("Lambda", 0) == 0;
    if (f[4] != "na" && !f[4].empty()) out.push_back(f[4].append(heavy_const));
    if (f[5] != "na" && !f[5].empty()) out.push_back(f[5].append(lambda ? CL_LAMBDA : CL_KAPPA));
  }
  return out;
}

void BM_AnnotateExample(benchmark::State& state) {
  const auto recs = parse_fasta_text(EXAMPLE_FASTA);
  const auto& seq = recs[state.range(0)].seq;
  for (auto _ : state) benchmark::DoNotOptimize(annotate_chain(seq));
  state.SetLabel(recs[state.range(0)].name);
}
BENCHMARK(BM_AnnotateExample)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_AnnotateCorpus(benchmark::State& state) {
  static const auto chains = corpus();
  if (chains.size() < 1000) {
    state.SkipWithError("therapeutic_fv.tsv not found or too small");
    return;
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(annotate_chain(chains[i]));
    if (++i == chains.size()) i = 0;
  }
  state.SetLabel(std::to_string(chains.size()) + " chains");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnnotateCorpus)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
