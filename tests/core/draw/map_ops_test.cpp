#include "core/draw/map_ops.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/draw/palette.h"

namespace mobrik {
namespace {

// One of everything a map holds, at known places.
Scene sample() {
  Scene s;
  s.connectors.push_back({"line", {0, 0, 10, 0}, "#e69138", 2.8});
  add_glyph(s, {5, 20}, "#2f7fd0", "CH1", CAPW, CAPH, -90);
  add_glyph(s, {40, 20}, "#a9d18e", "");
  s.overlays.push_back({"curve", {0, 0, 5, 10, 10, 0}, "#43a047", 2.8});
  Shape bump;
  bump.x = 1;
  bump.y = 2;
  bump.r = 8;
  bump.fill = "#16308c";
  s.shapes.push_back(bump);
  Shape star;
  star.kind = "star";
  star.points = std::vector<double>{0, 0, 1, 0, 1, 1};
  star.fill = "#c62828";
  s.shapes.push_back(star);
  Note n;
  n.x = -20;
  n.y = 0;
  n.text = "Anti-CD3";
  n.kind = "target";
  n.color = "#2e7d32";
  n.anchor = "end";
  n.sub = "(VH-VL)";
  s.notes.push_back(n);
  s.title = "Map";
  return s;
}

MapMetrics canvas_like() {
  MapMetrics m;
  m.curve_points = 21;
  m.smooth_curves = true;
  m.capsule_points = 30;
  m.outline_width.reset();
  m.title_valign = VAlign::middle;
  return m;
}

std::vector<DrawKind> kinds(const std::vector<DrawOp>& ops) {
  std::vector<DrawKind> out;
  for (const auto& op : ops) out.push_back(op.kind);
  return out;
}

TEST(MapOps, DrawsInTheScenesOrderWithEachBackEndsShapes) {
  using K = DrawKind;
  MapMetrics file;
  file.outline_width = 0.5;
  const auto ops = map_ops(sample(), file);
  EXPECT_EQ(kinds(ops), (std::vector<K>{K::line, K::capsule, K::capsule, K::curve, K::circle,
                                        K::polygon, K::text, K::text, K::text}));
  // Outlines on every capsule, circle and star; none on a screen.
  for (int i : {1, 2, 4, 5}) EXPECT_EQ(ops[i].stroke, std::string(SHAPE_OUTLINE)) << i;

  // A screen's capsules are polygons with a separate label, which an unlabelled one lacks;
  // its curves are sampled.
  const auto screen = map_ops(sample(), canvas_like());
  EXPECT_EQ(kinds(screen), (std::vector<K>{K::line, K::polygon, K::text, K::polygon, K::polyline,
                                           K::circle, K::polygon, K::text, K::text, K::text}));
  EXPECT_EQ(screen[1].points.size(), 60u);
  EXPECT_FALSE(screen[1].stroke);
  EXPECT_EQ(screen[2].text, "CH1");
  EXPECT_EQ(screen[2].angle, -90);
  EXPECT_EQ(screen[2].fill, text_on("#2f7fd0"));
  EXPECT_EQ(screen[4].points.size(), 42u);
  EXPECT_TRUE(screen[4].smooth);
}

TEST(MapOps, EveryTextReadsAtThreeToOneOnWhatItLiesOn) {
  // Notes in the light colours users and automatic hues give antigens, capsules of every
  // house shade: notes lie on the paper, capsule labels on their capsule.
  Scene s = sample();
  for (const char* color : {"#e6ee9c", "#f9a825", "#a5d6a7", "#c62828"}) {
    Note n = s.notes[0];
    n.color = color;
    n.text = color;
    s.notes.push_back(n);
  }
  for (const auto& f : FV_CYCLE) {
    add_glyph(s, {0, 0}, f.dark, "VH");
    add_glyph(s, {0, 0}, f.light, "VL");
  }
  for (const MapMetrics& m : {MapMetrics{}, canvas_like()}) {
    const auto ops = map_ops(s, m);
    int texts = 0;
    for (std::size_t i = 0; i < ops.size(); ++i) {
      const DrawOp& op = ops[i];
      if (op.kind == DrawKind::capsule) {
        SCOPED_TRACE(op.fill);
        EXPECT_GE(*contrast_ratio(op.ink, op.fill), MIN_TEXT_CONTRAST);
      }
      if (op.kind != DrawKind::text) continue;
      ++texts;
      // A capsule label on a screen follows its polygon, at its centre; everything else lies
      // on the paper.
      const bool label = i > 0 && ops[i - 1].kind == DrawKind::polygon && ops[i - 1].x == op.x &&
                         ops[i - 1].y == op.y;
      SCOPED_TRACE(op.text);
      EXPECT_GE(*contrast_ratio(op.fill, label ? ops[i - 1].fill : std::string(BACKGROUND)),
                MIN_TEXT_CONTRAST);
    }
    EXPECT_GT(texts, 5);
  }
  // A note colour that reads well is kept as it is.
  const auto ops = map_ops(s, MapMetrics{});
  EXPECT_TRUE(std::any_of(ops.begin(), ops.end(), [](const DrawOp& op) {
    return op.text == "#c62828" && op.fill == "#c62828";
  }));
}

TEST(MapOps, PlacesScenePointsThroughPageAndView) {
  MapMetrics m;
  m.minx = -10;
  m.maxy = 30;
  m.margin = 5;
  m.top = 7;
  m.scale = 2;
  const auto page = map_ops(sample(), m);
  // (0, 0) → ((0 + 10 + 5) × 2, (30 − 0 + 7) × 2); y grows downward.
  EXPECT_EQ(page[0].points, (std::vector<double>{30, 74, 50, 74}));
  EXPECT_EQ(page[4].r, 16);  // radius × scale

  m.view = true;
  m.zoom = 2;
  m.centre = {40, 40};
  m.pan = {3, -4};
  m.origin = {100, 0};
  const auto viewed = map_ops(sample(), m);
  // Zoomed about the centre, then panned and moved by the origin; lengths × scale × zoom.
  EXPECT_EQ(viewed[0].points[0], 100 + (40 + (30 - 40) * 2 + 3));
  EXPECT_EQ(viewed[0].points[1], 0 + (40 + (74 - 40) * 2 - 4));
  EXPECT_EQ(viewed[4].r, 32);
}

TEST(MapOps, LineWidthsAndTextSizesFollowTheMetrics) {
  struct Case {
    const char* what;
    double scale;
    bool whole;
    double line_w, label, note, sub, drop, title;
  };
  const Case cases[] = {
      {"file at scale 1", 1, false, 2.8, 12, 13, 10, 14, 15},
      {"raster at 2", 2, true, 6, 24, 26, 20, 28, 30},      // 5.6 rounded to 6
      {"raster at 2.4", 2.4, true, 7, 28, 31, 24, 33, 36},  // 6.72 → 7, ⌊12 × 2.4⌋ = 28
      {"raster at 0.25", 0.25, true, 1, 3, 3, 2, 3, 3},     // unstyled notes have no floor
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MapMetrics m;
    m.scale = c.scale;
    m.whole_line_widths = m.whole_sizes = c.whole;
    const auto ops = map_ops(sample(), m);
    EXPECT_DOUBLE_EQ(ops[0].stroke_width, c.line_w);
    EXPECT_DOUBLE_EQ(ops[1].size, c.label);
    EXPECT_DOUBLE_EQ(ops[6].size, c.note);
    EXPECT_DOUBLE_EQ(ops[7].size, c.sub);
    EXPECT_DOUBLE_EQ(ops[7].y - ops[6].y, c.drop);
    EXPECT_DOUBLE_EQ(ops[8].size, c.title);
  }
}

TEST(MapOps, StyledNotesTakeTheirOwnFloor) {
  Scene s = sample();
  s.notes[0].font = "serif";
  s.notes[0].sub_size = 9;
  MapMetrics m;
  m.scale = 0.3;
  m.whole_sizes = true;
  m.note_floor = m.sub_floor = 6;
  const auto ops = map_ops(s, m);
  EXPECT_EQ(ops[6].font, "serif");
  EXPECT_EQ(ops[6].size, 6);  // ⌊13 × 0.3⌋ = 3, floored at 6
  EXPECT_EQ(ops[7].size, 6);
  EXPECT_FALSE(ops[7].bold);
  EXPECT_EQ(ops[6].align, HAlign::right);  // anchor "end"
  EXPECT_EQ(ops[6].valign, VAlign::middle);
}

TEST(MapOps, ThicknessSizedLabelsAndTheTitleSwitch) {
  MapMetrics m = canvas_like();
  m.label_size = 10;
  m.label_size_long = 8;
  m.label_by_thickness = true;
  m.label_floor = 6;
  m.whole_sizes = true;
  EXPECT_EQ(capsule_label_size(m, "VHH", 50, 25), 10);
  EXPECT_EQ(capsule_label_size(m, "VHH", 20, 10), 6);
  EXPECT_EQ(capsule_label_size(m, "Hinge", 50, 25), 8);
  EXPECT_EQ(capsule_label_size(m, "CH1", 25, 50), 10);  // the thinner side counts
  m.title = false;
  for (const auto& op : map_ops(sample(), m)) EXPECT_NE(op.text, "Map");
}

TEST(MapOps, CapsuleOutlineAndCurveSamples) {
  const auto flat = capsule_outline(100, 50, 50, 20, 0, 30);
  ASSERT_EQ(flat.size(), 60u);
  // The right cap starts at its top, 15 units right of the centre (c = 25 − 10).
  EXPECT_NEAR(flat[0], 115, 1e-9);
  EXPECT_NEAR(flat[1], 40, 1e-9);
  EXPECT_NEAR(flat[28], 115, 1e-9);  // its last point is at the bottom
  EXPECT_NEAR(flat[29], 60, 1e-9);
  const auto turned = capsule_outline(100, 50, 50, 20, 90, 30);
  EXPECT_NEAR(turned[0], 110, 1e-9);  // turned clockwise on screen: right becomes down
  EXPECT_NEAR(turned[1], 65, 1e-9);

  const auto b = bezier_samples({30, 70}, {55, 30}, {80, 70}, 21);
  ASSERT_EQ(b.size(), 42u);
  EXPECT_EQ(b[0], 30);
  EXPECT_EQ(b[41], 70);
  EXPECT_DOUBLE_EQ(b[20], 55);  // halfway: x between the ends, y halfway to the control point
  EXPECT_DOUBLE_EQ(b[21], 50);
}

}  // namespace
}  // namespace mobrik
