#include "core/sequence/domains.h"

#include <algorithm>
#include <cstring>

namespace mobrik {
namespace {

// Five bits of each letter: distinct for A-Z; other bytes may collide, which only costs a
// comparison with the exact letters.
std::uint32_t _fold(const char* p, int seed) {
  std::uint32_t f = 0;
  for (int i = 0; i < seed; ++i) f = (f << 5) | (std::uint32_t(p[i]) & 31);
  return f;
}

std::uint32_t _letters(const char* p, int seed) {
  std::uint32_t v = 0;
  for (int i = 0; i < seed; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// The number of differing bytes of two 8-byte words.
int _differing_bytes(std::uint64_t a, std::uint64_t b) {
  std::uint64_t x = a ^ b;
  x |= x >> 4;
  x |= x >> 2;
  x |= x >> 1;
  // One bit per differing byte, summed by a multiply (no popcount instruction on baseline
  // x86-64, where std::popcount is a library call).
  return static_cast<int>(((x & 0x0101010101010101ull) * 0x0101010101010101ull) >> 56);
}

// Scores one placement; gives up (absent) once more than `max_mismatches` positions differ.
// Eight residues are compared at a time; only a kept placement lists its mismatches.
std::optional<Placement> _score_bounded(std::string_view query, std::string_view ref, int off,
                                        int max_mismatches) {
  if (off < 0 || static_cast<std::size_t>(off) >= query.size()) return std::nullopt;
  const int compared = static_cast<int>(std::min(ref.size(), query.size() - off));
  const char* q = query.data() + off;
  int mismatched = 0, i = 0;
  for (; i + 8 <= compared; i += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, q + i, 8);
    std::memcpy(&b, ref.data() + i, 8);
    if (a != b && (mismatched += _differing_bytes(a, b)) > max_mismatches) return std::nullopt;
  }
  for (; i < compared; ++i)
    if (q[i] != ref[i] && ++mismatched > max_mismatches) return std::nullopt;
  Placement p;
  p.start = off;
  p.end = off + compared;
  p.identity = static_cast<double>(compared - mismatched) / compared;
  p.mismatches.reserve(mismatched);
  for (i = 0; i < compared && static_cast<int>(p.mismatches.size()) < mismatched; ++i)
    if (q[i] != ref[i]) p.mismatches.push_back({off + i, ref[i], q[i]});
  return p;
}

int _max_offset(std::size_t n, std::size_t m, int tail_slack) {
  return static_cast<int>(n) - static_cast<int>(m) + tail_slack;
}
}  // namespace

std::optional<Placement> place_ungapped(std::string_view query, std::string_view ref, int off) {
  if (ref.empty()) return std::nullopt;
  return _score_bounded(query, ref, off, static_cast<int>(ref.size()));
}

std::vector<Placement> scan_ungapped(std::string_view query, std::string_view ref,
                                     double min_identity, int tail_slack) {
  return std::move(UngappedScanner({ref}, min_identity, tail_slack).scan(query).front());
}

std::optional<Placement> best_ungapped(std::string_view query, std::string_view ref,
                                       int tail_slack) {
  std::optional<Placement> best;
  const int min_compared = static_cast<int>(ref.size()) - tail_slack;
  const int last = _max_offset(query.size(), ref.size(), tail_slack);
  for (int off = 0; off <= last; ++off) {
    auto p = place_ungapped(query, ref, off);
    if (!p || p->end - p->start < min_compared) continue;
    if (!best || p->identity > best->identity) best = std::move(p);
  }
  return best;
}

UngappedScanner::UngappedScanner(std::vector<std::string_view> refs, double min_identity,
                                 int tail_slack)
    : _min_identity(min_identity), _tail_slack(tail_slack) {
  constexpr int SEEDS[] = {3, 2};  // longer seeds hit less by chance; short references need 2
  constexpr std::size_t MAX_ENTRIES = 1u << 20;
  for (auto seq : refs) {
    Ref r;
    r.seq = seq;
    const int m = static_cast<int>(seq.size());
    for (int c = std::max(1, m - tail_slack); c <= m; ++c) {
      int x = c;
      while (x > 0 && !_accept(r, c, c - x)) --x;
      if (_accept(r, c, c - x)) r.max_mismatches = std::max(r.max_mismatches, x);
    }
    _refs.push_back(r);
  }
  for (int seed : SEEDS) {
    Index idx;
    idx.seed = seed;
    idx.heads.assign(std::size_t(1) << (5 * seed), 0);
    idx.any.assign(std::max<std::size_t>(1, idx.heads.size() / 64), 0);
    for (std::size_t k = 0; k < _refs.size(); ++k) {
      auto& r = _refs[k];
      if (r.need) continue;
      // Only seeds inside the prefix that every kept placement compares can be relied on.
      const int usable = std::max(0, static_cast<int>(r.seq.size()) - tail_slack);
      const int blocks = std::min<int>(usable / seed, 65535);
      if (blocks - r.max_mismatches < 1 || k > 65535 || idx.entries.size() + blocks > MAX_ENTRIES)
        continue;
      r.need = blocks - r.max_mismatches;
      for (int b = 0; b < blocks; ++b) {
        const char* s = r.seq.data() + b * seed;
        const auto f = _fold(s, seed);
        idx.any[f >> 6] |= std::uint64_t(1) << (f & 63);
        idx.entries.push_back({_letters(s, seed), static_cast<std::uint16_t>(k),
                               static_cast<std::uint16_t>(b * seed), idx.heads[f]});
        idx.heads[f] = static_cast<std::uint32_t>(idx.entries.size());
      }
    }
    if (!idx.entries.empty()) _indexes.push_back(std::move(idx));
  }
}

bool UngappedScanner::_accept(const Ref& r, int compared, int matches) const {
  return compared >= static_cast<int>(r.seq.size()) - _tail_slack &&
         static_cast<double>(matches) / compared >= _min_identity;
}

std::optional<Placement> UngappedScanner::_score(const Ref& r, std::string_view query,
                                                 int off) const {
  auto p = _score_bounded(query, r.seq, off, r.max_mismatches);
  if (!p) return p;
  const int compared = p->end - p->start;
  if (!_accept(r, compared, compared - static_cast<int>(p->mismatches.size()))) return std::nullopt;
  return p;
}

std::vector<std::vector<Placement>> UngappedScanner::scan(std::string_view query) const {
  std::vector<std::vector<Placement>> out(_refs.size());
  std::vector<int> last(_refs.size());
  int max_last = -1;
  std::size_t longest = 0;
  for (std::size_t k = 0; k < _refs.size(); ++k) {
    last[k] =
        _refs[k].seq.empty() ? -1 : _max_offset(query.size(), _refs[k].seq.size(), _tail_slack);
    if (_refs[k].need) max_last = std::max(max_last, last[k]);
    longest = std::max(longest, _refs[k].seq.size());
  }
  // hits[base[k] + off - from]: seeds of reference k matched exactly with it placed at `off`,
  // counted for one window of offsets at a time so that a long chain needs little memory.
  constexpr int WINDOW = 1 << 16;
#ifdef __MINGW32__
  // mingw-w64 frees a thread's storage before running its thread_local destructors, which
  // crashes at thread exit; buffers of the call there.
  std::vector<std::uint16_t> hits;
  std::vector<std::vector<int>> offsets;
#else
  thread_local std::vector<std::uint16_t> hits;
  thread_local std::vector<std::vector<int>> offsets;
#endif
  std::vector<std::size_t> base(_refs.size());
  std::vector<unsigned> span(_refs.size());
  offsets.resize(_refs.size());
  for (auto& o : offsets) o.clear();

  const int n = static_cast<int>(query.size());
  for (int from = 0; from <= max_last; from += WINDOW) {
    const int to = std::min(max_last + 1, from + WINDOW);  // offsets [from, to)
    std::size_t total = 0;
    for (std::size_t k = 0; k < _refs.size(); ++k) {
      base[k] = total;
      // Offsets of reference k counted in this window: [from, from + span[k]).
      span[k] =
          _refs[k].need ? static_cast<unsigned>(std::max(0, std::min(to, last[k] + 1) - from)) : 0u;
      total += span[k];
    }
    hits.assign(total, 0);
    // A seed at query position q counts for offset q - at, with at < the reference's length.
    const int q_end = static_cast<int>(std::min<std::size_t>(n, to + longest));
    for (const auto& idx : _indexes) {
      for (int q = from; q + idx.seed <= q_end; ++q) {
        const char* s = query.data() + q;
        const auto f = _fold(s, idx.seed);
        if (!(idx.any[f >> 6] >> (f & 63) & 1)) continue;
        const auto letters = _letters(s, idx.seed);
        for (auto e = idx.heads[f]; e; e = idx.entries[e - 1].next) {
          const auto& en = idx.entries[e - 1];
          const unsigned rel = static_cast<unsigned>(q - en.at - from);  // wraps when negative
          if (en.letters != letters || rel >= span[en.ref]) continue;
          if (++hits[base[en.ref] + rel] == _refs[en.ref].need)
            offsets[en.ref].push_back(from + static_cast<int>(rel));
        }
      }
    }
  }
  for (std::size_t k = 0; k < _refs.size(); ++k) {
    const auto& r = _refs[k];
    if (last[k] < 0) continue;
    if (r.need) {
      std::sort(offsets[k].begin(), offsets[k].end());
      for (int off : offsets[k])
        if (auto p = _score(r, query, off)) out[k].push_back(std::move(*p));
    } else {
      for (int off = 0; off <= last[k]; ++off)
        if (auto p = _score(r, query, off)) out[k].push_back(std::move(*p));
    }
  }
  return out;
}

}  // namespace mobrik
