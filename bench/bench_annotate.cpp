// Annotation speed: the example chains (annotated, and numbered for reading), and a corpus of
// full-length therapeutic chains made from the shared variable-domain table joined to the
// built-in constant references; and the FASTA reading of that corpus.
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

// The corpus as one FASTA text, chains named C1, C2, …, as the command line reads it.
const std::string& corpus_fasta() {
  static const std::string text = [] {
    std::string t;
    std::size_t n = 0;
    for (const auto& seq : corpus())
      t.append(">C").append(std::to_string(++n)).append("\n").append(seq).append("\n");
    return t;
  }();
  return text;
}

// What the thread that reads the input does with every piece of it: find the last header line.
void BM_FastaCut(benchmark::State& state) {
  const std::string_view text = corpus_fasta();
  if (text.size() < 100000) {
    state.SkipWithError("therapeutic_fv.tsv not found or too small");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(fasta_cut(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_FastaCut)->Unit(benchmark::kMicrosecond);

// What a worker does before annotating: read the chains of its piece, every byte checked.
void BM_FastaReader(benchmark::State& state) {
  const std::string_view text = corpus_fasta();
  if (text.size() < 100000) {
    state.SkipWithError("therapeutic_fv.tsv not found or too small");
    return;
  }
  std::size_t chains = 0;
  for (auto _ : state) {
    FastaReader reader([&](ChainRecord&& r) {
      benchmark::DoNotOptimize(r.seq.data());
      ++chains;
    });
    reader.feed(text);
    reader.finish();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(chains));
}
BENCHMARK(BM_FastaReader)->Unit(benchmark::kMicrosecond);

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
