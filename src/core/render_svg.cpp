#include "core/render_svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "core/atomic_file.h"
#include "core/palette.h"
#include "core/seqpanel.h"
#include "core/utf8.h"

namespace mobrik {
namespace {

constexpr std::string_view SVG_NS = "http://www.w3.org/2000/svg";
constexpr std::string_view CAPSULE_FONT = "Arial,Helvetica,sans-serif";
constexpr std::string_view OP_SANS_FONT = "Arial,Helvetica,sans-serif";
constexpr std::string_view OP_MONO_FONT = "'DejaVu Sans Mono','Consolas',monospace";
constexpr double TITLE_PAD = 34;

void _put(std::string& out, double v, std::chars_format fmt, int precision) {
  char buf[64];
  auto res = precision < 0 ? std::to_chars(buf, buf + sizeof buf, v)
                           : std::to_chars(buf, buf + sizeof buf, v, fmt, precision);
  out.append(buf, res.ptr);
}

// Coordinates, lengths and radii: one decimal.
std::string _f1(double v) {
  std::string s;
  _put(s, v, std::chars_format::fixed, 1);
  return s;
}

// Page sizes: no decimals.
std::string _f0(double v) {
  std::string s;
  _put(s, v, std::chars_format::fixed, 0);
  return s;
}

// Line widths and font sizes: the shortest form (2.8, 5, 13).
std::string _num(double v) {
  std::string s;
  _put(s, v, std::chars_format::general, -1);
  return s;
}

bool _xml_char(char32_t cp) {
  if (cp < 0x20) return cp == 0x9 || cp == 0xA || cp == 0xD;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  return cp != 0xFFFE && cp != 0xFFFF && cp <= 0x10FFFF;
}

std::string _escape(std::string_view text, bool quote) {
  bool plain = true;
  for (unsigned char c : text) {
    if (c == '&' || c == '<' || c == '>' || (quote && c == '"') || c >= 0x80 ||
        (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD)) {
      plain = false;
      break;
    }
  }
  if (plain) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (char32_t cp : decode_utf8(text)) {
    switch (cp) {
    case U'&':
      out += "&amp;";
      break;
    case U'<':
      out += "&lt;";
      break;
    case U'>':
      out += "&gt;";
      break;
    case U'"':
      if (quote) out += "&quot;";
      else out += '"';
      break;
    default:
      append_utf8(out, _xml_char(cp) ? cp : U'\uFFFD');
    }
  }
  return out;
}

std::string_view _anchor(const std::string& anchor) {
  if (anchor == "start" || anchor == "end") return anchor;
  return "middle";
}

struct Box {
  double minx = std::numeric_limits<double>::infinity();
  double miny = std::numeric_limits<double>::infinity();
  double maxx = -std::numeric_limits<double>::infinity();
  double maxy = -std::numeric_limits<double>::infinity();
  bool any = false;
  void add(double x, double y) {
    minx = std::min(minx, x);
    maxx = std::max(maxx, x);
    miny = std::min(miny, y);
    maxy = std::max(maxy, y);
    any = true;
  }
};

void _add_points(Box& box, const std::vector<double>& pts) {
  for (std::size_t i = 0; i + 1 < pts.size(); i += 2) box.add(pts[i], pts[i + 1]);
}

// Page placement of a scene: its box, pads, and where each block goes.
struct Page {
  double minx, maxy, margin, top;
  double px(double x) const { return x - minx + margin; }
  double py(double y) const { return maxy - y + top; }
};

void _connector(std::string& s, const Connector& c, const Page& pg) {
  const std::string stroke = _esc_attr(c.color.empty() ? DEFAULT_LINE_COLOR : c.color);
  const std::string width = _num(c.width > 0 ? c.width : DEFAULT_LINE_WIDTH);
  const auto& p = c.pts;
  if (c.type == "line") {
    if (p.size() < 4) return;
    s = "<line x1=\"" + _f1(pg.px(p[0])) + "\" y1=\"" + _f1(pg.py(p[1])) + "\" x2=\"" +
        _f1(pg.px(p[2])) + "\" y2=\"" + _f1(pg.py(p[3])) + "\" stroke=\"" + stroke +
        "\" stroke-width=\"" + width + "\" stroke-linecap=\"round\"/>";
  } else {
    if (p.size() < 6) return;
    s = "<path d=\"M " + _f1(pg.px(p[0])) + " " + _f1(pg.py(p[1])) + " Q " + _f1(pg.px(p[2])) +
        " " + _f1(pg.py(p[3])) + " " + _f1(pg.px(p[4])) + " " + _f1(pg.py(p[5])) +
        "\" fill=\"none\" stroke=\"" + stroke + "\" stroke-width=\"" + width +
        "\" stroke-linecap=\"round\"/>";
  }
}

std::string _capsule(double cx, double cy, double w, double h, const std::string& fill,
                     const std::string& label, double angle) {
  const double r = std::min(w, h) / 2;
  const std::string size = count_code_points(label) <= 3 ? "12" : "10";
  std::string s;
  if (angle != 0)
    s += "<g transform=\"rotate(" + _f1(angle) + " " + _f1(cx) + " " + _f1(cy) + ")\">";
  s += "<rect x=\"" + _f1(cx - w / 2) + "\" y=\"" + _f1(cy - h / 2) + "\" width=\"" + _f1(w) +
       "\" height=\"" + _f1(h) + "\" rx=\"" + _f1(r) + "\" ry=\"" + _f1(r) + "\" fill=\"" +
       _esc_attr(fill) + "\" stroke=\"" + std::string(SHAPE_OUTLINE) + "\" stroke-width=\"0.5\"/>";
  s += "<text x=\"" + _f1(cx) + "\" y=\"" + _f1(cy) + "\" font-family=\"" +
       std::string(CAPSULE_FONT) + "\" font-size=\"" + size + "\" font-weight=\"bold\" fill=\"" +
       text_on(fill) + "\" text-anchor=\"middle\" dominant-baseline=\"central\">" + _esc(label) +
       "</text>";
  if (angle != 0) s += "</g>";
  return s;
}

void _shape(std::vector<std::string>& lines, const Shape& sh, const Page& pg) {
  const std::string tail = "\" fill=\"" + _esc_attr(sh.fill) + "\" stroke=\"" +
                           std::string(SHAPE_OUTLINE) + "\" stroke-width=\"0.5\"/>";
  if (sh.kind == "star") {
    std::string pts;
    if (sh.points) {
      const auto& p = *sh.points;
      for (std::size_t i = 0; i + 1 < p.size(); i += 2) {
        if (!pts.empty()) pts += ' ';
        pts += _f1(pg.px(p[i])) + "," + _f1(pg.py(p[i + 1]));
      }
    }
    lines.push_back("<polygon points=\"" + pts + tail);
    return;
  }
  lines.push_back("<circle cx=\"" + _f1(pg.px(sh.x)) + "\" cy=\"" + _f1(pg.py(sh.y)) + "\" r=\"" +
                  _f1(sh.r) + tail);
}

void _note(std::vector<std::string>& lines, const Note& n, const Page& pg) {
  const auto family = font_family(n.font);
  const std::string font(family ? family->svg : SVG_NOTE_FONT_FALLBACK);
  const std::string fill = _esc_attr(n.color.empty() ? DEFAULT_NOTE_INK : n.color);
  const std::string anchor(_anchor(n.anchor));
  const double x = pg.px(n.x);
  const double y = pg.py(n.y);
  lines.push_back("<text x=\"" + _f1(x) + "\" y=\"" + _f1(y) + "\" font-family=\"" + font +
                  "\" font-size=\"" + _num(n.size.value_or(13)) +
                  "\" font-weight=\"bold\" fill=\"" + fill + "\" text-anchor=\"" + anchor +
                  "\" dominant-baseline=\"central\">" + _esc(n.text) + "</text>");
  if (n.sub) {
    lines.push_back("<text x=\"" + _f1(x) + "\" y=\"" + _f1(y + 14) + "\" font-family=\"" + font +
                    "\" font-size=\"" + _num(n.sub_size.value_or(10)) + "\" fill=\"" + fill +
                    "\" text-anchor=\"" + anchor + "\" dominant-baseline=\"central\">" +
                    _esc(*n.sub) + "</text>");
  }
}

}  // namespace

std::string _esc(std::string_view text) {
  return _escape(text, false);
}

std::string _esc_attr(std::string_view text) {
  return _escape(text, true);
}

std::array<double, 4> _bbox(const Scene& scene) {
  Box box;
  for (const auto& g : scene.glyphs) {
    const double a = g.angle * std::numbers::pi / 180;
    const double hw = std::abs(g.w / 2 * std::cos(a)) + std::abs(g.h / 2 * std::sin(a));
    const double hh = std::abs(g.w / 2 * std::sin(a)) + std::abs(g.h / 2 * std::cos(a));
    box.add(g.x - hw, g.y - hh);
    box.add(g.x + hw, g.y + hh);
  }
  for (const auto& c : scene.connectors) _add_points(box, c.pts);
  for (const auto& c : scene.overlays) _add_points(box, c.pts);
  for (const auto& s : scene.shapes) {
    box.add(s.x - s.r, s.y - s.r);
    box.add(s.x + s.r, s.y + s.r);
  }
  for (const auto& n : scene.notes) {
    const auto [x0, y0, x1, y1] = note_box(n);
    box.add(x0, y0);
    box.add(x1, y1);
  }
  if (!box.any) return {-1, -1, 1, 1};
  return {box.minx, box.miny, box.maxx, box.maxy};
}

bool _has_map(const Scene& scene) {
  return !scene.glyphs.empty() || !scene.connectors.empty() || !scene.overlays.empty() ||
         !scene.shapes.empty() || !scene.notes.empty();
}

std::pair<double, double> scene_span(const Scene& scene, double margin) {
  const auto [minx, miny, maxx, maxy] = _bbox(scene);
  return {maxx - minx + 2 * margin, maxy - miny + 2 * margin};
}

void draw_ops_to_svg(const std::vector<DrawOp>& ops, double ox, double oy,
                     std::vector<std::string>& lines) {
  for (const auto& op : ops) {
    switch (op.kind) {
    case DrawKind::rect: {
      std::string s = "<rect x=\"" + _f1(ox + op.x) + "\" y=\"" + _f1(oy + op.y) + "\" width=\"" +
                      _f1(op.w) + "\" height=\"" + _f1(op.h) + "\" fill=\"" + _esc_attr(op.fill) +
                      "\"";
      if (op.stroke) s += " stroke=\"" + _esc_attr(*op.stroke) + "\" stroke-width=\"1\"";
      lines.push_back(s + "/>");
      break;
    }
    case DrawKind::circle:
      lines.push_back("<circle cx=\"" + _f1(ox + op.x) + "\" cy=\"" + _f1(oy + op.y) + "\" r=\"" +
                      _f1(op.r) + "\" fill=\"" + _esc_attr(op.fill) + "\"/>");
      break;
    case DrawKind::text: {
      const bool mono = op.font == "mono";
      std::string s = "<text x=\"" + _f1(ox + op.x) + "\" y=\"" + _f1(oy + op.y + 0.82 * op.size) +
                      "\" font-family=\"" + std::string(mono ? OP_MONO_FONT : OP_SANS_FONT) +
                      "\" font-size=\"" + _num(op.size) + "\" font-weight=\"" +
                      (op.bold ? "bold" : "normal") + "\" fill=\"" + _esc_attr(op.fill) +
                      "\" xml:space=\"preserve\"";
      // A forced length keeps every residue 6.6 units wide whatever font the viewer
      // substitutes, so the domain bars stay under their residues.
      if (mono)
        s += " textLength=\"" + _f1(static_cast<double>(count_code_points(op.text)) * SEQ_CW) +
             "\" lengthAdjust=\"spacingAndGlyphs\"";
      lines.push_back(s + ">" + _esc(op.text) + "</text>");
      break;
    }
    case DrawKind::map:
    case DrawKind::star:
      break;
    }
  }
}

std::string scene_to_svg(const Scene& scene, double margin, bool transparent) {
  const auto [minx, miny, maxx, maxy] = _bbox(scene);
  const bool has_map = _has_map(scene);
  const double top = scene.title.empty() ? margin : TITLE_PAD;
  const double fig_w = has_map ? maxx - minx + 2 * margin : 0;
  const double fig_h = has_map ? maxy - miny + margin + top : 0;

  DrawBlock legend;
  double legend_gap = 0;
  if (scene.legend && !scene.legend->empty()) {
    legend = legend_layout(*scene.legend, SEQ_CW, 11, 6, 18, 15);
    legend_gap = 12;
  }
  const double map_h = fig_h + legend_gap + legend.height;

  DrawBlock panel;
  double panel_gap = 0;
  if (scene.sequences && !scene.sequences->empty()) {
    // The viewer's font is unknown: headings are measured by a bold sans face's advances,
    // wider than the fonts viewers take for Arial, so no further gap is asked.
    const TextMeasure measure{
        [](std::string_view text, double size, bool) { return sans_bold_width(text, size); }};
    panel = layout(*scene.sequences, SEQ_CW, SEQ_FS, 11, 9, 5, 3, SEQ_WRAP, measure);
    panel_gap = map_h == 0 ? margin : 22;
  }
  const double W = std::max({fig_w, panel.width + 2 * margin, legend.width + 2 * margin});
  const double H = map_h + panel_gap + panel.height;
  const Page pg{minx, maxy, margin, top};

  std::vector<std::string> lines;
  lines.reserve(scene.glyphs.size() + scene.connectors.size() + panel.ops.size() + 16);
  const std::string w = _f0(W), h = _f0(H);
  lines.push_back("<svg xmlns=\"" + std::string(SVG_NS) + "\" width=\"" + w + "\" height=\"" + h +
                  "\" viewBox=\"0 0 " + w + " " + h + "\">");
  if (!transparent)
    lines.push_back("<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"" +
                    std::string(BACKGROUND) + "\"/>");
  std::string s;
  for (const auto& c : scene.connectors) {
    s.clear();
    _connector(s, c, pg);
    if (!s.empty()) lines.push_back(s);
  }
  for (const auto& g : scene.glyphs)
    lines.push_back(_capsule(pg.px(g.x), pg.py(g.y), g.w, g.h, g.fill, g.label, g.angle));
  for (const auto& c : scene.overlays) {
    s.clear();
    _connector(s, c, pg);
    if (!s.empty()) lines.push_back(s);
  }
  for (const auto& sh : scene.shapes) _shape(lines, sh, pg);
  for (const auto& n : scene.notes) _note(lines, n, pg);
  if (!scene.title.empty())
    lines.push_back("<text x=\"" + _f0(W / 2) +
                    "\" y=\"24\" font-family=\"Arial\" font-size=\"15\" font-weight=\"bold\" "
                    "fill=\"" +
                    std::string(DEFAULT_TITLE_INK) + "\" text-anchor=\"middle\">" +
                    _esc(scene.title) + "</text>");
  draw_ops_to_svg(legend.ops, margin, fig_h - margin + legend_gap, lines);
  draw_ops_to_svg(panel.ops, margin, map_h + panel_gap, lines);
  lines.push_back("</svg>");

  std::size_t total = 0;
  for (const auto& l : lines) total += l.size() + 1;
  std::string out;
  out.reserve(total);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

void save_svg(const Scene& scene, const std::filesystem::path& path, bool transparent) {
  write_file_replacing(path, scene_to_svg(scene, 28, transparent));
}

}  // namespace mobrik
