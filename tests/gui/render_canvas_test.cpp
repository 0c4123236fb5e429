#include "gui/render_canvas.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QPen>
#include <gtest/gtest.h>

#include "core/construct/assemble.h"
#include "core/draw/palette.h"
#include "core/draw/render_svg.h"
#include "core/draw/seqpanel.h"
#include "core/sequence/example_data.h"
#include "core/sequence/io_chains.h"
#include "gui/seq_view.h"

namespace mobrik {
namespace {

// One 50 × 25 capsule at the origin: bounding box (−25, −12.5, 25, 12.5), so with margin 30
// the span is 110 × 85.
Scene one_glyph(std::string label = "CH1", std::string fill = "#2f7fd0") {
  Scene s;
  Glyph g;
  g.fill = std::move(fill);
  g.label = std::move(label);
  s.glyphs.push_back(g);
  return s;
}

std::vector<LegendEntry> line_legend(std::string text = "Linker") {
  LegendEntry e;
  e.color = "#43a047";
  e.text = std::move(text);
  return {e};
}

template <class T> std::vector<T*> items_of(const QGraphicsScene& canvas) {
  std::vector<T*> out;
  for (auto* item : canvas.items(Qt::AscendingOrder))
    if (auto* t = qgraphicsitem_cast<T*>(item)) out.push_back(t);
  return out;
}

std::vector<QGraphicsSimpleTextItem*> texts(const QGraphicsScene& canvas) {
  return items_of<QGraphicsSimpleTextItem>(canvas);
}

QGraphicsSimpleTextItem* text_item(const QGraphicsScene& canvas, const QString& text) {
  for (auto* t : texts(canvas))
    if (t->text() == text) return t;
  return nullptr;
}

// Where a text item's box centre lies on the canvas.
QPointF centre_of(const QGraphicsItem* item) {
  return item->mapToScene(item->boundingRect().center());
}

QPointF polygon_centre(const QGraphicsPolygonItem* item) {
  return item->polygon().boundingRect().center();
}

const Scene& example() {
  static const Scene scene = build_scene(parse_fasta_text(EXAMPLE_FASTA));
  return scene;
}

TEST(CanvasFit, PlainFitReturnsTheFitScaleAndHangsFromTheTop) {
  struct Case {
    const char* what;
    double cw, ch;
    double scale, cx, cy;  // expected scale and capsule centre
  };
  const Case cases[] = {
      // Wide: the height limits (425 / 85 = 5); centred horizontally, touching the top margin.
      {"wide", 1100, 425, 5, 550, 42.5 * 5},
      // Tall: the width limits (220 / 110 = 2); the spare height stays below the map.
      {"tall", 220, 1000, 2, 110, 42.5 * 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QGraphicsScene canvas;
    EXPECT_DOUBLE_EQ(draw_scene(canvas, one_glyph(), c.cw, c.ch), c.scale);
    EXPECT_EQ(canvas.sceneRect(), QRectF(0, 0, c.cw, c.ch));
    const auto polys = items_of<QGraphicsPolygonItem>(canvas);
    ASSERT_EQ(polys.size(), 1u);
    const QRectF box = polys[0]->polygon().boundingRect();
    EXPECT_NEAR(box.center().x(), c.cx, 1e-9);
    EXPECT_NEAR(box.center().y(), c.cy, 1e-9);
    EXPECT_NEAR(box.top(), 30 * c.scale, 1e-9);  // the top margin, scaled
    EXPECT_NEAR(box.height(), 25 * c.scale, 1e-9);
  }
}

TEST(CanvasFit, LegendBandSitsAtTheBottomBelowTheSpareHeight) {
  Scene s = one_glyph();
  s.legend = line_legend();
  QGraphicsScene canvas;
  // Legend box 2 × 6 + 15 = 27 high, band 39: the height left (961) does not limit the scale.
  EXPECT_DOUBLE_EQ(draw_scene(canvas, s, 220, 1000), 2);
  const auto rects = items_of<QGraphicsRectItem>(canvas);
  ASSERT_EQ(rects.size(), 2u);  // the box, then the line sample
  const QRectF box = rects[0]->rect();
  EXPECT_DOUBLE_EQ(box.left(), 30);
  EXPECT_DOUBLE_EQ(box.top(), 1000 - 39 + 6);
  EXPECT_DOUBLE_EQ(box.height(), 27);
  EXPECT_EQ(rects[0]->pen().color(), QColor("#c8c8cc"));
  EXPECT_EQ(rects[0]->brush().color(), QColor("#f6f6f7"));
  EXPECT_EQ(rects[1]->pen().style(), Qt::NoPen);
  EXPECT_EQ(rects[1]->brush().color(), QColor("#43a047"));
  const auto* polygon = items_of<QGraphicsPolygonItem>(canvas).at(0);
  EXPECT_LT(polygon->polygon().boundingRect().bottom(), box.top());
  const auto* text = text_item(canvas, "Linker");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->font().family(), "Helvetica");
  EXPECT_EQ(text->font().pixelSize(), 11);
  EXPECT_FALSE(text->font().bold());
  EXPECT_EQ(text->brush().color(), QColor("#333333"));
  // The text hangs from its top-left at (pad + sw + pad, top + (line_h − fs)/2).
  EXPECT_DOUBLE_EQ(text->pos().x(), 30 + 30);
  EXPECT_DOUBLE_EQ(text->pos().y(), box.top() + 6 + 2);

  // A short canvas: the legend band is taken off the height before fitting.
  QGraphicsScene low;
  EXPECT_DOUBLE_EQ(draw_scene(low, s, 1100, 85 + 39), 1);
}

TEST(CanvasFit, ZoomAndPanAboutTheCentreLeaveTheLegendAlone) {
  Scene s = one_glyph();
  s.legend = line_legend();
  s.title = "Map";
  QGraphicsScene fitted, zoomed;
  const double fit = draw_scene(fitted, s, 600, 400);
  const double eff = draw_scene(zoomed, s, 600, 400, 30, 2.0, QPointF(10, -5));
  EXPECT_DOUBLE_EQ(eff, 2 * fit);
  const QPointF centre(300, 200);
  const QPointF p = polygon_centre(items_of<QGraphicsPolygonItem>(fitted)[0]);
  const QPointF q = polygon_centre(items_of<QGraphicsPolygonItem>(zoomed)[0]);
  EXPECT_NEAR(q.x(), centre.x() + (p.x() - centre.x()) * 2 + 10, 1e-9);
  EXPECT_NEAR(q.y(), centre.y() + (p.y() - centre.y()) * 2 - 5, 1e-9);
  EXPECT_EQ(items_of<QGraphicsRectItem>(fitted)[0]->rect(),
            items_of<QGraphicsRectItem>(zoomed)[0]->rect());
  // The title follows the view and grows with the zoom.
  const auto* t1 = text_item(fitted, "Map");
  const auto* t2 = text_item(zoomed, "Map");
  ASSERT_TRUE(t1 && t2);
  EXPECT_EQ(t1->font().family(), "Arial");
  EXPECT_TRUE(t1->font().bold());
  EXPECT_EQ(t1->brush().color(), QColor("#333333"));
  EXPECT_EQ(t1->font().pixelSize(), std::max(1.0, std::floor(13 * fit)));
  EXPECT_EQ(t2->font().pixelSize(), std::floor(13 * eff));
  EXPECT_NEAR(centre_of(t1).x(), 300, 1e-9);
  EXPECT_NEAR(centre_of(t1).y(), 16 * fit, 1e-9);
  EXPECT_NEAR(centre_of(t2).y(), 200 + (16 * fit - 200) * 2 - 5, 1e-9);
}

// The item kinds the Scene's elements give, in the SVG's drawing order.
std::vector<int> expected_kinds(const Scene& s, bool legend) {
  std::vector<int> kinds;
  const auto line = [&](const Connector& c) {
    kinds.push_back(c.type == "line" ? int(QGraphicsLineItem::Type) : int(QGraphicsPathItem::Type));
  };
  for (const auto& c : s.connectors) line(c);
  for (const auto& g : s.glyphs) {
    kinds.push_back(QGraphicsPolygonItem::Type);
    if (!g.label.empty()) kinds.push_back(QGraphicsSimpleTextItem::Type);
  }
  for (const auto& c : s.overlays) line(c);
  for (const auto& sh : s.shapes)
    kinds.push_back(sh.kind == "star" ? int(QGraphicsPolygonItem::Type)
                                      : int(QGraphicsEllipseItem::Type));
  for (const auto& n : s.notes) {
    kinds.push_back(QGraphicsSimpleTextItem::Type);
    if (n.sub) kinds.push_back(QGraphicsSimpleTextItem::Type);
  }
  if (!s.title.empty()) kinds.push_back(QGraphicsSimpleTextItem::Type);
  if (legend && s.legend)
    for (const auto& op : legend_layout(*s.legend, 7, 11, 6, 18, 15).ops)
      kinds.push_back(op.kind == DrawKind::rect     ? int(QGraphicsRectItem::Type)
                      : op.kind == DrawKind::circle ? int(QGraphicsEllipseItem::Type)
                                                    : int(QGraphicsSimpleTextItem::Type));
  return kinds;
}

TEST(CanvasOrder, ItemsStackInTheSvgOrder) {
  Scene s = example();
  s.title = "Trastuzumab";
  for (const bool tile : {false, true}) {
    SCOPED_TRACE(tile ? "tile" : "map");
    QGraphicsScene canvas;
    draw_scene(canvas, s, 900, 600, 30, 1.0, {},
               tile ? std::optional(TileBox{0, 0, 400, 300, 0.5}) : std::nullopt);
    std::vector<int> kinds;
    for (auto* item : canvas.items(Qt::AscendingOrder)) kinds.push_back(item->type());
    EXPECT_EQ(
        kinds,
        expected_kinds(
            tile ? Scene{s.glyphs, s.connectors, s.overlays, s.shapes, s.notes, "", {}, {}} : s,
            !tile));
  }
}

TEST(CanvasFit, RedrawReplacesEverything) {
  QGraphicsScene canvas;
  draw_scene(canvas, example(), 900, 600);
  const auto n = canvas.items().size();
  EXPECT_GT(n, 10);
  draw_scene(canvas, example(), 900, 600, 30, 3.0);
  EXPECT_EQ(canvas.items().size(), n);
}

TEST(CanvasCapsule, ThirtyPointStadiumRotatedClockwise) {
  const QPolygonF flat = capsule_polygon(100, 50, 50, 20, 0);
  ASSERT_EQ(flat.size(), 30);
  // Right cap from the top (c, −r) round to the bottom, then the left cap back to the top.
  EXPECT_NEAR(flat[0].x(), 115, 1e-9);
  EXPECT_NEAR(flat[0].y(), 40, 1e-9);
  EXPECT_NEAR(flat[7].x(), 125, 1e-9);
  EXPECT_NEAR(flat[7].y(), 50, 1e-9);
  EXPECT_NEAR(flat[14].y(), 60, 1e-9);
  EXPECT_NEAR(flat[15].x(), 85, 1e-9);
  EXPECT_NEAR(flat[15].y(), 60, 1e-9);
  EXPECT_NEAR(flat[22].x(), 75, 1e-9);
  EXPECT_NEAR(flat[29].y(), 40, 1e-9);
  // A quarter turn clockwise on screen: the long axis stands upright, the right cap below.
  const QPolygonF turned = capsule_polygon(100, 50, 50, 20, 90);
  EXPECT_NEAR(turned[7].x(), 100, 1e-9);
  EXPECT_NEAR(turned[7].y(), 75, 1e-9);
  EXPECT_NEAR(turned.boundingRect().width(), 20, 1e-9);
  EXPECT_NEAR(turned.boundingRect().height(), 50, 1e-9);
}

TEST(CanvasCapsule, FilledPolygonWithoutOutlineAndAnInkedLabel) {
  Scene s = one_glyph("VH", "#2e7d32");
  s.glyphs[0].angle = -45;
  QGraphicsScene canvas;
  const double k = draw_scene(canvas, s, 500, 400);
  const auto polys = items_of<QGraphicsPolygonItem>(canvas);
  ASSERT_EQ(polys.size(), 1u);
  EXPECT_EQ(polys[0]->polygon().size(), 30);
  EXPECT_EQ(polys[0]->pen().style(), Qt::NoPen);
  EXPECT_EQ(polys[0]->brush().color(), QColor("#2e7d32"));
  EXPECT_EQ(polys[0]->polygon(),
            capsule_polygon(polygon_centre(polys[0]).x(), polygon_centre(polys[0]).y(), 50 * k,
                            25 * k, -45));
  const auto* label = text_item(canvas, "VH");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->font().family(), "Arial");
  EXPECT_TRUE(label->font().bold());
  EXPECT_EQ(label->brush().color(), QColor("#ffffff"));  // a dark family shade
  EXPECT_DOUBLE_EQ(label->rotation(), -45);
  const QPointF c = polygon_centre(polys[0]);
  EXPECT_NEAR(centre_of(label).x(), c.x(), 1e-6);
  EXPECT_NEAR(centre_of(label).y(), c.y(), 1e-6);

  QGraphicsScene light;
  draw_scene(light, one_glyph("CL", "#e6ee9c"), 500, 400);
  EXPECT_EQ(text_item(light, "CL")->brush().color(), QColor("#333333"));
}

TEST(CanvasCapsule, LabelSizesAndTheirFloor) {
  EXPECT_EQ(capsule_label_size("VHH", 50, 25), 10);
  EXPECT_EQ(capsule_label_size("VHH", 20, 10), 6);
  EXPECT_EQ(capsule_label_size("Hinge", 50, 25), 8);
  EXPECT_EQ(capsule_label_size("CH1", 100, 50), 20);
  EXPECT_EQ(capsule_label_size("CH1", 25, 50), 10);  // the smaller side counts

  struct Case {
    const char* what;
    double cw, ch;  // canvas fitting the 110 × 85 span at scale 1 or 0.4
    std::string label;
    double size;
  };
  const Case cases[] = {
      {"3 letters, 25 px high", 110, 85, "VHH", 10},
      {"3 letters, 10 px high", 44, 34, "VHH", 6},
      {"4 letters, 25 px high", 110, 85, "Fab1", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QGraphicsScene canvas;
    draw_scene(canvas, one_glyph(c.label), c.cw, c.ch);
    const auto* label = text_item(canvas, QString::fromStdString(c.label));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->font().pixelSize(), c.size);
  }
}

TEST(CanvasLines, StraightAndCurvedConnectorsWithRoundCaps) {
  Scene s = one_glyph();
  s.connectors.push_back({"line", {-25, 0, 25, 0}, "", 0});  // default colour and width
  s.connectors.push_back({"curve", {-25, 0, 0, 40, 25, 0}, "#43a047", 2.8});
  s.overlays.push_back({"line", {0, -10, 0, 10}, "#e69138", 2});
  QGraphicsScene canvas;
  const double k = draw_scene(canvas, s, 110, 125);  // the curve's control point adds 27.5
  ASSERT_DOUBLE_EQ(k, 1);
  const auto all = canvas.items(Qt::AscendingOrder);
  // Connectors, the glyph, then the overlay, in stacking order.
  ASSERT_GE(all.size(), 4);
  ASSERT_NE(qgraphicsitem_cast<QGraphicsLineItem*>(all[0]), nullptr);
  ASSERT_NE(qgraphicsitem_cast<QGraphicsPathItem*>(all[1]), nullptr);
  ASSERT_NE(qgraphicsitem_cast<QGraphicsPolygonItem*>(all[2]), nullptr);
  const auto* overlay = qgraphicsitem_cast<QGraphicsLineItem*>(all.back());
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->pen().color(), QColor("#e69138"));

  const auto* line = qgraphicsitem_cast<QGraphicsLineItem*>(all[0]);
  EXPECT_EQ(line->pen().color(), QColor("#e8483c"));  // the default colour and width
  EXPECT_DOUBLE_EQ(line->pen().widthF(), 3);
  EXPECT_EQ(line->pen().capStyle(), Qt::RoundCap);
  // Scene (−25, 0) → (30, 40 + 30): maxy is the control point 40.
  EXPECT_EQ(line->line().p1(), QPointF(30, 70));

  const auto* curve = qgraphicsitem_cast<QGraphicsPathItem*>(all[1]);
  EXPECT_EQ(curve->pen().color(), QColor("#43a047"));
  EXPECT_DOUBLE_EQ(curve->pen().widthF(), 2.8);
  EXPECT_EQ(curve->pen().capStyle(), Qt::RoundCap);
  EXPECT_EQ(curve->brush().style(), Qt::NoBrush);
  const QPainterPath path = curve->path();
  // 21 samples smoothed into 19 quadratic pieces (three elements each once stored as cubics).
  EXPECT_EQ(path.elementCount(), 1 + 19 * 3);
  EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(30, 70));
  EXPECT_EQ(QPointF(path.elementAt(path.elementCount() - 1)), QPointF(80, 70));
  const QPolygonF samples = bezier_points({30, 70}, {55, 30}, {80, 70});
  ASSERT_EQ(samples.size(), 21);
  EXPECT_EQ(samples[10], QPointF(55, 50));  // B(1/2) = (P0 + 2 P1 + P2)/4
  EXPECT_NEAR(path.pointAtPercent(0.5).y(), 50, 0.5);
}

TEST(CanvasShapes, StarsAndCirclesHaveNoOutline) {
  Scene s = one_glyph();
  Shape bead;
  bead.r = 5;
  bead.fill = "#ffd54f";
  Shape star;
  star.fill = "#c62828";
  star.kind = "star";
  star.points = std::vector<double>{0, 10, 5, -5, -5, -5};
  s.shapes = {bead, star};
  QGraphicsScene canvas;
  draw_scene(canvas, s, 110, 85);
  const auto circles = items_of<QGraphicsEllipseItem>(canvas);
  ASSERT_EQ(circles.size(), 1u);
  EXPECT_EQ(circles[0]->pen().style(), Qt::NoPen);
  EXPECT_EQ(circles[0]->rect(), QRectF(55 - 5, 42.5 - 5, 10, 10));
  const auto polys = items_of<QGraphicsPolygonItem>(canvas);
  ASSERT_EQ(polys.size(), 2u);  // the capsule and the star
  EXPECT_EQ(polys[1]->polygon().size(), 3);
  EXPECT_EQ(polys[1]->pen().style(), Qt::NoPen);
  EXPECT_EQ(polys[1]->brush().color(), QColor("#c62828"));
  EXPECT_EQ(polys[1]->polygon()[0], QPointF(55, 42.5 - 10));
}

// A scene whose only note sits beside a capsule; the fit scale comes from the capsule.
Note note(double x, double y, std::string text, std::string anchor = "middle") {
  Note n;
  n.x = x;
  n.y = y;
  n.text = std::move(text);
  n.anchor = kind_from_name<NoteAnchor>(anchor).value_or(NoteAnchor::middle);
  return n;
}

TEST(CanvasNotes, SizesFloorsAndSubLines) {
  Scene s = one_glyph();
  s.notes.push_back(note(0, 0, "HER2"));
  s.notes[0].sub = "(VH-VL)";
  const auto [sw, sh] = scene_span(s, 30);
  struct Case {
    const char* what;
    double scale;
    bool tile;
    double main, sub;
  };
  const Case cases[] = {
      {"map, scale 1", 1, false, 12, 10},
      {"tile, scale 0.5", 0.5, true, 6, 5},
      {"tile, scale 0.3: the tile floors", 0.3, true, 5, 4},
      {"map, scale 0.3: the map floors", 0.3, false, 9, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QGraphicsScene canvas;
    const auto box = c.tile ? std::optional(TileBox{0, 0, 400, 300, c.scale}) : std::nullopt;
    // Outside a tile the canvas is the span at that scale (plus a spare pixel of height).
    const double k = draw_scene(canvas, s, sw * c.scale, sh * c.scale + 1, 30, 1.0, {}, box);
    ASSERT_NEAR(k, c.scale, 1e-12);
    const auto* main = text_item(canvas, "HER2");
    const auto* sub = text_item(canvas, "(VH-VL)");
    ASSERT_TRUE(main && sub);
    EXPECT_EQ(main->font().pixelSize(), c.main);
    EXPECT_TRUE(main->font().bold());
    EXPECT_EQ(main->font().family(), "Arial");
    EXPECT_EQ(main->brush().color(), QColor("#555555"));
    EXPECT_EQ(sub->font().pixelSize(), c.sub);
    EXPECT_FALSE(sub->font().bold());
    // The sub line hangs max(12, ⌊15 × scale⌋) lower at the same anchor.
    EXPECT_NEAR(centre_of(sub).y() - centre_of(main).y(), std::max(12.0, std::floor(15 * k)), 1e-9);
    EXPECT_NEAR(centre_of(sub).x(), centre_of(main).x(), 1e-9);
  }
}

TEST(CanvasNotes, AnchorsFamiliesAndStyledSizes) {
  Scene s = one_glyph();
  s.notes.push_back(note(-25, 20, "left", "start"));
  s.notes.back().font = "serif";
  s.notes.push_back(note(25, 20, "right", "end"));
  s.notes.back().font = "mono";
  s.notes.back().size = 20;
  s.notes.back().color = "#c62828";
  s.notes.push_back(note(0, 20, "odd"));
  s.notes.back().font = "cursive";
  const auto [sw, sh] = scene_span(s, 30);
  QGraphicsScene canvas;
  ASSERT_DOUBLE_EQ(draw_scene(canvas, s, sw, sh), 1);
  const auto* left = text_item(canvas, "left");
  const auto* right = text_item(canvas, "right");
  const auto* odd = text_item(canvas, "odd");
  ASSERT_TRUE(left && right && odd);
  EXPECT_EQ(left->font().family(), "Times New Roman");
  EXPECT_EQ(right->font().family(), "Courier New");
  EXPECT_EQ(odd->font().family(), "Arial");
  EXPECT_EQ(right->font().pixelSize(), 20);
  EXPECT_EQ(right->brush().color(), QColor("#c62828"));
  const auto [minx, miny, maxx, maxy] = scene_bbox(s);
  const double px_left = -25 - minx + 30, px_right = 25 - minx + 30, py = maxy - 20 + 30;
  EXPECT_NEAR(left->mapToScene(left->boundingRect().topLeft()).x(), px_left, 1e-9);
  EXPECT_NEAR(centre_of(left).y(), py, 1e-9);
  EXPECT_NEAR(right->mapToScene(right->boundingRect().topRight()).x(), px_right, 1e-9);
  EXPECT_NEAR(centre_of(odd).x(), 0 - minx + 30, 1e-9);
}

TEST(CanvasTile, DrawsIntoItsBoxAndLeavesTheRestAlone) {
  Scene s = one_glyph();
  s.title = "Not in tiles";
  s.legend = line_legend();
  s.notes.push_back(note(0, 0, "HER2"));
  QGraphicsScene canvas;
  canvas.setSceneRect(0, 0, 900, 700);
  auto* other = canvas.addRect(0, 0, 10, 10);
  const double k = draw_scene(canvas, s, 0, 0, 30, 1.0, {}, TileBox{100, 50, 300, 200, 0.5});
  EXPECT_DOUBLE_EQ(k, 0.5);
  EXPECT_TRUE(canvas.items().contains(other));
  EXPECT_EQ(canvas.sceneRect(), QRectF(0, 0, 900, 700));
  EXPECT_EQ(text_item(canvas, "Not in tiles"), nullptr);
  EXPECT_EQ(text_item(canvas, "Linker"), nullptr);
  EXPECT_EQ(items_of<QGraphicsRectItem>(canvas).size(), 1u);  // only the other item
  // The span (the title's pad is the margin in a tile) is centred in the box.
  const auto polys = items_of<QGraphicsPolygonItem>(canvas);
  ASSERT_EQ(polys.size(), 1u);
  const auto [sw, sh] = scene_span(s, 30);
  const auto [minx, miny, maxx, maxy] = scene_bbox(s);
  EXPECT_NEAR(polygon_centre(polys[0]).x(), 100 + (300 - sw * 0.5) / 2 + (0 - minx + 30) * 0.5,
              1e-9);
  EXPECT_NEAR(polygon_centre(polys[0]).y(), 50 + (200 - sh * 0.5) / 2 + (maxy - 0 + 30) * 0.5,
              1e-9);
  // A second tile adds to the first.
  const auto before = canvas.items().size();
  draw_scene(canvas, s, 0, 0, 30, 1.0, {}, TileBox{400, 50, 300, 200, 0.5});
  EXPECT_EQ(canvas.items().size(), 2 * before - 1);
}

TEST(CanvasTile, ExampleTileMatchesTheSheetSpan) {
  QGraphicsScene canvas;
  const auto [sw, sh] = scene_span(example(), 10);
  draw_scene(canvas, example(), 0, 0, 10, 1.0, {}, TileBox{0, 0, sw, sh, 1});
  QRectF drawn;
  for (auto* item : canvas.items()) drawn |= item->sceneBoundingRect();
  EXPECT_GE(drawn.left(), -1);
  EXPECT_LE(drawn.right(), sw + 1);
  EXPECT_GE(drawn.top(), -1);
}

TEST(SeqPanel, ResiduesPerLineFollowTheCanvasWidth) {
  EXPECT_EQ(seq_panel_wrap(8, 12, 700), 84);
  EXPECT_EQ(seq_panel_wrap(8, 12, 200), 22);
  EXPECT_EQ(seq_panel_wrap(8, 12, 150), 20);
  EXPECT_EQ(seq_panel_wrap(8, 12, std::nullopt), 50);
  EXPECT_EQ(seq_panel_wrap(8, 12, 24), 50);      // no width beyond the margins
  EXPECT_EQ(seq_panel_wrap(8, 12, 700, 4), 80);  // leading chain positions take four cells

  SequenceEntry e;
  e.name = "HC";
  e.seq = std::string(100, 'A');
  const double adv = QFontMetricsF(seq_residue_font()).horizontalAdvance(QLatin1Char('0'));
  QGraphicsScene canvas;
  // 100 residues: lines start with up to three digits and a space.
  const auto hits = draw_sequence_panel(canvas, {e}, 12, 24 + 34 * adv + 0.5);
  std::vector<int> lens;
  for (const auto& r : hits.rows) lens.push_back(r.n);
  EXPECT_EQ(lens, (std::vector<int>{30, 30, 30, 10}));
  // The example's residue lines, after their chain positions, end inside the canvas width.
  for (const auto& r : draw_sequence_panel(canvas, *example().sequences, 12, 700).rows)
    EXPECT_LE(r.x + r.n * r.cw, 700 - 12 + 1e-9) << "line at " << r.start;
  const auto hits50 = draw_sequence_panel(canvas, {e});
  ASSERT_EQ(hits50.rows.size(), 2u);
  EXPECT_EQ(hits50.rows[1].start, 50);
}

// What a canvas holds, item by item in drawing order: kind, place and text (items that draw
// nothing, which only group others, left out).
std::vector<std::string> canvas_items(const QGraphicsScene& canvas) {
  std::vector<std::string> out;
  for (const QGraphicsItem* item : canvas.items(Qt::AscendingOrder)) {
    if (item->flags() & QGraphicsItem::ItemHasNoContents) continue;
    std::string line = std::to_string(item->type()) + " " + std::to_string(item->pos().x()) + "," +
                       std::to_string(item->pos().y());
    if (auto* t = dynamic_cast<const QGraphicsSimpleTextItem*>(item))
      line += " " + t->text().toStdString();
    out.push_back(std::move(line));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SeqPanel, TheViewDrawsALongPanelInSlicesAsTheWholeDrawingWould) {
  // The example's chains many times over: laid out on a thread, drawn between events.
  std::vector<SequenceEntry> seqs;
  for (int copy = 0; copy < 12; ++copy)
    for (SequenceEntry e : *example().sequences) {
      e.name += "-" + std::to_string(copy);
      for (int k = 0; k < 3; ++k) e.seq += e.seq;
      seqs.push_back(std::move(e));
    }
  SeqView view;
  view.resize(700, 400);
  view.show_sequences(&seqs);
  for (int i = 0; i < 1000000 && !view.drawn(); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  ASSERT_TRUE(view.drawn());

  QGraphicsScene whole;
  const double width = std::max(50, view.viewport()->width());
  const SeqPanelHits hits = draw_sequence_panel(whole, seqs, 12, width);
  EXPECT_EQ(view.scene()->sceneRect(), whole.sceneRect());
  EXPECT_EQ(view.rows().size(), hits.rows.size());
  EXPECT_EQ(view.bars().size(), hits.bars.size());
  EXPECT_EQ(canvas_items(*view.scene()), canvas_items(whole));

  // A newer panel replaces one still being drawn: nothing of the older one is left.
  view.show_sequences(&seqs);
  view.show_sequences(example().sequences ? &*example().sequences : nullptr);
  for (int i = 0; i < 1000000 && !view.drawn(); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QGraphicsScene small;
  draw_sequence_panel(small, *example().sequences, 12, width);
  EXPECT_EQ(canvas_items(*view.scene()), canvas_items(small));
}

TEST(SeqPanel, ExampleHitRecordsMatchTheLayout) {
  const auto& seqs = *example().sequences;
  QGraphicsScene canvas;
  const auto hits = draw_sequence_panel(canvas, seqs, 12, 700);
  const QFont mono = seq_residue_font();
  const double adv = QFontMetricsF(mono).horizontalAdvance(QLatin1Char('0'));
  const int wrap = seq_panel_wrap(adv, 12, 700, seq_gutter_chars(seqs));
  const DrawBlock panel = layout(seqs, adv, 11, 11, 9, 5, 3, wrap);  // the example's headings fit

  // One row per residue line, in order, covering each chain once.
  std::map<int, int> covered;
  std::size_t r = 0;
  for (const auto& op : panel.ops) {
    if (!op.residues) continue;
    ASSERT_LT(r, hits.rows.size());
    const auto& row = hits.rows[r++];
    EXPECT_EQ(row.chain, op.residues->chain);
    EXPECT_EQ(row.start, op.residues->first);
    EXPECT_EQ(row.start, covered[row.chain]);
    EXPECT_EQ(row.n, int(op.text.size()));
    EXPECT_DOUBLE_EQ(row.x, 12 + op.x);
    EXPECT_DOUBLE_EQ(row.y, 12 + op.y);
    EXPECT_DOUBLE_EQ(row.cw, adv);
    EXPECT_DOUBLE_EQ(row.h, 13);
    covered[row.chain] += row.n;
  }
  EXPECT_EQ(r, hits.rows.size());
  ASSERT_EQ(covered.size(), seqs.size());
  for (std::size_t c = 0; c < seqs.size(); ++c) EXPECT_EQ(covered[int(c)], int(seqs[c].seq.size()));
  std::size_t lines = 0;
  for (const auto& e : seqs) lines += (e.seq.size() + wrap - 1) / wrap;
  EXPECT_EQ(hits.rows.size(), lines);

  // One bar per domain run, with the domain's stored range.
  std::size_t b = 0;
  for (const auto& op : panel.ops) {
    if (!op.domain) continue;
    ASSERT_LT(b, hits.bars.size());
    const auto& bar = hits.bars[b++];
    EXPECT_EQ(bar.chain, op.domain->chain);
    EXPECT_EQ(bar.start, op.domain->start);
    EXPECT_EQ(bar.end, op.domain->end);
    EXPECT_DOUBLE_EQ(bar.x, 12 + op.x);
    EXPECT_DOUBLE_EQ(bar.y, 12 + op.y);
    EXPECT_DOUBLE_EQ(bar.w, op.w);
    EXPECT_DOUBLE_EQ(bar.h, 5);
  }
  EXPECT_EQ(b, hits.bars.size());
  EXPECT_GT(b, 0u);
  EXPECT_EQ(canvas.sceneRect(), QRectF(0, 0, panel.width + 24, panel.height + 24));

  // Every residue line is a "seqres" text in the residue font at its row's top-left.
  const auto tagged = tagged_items(canvas, SEQRES_TAG);
  ASSERT_EQ(tagged.size(), hits.rows.size());
  for (std::size_t i = 0; i < tagged.size(); ++i) {
    const auto* t = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(tagged[i]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->font().family(), "Courier");
    EXPECT_EQ(t->font().pixelSize(), 11);
    EXPECT_EQ(t->brush().color(), QColor("#333333"));
    EXPECT_EQ(t->text().size(), hits.rows[i].n);
    const QPointF tl = t->mapToScene(t->boundingRect().topLeft());
    EXPECT_DOUBLE_EQ(tl.x(), hits.rows[i].x);
    EXPECT_DOUBLE_EQ(tl.y(), hits.rows[i].y);
  }
  // Headings are bold 11, domain labels bold 9, all other texts regular 11.
  const auto* heading = text_item(canvas, QString::fromStdString(seqs[0].name));
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->font().family(), "Helvetica");
  EXPECT_TRUE(heading->font().bold());
  EXPECT_EQ(heading->font().pixelSize(), 11);
  const auto* vh = text_item(canvas, "VH");
  ASSERT_NE(vh, nullptr);
  EXPECT_TRUE(vh->font().bold());
  EXPECT_EQ(vh->font().pixelSize(), 9);
  const auto* arch = text_item(canvas, QString::fromStdString(seqs[0].arch));
  ASSERT_NE(arch, nullptr);
  EXPECT_FALSE(arch->font().bold());
  EXPECT_EQ(arch->font().pixelSize(), 11);
  for (auto* rect : items_of<QGraphicsRectItem>(canvas)) EXPECT_EQ(rect->pen().style(), Qt::NoPen);
}

TEST(SeqPanel, WideHeadingTextsKeepAWordSpaceApart) {
  SequenceEntry e;
  e.name = "MMWWMMMWW-HC";
  e.chain_name = "WWMM";
  e.targets = {"Anti-HER2"};
  e.seq = "EVQLVESGGG";
  QGraphicsScene canvas;
  draw_sequence_panel(canvas, {e});
  const auto* name = text_item(canvas, "MMWWMMMWW-HC");
  const auto* chain = text_item(canvas, "WWMM");
  const auto* targets = text_item(canvas, "Anti-HER2");
  ASSERT_TRUE(name && chain && targets);
  const double space =
      QFontMetricsF(canvas_font(CANVAS_TEXT, 11, true)).horizontalAdvance(QLatin1Char(' '));
  EXPECT_GE(chain->sceneBoundingRect().left(), name->sceneBoundingRect().right() + space - 1e-9);
  EXPECT_GE(targets->sceneBoundingRect().left(), chain->sceneBoundingRect().right());
  EXPECT_GE(canvas.sceneRect().right(), targets->sceneBoundingRect().right());
}

TEST(SeqPanel, NoSequencesLeaveAnEmptyCanvas) {
  QGraphicsScene canvas;
  draw_sequence_panel(canvas, *example().sequences);
  const auto hits = draw_sequence_panel(canvas, {});
  EXPECT_TRUE(hits.rows.empty());
  EXPECT_TRUE(hits.bars.empty());
  EXPECT_TRUE(canvas.items().isEmpty());
  EXPECT_EQ(canvas.sceneRect(), QRectF(0, 0, 1, 1));
}

TEST(CanvasTags, RaiseAndDeleteByTag) {
  QGraphicsScene canvas;
  draw_sequence_panel(canvas, *example().sequences, 12, 600);
  const auto rows = tagged_items(canvas, SEQRES_TAG);
  ASSERT_FALSE(rows.empty());
  auto* band = canvas.addRect(0, 0, 600, 400);
  band->setData(CANVAS_TAG, "band");
  EXPECT_EQ(canvas.items(Qt::DescendingOrder).front(), band);
  raise_tagged(canvas, SEQRES_TAG);
  const auto order = canvas.items(Qt::DescendingOrder);
  EXPECT_EQ(order.front(), rows.back());  // the residue lines lie above the band, in order
  EXPECT_EQ(tagged_items(canvas, SEQRES_TAG), rows);
  delete_tagged(canvas, "band");
  EXPECT_TRUE(tagged_items(canvas, "band").empty());
  EXPECT_EQ(tagged_items(canvas, SEQRES_TAG).size(), rows.size());
}

TEST(CanvasHiDpi, NothingIsCachedAsAPixmap) {
  QGraphicsScene map, panel;
  draw_scene(map, example(), 900, 600, 30, 2.5);
  draw_sequence_panel(panel, *example().sequences, 12, 700);
  for (const auto* canvas : {&map, &panel})
    for (const auto* item : canvas->items()) EXPECT_EQ(item->cacheMode(), QGraphicsItem::NoCache);
}

TEST(CanvasHiDpi, ViewsPaintAtDeviceResolutionOnWhite) {
  QGraphicsScene canvas;
  QGraphicsView map(&canvas), panel(&canvas);
  prepare_canvas_view(map, false);
  prepare_canvas_view(panel, true);
  for (const auto* v : {&map, &panel}) {
    EXPECT_EQ(v->cacheMode(), QGraphicsView::CacheNone);
    EXPECT_TRUE(v->renderHints().testFlag(QPainter::Antialiasing));
    EXPECT_TRUE(v->renderHints().testFlag(QPainter::TextAntialiasing));
    EXPECT_EQ(v->backgroundBrush().color(), QColor("#ffffff"));
    EXPECT_EQ(v->alignment(), Qt::AlignLeft | Qt::AlignTop);
  }
  EXPECT_EQ(map.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(map.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(panel.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // Every canvas font is an outline face, so text scales with the device pixel ratio.
  draw_scene(canvas, example(), 900, 600);
  for (auto* t : texts(canvas))
    EXPECT_TRUE(t->font().styleStrategy() & QFont::ForceOutline) << t->text().toStdString();
}

}  // namespace
}  // namespace mobrik
