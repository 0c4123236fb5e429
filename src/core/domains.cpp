#include "core/domains.h"

#include <algorithm>

namespace mobrik {
namespace {
constexpr int SEED = 3;

std::uint32_t _pack(const char* p) {
  return (std::uint32_t(static_cast<unsigned char>(p[0])) << 16) |
         (std::uint32_t(static_cast<unsigned char>(p[1])) << 8) |
         std::uint32_t(static_cast<unsigned char>(p[2]));
}

std::uint32_t _fold(const char* p) {
  return ((std::uint32_t(p[0]) & 31) << 10) | ((std::uint32_t(p[1]) & 31) << 5) |
         (std::uint32_t(p[2]) & 31);
}

// Scores one placement; gives up (absent) once more than `max_mismatches` positions differ.
std::optional<Placement> _score_bounded(std::string_view query, std::string_view ref, int off,
                                        int max_mismatches) {
  if (off < 0 || static_cast<std::size_t>(off) >= query.size()) return std::nullopt;
  const int compared = static_cast<int>(std::min(ref.size(), query.size() - off));
  Placement p;
  p.start = off;
  p.end = off + compared;
  const char* q = query.data() + off;
  int mismatched = 0;
  for (int i = 0; i < compared; ++i) {
    if (q[i] != ref[i]) {
      if (++mismatched > max_mismatches) return std::nullopt;
      p.mismatches.push_back({off + i, ref[i], q[i]});
    }
  }
  p.identity = static_cast<double>(compared - mismatched) / compared;
  return p;
}

int _max_offset(std::size_t n, std::size_t m, int tail_slack) {
  return static_cast<int>(n) - static_cast<int>(m) + tail_slack;
}
}  // namespace

std::optional<Placement> _place(std::string_view query, std::string_view ref, int off) {
  if (ref.empty()) return std::nullopt;
  return _score_bounded(query, ref, off, static_cast<int>(ref.size()));
}

std::vector<Placement> scan_ungapped(std::string_view query, std::string_view ref,
                                     double min_identity, int tail_slack) {
  return UngappedScanner(ref, min_identity, tail_slack).scan(query);
}

std::optional<Placement> best_ungapped(std::string_view query, std::string_view ref,
                                       int tail_slack) {
  std::optional<Placement> best;
  const int min_compared = static_cast<int>(ref.size()) - tail_slack;
  const int last = _max_offset(query.size(), ref.size(), tail_slack);
  for (int off = 0; off <= last; ++off) {
    auto p = _place(query, ref, off);
    if (!p || p->end - p->start < min_compared) continue;
    if (!best || p->identity > best->identity) best = std::move(p);
  }
  return best;
}

UngappedScanner::UngappedScanner(std::string_view ref, double min_identity, int tail_slack)
    : _ref(ref), _min_identity(min_identity), _tail_slack(tail_slack) {
  const int m = static_cast<int>(ref.size());
  const int min_compared = std::max(1, m - tail_slack);
  _max_mismatches = 0;
  for (int c = min_compared; c <= m; ++c) {
    int x = c;
    while (x > 0 && !_accept(c, c - x)) --x;
    if (_accept(c, c - x)) _max_mismatches = std::max(_max_mismatches, x);
  }
  // With k mismatches allowed, k + 1 disjoint 3-mers inside the always-compared prefix cannot
  // all be hit, so every kept placement matches one of them exactly.
  const int blocks = _max_mismatches + 1;
  if (blocks * SEED > m - tail_slack) return;
  for (int b = 0; b < blocks; ++b) _seeds.emplace_back(_pack(ref.data() + b * SEED), b * SEED);
  std::sort(_seeds.begin(), _seeds.end());
  _seed_bits.assign((1u << 15) / 64, 0);
  for (int b = 0; b < blocks; ++b) {
    const auto f = _fold(ref.data() + b * SEED);
    _seed_bits[f >> 6] |= std::uint64_t(1) << (f & 63);
  }
}

bool UngappedScanner::_accept(int compared, int matches) const {
  return compared >= static_cast<int>(_ref.size()) - _tail_slack &&
         static_cast<double>(matches) / compared >= _min_identity;
}

std::optional<Placement> UngappedScanner::_score(std::string_view query, int off) const {
  auto p = _score_bounded(query, _ref, off, _max_mismatches);
  if (!p) return p;
  const int compared = p->end - p->start;
  if (!_accept(compared, compared - static_cast<int>(p->mismatches.size()))) return std::nullopt;
  return p;
}

std::vector<Placement> UngappedScanner::scan(std::string_view query) const {
  std::vector<Placement> out;
  if (_ref.empty()) return out;
  const int last = _max_offset(query.size(), _ref.size(), _tail_slack);
  if (last < 0) return out;
  if (_seeds.empty()) {
    for (int off = 0; off <= last; ++off)
      if (auto p = _score(query, off)) out.push_back(std::move(*p));
    return out;
  }
  std::vector<int> offsets;
  const int n = static_cast<int>(query.size());
  for (int q = 0; q + SEED <= n; ++q) {
    const char* s = query.data() + q;
    const auto f = _fold(s);
    if (!(_seed_bits[f >> 6] >> (f & 63) & 1)) continue;
    const auto key = _pack(s);
    auto [lo, hi] = std::equal_range(_seeds.begin(), _seeds.end(), std::make_pair(key, 0),
                                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto it = lo; it != hi; ++it) {
      const int off = q - it->second;
      if (off >= 0 && off <= last) offsets.push_back(off);
    }
  }
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  for (int off : offsets)
    if (auto p = _score(query, off)) out.push_back(std::move(*p));
  return out;
}

}  // namespace mobrik
