#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "core/base/worker_pool.h"
#include "core/sequence/annotate.h"
#include "core/sequence/example_data.h"
#include "core/sequence/io_chains.h"

namespace mobrik::cli {
namespace {

// One record's output: a line "code<TAB>architecture", or one JSON object on a line; and its
// warning lines for standard error.
struct RecordText {
  std::string out, err;
};

nlohmann::ordered_json _segment_json(const Segment& s) {
  nlohmann::ordered_json j;
  j["kind"] = std::string(s.kind.name());
  j["subtype"] = s.subtype;
  j["start"] = s.start;
  j["end"] = s.end;
  j["identity"] = s.identity;
  auto sites = nlohmann::ordered_json::array();
  for (const auto& m : s.mut_sites) {
    nlohmann::ordered_json site{{"pos", m.pos}, {"label", m.label}};
    if (m.natural) site["natural"] = true;
    sites.push_back(std::move(site));
  }
  j["mut_sites"] = std::move(sites);
  j["scfv"] = s.scfv;
  j["scfab"] = s.scfab;
  j["ds_cys"] = s.ds_cys;
  j["ds_ko"] = s.ds_ko;
  if (!s.isotype.empty()) j["isotype"] = s.isotype;
  if (!s.allotype.empty()) j["allotype"] = s.allotype;
  if (s.kind == "V") {
    auto cdrs = nlohmann::ordered_json::array();
    for (const auto& c : s.cdrs)
      cdrs.push_back({{"name", c.name}, {"start", c.start}, {"end", c.end}});
    j["cdrs"] = std::move(cdrs);
  }
  return j;
}

// "mobrik-cli: warning: …" for each domain-sized stretch that nothing recognised.
std::string _warning_lines(const ChainRecord& rec, const std::vector<Segment>& segs) {
  std::string err;
  for (const auto& w : unknown_stretch_warnings(rec.name, segs))
    err += "mobrik-cli: warning: " + w + '\n';
  return err;
}

RecordText _annotate_record(const ChainRecord& rec, bool json) {
  const auto segs = annotate_chain(rec.seq);
  std::string err = _warning_lines(rec, segs);
  if (!json) return {rec.name + '\t' + architecture_string(segs) + '\n', std::move(err)};
  nlohmann::ordered_json j;
  j["name"] = rec.name;
  j["architecture"] = architecture_string(segs);
  auto arr = nlohmann::ordered_json::array();
  for (const auto& s : segs) arr.push_back(_segment_json(s));
  j["segments"] = std::move(arr);
  // Headers may hold any bytes; invalid UTF-8 is replaced rather than failing the run.
  return {j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace), std::move(err)};
}

// Records are batched so a worker's job is large enough to outweigh the hand-over.
constexpr std::size_t BATCH_RESIDUES = 1 << 16;
constexpr std::size_t BATCH_RECORDS = 512;

}  // namespace

void warn_unknown_stretches(const std::vector<ChainRecord>& chains) {
  for (const auto& rec : chains) std::cerr << _warning_lines(rec, annotate_chain(rec.seq));
}

int cmd_annotate(const Args& args) {
  bool json = false, example = false;
  std::vector<std::string> inputs;
  for (const auto& a : args) {
    if (a == "--json") json = true;
    else if (a == "--example") example = true;
    else if (a == "-" || a.empty() || a[0] != '-') inputs.push_back(a);
    else throw UsageError("annotate: unknown option '" + a + "'");
  }
  if (inputs.size() > 1) throw UsageError("annotate: more than one input given");
  if (example && !inputs.empty())
    throw UsageError("annotate: --example and an input file exclude each other");

  const std::string path = inputs.empty() ? "-" : inputs.front();
  std::FILE* in = nullptr;
  if (!example) {
    in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!in) throw FileError(path, std::strerror(errno));
  }
  struct Closer {
    std::FILE* f;
    ~Closer() {
      if (f && f != stdin) std::fclose(f);
    }
  } closer{in};

  WorkerPool& pool = worker_pool();
  const unsigned threads = pool.concurrency();
  // In input order: each batch's job and the text it leaves.
  struct Pending {
    PoolTask task;
    std::shared_ptr<RecordText> text;
  };
  std::deque<Pending> pending;
  std::size_t written = 0;
  std::ostream& out = std::cout;
  std::ios::sync_with_stdio(false);

  const auto emit = [&](RecordText&& text) {
    if (json) out << (written ? ",\n" : "[\n");
    out << text.out;
    ++written;
    if (!text.err.empty()) {
      out.flush();  // a warning follows the output it belongs to
      std::cerr << text.err;
    }
  };
  // Bounded in-flight work keeps memory flat however long the input is.
  const auto drain = [&](std::size_t keep) {
    while (pending.size() > keep) {
      pending.front().task.wait();
      emit(std::move(*pending.front().text));
      pending.pop_front();
    }
  };

  auto batch = std::make_shared<std::vector<ChainRecord>>();
  std::size_t batch_residues = 0;
  const auto submit = [&] {
    if (batch->empty()) return;
    auto text = std::make_shared<RecordText>();
    PoolTask task = pool.submit([b = std::move(batch), json, text] {
      for (std::size_t i = 0; i < b->size(); ++i) {
        auto one = _annotate_record((*b)[i], json);
        if (json && i) text->out += ",\n";
        text->out += one.out;
        text->err += one.err;
      }
    });
    pending.push_back({std::move(task), std::move(text)});
    batch = std::make_shared<std::vector<ChainRecord>>();
    batch_residues = 0;
    drain(4 * threads);
  };
  FastaReader reader([&](ChainRecord&& rec) {
    batch_residues += rec.seq.size();
    batch->push_back(std::move(rec));
    if (batch_residues >= BATCH_RESIDUES || batch->size() >= BATCH_RECORDS) submit();
  });

  if (example) {
    reader.feed(EXAMPLE_FASTA);
  } else {
    std::vector<char> buf(1 << 16);
    while (true) {
      const std::size_t n = std::fread(buf.data(), 1, buf.size(), in);
      if (n > 0) reader.feed(std::string_view(buf.data(), n));
      if (!reader.problem().empty()) break;  // nothing more is handed on
      if (n < buf.size()) {
        if (std::ferror(in)) {
          const int err = errno;
          drain(0);
          out.flush();
          throw FileError(path == "-" ? "<stdin>" : path, std::strerror(err));
        }
        break;
      }
    }
  }
  reader.finish();
  submit();
  drain(0);
  if (!reader.problem().empty()) {
    out.flush();
    throw FileError(path == "-" ? "<stdin>" : path, reader.problem());
  }
  if (json) out << (written ? "\n]\n" : "[]\n");
  finish_output();
  return 0;
}

}  // namespace mobrik::cli
