#include "core/base/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <utf8proc.h>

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
// The length of the run of ASCII bytes that `s` starts with, eight at a time: sequences are
// read in hundreds of megabytes and are ASCII but for the odd header.
std::size_t _ascii_prefix(std::string_view s) {
  std::size_t i = 0;
  for (std::uint64_t word; i + 8 <= s.size(); i += 8) {
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080u) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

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

// The character classes and case mappings come from utf8proc's Unicode tables; ASCII, which
// nearly every sequence is, is answered here.
namespace {
const utf8proc_property_t* _property(char32_t cp) {
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(cp));
}
}  // namespace

bool is_letter(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
  if (cp > 0x10FFFF) return false;
  const auto cat = _property(cp)->category;
  return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO;
}

bool is_space(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x9 && cp <= 0xD) || (cp >= 0x1C && cp <= 0x1F);
  if (cp > 0x10FFFF) return false;
  // Space separators and what the bidirectional algorithm treats as white space or a
  // paragraph or segment separator (NEL, the line and paragraph separators).
  const utf8proc_property_t* p = _property(cp);
  return p->category == UTF8PROC_CATEGORY_ZS || p->bidi_class == UTF8PROC_BIDI_CLASS_WS ||
         p->bidi_class == UTF8PROC_BIDI_CLASS_B || p->bidi_class == UTF8PROC_BIDI_CLASS_S;
}

char32_t to_upper(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
  // Only letters change (circled letters, Roman numerals and marks keep their case), and only
  // where the capital is one letter: ß (capital "SS", though utf8proc answers ẞ) stays, and so
  // do the Greek letters with iota subscript, whose one-letter mapping is a title-case form.
  if (cp == 0xDF || !is_letter(cp)) return cp;
  const auto up = static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)));
  return up != cp && _property(up)->category == UTF8PROC_CATEGORY_LT ? cp : up;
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

std::size_t utf8_error_offset(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t n = _ascii_prefix(text.substr(i)); n > 0) {
      i += n;
      continue;
    }
    const std::size_t at = i;
    // U+FFFD itself is well-formed and takes three bytes; a malformed sequence advances one.
    if (_next(text, i) == REPLACEMENT && i - at != 3) return at;
  }
  return std::string_view::npos;
}

std::size_t count_code_points(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t ascii = _ascii_prefix(text.substr(i)); ascii > 0) {
      n += ascii;
      i += ascii;
      continue;
    }
    _next(text, i);
    ++n;
  }
  return n;
}

std::string group_thousands(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace mobrik
