#include "core/sequence/numbering.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <span>

#include "core/base/utf8.h"
#include "core/sequence/domains.h"

namespace mobrik {
namespace {

constexpr int IMGT_CYS1 = 23, IMGT_TRP = 41, IMGT_CYS2 = 104, IMGT_J = 118, IMGT_END = 128;
constexpr int IMGT_FR1_BEFORE_CYS = 22;  // positions 1-22; a domain one short lacks 10
constexpr int IMGT_FR1_GAP = 10;
constexpr int IMGT_FR3_FIRST = 66;
// FR3-IMGT positions a shorter framework lacks, by its length: a VH's 38 residues lack 73,
// a kappa's or lambda's 36 lack 73, 81 and 82 (IMGT's V-domain table: C"-strand 66-74 "or 8 if
// gap at 73", D-strand 75-84 "or 8 if gaps at 81, 82"); 37 residues lack 81 and 82.
constexpr int IMGT_FR3_GAP = 73, IMGT_FR3_GAP_PAIR = 81;
// The EU numbers of the IgG1 upper hinge (EPKSC, 216-220) and core hinge (DKTHTCPPCP,
// 221-230), which the reference table leaves unnumbered.
constexpr int EU_UPPER_HINGE = 216;
constexpr int NEAR_OFFSET = 12;  // how far a domain's start may lie from its reference's first

std::string _num(int n) {
  return std::to_string(n);
}

struct Numberer {
  const std::u32string& res;
  std::vector<ResidueNumber>& out;

  void set(int pos, std::string number, const char* region, const char* scheme) {
    if (pos < 0 || pos >= static_cast<int>(out.size())) return;
    out[pos].scheme = scheme;
    out[pos].number = std::move(number);
    out[pos].region = region;
  }
  void imgt(int pos, std::string number, const char* region) {
    set(pos, std::move(number), region, "IMGT");
  }

  // A CDR-IMGT loop of `len` residues from `at` over positions lo..hi: the first half (the
  // larger one) from lo upward, the rest up to hi; gaps fall at the top of the loop. A loop
  // longer than its positions takes insertions at its top pair, alternately after the right
  // one (hi side, "112.1") and the left one ("111.1"), the right first.
  void loop(int at, int len, int lo, int hi, const char* region) {
    const int n = hi - lo + 1;
    if (len <= n) {
      const int left = (len + 1) / 2;
      for (int k = 0; k < left; ++k) imgt(at + k, _num(lo + k), region);
      for (int k = left; k < len; ++k) imgt(at + k, _num(hi - (len - 1 - k)), region);
      return;
    }
    const int tl = lo + (n + 1) / 2 - 1, tr = tl + 1;
    const int extra = len - n, right = (extra + 1) / 2, left = extra - right;
    int p = at;
    for (int x = lo; x <= tl; ++x) imgt(p++, _num(x), region);
    for (int i = 1; i <= left; ++i) imgt(p++, _num(tl) + "." + _num(i), region);
    for (int i = right; i >= 1; --i) imgt(p++, _num(tr) + "." + _num(i), region);
    for (int x = tr; x <= hi; ++x) imgt(p++, _num(x), region);
  }

  // Residues [from, to) over the listed positions, aligned at the end (`tail`) or the start;
  // residues beyond the list get no number.
  void framework(int from, int to, const std::vector<int>& positions, bool tail,
                 const char* region) {
    const int len = to - from, n = static_cast<int>(positions.size());
    for (int k = 0; k < len; ++k) {
      const int i = tail ? n - len + k : k;
      imgt(from + k, i >= 0 && i < n ? _num(positions[i]) : "", region);
    }
  }

  void v_domain(const Segment& v) {
    if (v.cdrs.size() != 3) return;
    const Cdr &c1 = v.cdrs[0], &c2 = v.cdrs[1], &c3 = v.cdrs[2];
    // The anchors the CDRs are measured from.
    const int cys1 = c1.start - 4, trp = c1.end + 2, cys2 = c3.start - 1, j = c3.end;
    if (cys1 < v.start || trp - 2 > c2.start || c2.end > cys2 || j > v.end) return;

    std::vector<int> fr1;
    for (int x = 1; x <= IMGT_FR1_BEFORE_CYS; ++x)
      if (x != IMGT_FR1_GAP || cys1 - v.start >= IMGT_FR1_BEFORE_CYS) fr1.push_back(x);
    framework(v.start, cys1, fr1, true, "FR1");
    for (int k = 0; k < 4; ++k) imgt(cys1 + k, _num(IMGT_CYS1 + k), "FR1");
    loop(c1.start, c1.end - c1.start, 27, 38, "CDR1");
    std::vector<int> fr2;
    for (int x = IMGT_TRP - 2; x <= 55; ++x) fr2.push_back(x);
    framework(c1.end, c2.start, fr2, false, "FR2");
    loop(c2.start, c2.end - c2.start, 56, 65, "CDR2");
    const int fr3_len = cys2 + 1 - c2.end;
    std::vector<int> fr3;
    const int all = IMGT_CYS2 - IMGT_FR3_FIRST + 1;
    for (int x = IMGT_FR3_FIRST; x <= IMGT_CYS2; ++x) {
      const bool g73 = x == IMGT_FR3_GAP && (fr3_len == all - 1 || fr3_len < all - 2);
      const bool g8x = (x == IMGT_FR3_GAP_PAIR || x == IMGT_FR3_GAP_PAIR + 1) && fr3_len <= all - 2;
      if (!g73 && !g8x) fr3.push_back(x);
    }
    framework(c2.end, cys2 + 1, fr3, true, "FR3");
    loop(c3.start, c3.end - c3.start, 105, 117, "CDR3");
    std::vector<int> fr4;
    for (int x = IMGT_J; x <= IMGT_END; ++x) fr4.push_back(x);
    framework(j, v.end, fr4, false, "FR4");
  }

  // The EU numbers a constant domain's residues carry: its reference placed as its labels say.
  void constant(const Segment& s) {
    std::u32string ref;
    int eu_start = 0;
    std::span<const int> gaps;
    for (const auto& r : CONSTANT_REFS) {
      if (r.name != s.subtype || r.isotype != s.isotype) continue;
      if (r.eu_start) {
        ref = decode_utf8(r.seq);
        eu_start = r.eu_start;
        gaps = r.eu_gaps;
      } else if (r.name == "Hinge" && r.isotype == "IgG1") {
        ref = decode_utf8(std::string(UPPER_HINGE) + std::string(r.seq));
        eu_start = EU_UPPER_HINGE;
      }
      break;
    }
    if (ref.empty()) return;
    const int m = static_cast<int>(ref.size());
    const auto eu_of = [&](int j) {
      int n = eu_start + j;
      for (int g : gaps)
        if (g <= n) ++n;
      return n;
    };
    const auto index_of = [&](int eu) {
      int j = eu - eu_start;
      for (int g : gaps)
        if (g < eu) --j;
      return j;
    };
    // at[pos - start]: the reference index aligned with residue pos, -1 for an inserted one.
    std::vector<int> at(static_cast<std::size_t>(s.end - s.start), -1);
    const auto fill = [&](int from, int to, int ref_of_from) {
      for (int p = from; p < to; ++p)
        at[static_cast<std::size_t>(p - s.start)] = ref_of_from + p - from;
    };
    const MutSite* indel = nullptr;
    for (const auto& mut : s.mut_sites)
      if (mut.label.find("del") != std::string::npos || mut.label.find("ins") != std::string::npos)
        indel = &mut;
    if (indel) {
      // "G236del", "A231_E233del" or "235_236insGS": EU numbers of the label's two ends.
      std::array<int, 2> eu{0, 0};
      int found = 0;
      const std::string& l = indel->label;
      for (std::size_t i = 0; i < l.size() && found < 2;) {
        if (l[i] < '0' || l[i] > '9') {
          ++i;
          continue;
        }
        std::size_t e = i;
        while (e < l.size() && l[e] >= '0' && l[e] <= '9') ++e;
        std::from_chars(l.data() + i, l.data() + e, eu[static_cast<std::size_t>(found++)]);
        i = e;
        if (l.compare(i, 3, "del") == 0 || l.compare(i, 3, "ins") == 0) break;
      }
      if (found == 1) eu[1] = eu[0];
      const int p = indel->pos, d0 = index_of(eu[0]), d1 = index_of(eu[1]);
      if (l.find("ins") != std::string::npos) {
        const int k = static_cast<int>(l.size() - l.find("ins") - 3);
        fill(s.start, std::min(p, s.end), d0 - (p - 1 - s.start));
        fill(std::min(p + k, s.end), s.end, d1);
        for (int q = std::max(p, s.start); q < std::min(p + k, s.end); ++q) {
          out[q].inserted = true;
          out[q].mutation = l;
        }
      } else if (d1 == m - 1) {
        fill(s.start, s.end, d0 - 1 - (p - s.start));  // a deletion at the domain's end
      } else {
        fill(s.start, p, d0 - (p - s.start));
        fill(p, s.end, d1 + 1);
      }
    } else {
      // The offset at which the most residues equal the reference's: near the domain's start
      // first (a placement trimmed by a neighbour moves it a few residues), anywhere else only
      // when that finds no placement the annotator could have accepted.
      int best = 0, best_matches = -1;
      const int len = s.end - s.start;
      const auto scan = [&](int from, int to) {
        for (int o = std::max(from, -len + 1); o < std::min(to, m); ++o) {
          int matches = 0;
          for (int k = std::max(0, -o); k < len && o + k < m; ++k)
            matches +=
                res[static_cast<std::size_t>(s.start + k)] == ref[static_cast<std::size_t>(o + k)];
          if (matches > best_matches) {
            best_matches = matches;
            best = o;
          }
        }
      };
      scan(-NEAR_OFFSET, NEAR_OFFSET + 1);
      if (4 * best_matches < 3 * std::min(len, m)) scan(-len + 1, m);
      fill(s.start, s.end, best);
    }
    for (int p = s.start; p < s.end; ++p) {
      const int j = at[static_cast<std::size_t>(p - s.start)];
      if (j >= 0 && j < m) set(p, _num(eu_of(j)), "", "EU");
      else if (!out[p].inserted) set(p, "", "", "EU");
    }
    // Residues that define an allotype the domain is named after.
    for (const auto& al : ALLOTYPES) {
      if (al.isotype != s.isotype || al.domain != s.subtype) continue;
      bool named = false;
      for (std::size_t from = 0; from <= s.allotype.size();) {
        std::size_t to = s.allotype.find(", ", from);
        if (to == std::string::npos) to = s.allotype.size();
        named = named || s.allotype.compare(from, to - from, al.name) == 0;
        from = to + 2;
      }
      // A residue of an allotype the whole domain does not match still counts where the
      // annotator calls its difference natural.
      for (std::size_t i = 0; i < al.eu.size() && al.eu[i]; ++i)
        for (int p = s.start; p < s.end; ++p) {
          if (out[p].number != _num(al.eu[i]) || res[p] != char32_t(al.residues[i])) continue;
          const bool natural =
              std::any_of(s.mut_sites.begin(), s.mut_sites.end(),
                          [p](const MutSite& m) { return m.pos == p && m.natural; });
          if (named || natural) out[p].allotype = al.name;
        }
    }
  }
};

}  // namespace

std::vector<ResidueNumber> number_residues(std::string_view seq, const std::vector<Segment>& segs) {
  const std::u32string res = decode_utf8(clean_sequence(seq));
  std::vector<ResidueNumber> out(res.size());
  Numberer nb{res, out};
  for (const auto& s : segs) {
    if (s.start < 0 || s.end > static_cast<int>(res.size()) || s.start >= s.end) continue;
    if (s.kind == "V") nb.v_domain(s);
    else if (s.kind == "constant") nb.constant(s);
    else if (s.subtype == "Upper hinge") {
      for (int p = s.start; p < s.end; ++p) nb.set(p, _num(EU_UPPER_HINGE + p - s.start), "", "EU");
    }
    for (const auto& mut : s.mut_sites)
      if (mut.pos >= 0 && mut.pos < static_cast<int>(out.size()) && !mut.natural &&
          !out[static_cast<std::size_t>(mut.pos)].inserted)
        out[static_cast<std::size_t>(mut.pos)].mutation = mut.label;
  }
  return out;
}

ChainNumbering number_chain(std::string_view seq) {
  ChainNumbering c;
  c.residues = decode_utf8(clean_sequence(seq));
  c.segs = annotate_chain(seq);
  c.numbers = number_residues(seq, c.segs);
  return c;
}

std::string residue_summary(const ChainNumbering& chain, int pos, std::string_view domain) {
  if (pos < 0 || pos >= static_cast<int>(chain.residues.size())) return {};
  const ResidueNumber& n = chain.numbers[static_cast<std::size_t>(pos)];
  const std::string letter = encode_utf8(chain.residues.substr(static_cast<std::size_t>(pos), 1));
  std::string first = letter + n.number;
  if (n.inserted) first += " — inserted, " + n.mutation;
  else if (!n.allotype.empty()) first += " — natural, " + n.allotype + " allotype";
  else if (n.mutation.find("del") != std::string::npos) first += " — next to " + n.mutation;
  else if (!n.mutation.empty()) first += " — " + n.mutation;
  std::string second = "Chain position " + _num(pos + 1);
  for (const auto& s : chain.segs)
    if (s.start <= pos && pos < s.end) {
      second += " · " + (domain.empty() ? s.label() : std::string(domain));
      if (!n.region.empty()) second += " " + n.region;
      break;
    }
  if (!n.scheme.empty() && !n.number.empty()) second += " · " + n.scheme + " " + n.number;
  return first + "\n" + second;
}

}  // namespace mobrik
