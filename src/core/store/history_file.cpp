#include "core/store/history_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include <nlohmann/json.hpp>
#ifdef MOBRIK_HAVE_SIMDJSON
#include <simdjson.h>
#endif
#include <unordered_set>

namespace mobrik {

const std::vector<std::uint8_t> PROJECT_KEYS = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
const std::vector<std::uint8_t> ANTIBODY_KEYS = {0, 1, 2, 3, 4, 5, 6, 7};
const std::vector<std::uint8_t> LAYOUT_KEYS = {
    LayoutRecord::id_key,         LayoutRecord::name_key,        LayoutRecord::rows_key,
    LayoutRecord::cols_key,       LayoutRecord::cells_key,       LayoutRecord::show_codes_key,
    LayoutRecord::show_legend_key, LayoutRecord::created_key,    LayoutRecord::updated_key};
const std::vector<std::uint8_t> LAYOUT_COPY_KEYS = {
    LayoutRecord::id_key,          LayoutRecord::name_key,        LayoutRecord::rows_key,
    LayoutRecord::cols_key,        LayoutRecord::cells_key,       LayoutRecord::show_codes_key,
    LayoutRecord::show_legend_key, LayoutRecord::name_font_key,   LayoutRecord::target_font_key,
    LayoutRecord::legend_font_key, LayoutRecord::name_size_key,   LayoutRecord::target_size_key,
    LayoutRecord::legend_size_key, LayoutRecord::legend_pos_key,  LayoutRecord::created_key,
    LayoutRecord::updated_key};

namespace {

// The file's spelling of each field, by its Key.
constexpr std::array<std::string_view, 10> PROJECT_NAMES = {
    "id",          "name",          "created",           "updated",     "antibodies",
    "target_colors", "auto_target_colors", "drug_colors", "auto_drug_colors", "layouts"};
constexpr std::array<std::string_view, 8> ANTIBODY_NAMES = {
    "id", "name", "chains", "title", "adc", "adc_method", "created", "updated"};
constexpr std::array<std::string_view, 16> LAYOUT_NAMES = {
    "id",          "name",        "rows",        "cols",        "cells",     "show_codes",
    "show_legend", "name_font",   "target_font", "legend_font", "name_size", "target_size",
    "legend_size", "legend_pos",  "created",     "updated"};

template <std::size_t N> int _key_of(const std::array<std::string_view, N>& names,
                                     std::string_view key) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == key) return static_cast<int>(i);
  return -1;
}

// Builds a record's StoredForm while its keys are read in file order.
class FormReader {
 public:
  FormReader(StoredForm& form, const std::vector<std::uint8_t>& usual)
      : _form(form), _usual(usual) {}
  void known(int key) { _order.push_back(static_cast<std::uint8_t>(key)); }
  void unknown(const std::string& key, Json&& v) {
    if (_form.extra.is_null()) _form.extra = Json::object();
    _form.extra[key] = std::move(v);
    _order.push_back(StoredForm::EXTRA);
  }
  void keep_raw(std::string_view key, Json&& v) {
    if (_form.raw.is_null()) _form.raw = Json::object();
    _form.raw[std::string(key)] = std::move(v);
  }
  // Leaves the order out when it is the usual one.
  void finish() {
    if (_order != _usual) _form.order = std::move(_order);
  }

 private:
  StoredForm& _form;
  const std::vector<std::uint8_t>& _usual;
  std::vector<std::uint8_t> _order;
};

bool _take_string(Json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = std::move(v.get_ref<std::string&>());
  return true;
}

bool _is_whole(const Json& v) {
  return v.is_number_integer() || v.is_number_unsigned();
}

// A chain exactly as chain_to_json writes one, so that the typed record writes it back alike.
bool _plain_chain(const Json& c) {
  if (!c.is_object() || c.size() != CHAIN_KEYS.size()) return false;
  std::size_t i = 0;
  for (auto it = c.begin(); it != c.end(); ++it, ++i) {
    if (it.key() != CHAIN_KEYS[i]) return false;
    if (i == 2) {
      if (!it->is_array()) return false;
      for (const auto& t : *it)
        if (!t.is_string()) return false;
    } else if (!it->is_string()) {
      return false;
    }
  }
  return true;
}

ChainRecord _take_chain(Json& c) {
  ChainRecord r;
  auto it = c.begin();
  const auto next = [&]() -> std::string {
    std::string s = std::move(it.value().get_ref<std::string&>());
    ++it;
    return s;
  };
  r.name = next();
  r.seq = next();
  for (auto& t : it.value()) r.targets.push_back(std::move(t.get_ref<std::string&>()));
  ++it;
  r.plasmid = next();
  r.chain_name = next();
  return r;
}

bool _read_chains(Json& v, std::vector<ChainRecord>& out) {
  if (!v.is_array()) return false;
  if (!std::all_of(v.begin(), v.end(), _plain_chain)) {
    out = chains_from_json(v);
    return false;
  }
  out.reserve(v.size());
  for (auto& c : v) out.push_back(_take_chain(c));
  return true;
}

bool _read_adc(Json& v, std::vector<AdcGroup>& out) {
  if (!v.is_array()) return false;
  out = adc_groups_from_json(v, JsonReading::lenient);
  return adc_groups_to_json(out) == v;
}

// A colour map: string entries read; canonical when all are strings.
bool _read_colors(Json& v, ColorList& out) {
  if (!v.is_object()) return false;
  bool plain = true;
  for (auto& [k, c] : v.get_ref<Json::object_t&>()) {
    if (c.is_string()) out.emplace_back(k, c.get<std::string>());
    else plain = false;
  }
  return plain;
}

bool _read_drug_colors(Json& v, DrugColorList& out) {
  if (!v.is_object()) return false;
  bool plain = true;
  for (auto& [k, e] : v.get_ref<Json::object_t&>()) {
    if (!e.is_object()) {
      plain = false;
      continue;
    }
    DrugColor c;
    std::size_t known = 0;
    if (const auto it = e.find("color"); it != e.end()) {
      if (it->is_string()) c.color = it->get<std::string>(), ++known;
      else plain = false;
    }
    if (const auto it = e.find("inner_color"); it != e.end()) {
      if (it->is_string()) c.inner_color = it->get<std::string>(), ++known;
      else plain = false;
    }
    // Exactly what set_drug_color writes: "color" before "inner_color", nothing else.
    if (known != e.size() || (known == 2 && e.begin().key() != "color")) plain = false;
    out.emplace_back(k, std::move(c));
  }
  return plain;
}

bool _read_cells(Json& v, LayoutGrid& out) {
  if (!v.is_array()) return false;
  bool plain = true;
  for (auto& row : v) {
    auto& cells = out.emplace_back();
    if (!row.is_array()) {
      plain = false;
      continue;
    }
    for (auto& c : row) {
      if (c.is_string()) {
        cells.emplace_back(c.get<std::string>());
      } else {
        if (!c.is_null()) plain = false;
        cells.emplace_back();
      }
    }
  }
  return plain;
}

bool _read_grid_size(const Json& v, int& out) {
  if (_is_whole(v) && v.get<std::int64_t>() > 0 && v.get<std::int64_t>() <= 1 << 20) {
    out = static_cast<int>(v.get<std::int64_t>());
    return true;
  }
  if (v.is_number()) {
    const double d = v.get<double>();
    if (std::isfinite(d)) out = static_cast<int>(std::clamp(std::floor(d), 1.0, 64.0));
  }
  return false;
}

bool _read_font(Json& v, std::optional<std::string>& out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

bool _read_size(const Json& v, std::optional<double>& out) {
  if (v.is_null()) return true;
  if (!v.is_number()) return false;
  out = v.get<double>();
  return _is_whole(v);
}

bool _read_pos(const Json& v, std::optional<std::pair<double, double>>& out) {
  if (v.is_null()) return true;
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) return false;
  const double x = v[0].get<double>(), y = v[1].get<double>();
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  out = std::make_pair(x, y);
  return v[0].is_number_float() && v[1].is_number_float();
}

// Reads every member of `value` into `record` through `field`, which returns whether the
// typed field holds the value exactly (else the value is kept for the save).
template <std::size_t N, typename R, typename F>
void _read_record(Json& value, R& record, const std::array<std::string_view, N>& names,
                  const std::vector<std::uint8_t>& usual, F&& field) {
  FormReader form(record.stored, usual);
  if (value.is_object()) {
    for (auto& [key, v] : value.get_ref<Json::object_t&>()) {
      const int k = _key_of(names, key);
      if (k < 0) {
        form.unknown(key, std::move(v));
        continue;
      }
      form.known(k);
      if (!field(k, v)) form.keep_raw(names[static_cast<std::size_t>(k)], std::move(v));
    }
  }
  form.finish();
}

// Writes a record's members in its stored order, each through `field` unless its stored value
// is kept.
template <std::size_t N, typename F>
void _write_record(PrettyJsonWriter& w, const StoredForm& form,
                   const std::array<std::string_view, N>& names,
                   const std::vector<std::uint8_t>& usual, F&& field) {
  w.begin_object();
  const auto& order = form.order.empty() ? usual : form.order;
  auto extra = form.extra.is_object() ? form.extra.begin() : Json::const_iterator();
  for (const std::uint8_t k : order) {
    if (k == StoredForm::EXTRA) {
      w.key(extra.key());
      w.value(extra.value());
      ++extra;
      continue;
    }
    const std::string_view name = names[k];
    w.key(name);
    if (form.raw.is_object()) {
      const auto it = form.raw.find(name);
      if (it != form.raw.end()) {
        w.value(*it);
        continue;
      }
    }
    field(k);
  }
  w.end_object();
}

template <typename L> void _write_list(PrettyJsonWriter& w, const L& list, const Inserts* inserts,
                                       void (*write)(PrettyJsonWriter&,
                                                     const typename L::value_type&)) {
  w.begin_array();
  std::size_t next = 0;
  const auto put_inserts = [&](std::size_t before) {
    if (inserts == nullptr) return;
    while (next < inserts->items.size() && inserts->items[next].first <= before)
      w.value(*inserts->items[next++].second);
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    put_inserts(i);
    write(w, list[i]);
  }
  put_inserts(static_cast<std::size_t>(-1));
  w.end_array();
}

void _write_colors(PrettyJsonWriter& w, const ColorList& colors) {
  w.begin_object();
  for (const auto& [k, v] : colors) {
    w.key(k);
    w.string(v);
  }
  w.end_object();
}

void _write_optional(PrettyJsonWriter& w, const std::optional<std::string>& s) {
  if (s) w.string(*s);
  else w.null();
}

void _write_size(PrettyJsonWriter& w, const std::optional<double>& d) {
  if (d) w.number(*d, true);
  else w.null();
}

template <typename R, std::size_t N>
void _mark_set(R& r, int key, const std::array<std::string_view, N>& names,
               const std::vector<std::uint8_t>& usual) {
  if (r.stored.raw.is_object()) {
    r.stored.raw.erase(std::string(names[static_cast<std::size_t>(key)]));
    if (r.stored.raw.empty()) r.stored.raw = Json();
  }
  auto& order = r.stored.order;
  const auto k = static_cast<std::uint8_t>(key);
  if (order.empty()) {
    if (std::find(usual.begin(), usual.end(), k) != usual.end()) return;
    order = usual;
  }
  if (std::find(order.begin(), order.end(), k) == order.end()) order.push_back(k);
}

template <typename R>
bool _has_key(const R& r, int key, const std::vector<std::uint8_t>& usual) {
  const auto& order = r.stored.order.empty() ? usual : r.stored.order;
  return std::find(order.begin(), order.end(), static_cast<std::uint8_t>(key)) != order.end();
}

Json _as_json(void (*write)(PrettyJsonWriter&, const void*), const void* r) {
  std::vector<char> buf;
  PrettyJsonWriter w(buf);
  write(w, r);
  return parse_json(w.text());
}

}  // namespace

#ifdef MOBRIK_HAVE_SIMDJSON
namespace {

namespace sj = simdjson::dom;
using simdjson::dom::element_type;

// The readers of the plain form: each returns false at the first thing that is not exactly
// what this program writes, and the caller then reads the whole text the lenient way.
bool _str(sj::element e, std::string& out) {
  std::string_view v;
  if (e.get(v) != simdjson::SUCCESS) return false;
  out.assign(v);
  return true;
}

bool _int(sj::element e, std::int64_t& out) {
  return e.type() == element_type::INT64 && e.get(out) == simdjson::SUCCESS;
}

bool _strings(sj::element e, std::vector<std::string>& out) {
  sj::array a;
  if (e.get(a) != simdjson::SUCCESS) return false;
  for (const auto item : a) {
    if (!_str(item, out.emplace_back())) return false;
  }
  return true;
}

// Walks an object's members in order, the i-th expected key first; false when a key differs.
template <std::size_t N>
bool _fixed_keys(sj::object o, const std::array<std::string_view, N>& keys, std::size_t min_keys,
                 std::array<sj::element, N>& values, std::size_t& n) {
  n = 0;
  for (const auto field : o) {
    if (n == N || field.key != keys[n]) return false;
    values[n++] = field.value;
  }
  return n >= min_keys;
}

bool _plain_chain(sj::element e, ChainRecord& c) {
  sj::object o;
  std::array<sj::element, CHAIN_KEYS.size()> v;
  std::size_t n;
  return e.get(o) == simdjson::SUCCESS && _fixed_keys(o, CHAIN_KEYS, CHAIN_KEYS.size(), v, n) && _str(v[0], c.name) &&
         _str(v[1], c.seq) && _strings(v[2], c.targets) && _str(v[3], c.plasmid) &&
         _str(v[4], c.chain_name);
}

bool _plain_group(sj::element e, AdcGroup& g) {
  static constexpr std::array<std::string_view, 6> KEYS = {"payload", "linker", "dar",
                                                           "sites",   "color",  "inner_color"};
  sj::object o;
  std::array<sj::element, 6> v;
  std::size_t n = 0;
  if (e.get(o) != simdjson::SUCCESS) return false;
  // "color" and "inner_color" each may be missing.
  for (const auto field : o) {
    std::size_t k = n;
    while (k < KEYS.size() && field.key != KEYS[k]) ++k;
    if (k == KEYS.size() || (k != n && k < 4)) return false;
    v[k] = field.value;
    n = k + 1;
    if (k == 4) g.color.emplace();
    if (k == 5) g.inner_color.emplace();
  }
  std::int64_t dar;
  if (n < 4 || !_str(v[0], g.payload) || !_str(v[1], g.linker) || !_int(v[2], dar) ||
      dar < std::numeric_limits<int>::min() || dar > std::numeric_limits<int>::max())
    return false;
  g.dar = static_cast<int>(dar);
  sj::array sites;
  if (v[3].get(sites) != simdjson::SUCCESS) return false;
  static constexpr std::array<std::string_view, 2> SITE = {"chain", "domain"};
  for (const auto site : sites) {
    sj::object so;
    std::array<sj::element, 2> sv;
    std::size_t sn;
    AdcSite& s = g.sites.emplace_back();
    if (site.get(so) != simdjson::SUCCESS || !_fixed_keys(so, SITE, 2, sv, sn) ||
        !_str(sv[0], s.chain) || !_str(sv[1], s.domain))
      return false;
  }
  return (!g.color || _str(v[4], *g.color)) && (!g.inner_color || _str(v[5], *g.inner_color));
}

// Reads a record's members by key (each once), recording their order.
template <std::size_t N, typename F>
bool _plain_record(sj::element e, const std::array<std::string_view, N>& names,
                   const std::vector<std::uint8_t>& usual, StoredForm& form, F&& field) {
  sj::object o;
  if (e.get(o) != simdjson::SUCCESS) return false;
  std::uint32_t seen = 0;
  std::array<std::uint8_t, N> order{};
  std::size_t n = 0;
  for (const auto member : o) {
    const int k = _key_of(names, member.key);
    if (k < 0 || (seen >> k & 1u) != 0) return false;
    seen |= 1u << k;
    order[n++] = static_cast<std::uint8_t>(k);
    if (!field(k, member.value)) return false;
  }
  if (n != usual.size() || !std::equal(usual.begin(), usual.end(), order.begin()))
    form.order.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n));
  return true;
}

bool _plain_antibody(sj::element e, AntibodyRecord& a) {
  return _plain_record(e, ANTIBODY_NAMES, ANTIBODY_KEYS, a.stored, [&](int k, sj::element v) {
    switch (k) {
    case AntibodyRecord::id_key:
      return _str(v, a.id) && !a.id.empty();
    case AntibodyRecord::name_key:
      return _str(v, a.name);
    case AntibodyRecord::chains_key: {
      sj::array list;
      if (v.get(list) != simdjson::SUCCESS) return false;
      a.chains.reserve(list.size());
      for (const auto c : list)
        if (!_plain_chain(c, a.chains.emplace_back())) return false;
      return true;
    }
    case AntibodyRecord::title_key:
      return _str(v, a.title);
    case AntibodyRecord::adc_key: {
      sj::array list;
      if (v.get(list) != simdjson::SUCCESS) return false;
      for (const auto g : list)
        if (!_plain_group(g, a.adc.emplace_back())) return false;
      return true;
    }
    case AntibodyRecord::adc_method_key:
      return _str(v, a.adc_method);
    case AntibodyRecord::created_key:
      return _str(v, a.created);
    default:
      return _str(v, a.updated);
    }
  });
}

bool _optional_str(sj::element v, std::optional<std::string>& out) {
  if (v.is_null()) return true;
  return _str(v, out.emplace());
}

bool _optional_size(sj::element v, std::optional<double>& out) {
  if (v.is_null()) return true;
  std::int64_t n;
  if (!_int(v, n)) return false;
  out = static_cast<double>(n);
  return true;
}

bool _plain_layout(sj::element e, LayoutRecord& l) {
  const bool read = _plain_record(e, LAYOUT_NAMES, LAYOUT_KEYS, l.stored, [&](int k, sj::element v) {
    std::int64_t n;
    switch (k) {
    case LayoutRecord::id_key:
      return _str(v, l.id) && !l.id.empty();
    case LayoutRecord::name_key:
      return _str(v, l.name);
    case LayoutRecord::rows_key:
    case LayoutRecord::cols_key:
      if (!_int(v, n) || n <= 0 || n > 1 << 20) return false;
      (k == LayoutRecord::rows_key ? l.rows : l.cols) = static_cast<int>(n);
      return true;
    case LayoutRecord::cells_key: {
      sj::array rows;
      if (v.get(rows) != simdjson::SUCCESS) return false;
      for (const auto row : rows) {
        sj::array cells;
        if (row.get(cells) != simdjson::SUCCESS) return false;
        auto& r = l.cells.emplace_back();
        for (const auto cell : cells)
          if (!_optional_str(cell, r.emplace_back())) return false;
      }
      return true;
    }
    case LayoutRecord::show_codes_key:
      return v.get(l.show_codes) == simdjson::SUCCESS;
    case LayoutRecord::show_legend_key:
      return v.get(l.show_legend) == simdjson::SUCCESS;
    case LayoutRecord::name_font_key:
      return _optional_str(v, l.name_font);
    case LayoutRecord::target_font_key:
      return _optional_str(v, l.target_font);
    case LayoutRecord::legend_font_key:
      return _optional_str(v, l.legend_font);
    case LayoutRecord::name_size_key:
      return _optional_size(v, l.name_size);
    case LayoutRecord::target_size_key:
      return _optional_size(v, l.target_size);
    case LayoutRecord::legend_size_key:
      return _optional_size(v, l.legend_size);
    case LayoutRecord::legend_pos_key: {
      if (v.is_null()) return true;
      sj::array xy;
      if (v.get(xy) != simdjson::SUCCESS || xy.size() != 2) return false;
      const auto x = xy.at(0).value_unsafe(), y = xy.at(1).value_unsafe();
      if (x.type() != element_type::DOUBLE || y.type() != element_type::DOUBLE) return false;
      const double dx = x.get_double().value_unsafe(), dy = y.get_double().value_unsafe();
      if (!std::isfinite(dx) || !std::isfinite(dy)) return false;
      l.legend_pos = std::make_pair(dx, dy);
      return true;
    }
    case LayoutRecord::created_key:
      return _str(v, l.created);
    default:
      return _str(v, l.updated);
    }
  });
  // The loader would add the display flags; a file that lacks them is mended the long way.
  return read && has_key(l, LayoutRecord::show_codes_key) &&
         has_key(l, LayoutRecord::show_legend_key);
}

bool _plain_colors(sj::element v, ColorList& out) {
  sj::object o;
  if (v.get(o) != simdjson::SUCCESS) return false;
  for (const auto field : o) {
    if (find_key(out, field.key) != nullptr) return false;
    auto& [k, c] = out.emplace_back(std::string(field.key), std::string());
    if (!_str(field.value, c)) return false;
  }
  return true;
}

bool _plain_drug_colors(sj::element v, DrugColorList& out) {
  sj::object o;
  if (v.get(o) != simdjson::SUCCESS) return false;
  static constexpr std::array<std::string_view, 2> KEYS = {"color", "inner_color"};
  for (const auto field : o) {
    if (find_key(out, field.key) != nullptr) return false;
    auto& [k, c] = out.emplace_back(std::string(field.key), DrugColor{});
    sj::object entry;
    if (field.value.get(entry) != simdjson::SUCCESS) return false;
    std::size_t next = 0;
    for (const auto part : entry) {
      std::size_t at = next;
      while (at < 2 && part.key != KEYS[at]) ++at;
      if (at == 2) return false;
      next = at + 1;
      if (!_str(part.value, at == 0 ? c.color.emplace() : c.inner_color.emplace())) return false;
    }
  }
  return true;
}

bool _plain_project(sj::element e, ProjectRecord& p) {
  const bool read = _plain_record(e, PROJECT_NAMES, PROJECT_KEYS, p.stored, [&](int k, sj::element v) {
    switch (k) {
    case ProjectRecord::id_key:
      return _str(v, p.id) && !p.id.empty();
    case ProjectRecord::name_key:
      return _str(v, p.name);
    case ProjectRecord::created_key:
      return _str(v, p.created);
    case ProjectRecord::updated_key:
      return _str(v, p.updated);
    case ProjectRecord::antibodies_key: {
      sj::array list;
      if (v.get(list) != simdjson::SUCCESS) return false;
      p.antibodies.reserve(list.size());
      for (const auto a : list)
        if (!_plain_antibody(a, p.antibodies.emplace_back())) return false;
      return true;
    }
    case ProjectRecord::target_colors_key:
      return _plain_colors(v, p.target_colors);
    case ProjectRecord::auto_target_colors_key:
      return _plain_colors(v, p.auto_target_colors);
    case ProjectRecord::drug_colors_key:
      return _plain_drug_colors(v, p.drug_colors);
    case ProjectRecord::auto_drug_colors_key:
      return _plain_colors(v, p.auto_drug_colors);
    default: {
      sj::array list;
      if (v.get(list) != simdjson::SUCCESS) return false;
      for (const auto l : list)
        if (!_plain_layout(l, p.layouts.emplace_back())) return false;
      return true;
    }
    }
  });
  // Every key present: nothing for the loader to mend.
  return read && (p.stored.order.empty() || p.stored.order.size() == PROJECT_KEYS.size());
}

}  // namespace
#endif

bool plain_history_reader_built() {
#ifdef MOBRIK_HAVE_SIMDJSON
  return true;
#else
  return false;
#endif
}

std::optional<PlainHistory> read_plain_history(std::string_view text, bool padded) {
#ifdef MOBRIK_HAVE_SIMDJSON
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) text.remove_prefix(3);
  thread_local sj::parser parser;
  sj::element root;
  sj::object top;
  if (parser.allocate(text.size(), JSON_MAX_DEPTH) != simdjson::SUCCESS ||
      parser.parse(text.data(), text.size(), !padded).get(root) != simdjson::SUCCESS ||
      root.get(top) != simdjson::SUCCESS)
    return std::nullopt;
  PlainHistory out;
  out.top = Json::object();
  bool listed = false;
  for (const auto field : top) {
    const std::string key(field.key);
    if (out.top.contains(key)) return std::nullopt;  // a repeated key: the long way
    if (key != "projects") {
      // Small values beside the projects, kept as they are.
      try {
        out.top[key] = parse_json(simdjson::minify(field.value));
      } catch (const std::exception&) {
        return std::nullopt;
      }
      continue;
    }
    sj::array list;
    if (field.value.get(list) != simdjson::SUCCESS) return std::nullopt;
    out.top[key] = nullptr;
    listed = true;
    out.projects.reserve(list.size());
    for (const auto p : list)
      if (!_plain_project(p, out.projects.emplace_back())) return std::nullopt;
  }
  if (!listed) return std::nullopt;
  // Ids the loader would renumber.
  std::unordered_set<std::string_view> projects, antibodies, layouts;
  for (const auto& p : out.projects) {
    if (!projects.insert(p.id).second) return std::nullopt;
    for (const auto& a : p.antibodies)
      if (!antibodies.insert(a.id).second) return std::nullopt;
    for (const auto& l : p.layouts)
      if (!layouts.insert(l.id).second) return std::nullopt;
  }
  return out;
#else
  (void)text;
  (void)padded;
  return std::nullopt;
#endif
}

std::vector<ChainRecord> chains_from_json(const Json& list) {
  std::vector<ChainRecord> out;
  if (!list.is_array()) return out;
  out.reserve(list.size());
  for (const auto& c : list) out.push_back(chain_from_json(c));
  return out;
}

AntibodyRecord antibody_from_json(Json&& value) {
  AntibodyRecord a;
  _read_record(value, a, ANTIBODY_NAMES, ANTIBODY_KEYS, [&](int k, Json& v) {
    switch (k) {
    case AntibodyRecord::id_key:
      return _take_string(v, a.id);
    case AntibodyRecord::name_key:
      return _take_string(v, a.name);
    case AntibodyRecord::chains_key:
      return _read_chains(v, a.chains);
    case AntibodyRecord::title_key:
      return _take_string(v, a.title);
    case AntibodyRecord::adc_key:
      return _read_adc(v, a.adc);
    case AntibodyRecord::adc_method_key:
      return _take_string(v, a.adc_method);
    case AntibodyRecord::created_key:
      return _take_string(v, a.created);
    default:
      return _take_string(v, a.updated);
    }
  });
  return a;
}

LayoutRecord layout_from_json(Json&& value) {
  LayoutRecord l;
  _read_record(value, l, LAYOUT_NAMES, LAYOUT_KEYS, [&](int k, Json& v) {
    switch (k) {
    case LayoutRecord::id_key:
      return _take_string(v, l.id);
    case LayoutRecord::name_key:
      return _take_string(v, l.name);
    case LayoutRecord::rows_key:
      return _read_grid_size(v, l.rows);
    case LayoutRecord::cols_key:
      return _read_grid_size(v, l.cols);
    case LayoutRecord::cells_key:
      return _read_cells(v, l.cells);
    case LayoutRecord::show_codes_key:
      if (!v.is_boolean()) return false;
      l.show_codes = v.get<bool>();
      return true;
    case LayoutRecord::show_legend_key:
      if (!v.is_boolean()) return false;
      l.show_legend = v.get<bool>();
      return true;
    case LayoutRecord::name_font_key:
      return _read_font(v, l.name_font);
    case LayoutRecord::target_font_key:
      return _read_font(v, l.target_font);
    case LayoutRecord::legend_font_key:
      return _read_font(v, l.legend_font);
    case LayoutRecord::name_size_key:
      return _read_size(v, l.name_size);
    case LayoutRecord::target_size_key:
      return _read_size(v, l.target_size);
    case LayoutRecord::legend_size_key:
      return _read_size(v, l.legend_size);
    case LayoutRecord::legend_pos_key:
      return _read_pos(v, l.legend_pos);
    case LayoutRecord::created_key:
      return _take_string(v, l.created);
    default:
      return _take_string(v, l.updated);
    }
  });
  return l;
}

ProjectRecord project_from_json(Json&& value) {
  ProjectRecord p;
  _read_record(value, p, PROJECT_NAMES, PROJECT_KEYS, [&](int k, Json& v) {
    switch (k) {
    case ProjectRecord::id_key:
      return _take_string(v, p.id);
    case ProjectRecord::name_key:
      return _take_string(v, p.name);
    case ProjectRecord::created_key:
      return _take_string(v, p.created);
    case ProjectRecord::updated_key:
      return _take_string(v, p.updated);
    case ProjectRecord::antibodies_key:
      if (!v.is_array()) return false;
      p.antibodies.reserve(v.size());
      for (auto& a : v)
        if (a.is_object()) p.antibodies.push_back(antibody_from_json(std::move(a)));
      return true;
    case ProjectRecord::layouts_key:
      if (!v.is_array()) return false;
      for (auto& l : v)
        if (l.is_object()) p.layouts.push_back(layout_from_json(std::move(l)));
      return true;
    case ProjectRecord::target_colors_key:
      return _read_colors(v, p.target_colors);
    case ProjectRecord::auto_target_colors_key:
      return _read_colors(v, p.auto_target_colors);
    case ProjectRecord::drug_colors_key:
      return _read_drug_colors(v, p.drug_colors);
    case ProjectRecord::auto_drug_colors_key:
      return _read_colors(v, p.auto_drug_colors);
    default:
      return false;
    }
  });
  return p;
}

void write_antibody(PrettyJsonWriter& w, const AntibodyRecord& a) {
  _write_record(w, a.stored, ANTIBODY_NAMES, ANTIBODY_KEYS, [&](std::uint8_t k) {
    switch (k) {
    case AntibodyRecord::id_key:
      return w.string(a.id);
    case AntibodyRecord::name_key:
      return w.string(a.name);
    case AntibodyRecord::chains_key:
      w.begin_array();
      for (const auto& c : a.chains) {
        w.begin_object();
        w.key(CHAIN_KEYS[0]);
        w.string(c.name);
        w.key(CHAIN_KEYS[1]);
        w.string(c.seq);
        w.key(CHAIN_KEYS[2]);
        w.begin_array();
        for (const auto& t : c.targets) w.string(t);
        w.end_array();
        w.key(CHAIN_KEYS[3]);
        w.string(c.plasmid);
        w.key(CHAIN_KEYS[4]);
        w.string(c.chain_name);
        w.end_object();
      }
      return w.end_array();
    case AntibodyRecord::title_key:
      return w.string(a.title);
    case AntibodyRecord::adc_key:
      if (a.adc.empty()) {
        w.begin_array();
        return w.end_array();
      }
      return w.value(adc_groups_to_json(a.adc));
    case AntibodyRecord::adc_method_key:
      return w.string(a.adc_method);
    case AntibodyRecord::created_key:
      return w.string(a.created);
    default:
      return w.string(a.updated);
    }
  });
}

void write_layout(PrettyJsonWriter& w, const LayoutRecord& l) {
  _write_record(w, l.stored, LAYOUT_NAMES, LAYOUT_KEYS, [&](std::uint8_t k) {
    switch (k) {
    case LayoutRecord::id_key:
      return w.string(l.id);
    case LayoutRecord::name_key:
      return w.string(l.name);
    case LayoutRecord::rows_key:
      return w.integer(l.rows);
    case LayoutRecord::cols_key:
      return w.integer(l.cols);
    case LayoutRecord::cells_key:
      w.begin_array();
      for (const auto& row : l.cells) {
        w.begin_array();
        for (const auto& c : row) _write_optional(w, c);
        w.end_array();
      }
      return w.end_array();
    case LayoutRecord::show_codes_key:
      return w.boolean(l.show_codes);
    case LayoutRecord::show_legend_key:
      return w.boolean(l.show_legend);
    case LayoutRecord::name_font_key:
      return _write_optional(w, l.name_font);
    case LayoutRecord::target_font_key:
      return _write_optional(w, l.target_font);
    case LayoutRecord::legend_font_key:
      return _write_optional(w, l.legend_font);
    case LayoutRecord::name_size_key:
      return _write_size(w, l.name_size);
    case LayoutRecord::target_size_key:
      return _write_size(w, l.target_size);
    case LayoutRecord::legend_size_key:
      return _write_size(w, l.legend_size);
    case LayoutRecord::legend_pos_key:
      if (!l.legend_pos) return w.null();
      w.begin_array();
      w.number(l.legend_pos->first);
      w.number(l.legend_pos->second);
      return w.end_array();
    case LayoutRecord::created_key:
      return w.string(l.created);
    default:
      return w.string(l.updated);
    }
  });
}

void write_project(PrettyJsonWriter& w, const ProjectRecord& p, const Inserts* antibody_inserts,
                   const Inserts* layout_inserts) {
  _write_record(w, p.stored, PROJECT_NAMES, PROJECT_KEYS, [&](std::uint8_t k) {
    switch (k) {
    case ProjectRecord::id_key:
      return w.string(p.id);
    case ProjectRecord::name_key:
      return w.string(p.name);
    case ProjectRecord::created_key:
      return w.string(p.created);
    case ProjectRecord::updated_key:
      return w.string(p.updated);
    case ProjectRecord::antibodies_key:
      return _write_list(w, p.antibodies, antibody_inserts, &write_antibody);
    case ProjectRecord::target_colors_key:
      return _write_colors(w, p.target_colors);
    case ProjectRecord::auto_target_colors_key:
      return _write_colors(w, p.auto_target_colors);
    case ProjectRecord::drug_colors_key:
      w.begin_object();
      for (const auto& [key, c] : p.drug_colors) {
        w.key(key);
        w.begin_object();
        if (c.color) {
          w.key("color");
          w.string(*c.color);
        }
        if (c.inner_color) {
          w.key("inner_color");
          w.string(*c.inner_color);
        }
        w.end_object();
      }
      return w.end_object();
    case ProjectRecord::auto_drug_colors_key:
      return _write_colors(w, p.auto_drug_colors);
    default:
      return _write_list(w, p.layouts, layout_inserts, &write_layout);
    }
  });
}

Json project_to_json(const ProjectRecord& p) {
  return _as_json([](PrettyJsonWriter& w, const void* r) {
    write_project(w, *static_cast<const ProjectRecord*>(r));
  }, &p);
}

Json antibody_to_json(const AntibodyRecord& a) {
  return _as_json([](PrettyJsonWriter& w, const void* r) {
    write_antibody(w, *static_cast<const AntibodyRecord*>(r));
  }, &a);
}

Json layout_to_json(const LayoutRecord& l) {
  return _as_json([](PrettyJsonWriter& w, const void* r) {
    write_layout(w, *static_cast<const LayoutRecord*>(r));
  }, &l);
}

void mark_set(ProjectRecord& p, ProjectRecord::Key key) {
  _mark_set(p, key, PROJECT_NAMES, PROJECT_KEYS);
}

void mark_set(AntibodyRecord& a, AntibodyRecord::Key key) {
  _mark_set(a, key, ANTIBODY_NAMES, ANTIBODY_KEYS);
}

void mark_set(LayoutRecord& l, LayoutRecord::Key key) {
  _mark_set(l, key, LAYOUT_NAMES, LAYOUT_KEYS);
}

bool has_key(const ProjectRecord& p, ProjectRecord::Key key) {
  return _has_key(p, key, PROJECT_KEYS);
}

bool has_key(const AntibodyRecord& a, AntibodyRecord::Key key) {
  return _has_key(a, key, ANTIBODY_KEYS);
}

bool has_key(const LayoutRecord& l, LayoutRecord::Key key) {
  return _has_key(l, key, LAYOUT_KEYS);
}

}  // namespace mobrik
