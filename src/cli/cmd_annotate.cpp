#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "core/base/worker_pool.h"
#include "core/sequence/annotate.h"
#include "core/sequence/example_data.h"
#include "core/sequence/io_chains.h"

namespace mobrik::cli {
namespace {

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

// Appends one record's output to `out`: a line "code<TAB>architecture", or ",\n" and one JSON
// object; and its warning lines to `err`.
void _annotate_record(const ChainRecord& rec, bool json, std::string& out, std::string& err) {
  const auto segs = annotate_chain(rec.seq);
  err += _warning_lines(rec, segs);
  if (!json) {
    out.append(rec.name).append(1, '\t').append(architecture_string(segs)).append(1, '\n');
    return;
  }
  nlohmann::ordered_json j;
  j["name"] = rec.name;
  j["architecture"] = architecture_string(segs);
  auto arr = nlohmann::ordered_json::array();
  for (const auto& s : segs) arr.push_back(_segment_json(s));
  j["segments"] = std::move(arr);
  // Headers may hold any bytes; invalid UTF-8 is replaced rather than failing the run.
  out += ",\n";
  out += j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The input is read in pieces of about this many bytes, cut at header lines; a worker reads,
// annotates and formats a whole piece, so the thread that reads the input only cuts it.
constexpr std::size_t PIECE_BYTES = 1 << 16;

// What a worker leaves of one piece: its records' output, where each record's part ends, and
// why the input is refused when the piece holds the first reason.
struct PieceText {
  struct Record {
    std::size_t out_end, err_end, residues;
  };
  std::string out, err;
  std::vector<Record> records;
  std::string problem;
};

// A piece of the input: its bytes from byte `offset` of the input on, after `records` records;
// then the header line that follows it, or `last` when the input ends with it, or neither when
// reading failed after it.
struct Piece {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0, capacity = 0, offset = 0, records = 0;
  std::string_view next_header;  // inside `bytes`, after the first `size`
  bool last = false;

  std::string_view text() const { return {bytes.get(), size}; }
  void reserve(std::size_t n) {
    if (n <= capacity) return;
    std::unique_ptr<char[]> grown(new char[n]);  // not zeroed: every byte is written first
    if (size) std::memcpy(grown.get(), bytes.get(), size);
    bytes = std::move(grown);
    capacity = n;
  }
};

void _annotate_piece(const Piece& piece, bool json, PieceText& text) {
  FastaReader reader([&](ChainRecord&& rec) {
    _annotate_record(rec, json, text.out, text.err);
    text.records.push_back({text.out.size(), text.err.size(), rec.seq.size()});
  });
  reader.start_at(piece.offset, piece.records);
  reader.feed(piece.text());
  if (piece.last) reader.finish();
  else if (piece.next_header.data()) reader.end_before(piece.next_header);
  text.problem = reader.problem();
}

// Writes the pieces' output in input order. Output is flushed and warnings written after
// groups of records that end where this many residues or records are reached, whatever the
// pieces and threads, so output and warnings sent to one file interleave the same in every run.
constexpr std::size_t GROUP_RESIDUES = 1 << 16;
constexpr std::size_t GROUP_RECORDS = 512;

class OrderedWriter {
 public:
  explicit OrderedWriter(bool json) : _json(json) {}

  void add(const std::shared_ptr<const PieceText>& piece) {
    std::size_t out_from = 0, err_from = 0;
    for (const auto& r : piece->records) {
      _residues += r.residues;
      if (++_records < GROUP_RECORDS && _residues < GROUP_RESIDUES) continue;
      _take(piece, out_from, r.out_end, err_from, r.err_end);
      out_from = r.out_end;
      err_from = r.err_end;
      end_group();
    }
    _take(piece, out_from, piece->out.size(), err_from, piece->err.size());
  }

  /// Writes the records held back for the group that is open.
  void end_group() {
    for (const auto& [piece, from, to] : _spans) {
      std::size_t skip = 0;
      if (_json && !_written) {
        _out << "[\n";
        skip = 2;  // the first record has no "," before it
      }
      _out.write(piece->out.data() + from + skip, static_cast<std::streamsize>(to - from - skip));
      _written = true;
    }
    if (!_err.empty()) {
      _out.flush();  // a warning follows the output it belongs to
      std::cerr << _err;
    }
    _spans.clear();
    _err.clear();
    _records = _residues = 0;
  }

  /// Ends the output of a run that went through.
  void close() {
    end_group();
    if (_json) _out << (_written ? "\n]\n" : "[]\n");
  }

 private:
  struct Span {
    std::shared_ptr<const PieceText> piece;
    std::size_t from, to;
  };

  void _take(const std::shared_ptr<const PieceText>& piece, std::size_t out_from,
             std::size_t out_to, std::size_t err_from, std::size_t err_to) {
    if (out_to > out_from) _spans.push_back({piece, out_from, out_to});
    _err.append(piece->err, err_from, err_to - err_from);
  }

  bool _json;
  std::ostream& _out = std::cout;
  std::vector<Span> _spans;
  std::string _err;
  std::size_t _records = 0, _residues = 0;
  bool _written = false;
};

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
  std::ios::sync_with_stdio(false);
  OrderedWriter writer(json);
  // In input order: each piece's job and the text it leaves.
  struct Pending {
    PoolTask task;
    std::shared_ptr<PieceText> text;
  };
  std::deque<Pending> pending;
  // However the command ends, no job may outlive it: those not begun are dropped, the others
  // are waited for (a job still annotating while the program exits would crash it).
  std::atomic<bool> abandoned{false};
  struct Settle {
    std::deque<Pending>& pending;
    std::atomic<bool>& abandoned;
    ~Settle() {
      abandoned = true;
      for (auto& p : pending) {
        try {
          p.task.wait();
        } catch (...) {  // the command has failed already, or its output is all written
        }
      }
    }
  } settle{pending, abandoned};
  std::string problem;
  // Writes the output of pieces until `keep` are left or one refuses the input.
  const auto drain = [&](std::size_t keep) {
    while (pending.size() > keep && problem.empty()) {
      // Rather than wait for the oldest piece, this thread annotates the next one nobody has
      // begun; without that it would leave its core idle.
      if (!pending.front().task.ready() &&
          std::any_of(pending.begin(), pending.end(),
                      [](Pending& p) { return p.task.run_if_pending(); }))
        continue;
      pending.front().task.wait();
      writer.add(pending.front().text);
      problem = pending.front().text->problem;
      pending.pop_front();
    }
    return problem.empty();
  };
  // Bounded in-flight work keeps memory flat however long the input is. Output is written in
  // input order, so while one thread is held up (descheduled, or on a long chain) the others
  // go on only as far as the pieces in flight reach: with 4 per thread, 1,000,000 chains left
  // about 5 processor-seconds idle on 15 cores; with 16 per thread about 1.
  const std::size_t in_flight = 16 * pool.concurrency();
  const auto submit = [&](Piece&& piece) {
    auto text = std::make_shared<PieceText>();
    auto job = [p = std::make_shared<Piece>(std::move(piece)), text, json, &abandoned] {
      if (!abandoned) _annotate_piece(*p, json, *text);
    };
    pending.push_back({pool.submit(std::move(job)), std::move(text)});
    return drain(in_flight);
  };
  const auto refuse = [&] {
    writer.end_group();
    std::cout.flush();
    throw FileError(path == "-" ? "<stdin>" : path, problem);
  };

  Piece piece;  // the input from the end of the last piece handed on
  if (example) {
    piece.reserve(EXAMPLE_FASTA.size());
    std::memcpy(piece.bytes.get(), EXAMPLE_FASTA.data(), EXAMPLE_FASTA.size());
    piece.size = EXAMPLE_FASTA.size();
    piece.last = true;
  }
  while (!piece.last) {
    // A record longer than a piece doubles what is read, so it is cut at in linear time.
    const std::size_t want = std::max(PIECE_BYTES, piece.size);
    piece.reserve(piece.size + want);
    const std::size_t n = std::fread(piece.bytes.get() + piece.size, 1, want, in);
    piece.size += n;
    if (n < want) {
      if (std::ferror(in)) {
        const int err = errno;
        // What was read is annotated as far as its lines go; the output ends with the last
        // whole group of records.
        submit(std::move(piece));
        if (!drain(0)) refuse();
        std::cout.flush();
        throw FileError(path == "-" ? "<stdin>" : path, std::strerror(err));
      }
      piece.last = true;
      break;
    }
    const FastaCut cut = fasta_cut(piece.text());
    if (cut.at == 0) continue;
    Piece rest;
    rest.offset = piece.offset + cut.at;
    rest.records = piece.records + cut.records;
    rest.reserve(PIECE_BYTES + piece.size - cut.at);
    rest.size = piece.size - cut.at;
    std::memcpy(rest.bytes.get(), piece.bytes.get() + cut.at, rest.size);
    piece.next_header = std::string_view(piece.bytes.get() + cut.at, cut.line_end - cut.at);
    piece.size = cut.at;
    if (!submit(std::move(piece))) refuse();
    piece = std::move(rest);
  }
  submit(std::move(piece));
  if (!drain(0)) refuse();
  writer.close();
  finish_output();
  return 0;
}

}  // namespace mobrik::cli
