#include "core/annotate.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include <re2/re2.h>

#include "core/domains.h"
#include "core/utf8.h"

namespace mobrik {
namespace {

constexpr double SIGNAL_MIN_IDENTITY = 0.7;
constexpr int SIGNAL_MAX_START = 3;
constexpr int SIGNAL_WINDOW = 4;  // offsets tried beyond a start at residue 0
constexpr double CONSTANT_MIN_IDENTITY = 0.75;
constexpr int CONSTANT_TAIL_SLACK = 2;    // a construct's terminal residues are often clipped
constexpr int OVERLAP_TOLERANCE = 2;      // accepted domains may lose this many residues
constexpr int UPPER_HINGE_MIN_EQUAL = 3;  // 0.6 of the five residues
constexpr int LINKER_SKIP_REACH = 10;
constexpr int UNKNOWN_MIN_LENGTH = 8;

constexpr std::array<std::array<std::string_view, 4>, 2> _FAB_ORDERS = {{
    {"VL", "CL", "VH", "CH1"},
    {"VH", "CH1", "VL", "CL"},
}};

// The cleaned chain: `key` holds one byte per residue (the letter itself for ASCII, a byte that
// no motif or reference letter can match otherwise); `wide` the residues when any is not ASCII.
struct Residues {
  std::string key;
  std::u32string wide;

  int size() const { return static_cast<int>(key.size()); }
  void append_letter(std::string& out, int pos) const {
    if (wide.empty()) out.push_back(key[pos]);
    else append_utf8(out, wide[pos]);
  }
};

constexpr char NON_ASCII = '\x01';

Residues _clean(std::string_view seq) {
  Residues r;
  const auto text = strip_space(seq);
  if (is_ascii(text)) {
    r.key.assign(text);
    for (char& c : r.key)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
  }
  r.wide = decode_utf8(text);
  r.key.resize(r.wide.size());
  for (std::size_t i = 0; i < r.wide.size(); ++i) {
    r.wide[i] = to_upper(r.wide[i]);
    r.key[i] = r.wide[i] < 0x80 ? static_cast<char>(r.wide[i]) : NON_ASCII;
  }
  return r;
}

// Rounds to three decimals, exact ties to even, as a decimal printer rounds the stored value.
double _round3(double x) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 3);
  double out = x;
  std::from_chars(buf, res.ptr, out);
  return out;
}

// The motif patterns, compiled once per process; Latin-1 so that one byte is one residue.
struct Patterns {
  static RE2::Options options() {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    return o;
  }
  static re2::StringPiece piece(std::string_view p) { return {p.data(), p.size()}; }
  RE2 vh_j{piece(VH_J), options()};
  RE2 vl_j{piece(VL_J), options()};
  RE2 linker{piece(LINKER), options()};
  RE2 ds_cys_vh{piece(DS_CYS_VH), options()};
  RE2 ds_cys_vl{piece(DS_CYS_VL), options()};
};

const Patterns& _patterns() {
  static const Patterns p;
  return p;
}

// Non-overlapping matches, left to right, of `re` in key[from, to) (`to` acts as the text end).
template <class Fn>
void _for_each_match(const RE2& re, const std::string& key, int from, int to, Fn&& fn) {
  re2::StringPiece text(key.data(), static_cast<std::size_t>(to));
  re2::StringPiece m;
  std::size_t pos = static_cast<std::size_t>(from);
  while (pos <= text.size() && re.Match(text, pos, text.size(), RE2::UNANCHORED, &m, 1)) {
    const int s = static_cast<int>(m.data() - key.data());
    const int e = s + static_cast<int>(m.size());
    if (!fn(s, e)) return;
    pos = static_cast<std::size_t>(e > s ? e : e + 1);
  }
}

int _equal_count(const std::string& key, int at, std::string_view ref) {
  int n = 0;
  for (std::size_t i = 0; i < ref.size(); ++i) n += key[at + i] == ref[i];
  return n;
}

std::optional<Segment> _find_signal(const Residues& r) {
  if (r.size() < static_cast<int>(SIGNAL_PEPTIDE.size())) return std::nullopt;
  const auto head = std::string_view(r.key).substr(0, SIGNAL_PEPTIDE.size() + SIGNAL_WINDOW);
  const auto best = best_ungapped(head, SIGNAL_PEPTIDE, 0);
  if (!best || best->identity < SIGNAL_MIN_IDENTITY || best->start > SIGNAL_MAX_START)
    return std::nullopt;
  return Segment{"signal", "SignalPeptide", best->start, best->end, best->identity, {}};
}

const UngappedScanner& _scanner() {
  static const UngappedScanner scanner = [] {
    std::vector<std::string_view> refs;
    for (const auto& ref : CONSTANT_REFS) refs.push_back(ref.seq);
    return UngappedScanner(refs, CONSTANT_MIN_IDENTITY, CONSTANT_TAIL_SLACK);
  }();
  return scanner;
}

struct Candidate {
  Placement p;
  const ConstantRef* ref;
};

// Accepted domains never overlap, so those a range can touch are found by start.
struct Accepted {
  int start, end;
  const Candidate* cand;
  std::vector<MutSite> sites;
};

std::vector<Accepted> _place_constants(const Residues& r, const std::vector<Candidate>& cands) {
  std::vector<Accepted> accepted;
  std::map<int, std::size_t> by_start;
  std::vector<std::size_t> touching;
  for (const auto& c : cands) {
    int s2 = c.p.start, e2 = c.p.end;
    touching.clear();
    for (auto it = by_start.lower_bound(e2); it != by_start.begin();) {
      --it;
      if (accepted[it->second].end <= s2) break;
      touching.push_back(it->second);
    }
    std::sort(touching.begin(), touching.end());  // acceptance order
    bool rejected = false;
    for (std::size_t idx : touching) {
      const auto& a = accepted[idx];
      if (_overlaps(s2, e2, a.start, a.end, OVERLAP_TOLERANCE)) {
        rejected = true;
        break;
      }
      if (a.start <= s2 && s2 < a.end) s2 = a.end;
      if (a.start < e2 && e2 <= a.end) e2 = a.start;
    }
    if (rejected) continue;
    Accepted acc{s2, e2, &c, {}};
    for (const auto& mm : c.p.mismatches) {
      if (mm.pos < s2 || mm.pos >= e2) continue;
      const int number =
          c.ref->eu_start ? c.ref->eu_start + (mm.pos - c.p.start) : mm.pos - c.p.start + 1;
      std::string label(1, mm.ref);
      label += std::to_string(number);
      r.append_letter(label, mm.pos);
      acc.sites.push_back({mm.pos, std::move(label)});
    }
    by_start.emplace(s2, accepted.size());
    accepted.push_back(std::move(acc));
  }
  return accepted;
}

std::vector<Segment> _find_constants(const Residues& r, const std::optional<Segment>& signal) {
  std::vector<Candidate> cands;
  auto found = _scanner().scan(r.key);
  for (std::size_t k = 0; k < CONSTANT_REFS.size(); ++k)
    for (auto& p : found[k]) cands.push_back({std::move(p), &CONSTANT_REFS[k]});
  // Highest identity first; among equals further towards the C-terminus first.
  std::stable_sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.p.identity, a.p.start, a.p.end, a.ref->name) >
           std::tie(b.p.identity, b.p.start, b.p.end, b.ref->name);
  });
  auto accepted = _place_constants(r, cands);
  // Upper-hinge absorption, bounded by every domain (and the signal peptide) ending in front.
  std::set<int> ends;
  for (const auto& a : accepted) ends.insert(a.end);
  if (signal) ends.insert(signal->end);
  std::vector<Segment> out;
  out.reserve(accepted.size());
  for (auto& a : accepted) {
    int start = a.start;
    if (a.cand->ref->name == "Hinge" && start >= static_cast<int>(UPPER_HINGE.size()) &&
        _equal_count(r.key, start - static_cast<int>(UPPER_HINGE.size()), UPPER_HINGE) >=
            UPPER_HINGE_MIN_EQUAL) {
      const auto it = ends.upper_bound(start);
      const int bound = it == ends.begin() ? 0 : *std::prev(it);
      start = std::max(start - static_cast<int>(UPPER_HINGE.size()), bound);
    }
    out.push_back(Segment{"constant", std::string(a.cand->ref->name), start, a.end,
                          _round3(a.cand->p.identity), std::move(a.sites)});
  }
  return out;
}

int _skip_leading_linker(const std::string& key, int start, int limit) {
  int at = start;
  _for_each_match(_patterns().linker, key, start, limit, [&](int s, int e) {
    if (s > at + LINKER_SKIP_REACH) return false;
    at = e;
    return true;
  });
  return at;
}

std::vector<Segment> _place_v_domains(const Residues& r, const std::vector<Segment>& anchors) {
  struct Motif {
    int start, end;
    const char* subtype;
  };
  std::vector<Motif> motifs;
  const auto collect = [&](const RE2& pattern, const char* subtype) {
    _for_each_match(pattern, r.key, 0, r.size(), [&](int s, int e) {
      motifs.push_back({s, e, subtype});
      return true;
    });
  };
  collect(_patterns().vh_j, "VH");
  collect(_patterns().vl_j, "VL");
  std::stable_sort(motifs.begin(), motifs.end(),
                   [](const Motif& a, const Motif& b) { return a.end < b.end; });

  // Occupied ranges: the constant and variable domains never overlap one another, so the one
  // starting last before a motif's end is the only one that can reach into it; the signal
  // peptide is checked apart because a constant domain may cover it.
  std::map<int, int> occupied;
  std::set<int> ends;
  const Segment* signal = nullptr;
  for (const auto& a : anchors) {
    ends.insert(a.end);
    if (a.kind == "signal") signal = &a;
    else occupied.emplace(a.start, a.end);
  }
  std::vector<Segment> out;
  for (const auto& m : motifs) {
    if (signal && _overlaps(m.start, m.end, signal->start, signal->end)) continue;
    auto it = occupied.lower_bound(m.end);
    if (it != occupied.begin() && std::prev(it)->second > m.start) continue;
    const auto e = ends.upper_bound(m.start);
    const int prev = e == ends.begin() ? 0 : *std::prev(e);
    const int start = _skip_leading_linker(r.key, prev, m.start);
    out.push_back(Segment{"V", m.subtype, start, m.end});
    occupied.emplace(start, m.end);
    ends.insert(m.end);
  }
  return out;
}

bool _is_gs(char c) {
  return c == 'G' || c == 'S';
}

std::vector<Segment> _fill_gaps(const Residues& r, const std::vector<Segment>& placed) {
  std::vector<char> covered(r.size(), 0);
  for (const auto& s : placed) std::fill(covered.begin() + s.start, covered.begin() + s.end, 1);
  std::vector<Segment> out;
  const int n = r.size();
  for (int i = 0; i < n;) {
    if (covered[i]) {
      ++i;
      continue;
    }
    int j = i;
    while (j < n && !covered[j]) ++j;
    const int hinge = static_cast<int>(UPPER_HINGE.size());
    if (j - i >= hinge && _equal_count(r.key, i, UPPER_HINGE) >= UPPER_HINGE_MIN_EQUAL) {
      out.push_back(Segment{"linker", "Upper hinge", i, i + hinge});
      i += hinge;
    }
    const int len = j - i;
    const auto gs = std::count_if(r.key.begin() + i, r.key.begin() + j, _is_gs);
    if (gs >= std::max(4.0, 0.6 * len)) out.push_back(Segment{"linker", "Linker", i, j});
    else if (len >= UNKNOWN_MIN_LENGTH) out.push_back(Segment{"unknown", "Unknown", i, j});
    i = j;
  }
  return out;
}

void _sort_by_start(std::vector<Segment>& segs) {
  std::stable_sort(segs.begin(), segs.end(),
                   [](const Segment& a, const Segment& b) { return a.start < b.start; });
}

void _demote_dead_hinge(std::vector<Segment>& segs) {
  for (auto& s : segs) {
    if (s.subtype != "Hinge") continue;
    const auto dead = std::count_if(s.mut_sites.begin(), s.mut_sites.end(),
                                    [](const MutSite& m) { return m.label.front() == 'C'; });
    if (dead < 2) continue;
    s.kind = "linker";
    s.subtype = "Linker";
    s.mut_sites.clear();
  }
}

void _group_scfv(std::vector<Segment>& segs) {
  int group = 0;
  for (std::size_t i = 0; i < segs.size();) {
    if (segs[i].kind == "V") {
      std::size_t j = i + 1;
      while (j < segs.size() && segs[j].kind == "linker") ++j;
      if (j < segs.size() && segs[j].kind == "V") {
        ++group;
        for (std::size_t k = i; k <= j; ++k) segs[k].scfv = group;
        i = j + 1;
        continue;
      }
    }
    ++i;
  }
}

void _group_scfab(std::vector<Segment>& segs) {
  std::vector<const Segment*> domains;
  for (const auto& s : segs)
    if (s.kind != "linker") domains.push_back(&s);
  int group = 0;
  for (std::size_t k = 0; k + 4 <= domains.size();) {
    const auto matches = [&](const std::array<std::string_view, 4>& order) {
      for (std::size_t i = 0; i < 4; ++i)
        if (domains[k + i]->subtype != order[i]) return false;
      return true;
    };
    if (!std::any_of(_FAB_ORDERS.begin(), _FAB_ORDERS.end(), matches)) {
      ++k;
      continue;
    }
    ++group;
    const int lo = domains[k]->start, hi = domains[k + 3]->end;
    for (auto& s : segs)
      if (s.start >= lo && s.end <= hi) s.scfab = group;
    k += 4;
  }
}

void _mark_ds_cys(const Residues& r, std::vector<Segment>& segs) {
  for (auto& s : segs) {
    if (s.kind != "V") continue;
    const RE2& re = s.subtype == "VH" ? _patterns().ds_cys_vh : _patterns().ds_cys_vl;
    _for_each_match(re, r.key, s.start, s.end, [&](int from, int to) {
      const auto c = r.key.find('C', from);
      if (c < static_cast<std::size_t>(to)) s.ds_cys = static_cast<int>(c);
      return false;
    });
  }
}

void _mark_cl_ds_ko(std::vector<Segment>& segs) {
  for (auto& s : segs) {
    if (s.subtype != "CL") continue;
    for (const auto& m : s.mut_sites) {
      if (m.label.front() == 'C' && m.pos >= s.end - 3) {
        s.ds_ko = m.pos;
        break;
      }
    }
  }
}

}  // namespace

std::vector<std::string> Segment::mutations() const {
  std::vector<std::string> out;
  out.reserve(mut_sites.size());
  for (const auto& m : mut_sites) out.push_back(m.label);
  return out;
}

std::string clean_sequence(std::string_view seq) {
  const auto r = _clean(seq);
  return r.wide.empty() ? r.key : encode_utf8(r.wide);
}

std::vector<Segment> annotate_chain(std::string_view seq) {
  const Residues r = _clean(seq);
  if (r.key.empty()) return {};
  const auto signal = _find_signal(r);
  std::vector<Segment> anchors;
  if (signal) anchors.push_back(*signal);
  for (auto& c : _find_constants(r, signal)) anchors.push_back(std::move(c));
  _sort_by_start(anchors);
  auto segs = anchors;
  auto v = _place_v_domains(r, anchors);
  segs.insert(segs.end(), v.begin(), v.end());
  _sort_by_start(segs);
  auto gaps = _fill_gaps(r, segs);
  segs.insert(segs.end(), gaps.begin(), gaps.end());
  _sort_by_start(segs);
  _demote_dead_hinge(segs);
  _group_scfv(segs);
  _group_scfab(segs);
  _mark_ds_cys(r, segs);
  _mark_cl_ds_ko(segs);
  return segs;
}

std::vector<std::string> architecture_tokens(const std::vector<Segment>& segs) {
  std::vector<std::string> tokens;
  std::set<int> scfab_seen, scfv_seen;
  for (const auto& s : segs) {
    if (s.scfab) {
      if (scfab_seen.insert(s.scfab).second) tokens.emplace_back("scFab");
    } else if (s.scfv) {
      if (scfv_seen.insert(s.scfv).second) tokens.emplace_back("scFv");
    } else if (s.kind == "signal") {
      tokens.emplace_back("SP");
    } else if (s.kind == "V" || s.kind == "constant") {
      tokens.push_back(s.subtype);
    }
  }
  if (std::find(tokens.begin(), tokens.end(), "CH1") == tokens.end())
    for (auto& t : tokens)
      if (t == "VH") t = "VHH";
  return tokens;
}

std::string architecture_string(const std::vector<Segment>& segs) {
  std::string out;
  for (const auto& t : architecture_tokens(segs)) {
    if (!out.empty()) out += '-';
    out += t;
  }
  return out;
}

}  // namespace mobrik
