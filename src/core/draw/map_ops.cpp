#include "core/draw/map_ops.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "core/base/utf8.h"
#include "core/draw/palette.h"

namespace mobrik {
namespace {

constexpr double CAPSULE_REF_H = 25;  // the capsule thickness the label sizes are meant for
constexpr int PAGE_CURVE_POINTS = 25;
constexpr double PAGE_TITLE_BASELINE = 24;  // SVG: the title's baseline
constexpr double RASTER_TITLE_MIDDLE = 14;  // raster: the middle of its letters, × scale
constexpr double RASTER_OUTLINE = 1, SVG_OUTLINE = 0.5;
constexpr double RASTER_STYLED_FLOOR = 6;  // least size of a note with a style of its own

HAlign _note_align(NoteAnchor anchor) {
  switch (anchor) {
  case NoteAnchor::start:
    return HAlign::left;
  case NoteAnchor::end:
    return HAlign::right;
  case NoteAnchor::middle:
    break;
  }
  return HAlign::center;
}

class MapWriter {
 public:
  MapWriter(const MapMetrics& m, std::vector<DrawOp>& ops)
      : _m(m), _k(m.scale * m.zoom), _ops(ops) {}

  // The expressions are the ones each back end used when it drew a Scene itself, in the same
  // order, so files stay identical to the last bit.
  Point view(double px, double py) const {
    if (!_m.view) return {px, py};
    return {_m.origin.x + (_m.centre.x + (px - _m.centre.x) * _m.zoom + _m.pan.x),
            _m.origin.y + (_m.centre.y + (py - _m.centre.y) * _m.zoom + _m.pan.y)};
  }

  Point at(double x, double y) const {
    return view(_m.ox + (x - _m.minx + _m.margin) * _m.scale,
                _m.oy + (_m.maxy - y + _m.top) * _m.scale);
  }

  double sized(double base, double floor) const {
    const double v = base * _k;
    return std::max(floor, _m.whole_sizes ? std::floor(v) : v);
  }

  void connector(const Connector& c) {
    const auto& p = c.pts;
    const bool straight = c.type == ConnectorType::line;
    if (p.size() < (straight ? 4u : 6u)) return;
    DrawOp op;
    op.stroke = c.color.empty() ? std::string(DEFAULT_LINE_COLOR) : c.color;
    op.stroke_width = (c.width > 0 ? c.width : DEFAULT_LINE_WIDTH) * _k;
    if (_m.whole_line_widths) op.stroke_width = std::nearbyint(op.stroke_width);  // ties to even
    op.cap = _m.cap;
    const Point a = at(p[0], p[1]), b = at(p[2], p[3]);
    if (straight) {
      op.kind = DrawKind::line;
      op.points = {a.x, a.y, b.x, b.y};
    } else if (_m.curve_points > 1) {
      op.kind = DrawKind::polyline;
      op.points = bezier_samples(a, b, at(p[4], p[5]), _m.curve_points);
      op.smooth = _m.smooth_curves;
    } else {
      const Point e = at(p[4], p[5]);
      op.kind = DrawKind::curve;
      op.points = {a.x, a.y, b.x, b.y, e.x, e.y};
    }
    _ops.push_back(std::move(op));
  }

  void outline(DrawOp& op) const {
    if (!_m.outline_width) return;
    op.stroke = std::string(SHAPE_OUTLINE);
    op.stroke_width = *_m.outline_width;
  }

  void glyph(const Glyph& g) {
    const Point c = at(g.x, g.y);
    const double w = g.w * _k, h = g.h * _k;
    const double size = capsule_label_size(_m, g.label, w, h);
    if (_m.capsule_points > 0) {
      DrawOp shape = base_op(DrawKind::polygon, c.x, c.y, g.fill);
      shape.points = capsule_outline(c.x, c.y, w, h, g.angle, _m.capsule_points);
      outline(shape);
      _ops.push_back(std::move(shape));
      if (g.label.empty()) return;
      DrawOp label = text_op(c.x, c.y, g.label, text_on(g.fill), "sans", size, true);
      label.align = HAlign::center;
      label.valign = VAlign::middle;
      label.angle = g.angle;
      _ops.push_back(std::move(label));
      return;
    }
    DrawOp op = base_op(DrawKind::capsule, c.x, c.y, g.fill);
    op.w = w;
    op.h = h;
    op.angle = g.angle;
    op.text = g.label;
    op.font = "sans";
    op.size = size;
    op.bold = true;
    op.ink = text_on(g.fill);
    outline(op);
    _ops.push_back(std::move(op));
  }

  void shape(const Shape& sh) {
    if (sh.kind == ShapeKind::star) {
      DrawOp op = base_op(DrawKind::polygon, 0, 0, sh.fill);
      if (sh.points) {
        const auto& p = *sh.points;
        op.points.reserve(p.size());
        for (std::size_t i = 0; i + 1 < p.size(); i += 2) {
          const Point q = at(p[i], p[i + 1]);
          op.points.push_back(q.x);
          op.points.push_back(q.y);
        }
      }
      outline(op);
      _ops.push_back(std::move(op));
      return;
    }
    const Point c = at(sh.x, sh.y);
    DrawOp op = circle_op(c.x, c.y, sh.r * _k, sh.fill);
    outline(op);
    _ops.push_back(std::move(op));
  }

  void note(const Note& n) {
    const Point p = at(n.x, n.y);
    const std::string font = n.font.value_or("");
    // Notes lie on the paper: an antigen's light colour is written in a darker shade.
    const std::string ink = n.color.empty() ? std::string(DEFAULT_NOTE_INK) : readable_on(n.color);
    const bool plain = !n.font && !n.size;
    DrawOp main = text_op(
        p.x, p.y, n.text, ink, font,
        sized(n.size.value_or(_m.note_size), plain ? _m.default_note_floor : _m.note_floor), true);
    main.align = _note_align(n.anchor.value);
    main.valign = VAlign::middle;
    if (!n.sub) {
      _ops.push_back(std::move(main));
      return;
    }
    const bool plain_sub = !n.font && !n.sub_size;
    const double drop = std::max(_m.sub_drop_floor, std::floor(_m.sub_drop * _k));
    DrawOp sub = main;
    sub.y = p.y + drop;
    sub.text = *n.sub;
    sub.size = sized(n.sub_size.value_or(_m.note_sub_size),
                     plain_sub ? _m.default_sub_floor : _m.sub_floor);
    sub.bold = false;
    _ops.push_back(std::move(main));
    _ops.push_back(std::move(sub));
  }

  void title(const std::string& text) {
    const Point p = view(_m.title_at.x, _m.title_at.y);
    DrawOp op = text_op(p.x, p.y, text, DEFAULT_TITLE_INK, "sans",
                        sized(_m.title_size, _m.title_floor), true);
    op.align = HAlign::center;
    op.valign = _m.title_valign;
    _ops.push_back(std::move(op));
  }

 private:
  const MapMetrics& _m;
  const double _k;  // every Scene length is multiplied by it
  std::vector<DrawOp>& _ops;
};

}  // namespace

MapMetrics placed_map_metrics(double minx, double maxy, double margin, double top, double scale,
                              double ox, double oy) {
  MapMetrics m;
  m.minx = minx;
  m.maxy = maxy;
  m.margin = margin;
  m.top = top;
  m.scale = scale;
  m.ox = ox;
  m.oy = oy;
  return m;
}

MapMetrics page_map_metrics(const PageGeometry& pg, bool raster) {
  MapMetrics m = placed_map_metrics(pg.minx, pg.maxy, pg.margin, pg.top, pg.scale);
  m.title_at = {pg.width / 2, raster ? RASTER_TITLE_MIDDLE * pg.scale : PAGE_TITLE_BASELINE};
  if (!raster) {
    m.outline_width = SVG_OUTLINE;
    return m;
  }
  m.whole_line_widths = true;
  m.cap = LineCap::flat;
  m.curve_points = PAGE_CURVE_POINTS;
  m.outline_width = RASTER_OUTLINE;
  m.whole_sizes = true;
  m.note_floor = m.sub_floor = RASTER_STYLED_FLOOR;
  m.title_valign = VAlign::middle;
  return m;
}

std::vector<DrawOp> map_ops(const Scene& scene, const MapMetrics& m) {
  std::vector<DrawOp> ops;
  ops.reserve(scene.connectors.size() + 2 * scene.glyphs.size() + scene.overlays.size() +
              scene.shapes.size() + 2 * scene.notes.size() + 1);
  MapWriter w(m, ops);
  for (const auto& c : scene.connectors) w.connector(c);
  for (const auto& g : scene.glyphs) w.glyph(g);
  for (const auto& c : scene.overlays) w.connector(c);
  for (const auto& sh : scene.shapes) w.shape(sh);
  for (const auto& n : scene.notes) w.note(n);
  if (m.title && !scene.title.empty()) w.title(scene.title);
  return ops;
}

std::vector<double> capsule_outline(double cx, double cy, double w, double h, double angle,
                                    int points) {
  const double r = h / 2;
  const double c = std::max(0.0, w / 2 - r);  // a glyph is never shorter than it is thick
  const double a = angle * std::numbers::pi / 180;
  const double ca = std::cos(a), sa = std::sin(a);
  std::vector<double> out;
  out.reserve(2 * std::size_t(std::max(points, 0)));
  const auto put = [&](double px, double py) {
    out.push_back(cx + px * ca - py * sa);
    out.push_back(cy + px * sa + py * ca);
  };
  const int half = points / 2;
  const double steps = std::max(1, half - 1);
  for (int i = 0; i < half; ++i) {
    const double t = std::numbers::pi * i / steps;
    put(c + r * std::sin(t), -r * std::cos(t));
  }
  for (int i = 0; i < half; ++i) {
    const double t = std::numbers::pi + std::numbers::pi * i / steps;
    put(-c + r * std::sin(t), -r * std::cos(t));
  }
  return out;
}

std::vector<double> bezier_samples(Point p0, Point p1, Point p2, int points) {
  std::vector<double> out;
  out.reserve(2 * std::size_t(std::max(points, 0)));
  for (int i = 0; i < points; ++i) {
    const double t = points > 1 ? double(i) / (points - 1) : 0, u = 1 - t;
    out.push_back(u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x);
    out.push_back(u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y);
  }
  return out;
}

double capsule_label_size(const MapMetrics& m, std::string_view label, double w, double h) {
  const double base = count_code_points(label) <= 3 ? m.label_size : m.label_size_long;
  const double v =
      m.label_by_thickness ? base * std::min(w, h) / CAPSULE_REF_H : base * (m.scale * m.zoom);
  return std::max(m.label_floor, m.whole_sizes ? std::floor(v) : v);
}

}  // namespace mobrik
