#include "core/base/json_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>
#ifdef MOBRIK_HAVE_SIMDJSON
#include <simdjson.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mobrik {
namespace {

// How deep `text` nests, counted outside strings, stopping once past `limit`: a linear scan
// before the library builds anything.
int _depth(std::string_view text, int limit) {
  int depth = 0, deepest = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end) {
    const char c = *p++;
    if (c == '"') {
      while (p != end && *p != '"') p += *p == '\\' && p + 1 != end ? 2 : 1;
      if (p != end) ++p;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest && (deepest = depth) > limit) break;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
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

// The line ending of text files on this platform.
#ifdef _WIN32
constexpr std::string_view NEWLINE = "\r\n";
#else
constexpr std::string_view NEWLINE = "\n";
#endif

}  // namespace

namespace {

// The JSON library's reader: the slow path, and the one whose messages say what is wrong.
Json _parse_slowly(std::string_view text, int max_depth) {
  if (_depth(text, max_depth) > max_depth)
    throw std::runtime_error("not JSON: nested more than " + std::to_string(max_depth) +
                             " levels deep");
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::out_of_range& e) {
    // The library's "number overflow parsing '1e400'", in words.
    std::string what = e.what();
    const auto open = what.find('\''), close = what.rfind('\'');
    const std::string number =
        open != what.npos && close > open ? what.substr(open + 1, close - open - 1) : "a number";
    throw std::runtime_error("not JSON: the number " + number + " is too large");
  } catch (const Json::exception& e) {
    // The library's message without its "[json.exception.parse_error.101] " tag.
    std::string what = e.what();
    if (const auto tag = what.find("] ");
        what.rfind("[json.exception.", 0) == 0 && tag != what.npos)
      what.erase(0, tag + 2);
    throw std::runtime_error("not JSON: " + what);
  }
}

#ifdef MOBRIK_HAVE_SIMDJSON
// A value of simdjson's document as the JSON library's, built in place: objects keep the key
// order of the text and, of a repeated key, the last value in the first one's place, as the
// library's own reader does.
void _convert(simdjson::dom::element e, Json& out) {
  using simdjson::dom::element_type;
  switch (e.type()) {
  case element_type::OBJECT: {
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    const simdjson::dom::object obj = e.get_object().value_unsafe();
    members.reserve(obj.size());
    for (const auto field : obj) {
      const std::string_view key = field.key;
      auto it = std::find_if(members.begin(), members.end(),
                             [&](const auto& m) { return m.first == key; });
      if (it == members.end()) {
        members.emplace_back(std::string(key), Json());
        it = members.end() - 1;
      }
      _convert(field.value, it->second);
    }
    break;
  }
  case element_type::ARRAY: {
    out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    const simdjson::dom::array arr = e.get_array().value_unsafe();
    items.resize(arr.size());
    std::size_t i = 0;
    for (const auto item : arr) _convert(item, items[i++]);
    break;
  }
  case element_type::STRING:
    out = std::string(e.get_string().value_unsafe());
    break;
  case element_type::INT64:
    out = e.get_int64().value_unsafe();
    break;
  case element_type::UINT64:
    out = e.get_uint64().value_unsafe();
    break;
  case element_type::DOUBLE:
    out = e.get_double().value_unsafe();
    break;
  case element_type::BOOL:
    out = e.get_bool().value_unsafe();
    break;
  case element_type::NULL_VALUE:
    out = nullptr;
    break;
  }
}

#endif

}  // namespace

Json parse_json(std::string_view text, int max_depth, bool padded) {
  // simdjson first, several times faster on a large history; whatever it refuses (or reads
  // differently: a number the library would keep as a float) goes to the library's reader,
  // which also gives the message.
#ifdef MOBRIK_HAVE_SIMDJSON
  // The library's reader, which skips one byte-order mark itself, gets the text as it came.
  std::string_view body = text;
  if (body.size() >= 3 && std::memcmp(body.data(), "\xEF\xBB\xBF", 3) == 0) body.remove_prefix(3);
  thread_local simdjson::dom::parser parser;
  if (parser.allocate(body.size(), static_cast<std::size_t>(std::max(max_depth, 1))) ==
      simdjson::SUCCESS) {
    simdjson::dom::element root;
    static_assert(JSON_PADDING >= simdjson::SIMDJSON_PADDING);
    if (parser.parse(body.data(), body.size(), !padded).get(root) == simdjson::SUCCESS) {
      Json out;
      _convert(root, out);
      return out;
    }
  }
#endif
  return _parse_slowly(text, max_depth);
}


namespace {
// True when a string needs escaping or holds bytes outside printable ASCII. Sequences of
// hundreds of letters make up most of the file and keys most of the strings, so long strings
// are tested 16 bytes at a time, middling ones in two words, short ones through a table.
bool _special_bytes(std::string_view s) {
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


}  // namespace

PrettyJsonWriter::PrettyJsonWriter(std::vector<char>& buf, std::size_t depth)
    : _buf(buf), _depth(depth) {
  if (_buf.size() < 4096) _buf.resize(4096);
  _p = _buf.data();
  _end = _buf.data() + _buf.size();
}

std::string_view PrettyJsonWriter::text() const {
  return {_buf.data(), static_cast<std::size_t>(_p - _buf.data())};
}

std::size_t PrettyJsonWriter::raw(std::string_view text) {
  _before_value();
  const auto at = static_cast<std::size_t>(_p - _buf.data());
  _put(text);
  return at;
}

void PrettyJsonWriter::_before_value() {
  if (!_frames.empty() && _frames.back().array) _item_start(_frames.back().first, _indent());
}

void PrettyJsonWriter::begin_object() {
  _before_value();
  _char('{');
  _frames.push_back({false, true});
}

void PrettyJsonWriter::begin_array() {
  _before_value();
  _char('[');
  _frames.push_back({true, true});
}

void PrettyJsonWriter::end_object() {
  const bool empty = _frames.back().first;
  _frames.pop_back();
  if (!empty) _line(_indent());
  _char('}');
}

void PrettyJsonWriter::end_array() {
  const bool empty = _frames.back().first;
  _frames.pop_back();
  if (!empty) _line(_indent());
  _char(']');
}

void PrettyJsonWriter::key(std::string_view k) {
  _item_start(_frames.back().first, _indent());
  _string(k);
  _put(": ");
}

void PrettyJsonWriter::value(const Json& v) {
  _before_value();
  _value(v, _indent());
}

void PrettyJsonWriter::string(std::string_view s) {
  _before_value();
  _string(s);
}

void PrettyJsonWriter::integer(std::int64_t n) {
  _before_value();
  _reserve(24);
  _p = std::to_chars(_p, _p + 24, n).ptr;
}

void PrettyJsonWriter::number(double d, bool whole_as_integer) {
  if (whole_as_integer && std::isfinite(d) && d == std::floor(d) && std::fabs(d) <= 9007199254740992.0)
    return integer(static_cast<std::int64_t>(d));
  _before_value();
  _put(Json(d).dump(-1, ' ', false, Json::error_handler_t::replace));
}

void PrettyJsonWriter::boolean(bool b) {
  _before_value();
  _put(b ? "true" : "false");
}

void PrettyJsonWriter::null() {
  _before_value();
  _put("null");
}

void PrettyJsonWriter::_value(const Json& v, std::size_t indent) {
  switch (v.type()) {
  case Json::value_t::object: {
    if (v.empty()) return _put("{}");
    _char('{');
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      _item_start(first, indent + 2);
      _string(it.key());
      _put(": ");
      _value(it.value(), indent + 2);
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
      _value(item, indent + 2);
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
  case Json::value_t::number_integer: {
    _reserve(24);
    _p = std::to_chars(_p, _p + 24, v.get<std::int64_t>()).ptr;
    return;
  }
  case Json::value_t::number_unsigned: {
    _reserve(24);
    _p = std::to_chars(_p, _p + 24, v.get<std::uint64_t>()).ptr;
    return;
  }
  default:
    return _put(v.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

void PrettyJsonWriter::_reserve(std::size_t n) {
  if (static_cast<std::size_t>(_end - _p) >= n) return;
  const std::size_t used = static_cast<std::size_t>(_p - _buf.data());
  _buf.resize(std::max(_buf.size() * 2, used + n));
  _p = _buf.data() + used;
  _end = _buf.data() + _buf.size();
}

void PrettyJsonWriter::_char(char c) {
  _reserve(1);
  *_p++ = c;
}

void PrettyJsonWriter::_put(std::string_view s) {
  _reserve(s.size());
  std::memcpy(_p, s.data(), s.size());
  _p += s.size();
}

// A new line indented by `indent` spaces, copied in whole words from a line of spaces into
// the buffer's slack, since short variable-length copies are the writer's main cost.
void PrettyJsonWriter::_line(std::size_t indent) {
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

void PrettyJsonWriter::_item_start(bool& first, std::size_t indent) {
  if (!first) _char(',');
  first = false;
  _line(indent);
}

void PrettyJsonWriter::_string(std::string_view s) {
  if (_special_bytes(s))
    return _put(Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace));
  _reserve(s.size() + 2);
  *_p++ = '"';
  std::memcpy(_p, s.data(), s.size());
  _p += s.size();
  *_p++ = '"';
}

std::string_view dump_pretty(const Json& value, std::vector<char>& buf) {
  PrettyJsonWriter writer(buf);
  writer.value(value);
  return writer.text();
}

std::string dump_line(const Json& value) {
  std::string out;
  _dump_line(value, out);
  return out;
}

}  // namespace mobrik
