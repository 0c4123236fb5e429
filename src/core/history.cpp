#include "core/history.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <system_error>

#include "core/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace mobrik {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view DEFAULT_ADC_METHOD = "THIOmab";
constexpr std::string_view UNTITLED_PROJECT = "Untitled project";

fs::path _u8path(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string _path_text(const fs::path& p) {
  const auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

std::string _decimal(std::uint64_t n, int min_digits = 1) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  std::string digits(buf, end);
  if (static_cast<int>(digits.size()) < min_digits)
    digits.insert(0, static_cast<std::size_t>(min_digits) - digits.size(), '0');
  return digits;
}

// A string field, or "" when missing or not a string.
std::string _str(const Json& obj, const char* key) {
  if (!obj.is_object()) return {};
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The "non-empty" test of the file's ids: what a dynamic language would call truthy.
bool _truthy(const Json& v) {
  switch (v.type()) {
  case Json::value_t::null:
  case Json::value_t::discarded:
    return false;
  case Json::value_t::boolean:
    return v.get<bool>();
  case Json::value_t::number_integer:
    return v.get<std::int64_t>() != 0;
  case Json::value_t::number_unsigned:
    return v.get<std::uint64_t>() != 0;
  case Json::value_t::number_float:
    return v.get<double>() != 0.0;
  case Json::value_t::string:
    return !v.get_ref<const std::string&>().empty();
  case Json::value_t::array:
  case Json::value_t::object:
  case Json::value_t::binary:
    return !v.empty();
  }
  return false;
}

bool _has_id(const Json& record, std::string_view id) {
  if (!record.is_object()) return false;
  const auto it = record.find("id");
  return it != record.end() && it->is_string() && it->get_ref<const std::string&>() == id;
}

// The array under `key`, or null when it is missing or not an array.
Json* _array_at(Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(key);
  return it != obj.end() && it->is_array() ? &*it : nullptr;
}

const Json* _array_at(const Json& obj, const char* key) {
  return _array_at(const_cast<Json&>(obj), key);
}

// The array under `key`, made an empty one first when it is missing or not an array.
Json& _ensure_array(Json& obj, const char* key) {
  Json& v = obj[key];
  if (!v.is_array()) v = Json::array();
  return v;
}

Json& _ensure_object(Json& obj, const char* key) {
  Json& v = obj[key];
  if (!v.is_object()) v = Json::object();
  return v;
}

// A copy of a colour map, or an empty map when it is not one.
Json _map_copy(const Json& project, const char* key) {
  const auto it = project.find(key);
  return it != project.end() && it->is_object() ? *it : Json::object();
}

// A layout's current size; hand-damaged layouts fall back on their cells, then the default.
int _current_rows(const Json& layout) {
  const auto it = layout.find("rows");
  if (it != layout.end() && it->is_number_integer() && it->get<std::int64_t>() > 0)
    return static_cast<int>(it->get<std::int64_t>());
  const Json* cells = _array_at(layout, "cells");
  return cells != nullptr && !cells->empty() ? static_cast<int>(cells->size())
                                             : DEFAULT_LAYOUT_GRID.rows;
}

int _current_cols(const Json& layout) {
  const auto it = layout.find("cols");
  if (it != layout.end() && it->is_number_integer() && it->get<std::int64_t>() > 0)
    return static_cast<int>(it->get<std::int64_t>());
  std::size_t widest = 0;
  if (const Json* cells = _array_at(layout, "cells"))
    for (const auto& row : *cells)
      if (row.is_array()) widest = std::max(widest, row.size());
  return widest > 0 ? static_cast<int>(widest) : DEFAULT_LAYOUT_GRID.cols;
}

// The style fields a layout copy always carries, in their table order.
constexpr std::array<const char*, 7> LAYOUT_STYLE_KEYS = {"name_font", "target_font", "legend_font",
                                                          "name_size", "target_size", "legend_size",
                                                          "legend_pos"};

// Fields of a layout copy shared by duplicate_layout and duplicate_project; `cells` given.
Json _layout_copy(const Json& layout, std::string id, std::string name, Json cells,
                  const std::string& now) {
  Json copy = Json::object();
  copy["id"] = std::move(id);
  copy["name"] = std::move(name);
  copy["rows"] = layout.contains("rows") ? layout["rows"] : Json(_current_rows(layout));
  copy["cols"] = layout.contains("cols") ? layout["cols"] : Json(_current_cols(layout));
  copy["cells"] = std::move(cells);
  for (const char* flag : {"show_codes", "show_legend"}) {
    const auto it = layout.find(flag);
    copy[flag] = it != layout.end() && !it->is_null() ? *it : Json(true);
  }
  for (const char* key : LAYOUT_STYLE_KEYS) {
    const auto it = layout.find(key);
    copy[key] = it != layout.end() ? *it : Json();
  }
  copy["created"] = now;
  copy["updated"] = now;
  return copy;
}

// A new project record with empty lists and colour maps, its keys in the file's order.
Json _project_record(std::string id, std::string name, const std::string& now) {
  Json p = Json::object();
  p["id"] = std::move(id);
  p["name"] = std::move(name);
  p["created"] = now;
  p["updated"] = now;
  p["antibodies"] = Json::array();
  for (const char* key : {"target_colors", "auto_target_colors", "drug_colors", "auto_drug_colors"})
    p[key] = Json::object();
  p["layouts"] = Json::array();
  return p;
}

// Fields of an antibody copy shared by duplicate_antibody and duplicate_project.
Json _antibody_copy(const Json& ab, std::string id, Json name, const std::string& now) {
  Json copy = Json::object();
  copy["id"] = std::move(id);
  copy["name"] = std::move(name);
  const Json* chains = _array_at(ab, "chains");
  copy["chains"] = chains != nullptr ? *chains : Json::array();
  copy["title"] = ab.contains("title") && !ab["title"].is_null() ? ab["title"] : Json("");
  const Json* adc = _array_at(ab, "adc");
  copy["adc"] = adc != nullptr ? *adc : Json::array();
  copy["adc_method"] = ab.contains("adc_method") && !ab["adc_method"].is_null()
                           ? ab["adc_method"]
                           : Json(DEFAULT_ADC_METHOD);
  copy["created"] = now;
  copy["updated"] = now;
  return copy;
}

// Where the record with `id` stands in the list under `key` of a project; `list` is null when
// the project, the list or the record is missing.
struct Place {
  Json* list = nullptr;
  Json::iterator at;
};

Place _place(Json* project, const char* key, std::string_view id) {
  Json* list = project != nullptr ? _array_at(*project, key) : nullptr;
  if (list == nullptr) return {};
  const auto at =
      std::find_if(list->begin(), list->end(), [&](const Json& r) { return _has_id(r, id); });
  return at != list->end() ? Place{list, at} : Place{};
}

// The record with `id` in the list under `key` of a project, or null.
Json* _record(Json* project, const char* key, std::string_view id) {
  const Place place = _place(project, key, id);
  return place.list != nullptr ? &*place.at : nullptr;
}

// Stamps a new record as made now and appends it to `list`.
Json& _append_new(Json& list, Json record, const std::string& now) {
  record["created"] = now;
  record["updated"] = now;
  list.push_back(std::move(record));
  return list.back();
}

// Lower case by inverting the one-letter upper-case mappings: among the letters that upper-case
// to a capital, the nearest one is its lower case (µ and μ both give Μ; μ is the Greek one).
char32_t _to_lower(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
  static const std::vector<std::pair<char32_t, char32_t>> table = [] {
    std::vector<std::pair<char32_t, char32_t>> pairs;  // (capital, lower), sorted later
    for (char32_t c = 0x80; c < 0x20000; ++c) {
      if (c >= 0xD800 && c < 0xE000) continue;
      const char32_t up = to_upper(c);
      if (up == c || up < 0x80) continue;  // dotless ı and long ſ stay out of ASCII's way
      pairs.emplace_back(up, c);
    }
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;
      const auto da = a.second > a.first ? a.second - a.first : a.first - a.second;
      const auto db = b.second > b.first ? b.second - b.first : b.first - b.second;
      return da < db;
    });
    pairs.erase(std::unique(pairs.begin(), pairs.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                pairs.end());
    // Title-case digraphs, final sigma and the letter-like symbols the inversion cannot see.
    const std::pair<char32_t, char32_t> fixes[] = {
        {0x130, 'i'},    {0x1C4, 0x1C6}, {0x1C5, 0x1C6}, {0x1C7, 0x1C9}, {0x1C8, 0x1C9},
        {0x1CA, 0x1CC},  {0x1CB, 0x1CC}, {0x1F1, 0x1F3}, {0x1F2, 0x1F3}, {0x3A3, 0x3C3},
        {0x2126, 0x3C9}, {0x212A, 'k'},  {0x212B, 0xE5}};
    for (const auto& [from, to] : fixes) {
      const auto it = std::lower_bound(pairs.begin(), pairs.end(), from,
                                       [](const auto& p, char32_t v) { return p.first < v; });
      if (it != pairs.end() && it->first == from) it->second = to;
      else pairs.insert(it, {from, to});
    }
    return pairs;
  }();
  const auto it = std::lower_bound(table.begin(), table.end(), cp,
                                   [](const auto& p, char32_t v) { return p.first < v; });
  return it != table.end() && it->first == cp ? it->second : cp;
}

// One line, ", " between items and ": " after keys, everything outside ASCII escaped.
void _dump_line(const Json& v, std::string& out) {
  if (v.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : v.items()) {
      if (!first) out += ", ";
      first = false;
      out += Json(key).dump(-1, ' ', true, Json::error_handler_t::replace);
      out += ": ";
      _dump_line(value, out);
    }
    out += '}';
  } else if (v.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& item : v) {
      if (!first) out += ", ";
      first = false;
      _dump_line(item, out);
    }
    out += ']';
  } else {
    out += v.dump(-1, ' ', true, Json::error_handler_t::replace);
  }
}

// A JSON reader for the history's files, giving the same values as the JSON library's own (key
// order kept; of a repeated key the last value, in the first one's place) several times faster:
// the library's reader goes through its input byte by byte, and a history is megabytes of
// sequences. Throws std::runtime_error naming the byte where the text stops being JSON or
// UTF-8.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text)
      : _begin(text.data()), _p(text.data()), _end(text.data() + text.size()) {}

  Json document() {
    if (_end - _p >= 3 && std::memcmp(_p, "\xEF\xBB\xBF", 3) == 0) _p += 3;
    Json v = _value(0);
    _space();
    if (_p != _end) _fail("text after the JSON value");
    return v;
  }

 private:
  static constexpr int MAX_DEPTH = 512;  // deeper nesting is no history and would exhaust the stack

  [[noreturn]] void _fail(const std::string& what) const {
    throw std::runtime_error("not JSON at byte " +
                             _decimal(static_cast<std::uint64_t>(_p - _begin)) + ": " + what);
  }

  void _space() {
    while (_p != _end && (*_p == ' ' || *_p == '\n' || *_p == '\r' || *_p == '\t')) ++_p;
  }

  void _expect(char c, const char* what) {
    _space();
    if (_p == _end || *_p != c) _fail(std::string("expected ") + what);
    ++_p;
  }

  Json _value(int depth) {
    _space();
    if (_p == _end) _fail("unexpected end of text");
    switch (*_p) {
    case '{':
      return _object(depth + 1);
    case '[':
      return _array(depth + 1);
    case '"': {
      std::string s;
      _string(s);
      return Json(std::move(s));
    }
    case 't':
      return _literal("true", Json(true));
    case 'f':
      return _literal("false", Json(false));
    case 'n':
      return _literal("null", Json());
    default:
      return _number();
    }
  }

  Json _literal(std::string_view word, Json v) {
    if (static_cast<std::size_t>(_end - _p) < word.size() ||
        std::string_view(_p, word.size()) != word)
      _fail("invalid literal");
    _p += word.size();
    return v;
  }

  Json _object(int depth) {
    if (depth > MAX_DEPTH) _fail("nested too deeply");
    ++_p;
    Json obj = Json::object();
    auto& map = obj.get_ref<Json::object_t&>();
    std::map<std::string, std::size_t> index;  // of big objects only, to find repeated keys
    _space();
    if (_p != _end && *_p == '}') {
      ++_p;
      return obj;
    }
    while (true) {
      _space();
      if (_p == _end || *_p != '"') _fail("expected a key");
      std::string key;
      _string(key);
      _expect(':', "':'");
      Json v = _value(depth);
      if (map.size() < 16) {
        const auto it =
            std::find_if(map.begin(), map.end(), [&](const auto& kv) { return kv.first == key; });
        if (it != map.end()) it->second = std::move(v);
        else map.emplace_back(std::move(key), std::move(v));
        if (map.size() == 16)
          for (std::size_t i = 0; i < map.size(); ++i)
            index.emplace((map.begin() + static_cast<std::ptrdiff_t>(i))->first, i);
      } else if (const auto it = index.find(key); it != index.end()) {
        (map.begin() + static_cast<std::ptrdiff_t>(it->second))->second = std::move(v);
      } else {
        index.emplace(key, map.size());
        map.emplace_back(std::move(key), std::move(v));
      }
      _space();
      if (_p != _end && *_p == ',') {
        ++_p;
        continue;
      }
      _expect('}', "',' or '}'");
      return obj;
    }
  }

  Json _array(int depth) {
    if (depth > MAX_DEPTH) _fail("nested too deeply");
    ++_p;
    Json arr = Json::array();
    auto& items = arr.get_ref<Json::array_t&>();
    _space();
    if (_p != _end && *_p == ']') {
      ++_p;
      return arr;
    }
    while (true) {
      items.push_back(_value(depth));
      _space();
      if (_p != _end && *_p == ',') {
        ++_p;
        continue;
      }
      _expect(']', "',' or ']'");
      return arr;
    }
  }

  unsigned _hex4() {
    if (_end - _p < 4) _fail("incomplete \\u escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i, ++_p) {
      const char c = *_p;
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else _fail("invalid \\u escape");
    }
    return v;
  }

  // One well-formed UTF-8 character from _p (no overlong forms, surrogates or values past
  // U+10FFFF), appended as it is.
  void _utf8(std::string& out) {
    const auto b0 = static_cast<unsigned char>(*_p);
    int n;
    unsigned lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) n = 1;
    else if (b0 == 0xE0) n = 2, lo = 0xA0;
    else if (b0 == 0xED) n = 2, hi = 0x9F;
    else if (b0 >= 0xE1 && b0 <= 0xEF) n = 2;
    else if (b0 == 0xF0) n = 3, lo = 0x90;
    else if (b0 == 0xF4) n = 3, hi = 0x8F;
    else if (b0 >= 0xF1 && b0 <= 0xF3) n = 3;
    else _fail("invalid UTF-8");
    if (_end - _p <= n) _fail("invalid UTF-8");
    for (int i = 1; i <= n; ++i) {
      const auto b = static_cast<unsigned char>(_p[i]);
      if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) _fail("invalid UTF-8");
    }
    out.append(_p, static_cast<std::size_t>(n + 1));
    _p += n + 1;
  }

  void _string(std::string& out) {
    ++_p;  // the opening quote
    while (true) {
      const char* run = _p;
      while (_p != _end) {
        const auto c = static_cast<unsigned char>(*_p);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++_p;
      }
      out.append(run, static_cast<std::size_t>(_p - run));
      if (_p == _end) _fail("unterminated string");
      const auto c = static_cast<unsigned char>(*_p);
      if (c == '"') {
        ++_p;
        return;
      }
      if (c >= 0x80) {
        _utf8(out);
        continue;
      }
      if (c < 0x20) _fail("control character in a string");
      ++_p;  // the backslash
      if (_p == _end) _fail("unterminated string");
      switch (*_p++) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        char32_t cp = _hex4();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (_end - _p < 2 || _p[0] != '\\' || _p[1] != 'u') _fail("lone surrogate");
          _p += 2;
          const unsigned low = _hex4();
          if (low < 0xDC00 || low > 0xDFFF) _fail("lone surrogate");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          _fail("lone surrogate");
        }
        append_utf8(out, cp);
        break;
      }
      default:
        --_p;
        _fail("invalid escape");
      }
    }
  }

  Json _number() {
    const char* start = _p;
    const auto digits = [&] {
      const char* from = _p;
      while (_p != _end && *_p >= '0' && *_p <= '9') ++_p;
      return _p != from;
    };
    if (_p != _end && *_p == '-') ++_p;
    if (_p != _end && *_p == '0') {
      ++_p;
    } else if (!digits()) {
      _p = start;
      _fail("invalid value");
    }
    bool integral = true;
    if (_p != _end && *_p == '.') {
      ++_p;
      integral = false;
      if (!digits()) _fail("invalid number");
    }
    if (_p != _end && (*_p == 'e' || *_p == 'E')) {
      ++_p;
      integral = false;
      if (_p != _end && (*_p == '+' || *_p == '-')) ++_p;
      if (!digits()) _fail("invalid number");
    }
    if (integral) {
      if (*start == '-') {
        std::int64_t v;
        if (std::from_chars(start, _p, v).ec == std::errc()) return Json(v);
      } else {
        std::uint64_t v;
        if (std::from_chars(start, _p, v).ec == std::errc()) return Json(v);
      }
    }
    // Beyond 64 bits an integer is read as a floating-point number, as the library does.
    double d = 0;
    const auto r = std::from_chars(start, _p, d);
    if (r.ec == std::errc::result_out_of_range) {
      // A magnitude too small for a double reads as zero, as the library has it; too large
      // is an error there too.
      if (!_tiny(start, _p)) _fail("number out of range");
      d = *start == '-' ? -0.0 : 0.0;
    }
    return Json(d);
  }

  // Whether a number out of the range of doubles is below it rather than above: the power of
  // ten of its first significant digit plus its exponent is not positive.
  static bool _tiny(const char* p, const char* end) {
    const auto digit = [&] { return p != end && *p >= '0' && *p <= '9'; };
    if (*p == '-') ++p;
    // The integer digits, or minus the zeros that open the fraction of an integer part 0.
    std::int64_t order = 0;
    if (*p != '0') {
      for (; digit(); ++p) ++order;
    } else {
      ++p;
      if (p != end && *p == '.')
        for (++p; p != end && *p == '0'; ++p) --order;
      if (!digit()) return true;  // the number is zero
    }
    while (digit() || (p != end && *p == '.')) ++p;
    std::int64_t exp = 0;
    bool negative = false;
    if (p != end && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
      for (; digit(); ++p) exp = std::min<std::int64_t>(exp * 10 + (*p - '0'), 1'000'000'000'000);
    }
    return order + (negative ? -exp : exp) <= 0;
  }

  const char* _begin;
  const char* _p;
  const char* _end;
};

enum class ReadResult { ok, missing, failed };

// The whole file as bytes; `reason` says why it could not be read.
ReadResult _read_file(const fs::path& p, std::string& bytes, std::string& reason) {
  std::error_code ec;
  const auto st = fs::status(p, ec);
  if (st.type() == fs::file_type::not_found) return ReadResult::missing;
  if (ec) {
    reason = ec.message();
    return ReadResult::failed;
  }
  if (fs::is_directory(st)) {
    reason = "is a directory";
    return ReadResult::failed;
  }
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    reason = std::strerror(errno);
    return ReadResult::failed;
  }
  // In blocks: a byte-wise stream iterator costs more than parsing.
  bytes.clear();
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0)
    bytes.append(block, static_cast<std::size_t>(in.gcount()));
  if (in.bad()) {
    reason = "read error";
    return ReadResult::failed;
  }
  return ReadResult::ok;
}

bool _blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The line ending of text files on this platform.
#ifdef _WIN32
constexpr std::string_view NEWLINE = "\r\n";
#else
constexpr std::string_view NEWLINE = "\n";
#endif

// The history file's layout: two-space indentation, one item per line, ": " after keys,
// characters outside ASCII as they are. The same text as the JSON library's indented dump,
// several times faster on the long plain sequence strings that make up most of the file.
class PrettyWriter {
 public:
  // Writes into `buf` from its start, growing it as needed; the buffer is reused from save to
  // save, since a fresh one of megabytes costs more in page faults than the serialisation.
  explicit PrettyWriter(std::vector<char>& buf) : _buf(buf) {
    if (_buf.size() < 4096) _buf.resize(4096);
    _p = _buf.data();
    _end = _buf.data() + _buf.size();
  }

  /// The text written so far.
  std::string_view text() const {
    return {_buf.data(), static_cast<std::size_t>(_p - _buf.data())};
  }

  void value(const Json& v, std::size_t indent) {
    switch (v.type()) {
    case Json::value_t::object: {
      if (v.empty()) return _put("{}");
      _char('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        _item_start(first, indent + 2);
        _string(it.key());
        _put(": ");
        value(it.value(), indent + 2);
      }
      _line(indent);
      return _char('}');
    }
    case Json::value_t::array: {
      if (v.empty()) return _put("[]");
      _char('[');
      bool first = true;
      for (const auto& item : v) {
        _item_start(first, indent + 2);
        value(item, indent + 2);
      }
      _line(indent);
      return _char(']');
    }
    case Json::value_t::string:
      return _string(v.get_ref<const std::string&>());
    case Json::value_t::null:
      return _put("null");
    case Json::value_t::boolean:
      return _put(v.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer:
      return _number(v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return _number(v.get<std::uint64_t>());
    default:
      return _put(v.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
  }

 private:
  void _reserve(std::size_t n) {
    if (static_cast<std::size_t>(_end - _p) >= n) return;
    const std::size_t used = static_cast<std::size_t>(_p - _buf.data());
    _buf.resize(std::max(_buf.size() * 2, used + n));
    _p = _buf.data() + used;
    _end = _buf.data() + _buf.size();
  }

  template <typename T> void _number(T n) {
    _reserve(24);
    _p = std::to_chars(_p, _p + 24, n).ptr;
  }

  void _char(char c) {
    _reserve(1);
    *_p++ = c;
  }

  void _put(std::string_view s) {
    _reserve(s.size());
    std::memcpy(_p, s.data(), s.size());
    _p += s.size();
  }

  // A new line indented by `indent` spaces, copied in whole words from a line of spaces into
  // the buffer's slack, since short variable-length copies are the writer's main cost.
  void _line(std::size_t indent) {
    static constexpr std::size_t WIDE = 64;
    static const auto LINE = [] {
      std::array<char, NEWLINE.size() + WIDE + 8> a{};
      std::memcpy(a.data(), NEWLINE.data(), NEWLINE.size());
      std::memset(a.data() + NEWLINE.size(), ' ', WIDE + 8);
      return a;
    }();
    if (indent > WIDE) {
      _put(NEWLINE);
      _reserve(indent);
      std::memset(_p, ' ', indent);
      _p += indent;
      return;
    }
    const std::size_t n = NEWLINE.size() + indent;
    _reserve(n + 8);
    for (std::size_t i = 0; i < n; i += 8) std::memcpy(_p + i, LINE.data() + i, 8);
    _p += n;
  }

  void _item_start(bool& first, std::size_t indent) {
    if (!first) _char(',');
    first = false;
    _line(indent);
  }

  void _string(const std::string& s) {
    if (_special_bytes(s))
      return _put(Json(s).dump(-1, ' ', false, Json::error_handler_t::replace));
    _reserve(s.size() + 2);
    *_p++ = '"';
    std::memcpy(_p, s.data(), s.size());
    _p += s.size();
    *_p++ = '"';
  }

  // True when a string needs escaping or holds bytes outside printable ASCII. Sequences of
  // hundreds of letters make up most of the file and keys most of the strings, so long strings
  // are tested 16 bytes at a time, middling ones in two words, short ones through a table.
  static bool _special_bytes(std::string_view s) {
    const std::size_t n = s.size();
#if defined(__SSE2__)
    if (n >= 16) {
      const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'),
                    backslash = _mm_set1_epi8('\\'), del = _mm_set1_epi8(0x7F);
      __m128i hit = _mm_setzero_si128();
      const auto test = [&](const char* p) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed bytes: below 0x20 takes in the control characters and every byte from 0x80.
        hit = _mm_or_si128(
            hit, _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(x, space), _mm_cmpeq_epi8(x, quote)),
                              _mm_or_si128(_mm_cmpeq_epi8(x, backslash), _mm_cmpeq_epi8(x, del))));
      };
      for (std::size_t i = 0; i + 16 <= n; i += 16) test(s.data() + i);
      test(s.data() + n - 16);
      return _mm_movemask_epi8(hit) != 0;
    }
#endif
    if (n >= 8) {
      constexpr std::uint64_t ONES = 0x0101010101010101ULL, HIGH = 0x8080808080808080ULL;
      const auto zero_byte = [&](std::uint64_t y) { return (y - ONES) & ~y & HIGH; };
      const auto special = [&](const char* p) {
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        return (x & HIGH) | ((x - ONES * 0x20) & ~x & HIGH) | zero_byte(x ^ (ONES * '"')) |
               zero_byte(x ^ (ONES * '\\')) | zero_byte(x ^ (ONES * 0x7F));
      };
      std::uint64_t hit = special(s.data() + n - 8);
      for (std::size_t i = 0; i + 8 <= n; i += 8) hit |= special(s.data() + i);
      return hit != 0;
    }
    static constexpr auto TABLE = [] {
      std::array<bool, 256> t{};
      for (int c = 0; c < 256; ++c) t[c] = c < 0x20 || c >= 0x7F || c == '"' || c == '\\';
      return t;
    }();
    bool bad = false;
    for (const unsigned char c : s) bad |= TABLE[c];
    return bad;
  }

  std::vector<char>& _buf;
  char* _p;
  char* _end;
};

// File-system primitives of the atomic replacement, one per platform.
[[noreturn]] void _raise(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

std::string _random_part() {
  static std::mt19937_64 rng{std::random_device{}()};
  static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
  std::string s(10, 'x');
  for (auto& c : s) c = ALPHABET[rng() % (sizeof ALPHABET - 1)];
  return s;
}

int _open_exclusive(const fs::path& p) {
#ifdef _WIN32
  int fd = -1;
  const errno_t err =
      _wsopen_s(&fd, p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                _SH_DENYNO, _S_IREAD | _S_IWRITE);
  if (err != 0) errno = err;
  return err == 0 ? fd : -1;
#else
  int fd;
  do fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  while (fd < 0 && errno == EINTR);
  return fd;
#endif
}

void _write_all(int fd, std::string_view bytes, const fs::path& p) {
  constexpr std::size_t CHUNK = 1 << 20;
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), CHUNK);
#ifdef _WIN32
    const int done = _write(fd, bytes.data(), static_cast<unsigned>(n));
#else
    const ssize_t done = ::write(fd, bytes.data(), n);
#endif
    if (done < 0) {
      if (errno == EINTR) continue;
      _raise(errno, "cannot write " + _path_text(p));
    }
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
}

void _sync_fd(int fd, const fs::path& p) {
#ifdef _WIN32
  if (_commit(fd) != 0) _raise(errno, "cannot sync " + _path_text(p));
#else
#ifdef __APPLE__
  if (::fcntl(fd, F_FULLFSYNC) == 0) return;  // plain fsync stops at the drive's cache there
#endif
  if (::fsync(fd) != 0) _raise(errno, "cannot sync " + _path_text(p));
#endif
}

void _close_fd(int fd, const fs::path& p) {
#ifdef _WIN32
  if (_close(fd) != 0) _raise(errno, "cannot close " + _path_text(p));
#else
  // After a failed close the descriptor is gone anyway, so it is never retried.
  if (::close(fd) != 0 && errno != EINTR) _raise(errno, "cannot close " + _path_text(p));
#endif
}

// Syncs a file, or a folder to make a rename in it durable; where that cannot be done it is
// left alone.
void _sync_path(const fs::path& p, bool folder = false) {
#ifndef _WIN32
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
#else
  (void)p;
  (void)folder;
#endif
}

std::vector<Json> _coerce(Json& projects_in) {
  std::vector<Json> out;
  out.reserve(projects_in.size());
  for (auto& p : projects_in) {
    if (!p.is_object()) continue;
    const auto id = p.find("id");
    if (id == p.end() || !_truthy(*id)) continue;
    Json& abs = p["antibodies"];
    if (abs.is_array()) {
      Json kept = Json::array();
      for (auto& a : abs) {
        if (!a.is_object()) continue;
        const auto aid = a.find("id");
        if (aid != a.end() && _truthy(*aid)) kept.push_back(std::move(a));
      }
      abs = std::move(kept);
    } else {
      abs = Json::array();
    }
    if (!p.contains("name")) p["name"] = UNTITLED_PROJECT;
    for (const char* key :
         {"target_colors", "auto_target_colors", "drug_colors", "auto_drug_colors"})
      _ensure_object(p, key);
    for (auto& layout : _ensure_array(p, "layouts")) {
      if (!layout.is_object()) continue;
      if (!layout.contains("show_codes")) layout["show_codes"] = true;
      if (!layout.contains("show_legend")) layout["show_legend"] = true;
    }
    out.push_back(std::move(p));
  }
  return out;
}

// The stamp used in the names of kept copies: "_now" without the characters file systems refuse.
std::string _file_stamp() {
  std::string s = _now();
  s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '-' || c == ':'; }), s.end());
  return s;
}

}  // namespace

SystemInfo host_system() {
  SystemInfo sys;
#if defined(_WIN32)
  sys.platform = Platform::windows;
  sys.env = [](const std::string& name) {
    const wchar_t* v = _wgetenv(fs::path(name).c_str());
    return v != nullptr ? _path_text(fs::path(v)) : std::string();
  };
#else
#if defined(__APPLE__)
  sys.platform = Platform::macos;
#else
  sys.platform = Platform::other;
#endif
  sys.env = [](const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v != nullptr ? std::string(v) : std::string();
  };
#endif
#if defined(_WIN32)
  if (auto profile = sys.env("USERPROFILE"); !profile.empty()) sys.home = _u8path(profile);
  else sys.home = _u8path(sys.env("HOMEDRIVE") + sys.env("HOMEPATH"));
#else
  if (auto home = sys.env("HOME"); !home.empty()) {
    sys.home = home;
  } else {
    struct passwd pw;
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr)
      sys.home = found->pw_dir;
  }
#endif
  return sys;
}

fs::path data_dir_path(const SystemInfo& sys) {
  const auto env = [&](const char* key) { return sys.env ? sys.env(key) : std::string(); };
  if (const auto own = env("MOBRIK_DATA_DIR"); !own.empty()) return _u8path(own);
  fs::path base;
  switch (sys.platform) {
  case Platform::windows: {
    const auto appdata = env("APPDATA");
    base = appdata.empty() ? sys.home : _u8path(appdata);
    break;
  }
  case Platform::macos:
    base = sys.home / "Library" / "Application Support";
    break;
  case Platform::other: {
    const auto xdg = env("XDG_DATA_HOME");
    base = xdg.empty() ? sys.home / ".local" / "share" : _u8path(xdg);
    break;
  }
  }
  return base / _u8path(APP_DIR_NAME);
}

fs::path data_dir(const SystemInfo& sys) {
  const fs::path dir = data_dir_path(sys);
  fs::create_directories(dir);
  return dir;
}

std::string _now() {
  return _now(std::chrono::system_clock::now());
}

std::string _now(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(at);
  const auto day = floor<days>(secs);
  const year_month_day ymd{day};
  const hh_mm_ss hms{secs - day};
  std::string s;
  s.reserve(20);
  s += _decimal(static_cast<std::uint64_t>(static_cast<int>(ymd.year())), 4);
  s += '-';
  s += _decimal(static_cast<unsigned>(ymd.month()), 2);
  s += '-';
  s += _decimal(static_cast<unsigned>(ymd.day()), 2);
  s += 'T';
  s += _decimal(static_cast<std::uint64_t>(hms.hours().count()), 2);
  s += ':';
  s += _decimal(static_cast<std::uint64_t>(hms.minutes().count()), 2);
  s += ':';
  s += _decimal(static_cast<std::uint64_t>(hms.seconds().count()), 2);
  s += 'Z';
  return s;
}

Json _read_state() {
  try {
    std::string bytes, reason;
    if (_read_file(data_dir() / _u8path(STATE_FILE), bytes, reason) != ReadResult::ok)
      return Json::object();
    Json state = _parse_json(bytes);
    if (state.is_object()) return state;
  } catch (const std::exception&) {}
  return Json::object();
}

void _write_state(const Json& state) {
  try {
    std::string text;
    _dump_line(state, text);
    const fs::path dir = data_dir();
    // Written through a temporary file like the history: a torn state file would silently
    // reset every preference.
    atomic_write_file(dir / _u8path(STATE_FILE), text, ".state-");
  } catch (const std::exception&) {}
}

namespace {
std::optional<std::string> _state_string(const char* key) {
  const Json state = _read_state();
  const auto it = state.find(key);
  if (it == state.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void _set_state(const char* key, Json value) {
  Json state = _read_state();
  state[key] = std::move(value);
  _write_state(state);
}
}  // namespace

std::optional<std::string> read_theme() {
  return _state_string("theme");
}
void write_theme(std::string_view name) {
  _set_state("theme", std::string(name));
}
std::optional<std::string> read_last_version() {
  return _state_string("last_version");
}
void write_last_version(std::string_view version) {
  _set_state("last_version", std::string(version));
}

std::vector<std::string> read_collapsed_projects() {
  const Json state = _read_state();
  std::vector<std::string> ids;
  const auto it = state.find("collapsed_projects");
  if (it != state.end() && it->is_array())
    for (const auto& v : *it)
      if (v.is_string()) ids.push_back(v.get<std::string>());
  return ids;
}

void write_collapsed_projects(const std::vector<std::string>& ids) {
  _set_state("collapsed_projects", Json(ids));
}

std::pair<std::optional<std::string>, std::optional<std::string>> read_last_active() {
  return {_state_string("active_project"), _state_string("active_antibody")};
}

void write_last_active(const std::optional<std::string>& project_id,
                       const std::optional<std::string>& antibody_id) {
  Json state = _read_state();
  state["active_project"] = project_id ? Json(*project_id) : Json();
  state["active_antibody"] = antibody_id ? Json(*antibody_id) : Json();
  _write_state(state);
}

void atomic_write_file(const fs::path& target, std::string_view bytes, std::string_view temp_prefix,
                       const SaveHook& hook) {
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const auto step = [&](SaveStep s, const fs::path& temp) {
    if (hook) hook(s, temp);
  };
  step(SaveStep::create_temp, {});
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = dir / _u8path(std::string(temp_prefix) + _random_part() + ".tmp");
    fd = _open_exclusive(temp);
    if (fd < 0 && errno != EEXIST) _raise(errno, "cannot create " + _path_text(temp));
  }
  if (fd < 0) _raise(EEXIST, "cannot create a temporary file in " + _path_text(dir));
  try {
    step(SaveStep::write, temp);
    _write_all(fd, bytes, temp);
    step(SaveStep::sync, temp);
    _sync_fd(fd, temp);
    step(SaveStep::close, temp);
    const int open_fd = fd;
    fd = -1;
    _close_fd(open_fd, temp);
    step(SaveStep::replace, temp);
    fs::rename(temp, target);
  } catch (...) {
    if (fd >= 0) {
#ifdef _WIN32
      _close(fd);
#else
      ::close(fd);
#endif
    }
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw;
  }
  // The new content is in place; a folder that cannot be synced does not undo that.
  try {
    step(SaveStep::sync_dir, temp);
    _sync_path(dir, true);
  } catch (...) {}
}

Json _parse_json(std::string_view text) {
  return JsonReader(text).document();
}

std::string _norm_key(std::string_view text) {
  const std::string_view core = strip_space(text);
  if (is_ascii(core)) {
    std::string out(core);
    for (auto& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  std::string out;
  out.reserve(core.size());
  for (char32_t cp : decode_utf8(core)) append_utf8(out, _to_lower(cp));
  return out;
}

std::string _drug_key(std::string_view payload, std::string_view linker) {
  std::string key = _norm_key(payload);
  if (key.empty()) return key;
  key += '|';
  key += _norm_key(linker);
  return key;
}

HistoryStore::HistoryStore(std::optional<fs::path> file) {
  if (file) {
    path = std::move(*file);
  } else {
    // A data directory that cannot be made is reported by the first save, not here.
    try {
      path = data_dir() / _u8path(FILE_NAME);
    } catch (const std::exception&) {
      path = data_dir_path() / _u8path(FILE_NAME);
    }
  }
  notice = [](const std::string& msg) { std::cerr << msg << '\n'; };
  load();
}

const std::vector<Json>& HistoryStore::load() {
  projects.clear();
  _top = Json::object();
  _load_error.clear();
  _keep_before_save = false;

  std::string bytes;
  const ReadResult read = _read_file(path, bytes, _load_error);
  if (read == ReadResult::missing) return projects;
  // The store is the only copy of the user's sequences: whatever cannot be used is kept aside
  // before the first save replaces it.
  const auto unusable = [&](std::string reason) -> const std::vector<Json>& {
    _load_error = std::move(reason);
    _keep_before_save = true;
    return projects;
  };
  if (read == ReadResult::failed) return unusable(_load_error);
  if (_blank(bytes)) return projects;

  Json doc;
  try {
    doc = _parse_json(bytes);
  } catch (const std::runtime_error& e) {
    return unusable(e.what());
  }
  if (!doc.is_object()) return unusable("not a JSON object");

  const auto list = doc.find("projects");
  if (list != doc.end() && list->is_array()) {
    projects = _coerce(*list);
    *list = nullptr;  // the place of "projects" among the top-level keys is kept
  } else if (const auto entries = doc.find("entries");
             entries != doc.end() && entries->is_array()) {
    projects = _migrate_v1(*entries);
    doc.erase("entries");
  } else {
    return unusable("holds no \"projects\" or \"entries\" list");
  }
  _top = std::move(doc);
  return projects;
}

std::vector<Json> HistoryStore::_migrate_v1(const Json& entries) {
  std::vector<Json> out;
  for (const auto& e : entries) {
    if (!e.is_object()) continue;
    std::string category(strip_space(_str(e, "category")));
    if (category.empty()) category = "(No project)";
    auto project = std::find_if(out.begin(), out.end(), [&](const Json& p) {
      return p["name"].get_ref<const std::string&>() == category;
    });
    if (project == out.end()) {
      out.push_back(_project_record(_new_id("p"), category, _now()));
      project = out.end() - 1;
    }
    Json ab = Json::object();
    ab["id"] = _new_id("a");
    const std::string name = _str(e, "name");
    ab["name"] = name.empty() ? std::string("Antibody") : name;
    const auto chains = e.find("chains");
    ab["chains"] = chains != e.end() && chains->is_array() ? *chains : Json::array();
    ab["title"] = _str(e, "title");
    for (const char* stamp : {"created", "updated"}) {
      const auto it = e.find(stamp);
      ab[stamp] = it != e.end() && _truthy(*it) ? *it : Json(_now());
    }
    (*project)["antibodies"].push_back(std::move(ab));
  }
  return out;
}

void HistoryStore::_keep_unreadable() {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) {
    _keep_before_save = false;
    return;
  }
  const std::string base = _path_text(path.filename()) + ".unreadable-" + _file_stamp();
  fs::path kept;
  for (int n = 0; n < 1000; ++n) {
    kept = path.parent_path() / _u8path(n == 0 ? base : base + "-" + _decimal(n));
    if (!fs::exists(fs::symlink_status(kept, ec))) break;
  }
  // A second name for the same bytes leaves history.json in place until the atomic replace;
  // where links are not possible a synced copy does, and a rename is the last resort.
  bool done = false;
  fs::create_hard_link(path, kept, ec);
  done = !ec;
  if (!done) {
    done = fs::copy_file(path, kept, fs::copy_options::none, ec) && !ec;
    if (done) _sync_path(kept);
  }
  if (!done) {
    fs::rename(path, kept, ec);
    done = !ec;
  }
  if (!done)
    throw std::system_error(ec, "cannot keep a copy of the unreadable " + _path_text(path));
  _keep_before_save = false;
  if (notice)
    notice("[history] " + _path_text(path) + " could not be read (" + _load_error +
           "); it was kept as " + _path_text(kept));
}

void HistoryStore::save() {
  // Serialise before any file is touched; "projects" is lent to the document, not copied.
  Json doc = _top;
  doc["version"] = SCHEMA_VERSION;
  doc["projects"] = Json(std::move(projects));
  std::string_view text;
  try {
    PrettyWriter writer(_text);
    writer.value(doc, 0);
    text = writer.text();
  } catch (...) {
    projects = std::move(doc["projects"].get_ref<Json::array_t&>());
    throw;
  }
  projects = std::move(doc["projects"].get_ref<Json::array_t&>());

  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  fs::create_directories(dir);
  if (_keep_before_save) _keep_unreadable();
  atomic_write_file(path, text, ".history-", save_hook);
}

std::string HistoryStore::_new_id(std::string_view prefix) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  ++_counter;
  std::string id(prefix);
  id += _decimal(static_cast<std::uint64_t>(ns));
  id += _decimal(_counter, 3);
  return id;
}

void HistoryStore::_touch_project(Json& project) {
  project["updated"] = _now();
}

Json& HistoryStore::add_project(std::string_view name) {
  projects.push_back(_project_record(
      _new_id("p"), name.empty() ? std::string(UNTITLED_PROJECT) : std::string(name), _now()));
  return projects.back();
}

Json* HistoryStore::get_project(std::string_view project_id) {
  for (auto& p : projects)
    if (_has_id(p, project_id)) return &p;
  return nullptr;
}

std::optional<Json> HistoryStore::delete_project(std::string_view project_id) {
  const auto it = std::find_if(projects.begin(), projects.end(),
                               [&](const Json& p) { return _has_id(p, project_id); });
  if (it == projects.end()) return std::nullopt;
  Json removed = std::move(*it);
  projects.erase(it);
  return removed;
}

Json* HistoryStore::update_project(std::string_view project_id,
                                   const std::optional<std::string>& name) {
  Json* p = get_project(project_id);
  if (p == nullptr) return nullptr;
  if (name) (*p)["name"] = *name;
  _touch_project(*p);
  return p;
}

Json* HistoryStore::duplicate_project(std::string_view project_id) {
  const auto src = std::find_if(projects.begin(), projects.end(),
                                [&](const Json& p) { return _has_id(p, project_id); });
  if (src == projects.end()) return nullptr;
  const Json& old = *src;
  const std::string now = _now();

  Json antibodies = Json::array();
  std::vector<std::pair<std::string, std::string>> new_ids;  // old antibody id → copy's id
  if (const Json* list = _array_at(old, "antibodies")) {
    for (const auto& ab : *list) {
      if (!ab.is_object()) continue;
      Json copy =
          _antibody_copy(ab, _new_id("a"), ab.contains("name") ? ab["name"] : Json(""), now);
      if (ab.contains("id") && ab["id"].is_string())
        new_ids.emplace_back(ab["id"].get<std::string>(), copy["id"].get<std::string>());
      antibodies.push_back(std::move(copy));
    }
  }

  Json layouts = Json::array();
  if (const Json* list = _array_at(old, "layouts")) {
    for (const auto& layout : *list) {
      if (!layout.is_object()) continue;
      Json cells = Json::array();
      if (const Json* rows = _array_at(layout, "cells")) {
        for (const auto& row : *rows) {
          Json new_row = Json::array();
          if (row.is_array()) {
            for (const auto& cell : row) {
              const auto hit = std::find_if(new_ids.begin(), new_ids.end(), [&](const auto& m) {
                return cell.is_string() && cell.get_ref<const std::string&>() == m.first;
              });
              new_row.push_back(hit != new_ids.end() ? Json(hit->second) : Json());
            }
          }
          cells.push_back(std::move(new_row));
        }
      }
      layouts.push_back(_layout_copy(layout, _new_id("l"),
                                     layout.contains("name") ? layout["name"] : Json(""),
                                     std::move(cells), now));
    }
  }

  Json p = _project_record(_new_id("p"), _str(old, "name") + " copy", now);
  p["antibodies"] = std::move(antibodies);
  for (const char* key : {"target_colors", "auto_target_colors", "drug_colors", "auto_drug_colors"})
    p[key] = _map_copy(old, key);
  p["layouts"] = std::move(layouts);
  const auto at = projects.insert(src + 1, std::move(p));
  return &*at;
}

namespace {
// A copy of one colour map of a project, or an empty map when the project is missing.
Json _colors_of(const std::vector<Json>& projects, std::string_view project_id, const char* key) {
  const auto p = std::find_if(projects.begin(), projects.end(),
                              [&](const Json& r) { return _has_id(r, project_id); });
  return p != projects.end() ? _map_copy(*p, key) : Json::object();
}

// Replaces one colour map of a project with a copy of `colors`; null when it is missing.
Json* _replace_colors(Json* project, const char* key, const Json& colors) {
  if (project == nullptr) return nullptr;
  Json& stored = (*project)[key];
  stored = colors;
  return &stored;
}
}  // namespace

Json HistoryStore::get_target_colors(std::string_view project_id) const {
  return _colors_of(projects, project_id, "target_colors");
}

Json HistoryStore::get_auto_target_colors(std::string_view project_id) const {
  return _colors_of(projects, project_id, "auto_target_colors");
}

Json HistoryStore::get_drug_colors(std::string_view project_id) const {
  return _colors_of(projects, project_id, "drug_colors");
}

Json HistoryStore::get_auto_drug_colors(std::string_view project_id) const {
  return _colors_of(projects, project_id, "auto_drug_colors");
}

Json* HistoryStore::set_target_color(std::string_view project_id, std::string_view antigen,
                                     const std::optional<std::string>& color) {
  Json* p = get_project(project_id);
  const std::string key = _norm_key(antigen);
  if (p == nullptr || key.empty()) return nullptr;
  Json& colors = _ensure_object(*p, "target_colors");
  if (color && !color->empty()) colors[key] = *color;
  else colors.erase(key);
  _touch_project(*p);
  return &(*p)["target_colors"];
}

Json* HistoryStore::set_auto_target_colors(std::string_view project_id, const Json& colors) {
  return _replace_colors(get_project(project_id), "auto_target_colors", colors);
}

Json* HistoryStore::set_drug_color(std::string_view project_id, std::string_view payload,
                                   std::string_view linker, const std::optional<std::string>& color,
                                   const std::optional<std::string>& inner_color) {
  Json* p = get_project(project_id);
  const std::string key = _drug_key(payload, linker);
  if (p == nullptr || key.empty()) return nullptr;
  Json& colors = _ensure_object(*p, "drug_colors");
  const bool outer = color && !color->empty();
  const bool inner = inner_color && !inner_color->empty();
  if (outer || inner) {
    Json entry = Json::object();
    if (outer) entry["color"] = *color;
    if (inner) entry["inner_color"] = *inner_color;
    colors[key] = std::move(entry);
  } else {
    colors.erase(key);
  }
  _touch_project(*p);
  return &(*p)["drug_colors"];
}

Json* HistoryStore::set_auto_drug_colors(std::string_view project_id, const Json& colors) {
  return _replace_colors(get_project(project_id), "auto_drug_colors", colors);
}

Json* HistoryStore::add_antibody(std::string_view project_id, const AntibodyFields& f) {
  Json* p = get_project(project_id);
  if (p == nullptr) return nullptr;
  Json& list = _ensure_array(*p, "antibodies");
  const auto given_list = [](const std::optional<Json>& v) {
    return v && v->is_array() && !v->empty() ? *v : Json::array();
  };
  Json ab = Json::object();
  ab["id"] = _new_id("a");
  ab["name"] = f.name && !f.name->empty() ? *f.name : "Antibody " + _decimal(list.size() + 1);
  ab["chains"] = given_list(f.chains);
  ab["title"] = f.title ? *f.title : std::string();
  ab["adc"] = given_list(f.adc);
  ab["adc_method"] =
      f.adc_method && !f.adc_method->empty() ? *f.adc_method : std::string(DEFAULT_ADC_METHOD);
  Json& added = _append_new(list, std::move(ab), _now());
  _touch_project(*p);
  return &added;
}

Json* HistoryStore::get_antibody(std::string_view project_id, std::string_view antibody_id) {
  return _record(get_project(project_id), "antibodies", antibody_id);
}

Json* HistoryStore::update_antibody(std::string_view project_id, std::string_view antibody_id,
                                    const AntibodyFields& f) {
  Json* p = get_project(project_id);
  Json* ab = _record(p, "antibodies", antibody_id);
  if (ab == nullptr) return nullptr;
  if (f.name) (*ab)["name"] = *f.name;
  if (f.chains && !f.chains->is_null()) (*ab)["chains"] = *f.chains;
  if (f.title) (*ab)["title"] = *f.title;
  if (f.adc && !f.adc->is_null()) (*ab)["adc"] = *f.adc;
  if (f.adc_method) (*ab)["adc_method"] = *f.adc_method;
  (*ab)["updated"] = _now();
  _touch_project(*p);
  return ab;
}

std::optional<Json> HistoryStore::delete_antibody(std::string_view project_id,
                                                  std::string_view antibody_id) {
  Json* p = get_project(project_id);
  const Place place = _place(p, "antibodies", antibody_id);
  if (place.list == nullptr) return std::nullopt;
  Json removed = std::move(*place.at);
  place.list->erase(place.at);
  _drop_from_layouts(*p, antibody_id);
  return removed;
}

Json* HistoryStore::duplicate_antibody(std::string_view project_id, std::string_view antibody_id) {
  Json* p = get_project(project_id);
  const Place place = _place(p, "antibodies", antibody_id);
  if (place.list == nullptr) return nullptr;
  const Json& ab = *place.at;
  Json copy = _antibody_copy(ab, _new_id("a"), _str(ab, "name") + " copy", _now());
  const auto at = place.list->insert(place.at + 1, std::move(copy));
  _touch_project(*p);
  return &*at;
}

Json* HistoryStore::move_antibody(std::string_view from_project_id, std::string_view antibody_id,
                                  std::string_view to_project_id) {
  Json* from = get_project(from_project_id);
  Json* to = get_project(to_project_id);
  const Place place = _place(from, "antibodies", antibody_id);
  if (to == nullptr || place.list == nullptr) return nullptr;
  Json ab = std::move(*place.at);
  place.list->erase(place.at);
  _drop_from_layouts(*from, antibody_id);
  ab["updated"] = _now();
  Json& dest = _ensure_array(*to, "antibodies");
  dest.push_back(std::move(ab));
  _touch_project(*from);
  _touch_project(*to);
  return &dest.back();
}

Json* HistoryStore::add_layout(std::string_view project_id, const std::optional<std::string>& name,
                               std::optional<int> rows, std::optional<int> cols) {
  Json* p = get_project(project_id);
  if (p == nullptr) return nullptr;
  Json& list = _ensure_array(*p, "layouts");
  const int r = rows && *rows > 0 ? *rows : DEFAULT_LAYOUT_GRID.rows;
  const int c = cols && *cols > 0 ? *cols : DEFAULT_LAYOUT_GRID.cols;
  Json layout = Json::object();
  layout["id"] = _new_id("l");
  layout["name"] = name && !name->empty() ? *name : "Layout " + _decimal(list.size() + 1);
  layout["rows"] = r;
  layout["cols"] = c;
  layout["cells"] = _blank_cells(r, c);
  layout["show_codes"] = true;
  layout["show_legend"] = true;
  Json& added = _append_new(list, std::move(layout), _now());
  _touch_project(*p);
  return &added;
}

Json* HistoryStore::get_layout(std::string_view project_id, std::string_view layout_id) {
  return _record(get_project(project_id), "layouts", layout_id);
}

Json* HistoryStore::update_layout(std::string_view project_id, std::string_view layout_id,
                                  const LayoutUpdate& f) {
  Json* p = get_project(project_id);
  Json* layout = _record(p, "layouts", layout_id);
  if (layout == nullptr) return nullptr;
  Json& l = *layout;
  if (f.name) l["name"] = *f.name;
  if (f.cells && !f.cells->is_null()) l["cells"] = *f.cells;
  if (f.show_codes) l["show_codes"] = *f.show_codes;
  if (f.show_legend) l["show_legend"] = *f.show_legend;
  if (f.name_font) l["name_font"] = *f.name_font;
  if (f.name_size) l["name_size"] = *f.name_size;
  if (f.target_font) l["target_font"] = *f.target_font;
  if (f.target_size) l["target_size"] = *f.target_size;
  if (f.legend_font) l["legend_font"] = *f.legend_font;
  if (f.legend_size) l["legend_size"] = *f.legend_size;
  if (f.legend_pos) l["legend_pos"] = *f.legend_pos;
  if (f.rows || f.cols) {
    // 0 (and, since a grid cannot have fewer, a negative size) keeps the current one.
    const int rows = f.rows && *f.rows > 0 ? *f.rows : _current_rows(l);
    const int cols = f.cols && *f.cols > 0 ? *f.cols : _current_cols(l);
    _resize_layout(l, rows, cols);
  }
  l["updated"] = _now();
  _touch_project(*p);
  return layout;
}

std::optional<Json> HistoryStore::delete_layout(std::string_view project_id,
                                                std::string_view layout_id) {
  Json* p = get_project(project_id);
  const Place place = _place(p, "layouts", layout_id);
  if (place.list == nullptr) return std::nullopt;
  Json removed = std::move(*place.at);
  place.list->erase(place.at);
  _touch_project(*p);
  return removed;
}

Json* HistoryStore::duplicate_layout(std::string_view project_id, std::string_view layout_id) {
  Json* p = get_project(project_id);
  const Place place = _place(p, "layouts", layout_id);
  if (place.list == nullptr) return nullptr;
  const Json* cells = _array_at(*place.at, "cells");
  Json copy = _layout_copy(*place.at, _new_id("l"), _str(*place.at, "name") + " copy",
                           cells != nullptr ? *cells : Json::array(), _now());
  const auto at = place.list->insert(place.at + 1, std::move(copy));
  _touch_project(*p);
  return &*at;
}

Json _blank_cells(int rows, int cols) {
  Json grid = Json::array();
  for (int r = 0; r < rows; ++r) {
    Json row = Json::array();
    for (int c = 0; c < cols; ++c) row.push_back(nullptr);
    grid.push_back(std::move(row));
  }
  return grid;
}

void _resize_layout(Json& layout, int rows, int cols) {
  Json grid = _blank_cells(rows, cols);
  if (const Json* old = _array_at(layout, "cells")) {
    for (int r = 0; r < rows && r < static_cast<int>(old->size()); ++r) {
      const Json& old_row = (*old)[static_cast<std::size_t>(r)];
      if (!old_row.is_array()) continue;
      for (int c = 0; c < cols && c < static_cast<int>(old_row.size()); ++c)
        grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
            old_row[static_cast<std::size_t>(c)];
    }
  }
  layout["cells"] = std::move(grid);
  layout["rows"] = rows;
  layout["cols"] = cols;
}

void _drop_from_layouts(Json& project, std::string_view antibody_id) {
  Json* layouts = _array_at(project, "layouts");
  if (layouts == nullptr) return;
  for (auto& layout : *layouts) {
    Json* cells = _array_at(layout, "cells");
    if (cells == nullptr) continue;
    bool hit = false;
    for (auto& row : *cells) {
      if (!row.is_array()) continue;
      for (auto& cell : row) {
        if (cell.is_string() && cell.get_ref<const std::string&>() == antibody_id) {
          cell = nullptr;
          hit = true;
        }
      }
    }
    if (hit) layout["updated"] = _now();
  }
}

}  // namespace mobrik
