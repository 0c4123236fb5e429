#include "core/sequence/io_chains.h"

#include <cstring>

#include "core/base/utf8.h"

namespace mobrik {
namespace {

bool _ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// What sequence lines may hold besides residues: spacing, and the gap and stop signs.
bool _neutral(char32_t c) {
  return c == '-' || c == '*' || c == '.' || is_space(c);
}

// The letters of one sequence line appended to `seq`, everything else dropped; returns how
// many of the dropped characters are not `_neutral`. Lines are mostly letters only, so runs of
// them are copied whole.
std::size_t _append_letters(std::string& seq, std::string_view line) {
  std::size_t other = 0, i = 0;
  while (i < line.size()) {
    std::size_t j = i;
    while (j < line.size() && _ascii_letter(line[j])) ++j;
    seq.append(line.data() + i, j - i);
    if (j == line.size()) return other;
    i = j;
    const auto c = static_cast<unsigned char>(line[i]);
    if (c >= 0x80) break;
    if (!_neutral(c)) ++other;
    ++i;
  }
  for (char32_t cp : decode_utf8(line.substr(i))) {
    if (is_letter(cp)) append_utf8(seq, cp);
    else if (!_neutral(cp)) ++other;
  }
  return other;
}

bool _nucleotides_only(std::string_view seq) {
  if (seq.size() < NUCLEOTIDE_MIN) return false;
  return seq.find_first_not_of("ACGTUNacgtun") == std::string_view::npos;
}

std::string _hex_byte(unsigned char c) {
  static constexpr char HEX[] = "0123456789abcdef";
  return std::string("0x") + HEX[c >> 4] + HEX[c & 15];
}

std::size_t _line_end(std::string_view text) {
  const void* nl = std::memchr(text.data(), '\n', text.size());
  const std::size_t n = nl ? static_cast<const char*>(nl) - text.data() : text.size();
  const void* cr = std::memchr(text.data(), '\r', n);
  if (cr) return static_cast<const char*>(cr) - text.data();
  return nl ? n : std::string_view::npos;
}

}  // namespace

std::vector<std::string> split_targets(std::string_view text) {
  std::vector<std::string> targets;
  while (true) {
    const auto comma = text.find(',');
    const auto piece = strip_space(text.substr(0, comma));
    if (!piece.empty()) targets.emplace_back(piece);
    if (comma == std::string_view::npos) return targets;
    text.remove_prefix(comma + 1);
  }
}

std::pair<std::string, std::vector<std::string>> split_header(std::string_view header) {
  const auto bar = header.find('|');
  if (bar == std::string_view::npos) return {std::string(strip_space(header)), {}};
  return {std::string(strip_space(header.substr(0, bar))), split_targets(header.substr(bar + 1))};
}

std::string sequence_letters(std::string_view text) {
  std::string seq;
  _append_letters(seq, text);
  return seq;
}

std::string too_long_problem(std::string_view chain_name) {
  return "chain '" + std::string(chain_name) +
         "' is too long: a chain of a construct has at most " +
         group_thousands(MAX_CHAIN_RESIDUES) + " residues";
}

FastaReader::FastaReader(std::function<void(ChainRecord&&)> on_record, bool refuse_bad_text,
                         std::size_t max_residues)
    : _on_record(std::move(on_record)), _refuse(refuse_bad_text), _max_residues(max_residues) {}

void FastaReader::start_at(std::size_t offset, std::size_t records) {
  _fed = offset;
  _closed = records;
}

void FastaReader::feed(std::string_view text) {
  while (!text.empty()) {
    const auto nl = _line_end(text);
    if (nl == std::string_view::npos) {
      _pending.append(text);
      return;
    }
    std::size_t length = nl;
    if (_pending.empty()) {
      _line(text.substr(0, nl));
    } else {
      _pending.append(text.substr(0, nl));
      length = _pending.size();
      _line(_pending);
      _pending.clear();
    }
    _fed += length + 1;
    text.remove_prefix(nl + 1);  // "\r\n" leaves an empty line, which is skipped
  }
}

void FastaReader::finish() {
  if (!_pending.empty()) {
    _line(_pending);
    _fed += _pending.size();
    _pending.clear();
  }
  _close();
}

void FastaReader::end_before(std::string_view line) {
  _line(line);
  _has_open = false;
  _open = ChainRecord{};
}

// Text is refused at its first NUL or other control byte (tabs and page breaks aside) and at
// its first byte that is no UTF-8: what binary files are made of.
bool FastaReader::_check_bytes(std::string_view line) {
  const auto control = [](unsigned char c) {
    return (c < 0x20 && c != '\t' && c != '\v' && c != '\f') || c == 0x7f;
  };
  // Blocks without a control byte are passed over whole, in a loop without branches that the
  // compiler turns into vector instructions; the block with one is searched byte by byte.
  constexpr std::size_t BLOCK = 64;
  std::size_t from = 0;
  for (; from + BLOCK <= line.size(); from += BLOCK) {
    unsigned any = 0;
    for (std::size_t k = 0; k < BLOCK; ++k) {
      const unsigned c = static_cast<unsigned char>(line[from + k]);
      any |= ((c < 0x20u) & (c != '\t') & (c != '\v') & (c != '\f')) | (c == 0x7fu);
    }
    if (any) break;
  }
  for (std::size_t i = from; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (control(c)) {
      _problem = "not FASTA text: it holds binary data (byte " + _hex_byte(c) + " at position " +
                 std::to_string(_fed + i + 1) + ")";
      return false;
    }
  }
  if (const auto bad = utf8_error_offset(line); bad != std::string_view::npos) {
    _problem = "not FASTA text: it is not UTF-8 text (byte " +
               _hex_byte(static_cast<unsigned char>(line[bad])) + " at position " +
               std::to_string(_fed + bad + 1) + ")";
    return false;
  }
  return true;
}

void FastaReader::_line(std::string_view raw) {
  if (!_problem.empty()) return;
  if (_refuse && !_check_bytes(raw)) {
    _has_open = false;
    return;
  }
  const auto line = strip_space(raw);
  if (line.empty()) return;
  if (line.front() == '>') {
    _close();
    auto [code, targets] = split_header(line.substr(1));
    _open = ChainRecord{};
    _open.name = code.empty() ? "chain" + std::to_string(_closed + 1) : std::move(code);
    _open.targets = std::move(targets);
    _has_open = true;
    _other = 0;
    _residues = 0;
    return;
  }
  if (!_has_open) {
    _open = ChainRecord{};
    _open.name = "chain" + std::to_string(_closed + 1);
    _has_open = true;
    _other = 0;
    _residues = 0;
  }
  const std::size_t before = _open.seq.size();
  _other += _append_letters(_open.seq, line);
  if (!_refuse || !_max_residues) return;
  _residues += count_code_points(std::string_view(_open.seq).substr(before));
  if (_residues > _max_residues) {
    _problem = too_long_problem(_open.name);
    _has_open = false;
    _open = ChainRecord{};
  }
}

void FastaReader::_close() {
  if (!_has_open) return;
  _has_open = false;
  if (_refuse && _problem.empty()) {
    if (_other > count_code_points(_open.seq))
      _problem = "not a protein sequence: most of chain '" + _open.name + "' is not letters";
    else if (_nucleotides_only(_open.seq))
      _problem = "not a protein sequence: chain '" + _open.name +
                 "' holds only nucleotides (A, C, G, T, U, N)";
  }
  if (!_problem.empty()) return;
  ++_closed;
  _on_record(std::move(_open));
  _open = ChainRecord{};
}

FastaCut fasta_cut(std::string_view text) {
  FastaCut cut;
  std::size_t headers = 0, first = std::string_view::npos;  // line start of the first header
  std::size_t from = 0;
  // Only a ">" can begin a header, and FASTA text has few besides theirs; each line is looked at
  // once, from its first ">" on, so this stays linear in the text whatever it holds.
  while (const void* hit = std::memchr(text.data() + from, '>', text.size() - from)) {
    const std::size_t at = static_cast<const char*>(hit) - text.data();
    std::size_t start = at;  // the line's start, when white space alone comes before the ">"
    while (start > from && text[start - 1] != '\n' && text[start - 1] != '\r') {
      const auto c = static_cast<unsigned char>(text[start - 1]);
      if (c < 0x80 && !is_space(c)) break;
      --start;
    }
    const bool header = (start == 0 || text[start - 1] == '\n' || text[start - 1] == '\r') &&
                        strip_space(text.substr(start, at - start)).empty();
    const std::size_t end = _line_end(text.substr(at));
    if (end == std::string_view::npos) break;  // the line goes on past the text
    if (header) {
      if (first == std::string_view::npos) first = start;
      if (start > 0) cut = {start, at + end, headers};
      ++headers;
    }
    from = at + end + 1;
  }
  // Text before the first header is a record when it holds more than white space.
  if (cut.at > 0 && !strip_space(text.substr(0, first)).empty()) ++cut.records;
  return cut;
}

std::vector<ChainRecord> parse_fasta_text(std::string_view text) {
  std::vector<ChainRecord> out;
  FastaReader reader([&](ChainRecord&& r) { out.push_back(std::move(r)); }, false);
  reader.feed(text);
  reader.finish();
  return out;
}

FastaText read_fasta_text(std::string_view text) {
  FastaText out;
  FastaReader reader([&](ChainRecord&& r) { out.chains.push_back(std::move(r)); }, true,
                     MAX_CHAIN_RESIDUES);
  reader.feed(text);
  reader.finish();
  if (!reader.problem().empty()) {
    out.chains.clear();
    out.problem = reader.problem();
  }
  return out;
}

namespace {
std::string _str(const nlohmann::ordered_json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

ChainRecord chain_from_json(const nlohmann::ordered_json& j) {
  ChainRecord c;
  if (!j.is_object()) return c;
  c.name = _str(j, "name");
  c.seq = _str(j, "seq");
  c.chain_name = _str(j, "chain_name");
  c.plasmid = _str(j, "plasmid");
  c.targets = chain_targets_from_json(j);
  return c;
}

std::vector<std::string> chain_targets_from_json(const nlohmann::ordered_json& j) {
  std::vector<std::string> targets;
  if (!j.is_object()) return targets;
  const auto t = j.find("targets");
  if (t != j.end() && t->is_array()) {
    for (const auto& v : *t)
      if (v.is_string()) targets.push_back(v.get<std::string>());
  } else if (t == j.end()) {
    auto one = _str(j, "target");
    if (!one.empty()) targets.push_back(std::move(one));
  }
  return targets;
}

nlohmann::ordered_json chain_to_json(const ChainRecord& c) {
  nlohmann::ordered_json j;
  j[CHAIN_KEYS[0]] = c.name;
  j[CHAIN_KEYS[1]] = c.seq;
  j[CHAIN_KEYS[2]] = c.targets;
  j[CHAIN_KEYS[3]] = c.plasmid;
  j[CHAIN_KEYS[4]] = c.chain_name;
  return j;
}

}  // namespace mobrik
