// Annotation speed: the example chains (annotated, and numbered for reading), and a corpus of full-length therapeutic chains made from
// the shared variable-domain table joined to the built-in constant references.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/fv_table.h"
#include "core/sequence/annotate.h"
#include "core/sequence/domains.h"
#include "core/sequence/example_data.h"
#include "core/sequence/io_chains.h"
#include "core/sequence/numbering.h"

namespace {
using namespace mobrik;

std::vector<std::string> corpus() {
  std::vector<std::string> out;
  for (const auto& row : bench::read_fv_table()) {
    out.push_back(bench::heavy_chain(row.vh));
    out.push_back(bench::light_chain(row.vl, row.lambda()));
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

// What the sequence panel's first tooltip over a chain costs: annotation plus the IMGT and EU
// numbering of every residue.
void BM_NumberExample(benchmark::State& state) {
  const auto recs = parse_fasta_text(EXAMPLE_FASTA);
  const auto& seq = recs[state.range(0)].seq;
  for (auto _ : state) benchmark::DoNotOptimize(number_chain(seq));
  state.SetLabel(recs[state.range(0)].name);
}
BENCHMARK(BM_NumberExample)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
