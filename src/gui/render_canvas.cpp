#include "gui/render_canvas.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

#include <QBrush>
#include <QFontMetricsF>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QPainterPath>
#include <QPen>

#include "core/base/utf8.h"
#include "core/draw/map_ops.h"
#include "core/draw/page.h"
#include "core/draw/palette.h"
#include "core/draw/seqpanel.h"
#include "render/painter.h"

namespace mobrik {
namespace {

constexpr double LEGEND_BOTTOM = 6;  // the legend box's distance from the canvas's bottom edge

QString _qs(std::string_view s) {
  return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QPen _round_pen(const QColor& color, double width, LineCap cap) {
  return QPen(QBrush(color), width, Qt::SolidLine,
              cap == LineCap::round ? Qt::RoundCap : Qt::FlatCap, Qt::RoundJoin);
}

QPolygonF _polygon(const std::vector<double>& p, QPointF offset) {
  QPolygonF poly;
  poly.reserve(qsizetype(p.size() / 2));
  for (std::size_t i = 0; i + 1 < p.size(); i += 2)
    poly << QPointF(offset.x() + p[i], offset.y() + p[i + 1]);
  return poly;
}

// The screen's own numbers for a map: capsules as outline-less polygons with labels sized by
// their thickness, curves as smoothed 21-point lines, note sizes in pixels with floors.
MapMetrics _canvas_metrics(const CanvasFit& fit, double zoom, QPointF pan, double cw, double ch,
                           QPointF origin, bool tile) {
  MapMetrics m =
      placed_map_metrics(fit.minx, fit.maxy, fit.margin, fit.top, fit.scale, fit.ox, fit.oy);
  m.view = true;
  m.zoom = zoom;
  m.centre = {cw / 2, ch / 2};
  m.pan = {pan.x(), pan.y()};
  m.origin = {origin.x(), origin.y()};
  m.curve_points = CURVE_SAMPLES;
  m.smooth_curves = true;
  m.capsule_points = CAPSULE_POINTS;
  m.label_size = CAPSULE_LABEL_SIZE;
  m.label_size_long = CAPSULE_LABEL_SIZE_LONG;
  m.label_by_thickness = true;
  m.label_floor = CAPSULE_LABEL_FLOOR;
  m.whole_sizes = true;
  m.note_size = NOTE_SIZE;
  m.note_sub_size = NOTE_SUB_SIZE;
  m.note_floor = m.default_note_floor = tile ? TILE_NOTE_FLOOR : NOTE_FLOOR;
  m.sub_floor = m.default_sub_floor = tile ? TILE_SUB_FLOOR : NOTE_SUB_FLOOR;
  m.sub_drop = NOTE_SUB_DROP;
  m.sub_drop_floor = NOTE_SUB_DROP_FLOOR;
  m.title = !tile;
  m.title_at = {cw / 2, TITLE_Y * fit.scale};
  m.title_size = TITLE_SIZE;
  m.title_floor = 1;
  m.title_valign = VAlign::middle;
  return m;
}

}  // namespace

QFont canvas_font(std::string_view family, double size, bool bold) {
  // Each role names one family; the second is its usual stand-in where the first is missing.
  // Outline fonts only: a bitmap face (Windows still ships one named "Courier") neither scales
  // nor stays crisp on a high-density screen.
  struct Role {
    std::string_view family, fallback;
    QFont::StyleHint hint;
  };
  static constexpr Role ROLES[] = {
      {"Arial", "Helvetica", QFont::SansSerif},      {"Helvetica", "Arial", QFont::SansSerif},
      {"Times New Roman", "Times", QFont::Serif},    {"Courier New", "Courier", QFont::TypeWriter},
      {"Courier", "Courier New", QFont::TypeWriter},
  };
  QStringList families{_qs(family)};
  QFont::StyleHint hint = QFont::AnyStyle;
  for (const auto& r : ROLES)
    if (r.family == family) {
      families << _qs(r.fallback);
      hint = r.hint;
    }
  QFont f;
  f.setFamilies(families);
  f.setStyleHint(hint, QFont::StyleStrategy(QFont::PreferAntialias | QFont::ForceOutline));
  f.setPixelSize(std::max(1, int(std::lround(size))));
  f.setWeight(bold ? QFont::Bold : QFont::Normal);
  return f;
}

QPolygonF capsule_polygon(double cx, double cy, double w, double h, double angle) {
  return _polygon(capsule_outline(cx, cy, w, h, angle, CAPSULE_POINTS), {});
}

int capsule_label_size(std::string_view label, double w, double h) {
  return int(capsule_label_size(_canvas_metrics({}, 1, {}, 0, 0, {}, false), label, w, h));
}

QPolygonF bezier_points(QPointF p0, QPointF p1, QPointF p2) {
  return _polygon(
      bezier_samples({p0.x(), p0.y()}, {p1.x(), p1.y()}, {p2.x(), p2.y()}, CURVE_SAMPLES), {});
}

// The fonts of one drawing, each made once.
class CanvasOps::Fonts {
 public:
  const QFont& get(std::string_view family, double size, bool bold) {
    auto key = std::make_tuple(std::string(family), size, bold);
    auto it = _fonts.find(key);
    if (it == _fonts.end()) it = _fonts.emplace(key, canvas_font(family, size, bold)).first;
    return it->second;
  }

 private:
  std::map<std::tuple<std::string, double, bool>, QFont> _fonts;
};

CanvasOps::CanvasOps(QGraphicsScene& canvas, CanvasTexts texts, QPointF offset)
    : _canvas(canvas), _texts(texts), _offset(offset), _fonts(std::make_unique<Fonts>()) {}

CanvasOps::~CanvasOps() = default;

void CanvasOps::add(const std::vector<DrawOp>& ops) {
  for (const auto& op : ops) add(op);
}

QGraphicsItem* CanvasOps::add(const DrawOp& op) {
  const double x = _offset.x() + op.x, y = _offset.y() + op.y;
  const auto outline = [&] {
    return op.stroke ? QPen(qcolor(*op.stroke, UNKNOWN_FILL), op.stroke_width) : QPen(Qt::NoPen);
  };
  const auto line_colour = [&] {
    return qcolor(op.stroke ? std::string_view(*op.stroke) : DEFAULT_LINE_COLOR,
                  DEFAULT_LINE_COLOR);
  };
  QAbstractGraphicsShapeItem* shape = nullptr;
  switch (op.kind) {
  case DrawKind::rect:
    shape = new QGraphicsRectItem(QRectF(x, y, op.w, op.h));
    break;
  case DrawKind::circle:
    shape = new QGraphicsEllipseItem(QRectF(x - op.r, y - op.r, 2 * op.r, 2 * op.r));
    break;
  case DrawKind::star:
  case DrawKind::polygon: {
    const QPolygonF poly = _polygon(op.points, _offset);
    if (poly.isEmpty()) return nullptr;
    shape = new QGraphicsPolygonItem(poly);
    break;
  }
  case DrawKind::line: {
    if (op.points.size() < 4) return nullptr;
    const QPolygonF ends = _polygon(op.points, _offset);
    auto* item = new QGraphicsLineItem(QLineF(ends[0], ends[1]));
    item->setPen(_round_pen(line_colour(), op.stroke_width, op.cap));
    _canvas.addItem(item);
    return item;
  }
  case DrawKind::curve:
  case DrawKind::polyline: {
    const QPolygonF pts = _polygon(op.points, _offset);
    if (pts.size() < 2) return nullptr;
    QPainterPath path;
    if (op.kind == DrawKind::curve) {
      if (pts.size() < 3) return nullptr;
      path.moveTo(pts[0]);
      path.quadTo(pts[1], pts[2]);
    } else if (op.smooth) {
      path = smoothed_path(pts);
    } else {
      path.addPolygon(pts);
    }
    auto* item = new QGraphicsPathItem(path);
    item->setPen(_round_pen(line_colour(), op.stroke_width, op.cap));
    item->setBrush(Qt::NoBrush);
    _canvas.addItem(item);
    return item;
  }
  case DrawKind::capsule: {
    // The screen draws a capsule as its outline polygon with the label on top.
    DrawOp outline_op = op;
    outline_op.kind = DrawKind::polygon;
    outline_op.points = capsule_outline(op.x, op.y, op.w, op.h, op.angle, CAPSULE_POINTS);
    QGraphicsItem* item = add(outline_op);
    if (op.text.empty()) return item;
    DrawOp label = text_op(op.x, op.y, op.text, op.ink, op.font, op.size, op.bold);
    label.align = HAlign::center;
    label.valign = VAlign::middle;
    label.angle = op.angle;
    return add(label);
  }
  case DrawKind::text:
    return _text(op, QPointF(x, y));
  case DrawKind::map:
    return nullptr;
  }
  if (!shape) return nullptr;
  shape->setPen(outline());
  shape->setBrush(qcolor(op.fill, UNKNOWN_FILL));
  _canvas.addItem(shape);
  return shape;
}

// Text hung from `at` by its alignment, turned `angle` degrees clockwise about that point.
QGraphicsItem* CanvasOps::_text(const DrawOp& op, QPointF at) {
  std::string_view family;
  const bool on_point = op.valign != VAlign::top;
  const auto key =
      font_family(op.font.empty() ? std::nullopt : std::optional<std::string_view>(op.font));
  if (on_point) family = key ? key->canvas : CANVAS_NOTE_FONT_FALLBACK;
  else if (_texts == CanvasTexts::sheet) family = key ? key->canvas : CANVAS_SHEET_FONT_FALLBACK;
  else family = op.font == "mono" ? CANVAS_RESIDUES : CANVAS_TEXT;
  auto* item = new QGraphicsSimpleTextItem(_qs(op.text));
  const QFont& font = _fonts->get(family, op.size, op.bold);
  item->setFont(font);
  // A label placed on a point falls back to the notes' ink, a block's text to dark grey.
  item->setBrush(qcolor(op.fill, on_point ? DEFAULT_NOTE_INK : "#333"));
  const QRectF br = item->boundingRect();
  const double hx = op.align == HAlign::left     ? br.left()
                    : op.align == HAlign::center ? br.center().x()
                                                 : br.right();
  const double hy = op.valign == VAlign::top      ? br.top()
                    : op.valign == VAlign::middle ? br.center().y()
                                                  : br.top() + QFontMetricsF(font).ascent();
  const QPointF hang(hx, hy);  // the anchor point in the item's own coordinates
  item->setPos(at - hang);
  if (op.angle != 0) {
    item->setTransformOriginPoint(hang);
    item->setRotation(op.angle);
  }
  _canvas.addItem(item);
  return item;
}

double draw_scene(QGraphicsScene& canvas, const Scene& scene, double cw, double ch, double margin,
                  double zoom, QPointF pan, std::optional<TileBox> box) {
  const bool tile = box.has_value();
  if (!tile) {
    canvas.clear();
    canvas.setSceneRect(QRectF(0, 0, std::max(0.0, cw), std::max(0.0, ch)));
  }
  // The legend band is taken off the height the map is fitted into; a tile has no legend.
  const DrawBlock legend = tile ? DrawBlock{} : page_legend(scene, CANVAS_LEGEND_METRICS);
  const double band = legend.ops.empty() ? 0 : legend.height + LEGEND_GAP;
  const CanvasFit fit = tile ? fit_to_box(scene, margin, box->w, box->h, box->scale)
                             : fit_to_canvas(scene, margin, cw, ch, band);
  const QPointF origin = tile ? QPointF(box->x, box->y) : QPointF();
  if (tile) {
    cw = box->w;
    ch = box->h;
  }
  CanvasOps(canvas, CanvasTexts::blocks)
      .add(map_ops(scene, _canvas_metrics(fit, zoom, pan, cw, ch, origin, tile)));
  const double k = fit.scale * zoom;
  if (tile) return k;
  // The legend stays where it is at any zoom: pinned to the bottom edge at its own size.
  CanvasOps(canvas, CanvasTexts::blocks, QPointF(margin, ch - band + LEGEND_BOTTOM))
      .add(legend.ops);
  return k;
}

QFont seq_residue_font(double zoom) {
  return canvas_font(CANVAS_RESIDUES, SEQ_PANEL_FS * zoom, false);
}

int seq_panel_wrap(double advance, double margin, std::optional<double> avail_width,
                   int gutter_chars) {
  if (!avail_width || !(*avail_width > 2 * margin) || !(advance > 0)) return SEQ_WRAP;
  const double fit = std::floor((*avail_width - 2 * margin) / advance) - gutter_chars;
  return int(std::max<double>(SEQ_PANEL_MIN_WRAP, std::min(fit, 1e6)));
}

SeqPanelPlan plan_sequence_panel(const std::vector<SequenceEntry>& sequences, double margin,
                                 std::optional<double> avail_width, double zoom) {
  SeqPanelPlan plan;
  plan.margin = margin;
  plan.zoom = zoom;
  if (sequences.empty()) {
    plan.rect = QRectF(0, 0, 1, 1);
    return plan;
  }
  const double fs = SEQ_PANEL_FS * zoom, fs_label = SEQ_PANEL_LABEL_FS * zoom;
  const QFont residues = seq_residue_font(zoom);
  const QFont regular = canvas_font(CANVAS_TEXT, fs, false);
  const QFont bold = canvas_font(CANVAS_TEXT, fs, true);
  const double adv = QFontMetricsF(residues).horizontalAdvance(QLatin1Char('0'));
  const int wrap = seq_panel_wrap(adv, margin, avail_width, seq_gutter_chars(sequences));
  // Headings are measured in the fonts they are drawn in, a word space apart at least.
  const auto width = [&](std::string_view text, double size, bool is_bold) {
    const QFont& f =
        size == fs ? (is_bold ? bold : regular) : canvas_font(CANVAS_TEXT, size, is_bold);
    return QFontMetricsF(f).horizontalAdvance(_qs(text));
  };
  const TextMeasure measure{width, width(" ", fs, true)};
  plan.panel = layout(sequences, adv, fs, fs, fs_label, 5 * zoom, 3 * zoom, wrap, measure);
  for (const auto& op : plan.panel.ops) {
    const double x = margin + op.x, y = margin + op.y;
    if (op.kind == DrawKind::rect && op.domain)
      plan.hits.bars.push_back(
          {op.domain->chain, op.domain->start, op.domain->end, x, y, op.w, op.h});
    if (op.kind == DrawKind::text && op.residues)
      plan.hits.rows.push_back({op.residues->chain, op.residues->first,
                                int(count_code_points(op.text)), x, y, adv, op.residues->cell_h});
  }
  plan.rect = QRectF(0, 0, plan.panel.width + 2 * margin, plan.panel.height + 2 * margin);
  return plan;
}

void paint_sequence_panel(QGraphicsScene& canvas, const SeqPanelPlan& plan, std::size_t from,
                          std::size_t to, std::vector<SeqCdrHit>& cdrs,
                          std::vector<QGraphicsItem*>* residue_lines) {
  const double margin = plan.margin, zoom = plan.zoom;
  CanvasOps paint(canvas, CanvasTexts::blocks, QPointF(margin, margin));
  const QString tag = _qs(SEQRES_TAG);
  to = std::min(to, plan.panel.ops.size());
  for (std::size_t i = from; i < to; ++i) {
    const DrawOp& op = plan.panel.ops[i];
    QGraphicsItem* item = paint.add(op);
    const double x = margin + op.x, y = margin + op.y;
    if (op.cdr) {
      // The mark is thin: it takes clicks a little above and below; its label where it is drawn.
      QRectF r = op.kind == DrawKind::rect ? QRectF(x, y - 2 * zoom, op.w, op.h + 4 * zoom)
                 : item                    ? item->sceneBoundingRect()
                                           : QRectF();
      if (!r.isEmpty())
        cdrs.push_back({op.cdr->chain, op.cdr->name, op.cdr->start, op.cdr->end, r.x(), r.y(),
                        r.width(), r.height()});
    }
    if (op.kind == DrawKind::text && op.residues && item) {
      item->setData(CANVAS_TAG, tag);
      if (residue_lines) residue_lines->push_back(item);
    }
  }
}

SeqPanelHits draw_sequence_panel(QGraphicsScene& canvas,
                                 const std::vector<SequenceEntry>& sequences, double margin,
                                 std::optional<double> avail_width, double zoom) {
  canvas.clear();
  SeqPanelPlan plan = plan_sequence_panel(sequences, margin, avail_width, zoom);
  paint_sequence_panel(canvas, plan, 0, plan.panel.ops.size(), plan.hits.cdrs);
  canvas.setSceneRect(plan.rect);
  return std::move(plan.hits);
}

void prepare_canvas_view(QGraphicsView& view, bool scrolls) {
  view.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                      QPainter::SmoothPixmapTransform);
  view.setBackgroundBrush(qcolor(BACKGROUND, BACKGROUND));
  view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  view.setCacheMode(QGraphicsView::CacheNone);
  view.setTransformationAnchor(QGraphicsView::NoAnchor);
  view.setResizeAnchor(QGraphicsView::NoAnchor);
  // Every redraw replaces all items: repainting the whole viewport is cheaper than regions.
  view.setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
  // The panel reflows to the viewport's width: a vertical bar that is always there keeps that
  // width from changing when the panel grows taller than the view.
  view.setHorizontalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  view.setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

QString canvas_tag(const QGraphicsItem& item) {
  return item.data(CANVAS_TAG).toString();
}

std::vector<QGraphicsItem*> tagged_items(const QGraphicsScene& canvas, std::string_view tag) {
  const QString t = _qs(tag);
  std::vector<QGraphicsItem*> out;
  const auto all = canvas.items(Qt::AscendingOrder);
  for (auto* item : all)
    if (canvas_tag(*item) == t) out.push_back(item);
  return out;
}

void delete_tagged(QGraphicsScene& canvas, std::string_view tag) {
  for (auto* item : tagged_items(canvas, tag)) delete item;
}

void raise_tagged(QGraphicsScene& canvas, std::string_view tag) {
  const auto items = tagged_items(canvas, tag);
  if (items.empty()) return;
  double top = 0;
  for (auto* item : canvas.items()) top = std::max(top, item->zValue());
  // Above everything, in their old order: the same z for all keeps their insertion order.
  for (auto* item : items) item->setZValue(top + 1);
}

}  // namespace mobrik
