// ADC payload placement: the sites a chain offers, drug keys, and the payload beads strung
// outward from their sites on a built map, with the native bonds they reduce erased.

#include <algorithm>
#include <charconv>

#include "core/construct/assemble.h"
#include "core/construct/assemble_p.h"
#include "core/construct/keys.h"
#include "core/sequence/mutations.h"
#include "core/base/utf8.h"

namespace mobrik {
namespace {

int _native_weight(std::string_view site) {
  for (const auto& n : ADC_NATIVE_WEIGHT)
    if (n.site == site) return n.weight;
  return 0;
}

const ThiomabSite* _thiomab(std::string_view label) {
  for (const auto& t : THIOMAB_CYS)
    if (t.label == label) return &t;
  return nullptr;
}

bool _is_native(std::string_view domain) {
  return std::find(NATIVE_BOND_DOMAINS.begin(), NATIVE_BOND_DOMAINS.end(), domain) !=
         NATIVE_BOND_DOMAINS.end();
}

bool _is_hinge_site(std::string_view domain) {
  return domain == "Hinge 1" || domain == "Hinge 2" || domain == "Hinge 3";
}

Point _radial(Point p) {
  return p.x == 0 && p.y == 0 ? Point{0, 1} : unit_vector(p);
}

// A colour that counts: one of another form is treated as absent, as for target colours.
std::optional<std::string> _given(const std::optional<std::string>& s) {
  if (s && is_hex_color(*s)) return s;
  return std::nullopt;
}

std::string _int_text(int n) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  return std::string(buf, r.ptr);
}

}  // namespace

std::vector<AdcOption> adc_domain_options(const std::vector<Segment>& segs) {
  std::vector<AdcOption> out;
  const auto add = [&](std::string_view label, int weight) {
    if (std::none_of(out.begin(), out.end(), [&](const AdcOption& o) { return o.label == label; }))
      out.push_back({std::string(label), weight});
  };
  // The reference core hinge is 10 residues; a longer hinge has absorbed its upper hinge.
  constexpr int CORE_HINGE_LEN = 10;
  for (const auto& s : segs) {
    if (s.subtype == "Hinge") {
      if (s.length() > CORE_HINGE_LEN) add("Hinge 1", _native_weight("Hinge 1"));
      add("Hinge 2", _native_weight("Hinge 2"));
      add("Hinge 3", _native_weight("Hinge 3"));
    } else if (s.subtype == "Upper hinge") {
      add("Hinge 1", _native_weight("Hinge 1"));
    } else if (s.subtype == "CL" && s.ds_ko < 0) {
      add("CL", _native_weight("CL"));
    }
    for (const auto& m : s.mut_sites) {
      const ThiomabSite* t = _thiomab(m.label);
      if (t && t->domain == s.subtype) add(t->label, t->weight);
    }
  }
  return out;
}

std::map<std::string, int> adc_chain_copy_counts(const std::vector<ChainRecord>& chains) {
  std::vector<AnnotatedChain> ann;
  for (const auto& c : chains) {
    if (c.name.empty() || c.seq.empty()) continue;
    ann.push_back({c.name, clean_sequence(c.seq), annotate_chain(c.seq), {}, c.chain_name});
  }
  return copy_counts(ann);
}

PayloadColors payload_colors(const AdcGroup& group, std::size_t index,
                             const DrugColors& drug_colors) {
  const auto it = drug_colors.find(drug_key(group.payload, group.linker));
  const DrugColor entry = it != drug_colors.end() ? it->second : DrugColor{};
  const std::string fallback(PRESET_COLORS[index % PRESET_COLORS.size()]);
  PayloadColors c;
  if (entry.is_auto.value_or(false))
    c.outer = _given(group.color).value_or(_given(entry.color).value_or(fallback));
  else c.outer = _given(entry.color).value_or(_given(group.color).value_or(fallback));
  c.inner = _given(entry.inner_color).value_or(_given(group.inner_color).value_or(c.outer));
  return c;
}

namespace detail {

std::optional<std::pair<Point, Point>> _nearest_bond(const Scene& scene, Point point,
                                                     double max_dist) {
  const std::string_view hinge = PALETTE.at("hinge");
  std::optional<std::pair<Point, Point>> best;
  double best_d = max_dist;
  for (const auto& c : scene.connectors) {
    if (c.type != "line" || c.color != hinge || c.pts.size() < 4) continue;
    const Point a{c.pts[0], c.pts[1]}, e{c.pts[2], c.pts[3]};
    if (const double d = _dist(a, point); d < best_d) {
      best_d = d;
      best = std::pair(a, unit_vector(a - e));
    }
    if (const double d = _dist(e, point); d < best_d) {
      best_d = d;
      best = std::pair(e, unit_vector(e - a));
    }
  }
  return best;
}

bool _hinge1_no_core(const AnnotatedChain* chain) {
  return chain && !_has_subtype(chain->segs, "Hinge");
}

bool _remove_bond_at(Scene& scene, Point point, double eps) {
  const std::string_view hinge = PALETTE.at("hinge");
  for (auto it = scene.connectors.begin(); it != scene.connectors.end(); ++it) {
    if (it->type != "line" || it->color != hinge || it->pts.size() < 4) continue;
    if (_dist({it->pts[0], it->pts[1]}, point) <= eps ||
        _dist({it->pts[2], it->pts[3]}, point) <= eps) {
      scene.connectors.erase(it);
      return true;
    }
  }
  return false;
}

std::vector<Anchor> _domain_anchors(const Scene& scene, const Build& b, std::string_view code,
                                    std::string_view domain) {
  const AnnotatedChain* chain = b.chain_named(code);
  if (!chain) return {};
  // Centres of the glyphs (in drawing order) of the chain's segments that pass `pick`.
  const auto centres = [&](auto&& pick) {
    std::vector<Point> pts;
    for (const auto& g : scene.glyphs) {
      if (!g.sid || *g.sid < 0 || *g.sid >= static_cast<int>(b.seg_by_sid.size())) continue;
      if (b.seg_by_sid[*g.sid] < chain->segs.data() ||
          b.seg_by_sid[*g.sid] >= chain->segs.data() + chain->segs.size())
        continue;
      if (pick(*b.seg_by_sid[*g.sid])) pts.push_back({g.x, g.y});
    }
    return pts;
  };
  std::string kind;
  std::vector<Point> pts;
  if (const ThiomabSite* t = _thiomab(domain)) {
    kind = t->domain;
    pts = centres([&](const Segment& s) { return s.subtype == kind && _has_label(s, domain); });
  } else {
    kind = domain;
    if (std::find(ADC_DOMAIN_ALIAS.begin(), ADC_DOMAIN_ALIAS.end(), kind) != ADC_DOMAIN_ALIAS.end())
      kind = "CH2";
    const bool has_hinge = _has_subtype(chain->segs, "Hinge");
    if (kind == "Hinge 1" && !has_hinge) {
      // An upper hinge without a core hinge: the cysteine pairs with the CL next to the CH1.
      if (!_has_subtype(chain->segs, "Upper hinge")) return {};
      const Seg ch1 = _first_subtype(chain->segs, "CH1");
      std::vector<Anchor> out;
      for (Point c : centres([&](const Segment& s) { return &s == ch1; })) {
        if (const auto nb = _nearest_bond(scene, c)) out.push_back({nb->first, Point{0, -1}});
        else out.push_back({c, std::nullopt});
      }
      return out;
    }
    if (_is_hinge_site(kind)) {
      if (!has_hinge) return {};
      double off = 0;
      for (const auto& h : HINGE_CYS_OFFSET)
        if (h.domain == kind) off = h.offset;
      for (Point c : centres([](const Segment& s) { return s.subtype == "CH2"; }))
        pts.push_back({c.x, c.y + FC_LONG / 2 + off});
    } else {
      const Seg first = _first_subtype(chain->segs, kind);
      if (!first) return {};
      pts = centres([&](const Segment& s) { return &s == first; });
    }
  }
  std::vector<Anchor> out;
  const bool on_heavy = _has_subtype(chain->segs, "CH2");
  for (Point p : pts) {
    if (_is_hinge_site(kind)) {
      out.push_back({p, Point{p.x > 0 ? -1.0 : 1.0, 0}});
    } else if (kind == "CL") {
      if (const auto nb = _nearest_bond(scene, p))
        out.push_back({nb->first, on_heavy ? CL_ON_HEAVY_DIR : Point{0, -1}});
      else out.push_back({p, std::nullopt});
    } else if (kind == "CH1") {
      if (const auto nb = _nearest_bond(scene, p)) out.push_back({nb->first, nb->second});
      else out.push_back({p, std::nullopt});
    } else {
      out.push_back({p, std::nullopt});
    }
  }
  return out;
}

std::vector<LegendEntry> _place_adc_payloads(Scene& scene, const Build& b,
                                             const std::vector<AdcGroup>& groups,
                                             const DrugColors& drug_colors) {
  const auto counts = copy_counts(b.chains);
  std::vector<Point> reduce;
  std::vector<LegendEntry> legend;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const AdcGroup& g = groups[i];
    const std::string payload(strip_space(g.payload)), linker(strip_space(g.linker));
    if (payload.empty()) continue;

    const auto [outer, inner] = payload_colors(g, i, drug_colors);

    int dar = 0;
    for (const auto& site : g.sites) {
      const AnnotatedChain* chain = b.chain_named(site.chain);
      const auto anchors = _domain_anchors(scene, b, site.chain, site.domain);
      int weight = 0;
      if (chain)
        for (const auto& o : adc_domain_options(chain->segs))
          if (o.label == site.domain) weight = o.weight;
      const auto ct = counts.find(site.chain);
      const int beads = weight * (ct != counts.end() ? ct->second : 1);
      if (anchors.empty() || beads <= 0) continue;
      dar += beads;

      const bool native = _is_native(site.domain);
      if (native)
        for (const auto& a : anchors) reduce.push_back(a.p);
      double first = ADC_OUT;
      if (native)
        first = _is_hinge_site(site.domain) && !_hinge1_no_core(chain) ? ADC_HINGE_LINKER_LEN
                                                                       : ADC_LINKER_LEN;
      const int n = static_cast<int>(anchors.size());
      for (int a = 0; a < n; ++a) {
        // Round-robin: bead k sits on anchor k mod n.
        const int on_this = beads / n + (a < beads % n ? 1 : 0);
        const Point u = anchors[a].dir ? *anchors[a].dir : _radial(anchors[a].p);
        for (int j = 0; j < on_this; ++j) {
          const Point bead = anchors[a].p + (first + j * ADC_GAP) * u;
          if (native)
            scene.connectors.push_back(Connector{
                "line", {anchors[a].p.x, anchors[a].p.y, bead.x, bead.y}, outer, ADC_LINE_W});
          scene.shapes.push_back(Shape{bead.x, bead.y, ADC_ICON_R, outer, {}, {}});
          scene.shapes.push_back(Shape{bead.x, bead.y, ADC_ICON_INNER_R, inner, {}, {}});
        }
      }
    }
    if (dar == 0) continue;
    std::string text = payload;
    if (!linker.empty()) text += " / " + linker;
    text += " \u00b7 DAR " + _int_text(dar);
    legend.push_back({outer, text, LegendShape::adc, inner});
  }
  // Bonds are erased only now: anchoring a CL site needs its bond.
  for (Point p : reduce) _remove_bond_at(scene, p);
  return legend;
}

}  // namespace detail
}  // namespace mobrik
