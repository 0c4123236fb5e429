#include "core/utf8.h"

#include <algorithm>
#include <iterator>

#include "core/utf8_tables_p.h"

namespace mobrik {
namespace {
constexpr char32_t REPLACEMENT = 0xFFFD;

// Length of the sequence a lead byte announces, 0 for a byte that cannot start one.
int _lead_length(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Decodes the code point at `i`, advancing `i`; malformed input yields U+FFFD and advances 1.
char32_t _next(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  const int n = _lead_length(b0);
  if (n == 1) {
    ++i;
    return b0;
  }
  if (n == 0 || i + n > s.size()) {
    ++i;
    return REPLACEMENT;
  }
  char32_t cp = b0 & (0x7F >> n);
  for (int k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return REPLACEMENT;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are malformed.
  const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
  if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
    ++i;
    return REPLACEMENT;
  }
  i += n;
  return cp;
}
}  // namespace

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out.push_back(_next(text, i));
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) append_utf8(out, cp);
  return out;
}

bool is_letter(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
  const auto* end = std::end(detail::ALPHA_RANGES);
  const auto* it =
      std::upper_bound(std::begin(detail::ALPHA_RANGES), end, cp,
                       [](char32_t c, const detail::CodeRange& r) { return c < r.first; });
  return it != std::begin(detail::ALPHA_RANGES) && cp <= (it - 1)->last;
}

bool is_space(char32_t cp) {
  return std::find(std::begin(detail::SPACES), std::end(detail::SPACES), cp) !=
         std::end(detail::SPACES);
}

char32_t to_upper(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
  const auto* begin = std::begin(detail::UPPER_RUNS);
  const auto* it =
      std::upper_bound(begin, std::end(detail::UPPER_RUNS), cp,
                       [](char32_t c, const detail::UpperRun& r) { return c < r.first; });
  if (it == begin) return cp;
  const auto& run = *(it - 1);
  if (cp > run.last || (cp - run.first) % run.stride != 0) return cp;
  return static_cast<char32_t>(static_cast<std::int32_t>(cp) + run.delta);
}

std::string_view strip_space(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t next = b;
    if (!is_space(_next(s, next))) break;
    b = next;
  }
  std::size_t e = s.size();
  while (e > b) {
    // The last code point starts at most three continuation bytes back.
    std::size_t k = e - 1;
    while (k > b && e - k < 4 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    std::size_t next = k;
    const char32_t cp = _next(s, next);
    if (next != e || !is_space(cp)) break;
    e = k;
  }
  return s.substr(b, e - b);
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::size_t count_code_points(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) _next(text, i);
  return n;
}

}  // namespace mobrik
