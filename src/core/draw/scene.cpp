#include "core/draw/scene.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/base/utf8.h"
#include "core/draw/palette.h"

namespace mobrik {
namespace {

using Json = nlohmann::ordered_json;

Json _glyph_json(const Glyph& g) {
  Json j;
  j["x"] = g.x;
  j["y"] = g.y;
  j["w"] = g.w;
  j["h"] = g.h;
  j["fill"] = g.fill;
  j["label"] = g.label;
  j["angle"] = g.angle;
  if (g.sid) j["sid"] = *g.sid;
  if (g.ldir) j["ldir"] = Json::array({g.ldir->x, g.ldir->y});
  if (g.loff) j["loff"] = *g.loff;
  if (g.lanchor) j["lanchor"] = std::string(g.lanchor->name());
  return j;
}

Json _connector_json(const Connector& c) {
  Json j;
  j["type"] = std::string(c.type.name());
  j["pts"] = c.pts;
  j["color"] = c.color;
  j["width"] = c.width;
  return j;
}

Json _shape_json(const Shape& s) {
  Json j;
  if (s.kind == ShapeKind::star) {
    j["kind"] = std::string(s.kind.name());
    j["points"] = s.points.value_or(std::vector<double>{});
  } else {
    j["x"] = s.x;
    j["y"] = s.y;
    j["r"] = s.r;
  }
  j["fill"] = s.fill;
  return j;
}

Json _note_json(const Note& n) {
  Json j;
  j["x"] = n.x;
  j["y"] = n.y;
  j["text"] = n.text;
  j["kind"] = std::string(n.kind.name());
  j["color"] = n.color;
  j["anchor"] = std::string(n.anchor.name());
  if (n.font) j["font"] = *n.font;
  if (n.size) j["size"] = *n.size;
  if (n.sub) j["sub"] = *n.sub;
  if (n.sub_size) j["sub_size"] = *n.sub_size;
  return j;
}

Json _legend_json(const LegendEntry& e) {
  Json j;
  j["color"] = e.color;
  j["text"] = e.text;
  if (e.shape) j["shape"] = std::string(e.shape->name());
  if (e.inner_color) j["inner_color"] = *e.inner_color;
  return j;
}

// A coloured residue range of the panel: a domain ("label") or a CDR ("name").
Json _span_json(int start, int end, const char* text_key, const std::string& text,
                const std::string& color) {
  Json j;
  j["start"] = start;
  j["end"] = end;
  j[text_key] = text;
  j["color"] = color;
  return j;
}

Json _sequence_json(const SequenceEntry& s) {
  Json j;
  j["name"] = s.name;
  j["chain_name"] = s.chain_name;
  j["role"] = s.role;
  j["arch"] = s.arch;
  j["targets"] = s.targets;
  j["seq"] = s.seq;
  Json domains = Json::array();
  for (const auto& d : s.domains)
    domains.push_back(_span_json(d.start, d.end, "label", d.label, d.color));
  j["domains"] = std::move(domains);
  Json highlights = Json::array();
  for (const auto& h : s.highlights) {
    Json hj;
    hj["pos"] = h.pos;
    hj["kind"] = std::string(h.kind.name());
    hj["label"] = h.label;
    hj["role"] = h.role ? Json(std::string(h.role->name())) : Json(nullptr);
    highlights.push_back(std::move(hj));
  }
  j["highlights"] = std::move(highlights);
  Json cdrs = Json::array();
  for (const auto& c : s.cdrs) cdrs.push_back(_span_json(c.start, c.end, "name", c.name, c.color));
  j["cdrs"] = std::move(cdrs);
  return j;
}

template <class T, class F> Json _list(const std::vector<T>& items, F&& to_json) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}

}  // namespace

Point unit_vector(Point v) {
  double len = std::hypot(v.x, v.y);
  if (len == 0) len = 1;
  return {v.x / len, v.y / len};
}

std::array<double, 4> note_box(const Note& n) {
  const double k = n.size.value_or(13) / 13;
  const double chars = static_cast<double>(count_code_points(n.text));
  const double sub = n.sub ? static_cast<double>(count_code_points(*n.sub)) : 0;
  const double w = std::max(chars * 8 * k, sub * 6);
  const double x0 = n.anchor == "start" ? n.x : n.anchor == "end" ? n.x - w : n.x - w / 2;
  return {x0, n.y - 11 * k - (n.sub ? 16 : 0), x0 + w, n.y + 11 * k};
}

void add_glyph(Scene& scene, Point p, std::string_view fill, std::string_view label, double w,
               double h, double angle, GlyphExtras extras) {
  scene.glyphs.push_back(Glyph{p.x, p.y, w, h, std::string(fill), std::string(label), angle,
                               extras.sid, extras.ldir, extras.loff, std::move(extras.lanchor)});
}

void add_link(Scene& scene, Point a, Point b, std::string_view color, double width) {
  scene.connectors.insert(scene.connectors.begin(),
                          Connector{"line", {a.x, a.y, b.x, b.y}, std::string(color), width});
}

void add_disulfide(Scene& scene, Point a, Point b, double width) {
  scene.connectors.push_back(
      Connector{"line", {a.x, a.y, b.x, b.y}, std::string(PALETTE.at("hinge")), width});
}

std::string scene_to_json(const Scene& scene, int indent) {
  Json j;
  j["glyphs"] = _list(scene.glyphs, _glyph_json);
  j["connectors"] = _list(scene.connectors, _connector_json);
  j["overlays"] = _list(scene.overlays, _connector_json);
  j["shapes"] = _list(scene.shapes, _shape_json);
  j["notes"] = _list(scene.notes, _note_json);
  j["title"] = scene.title;
  j["legend"] = scene.legend ? _list(*scene.legend, _legend_json) : Json(nullptr);
  j["sequences"] = scene.sequences ? _list(*scene.sequences, _sequence_json) : Json(nullptr);
  // Replace, so text that is not valid UTF-8 cannot make the writer throw.
  return j.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace mobrik
