#include "core/draw/layoutsheet.h"
#include "core/draw/sheet_svg.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <QString>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include "core/draw/render_svg.h"
#include "core/draw/seqpanel.h"

namespace mobrik {
namespace {

using Tiles = std::vector<std::optional<TileGeometry>>;

TileGeometry tile(std::string name, std::optional<std::pair<double, double>> span,
                  std::vector<CaptionLine> codes = {}) {
  return {std::move(name), std::move(codes), span};
}

std::vector<const DrawOp*> ops_of(const SheetLayout& s, DrawKind kind) {
  std::vector<const DrawOp*> out;
  for (const auto& op : s.ops)
    if (op.kind == kind) out.push_back(&op);
  return out;
}

const DrawOp* cell_rect(const SheetLayout& s, int row, int col) {
  for (const auto& op : s.ops)
    if (op.kind == DrawKind::rect && op.cell == std::make_pair(row, col)) return &op;
  return nullptr;
}

const DrawOp* text_op(const SheetLayout& s, const std::string& text) {
  for (const auto& op : s.ops)
    if (op.kind == DrawKind::text && op.text == text) return &op;
  return nullptr;
}

TEST(SheetLayout, TwoByTwoCellsBoxesAndCaptionBlock) {
  const std::vector<CaptionLine> three = {plain_line("C1   HC"), plain_line("C2   LC"),
                                          payload_line("MMAE · DAR 4", "#c62828")};
  const Tiles tiles = {tile("A", std::pair{200.0, 200.0}, three),
                       tile("B", std::pair{200.0, 200.0}), std::nullopt,
                       tile("D", std::pair{200.0, 200.0})};
  const SheetLayout s = layout(tiles, 2, 2);

  const DrawOp* c11 = cell_rect(s, 1, 1);
  ASSERT_NE(c11, nullptr);
  EXPECT_DOUBLE_EQ(c11->w, 582);
  EXPECT_NEAR(c11->h, 616.6, 1e-9);  // 14 + 17 + 8 + 498.6 + 8 + 3 × 19 + 14
  EXPECT_DOUBLE_EQ(c11->x, 14 + 582 + 8);
  EXPECT_NEAR(c11->y, 14 + 616.6 + 8, 1e-9);
  EXPECT_NEAR(s.grid_size.first, 1200, 1e-9);
  EXPECT_NEAR(s.grid_size.second, 1269.2, 1e-9);
  EXPECT_EQ(s.size, s.grid_size);  // no legend

  const auto maps = ops_of(s, DrawKind::map);
  ASSERT_EQ(maps.size(), 3u);
  EXPECT_DOUBLE_EQ(maps[0]->w, 554);
  EXPECT_NEAR(maps[0]->h, 498.6, 1e-9);
  EXPECT_EQ(maps[2]->index, 3);  // the index into the input list, past the empty cell
  EXPECT_DOUBLE_EQ(maps[2]->x, 14 + 582 + 8 + 14);
  EXPECT_NEAR(maps[2]->y, 14 + 616.6 + 8 + 14 + 17 + 8, 1e-9);

  // Every cell has its background, the empty one too.
  int cells = 0;
  for (const auto& op : s.ops) cells += op.cell ? 1 : 0;
  EXPECT_EQ(cells, 4);
}

TEST(SheetLayout, ManyColumnsFloorTheCellWidth) {
  const Tiles tiles(60);
  const SheetLayout s = layout(tiles, 1, 60);
  const DrawOp* c0 = cell_rect(s, 0, 0);
  ASSERT_NE(c0, nullptr);
  EXPECT_DOUBLE_EQ(c0->w, 40);
  EXPECT_DOUBLE_EQ(s.grid_size.first, 28 + 60 * 40 + 59 * 8);
  EXPECT_GT(s.grid_size.first, 1200);

  const SheetLayout one = layout({tile("A", std::pair{10.0, 10.0})}, 1, 60);
  ASSERT_EQ(ops_of(one, DrawKind::map).size(), 1u);
  EXPECT_DOUBLE_EQ(ops_of(one, DrawKind::map)[0]->w, 20);
  EXPECT_DOUBLE_EQ(ops_of(one, DrawKind::map)[0]->h, 18);
}

TEST(SheetLayout, EveryMapTakesTheSmallestFittingScale) {
  const Tiles tiles = {tile("big", std::pair{1108.0, 200.0}),
                       tile("small", std::pair{277.0, 249.3}), tile("none", std::nullopt),
                       std::nullopt};
  const SheetLayout s = layout(tiles, 2, 2);
  const auto maps = ops_of(s, DrawKind::map);
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_DOUBLE_EQ(maps[0]->scale, 0.5);
  EXPECT_DOUBLE_EQ(maps[1]->scale, 0.5);  // would fit at 2 on its own

  const SheetLayout no_spans = layout({tile("x", std::nullopt)}, 1, 1);
  EXPECT_TRUE(ops_of(no_spans, DrawKind::map).empty());
  const DrawOp* no_map = text_op(no_spans, "(no map)");
  ASSERT_NE(no_map, nullptr);
  EXPECT_EQ(no_map->fill, "#aaaaaa");
  EXPECT_FALSE(no_map->bold);
  EXPECT_DOUBLE_EQ(no_map->size, 12);
  EXPECT_DOUBLE_EQ(no_map->x, 28);
  const double box_h = (1200 - 28 - 28) * 0.9;
  EXPECT_NEAR(no_map->y, 14 + 14 + 17 + 8 + box_h / 2, 1e-9);
}

TEST(SheetLayout, EmptyCellsLoseTheirOutlineOnlyWhenAsked) {
  const Tiles tiles = {tile("A", std::nullopt), std::nullopt};
  SheetParams p;
  for (bool hide : {false, true}) {
    SCOPED_TRACE(hide ? "hidden" : "shown");
    p.hide_empty_borders = hide;
    const SheetLayout s = layout(tiles, 1, 2, p);
    ASSERT_NE(cell_rect(s, 0, 1), nullptr);
    EXPECT_EQ(cell_rect(s, 0, 1)->fill, "#ffffff");
    EXPECT_EQ(cell_rect(s, 0, 1)->stroke.has_value(), !hide);
    EXPECT_EQ(cell_rect(s, 0, 0)->stroke, std::optional<std::string>("#d8d8de"));
    // An empty cell gets nothing but its background.
    EXPECT_EQ(s.ops.size(), 1u + 2u /* heading, no map */ + 1u);
  }
}

TEST(SheetLayout, HeadingsAndCaptionLines) {
  const Tiles tiles = {tile("Ab <1>", std::pair{100.0, 100.0},
                            {plain_line("C1   HC"), payload_line("MMAE · DAR 2", std::nullopt),
                             payload_line("DM1 · DAR 4", "#ad1457")})};
  SheetParams p;
  p.width = 600;
  const SheetLayout plain = layout(tiles, 1, 1, p);
  const DrawOp* h = text_op(plain, "Ab <1>");
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->bold);
  EXPECT_EQ(h->align, HAlign::center);
  EXPECT_EQ(h->fill, "#222222");
  EXPECT_DOUBLE_EQ(h->size, 17);
  EXPECT_TRUE(h->font.empty());
  EXPECT_DOUBLE_EQ(h->x, 14 + 572.0 / 2);
  EXPECT_DOUBLE_EQ(h->y, 28);

  const double box_h = 544 * 0.9;
  const double y0 = 14 + 14 + 17 + 8 + box_h + 8;
  const DrawOp* code = text_op(plain, "C1   HC");
  ASSERT_NE(code, nullptr);
  EXPECT_DOUBLE_EQ(code->x, 28);
  EXPECT_NEAR(code->y, y0, 1e-9);
  EXPECT_EQ(code->fill, "#666666");
  EXPECT_FALSE(code->bold);

  const auto stars = ops_of(plain, DrawKind::star);
  ASSERT_EQ(stars.size(), 2u);
  const double r = 0.42 * 12;
  EXPECT_DOUBLE_EQ(stars[0]->r, r);
  EXPECT_DOUBLE_EQ(stars[0]->x, 28 + r);
  EXPECT_NEAR(stars[0]->y, y0 + 19 + 6, 1e-9);
  EXPECT_EQ(stars[0]->fill, "#666666");  // a payload line without a colour
  EXPECT_EQ(stars[1]->fill, "#ad1457");
  EXPECT_EQ(stars[0]->points, star_points(stars[0]->x, stars[0]->y, r));
  const DrawOp* drug = text_op(plain, "MMAE · DAR 2");
  ASSERT_NE(drug, nullptr);
  EXPECT_DOUBLE_EQ(drug->x, 28 + 2 * r + 4);
  EXPECT_NEAR(drug->y, y0 + 19, 1e-9);

  p.name_style = {"serif", 13};
  const SheetLayout styled = layout(tiles, 1, 1, p);
  EXPECT_EQ(text_op(styled, "Ab <1>")->font, "serif");
  EXPECT_DOUBLE_EQ(text_op(styled, "Ab <1>")->size, 13);
  EXPECT_NEAR(text_op(styled, "C1   HC")->y, y0 - 4, 1e-9);  // the smaller heading lifts the rest
}

std::vector<LegendEntry> legend_of(int n, std::size_t chars = 10) {
  std::vector<LegendEntry> out;
  for (int i = 0; i < n; ++i) out.push_back({"#e69138", std::string(chars, 'x'), {}, {}});
  return out;
}

TEST(SheetLayout, LegendUnderTheGridGrowsTheSheet) {
  SheetParams p;
  p.width = 600;
  p.legend = legend_of(2, 200);  // wider than the sheet
  const SheetLayout s = layout({tile("A", std::nullopt)}, 1, 1, p);
  const DrawBlock box = legend_layout(*p.legend, 7.2, 12, 6, 18, 20.4, "sans");
  const DrawOp& first = s.ops[s.ops.size() - box.ops.size()];
  EXPECT_TRUE(first.legend_box);
  EXPECT_DOUBLE_EQ(first.x, 14);
  EXPECT_DOUBLE_EQ(first.y, s.grid_size.second + 8);
  EXPECT_DOUBLE_EQ(s.size.first, 28 + box.width);
  EXPECT_DOUBLE_EQ(s.size.second, s.grid_size.second + 8 + box.height + 14);
  int boxes = 0;
  for (const auto& op : s.ops) boxes += op.legend_box ? 1 : 0;
  EXPECT_EQ(boxes, 1);
  // The legend's texts take the legend style's size and family.
  p.legend_style = {"mono", 20};
  const SheetLayout styled = layout({tile("A", std::nullopt)}, 1, 1, p);
  EXPECT_EQ(styled.ops.back().font, "mono");
  EXPECT_DOUBLE_EQ(styled.ops.back().size, 20);
}

TEST(SheetLayout, DraggedLegendSitsAtItsFractionsAndClampsAtZero) {
  SheetParams p;
  p.legend = legend_of(3);
  p.legend_pos = std::pair{-0.2, 0.5};
  const SheetLayout s = layout({tile("A", std::nullopt), tile("B", std::nullopt)}, 1, 2, p);
  const auto box = std::find_if(s.ops.begin(), s.ops.end(), [](auto& o) { return o.legend_box; });
  ASSERT_NE(box, s.ops.end());
  EXPECT_DOUBLE_EQ(box->x, 0);
  EXPECT_DOUBLE_EQ(box->y, s.grid_size.second / 2);
  EXPECT_EQ(s.size, s.grid_size);  // fits inside

  p.legend_pos = std::pair{0.95, 0.99};  // hangs out at the right and below
  const SheetLayout out = layout({tile("A", std::nullopt)}, 1, 1, p);
  const auto b2 =
      std::find_if(out.ops.begin(), out.ops.end(), [](auto& o) { return o.legend_box; });
  EXPECT_DOUBLE_EQ(out.size.first, b2->x + b2->w + 14);
  EXPECT_DOUBLE_EQ(out.size.second, b2->y + b2->h + 14);
}

TEST(SheetLayout, ShrinksToAMaximumHeight) {
  SheetParams p;
  p.legend = legend_of(2);
  const Tiles tiles = {tile("A", std::pair{100.0, 100.0}, {plain_line("C1")})};
  const SheetLayout full = layout(tiles, 1, 1, p);
  p.max_height = full.size.second / 2;
  const SheetLayout half = layout(tiles, 1, 1, p);
  ASSERT_EQ(half.ops.size(), full.ops.size());
  EXPECT_NEAR(half.size.second, full.size.second / 2, 1e-9);
  EXPECT_NEAR(half.size.first, full.size.first / 2, 1e-9);
  EXPECT_NEAR(half.grid_size.second, full.grid_size.second / 2, 1e-9);
  for (std::size_t i = 0; i < full.ops.size(); ++i) {
    EXPECT_NEAR(half.ops[i].x, full.ops[i].x / 2, 1e-9);
    EXPECT_NEAR(half.ops[i].scale, full.ops[i].scale / 2, 1e-9);
  }
  p.max_height = full.size.second * 2;  // already fits
  EXPECT_EQ(layout(tiles, 1, 1, p).ops, full.ops);

  // With a dragged legend only the grid has to fit.
  p.legend_pos = std::pair{0.0, 1.0};
  p.max_height = std::nullopt;
  const SheetLayout dragged = layout(tiles, 1, 1, p);
  p.max_height = dragged.grid_size.second;
  EXPECT_EQ(layout(tiles, 1, 1, p).ops, dragged.ops);
}

TEST(TransformOps, ScalesThenMovesAndRoundsTextSizesHalfToEven) {
  struct Case {
    double size, scale, want;
  };
  const Case cases[] = {{13, 0.5, 6}, {15, 0.5, 8}, {17, 0.25, 5}, {12, 2, 24}, {11, 1.5, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " × " + std::to_string(c.scale));
    DrawOp t;
    t.kind = DrawKind::text;
    t.size = c.size;
    std::vector<DrawOp> ops{t};
    transform_ops(ops, c.scale);
    EXPECT_DOUBLE_EQ(ops[0].size, c.want);
  }

  DrawOp star;
  star.kind = DrawKind::star;
  star.x = 10;
  star.y = 20;
  star.r = 4;
  star.points = star_points(10, 20, 4);
  DrawOp map;
  map.kind = DrawKind::map;
  map.x = 2;
  map.y = 3;
  map.w = 40;
  map.h = 36;
  map.scale = 0.75;
  std::vector<DrawOp> ops{star, map};
  transform_ops(ops, 2, 5, -1);
  EXPECT_DOUBLE_EQ(ops[0].x, 25);
  EXPECT_DOUBLE_EQ(ops[0].y, 39);
  EXPECT_DOUBLE_EQ(ops[0].r, 8);
  const auto moved = star_points(25, 39, 8);
  ASSERT_EQ(ops[0].points.size(), moved.size());
  for (std::size_t i = 0; i < moved.size(); ++i) EXPECT_NEAR(ops[0].points[i], moved[i], 1e-9);
  EXPECT_DOUBLE_EQ(ops[1].x, 9);
  EXPECT_DOUBLE_EQ(ops[1].y, 5);
  EXPECT_DOUBLE_EQ(ops[1].w, 80);
  EXPECT_DOUBLE_EQ(ops[1].scale, 1.5);

  std::vector<DrawOp> same{star};
  transform_ops(same);
  EXPECT_EQ(same[0], star);
}

TEST(StarPoints, TwelveVerticesTipsAndNotches) {
  const auto p = star_points(100, 50, 6);
  ASSERT_EQ(p.size(), 24u);
  EXPECT_NEAR(p[0], 100, 1e-9);  // vertex 0 at 90°
  EXPECT_NEAR(p[1], 56, 1e-9);
  const double notch = 6 / std::sqrt(3.0);
  EXPECT_NEAR(p[2], 100 + notch * std::cos(60 * std::numbers::pi / 180), 1e-9);
  EXPECT_NEAR(p[3], 50 + notch * std::sin(60 * std::numbers::pi / 180), 1e-9);
  for (int i = 0; i < 12; ++i) {
    const double d = std::hypot(p[2 * i] - 100, p[2 * i + 1] - 50);
    EXPECT_NEAR(d, i % 2 == 0 ? 6 : notch, 1e-9) << i;
  }
}

std::shared_ptr<const Scene> scene_with(std::vector<LegendEntry> legend) {
  auto s = std::make_shared<Scene>();
  s->legend = std::move(legend);
  return s;
}

TEST(CombineLegend, MergesAcrossTilesAndDarSuffixes) {
  const LegendEntry ss{"#e69138", "Disulfide (S-S)", {}, {}};
  const LegendEntry hinge{"#b9bdc4", "Hinge", {}, {}};
  const LegendEntry dar4{"#2e7d32", "MMAE / vc · DAR 4", LegendShape::adc, "#ffffff"};
  const LegendEntry dar8{"#2e7d32", "MMAE / vc · DAR 8", LegendShape::adc, "#000000"};
  const LegendEntry red8{"#c62828", "MMAE / vc · DAR 8", LegendShape::adc, "#c62828"};
  const LegendEntry dot{"#2e7d32", "MMAE / vc", LegendShape::dot, {}};
  SheetTiles tiles;
  tiles.push_back(SheetTile{"A", {}, scene_with({ss, hinge, dar4})});
  tiles.push_back(std::nullopt);
  tiles.push_back(SheetTile{"no map", {}, nullptr});
  tiles.push_back(SheetTile{"B", {}, scene_with({hinge, dar8, red8, dot, ss})});
  const auto merged = combine_legend(tiles);
  ASSERT_EQ(merged.size(), 5u);
  EXPECT_EQ(merged[0], ss);
  EXPECT_EQ(merged[1], hinge);
  // The first entry of a key survives, with the DAR taken off its text.
  EXPECT_EQ(merged[2], (LegendEntry{"#2e7d32", "MMAE / vc", LegendShape::adc, "#ffffff"}));
  EXPECT_EQ(merged[3], (LegendEntry{"#c62828", "MMAE / vc", LegendShape::adc, "#c62828"}));
  EXPECT_EQ(merged[4], dot);  // another shape is another key
}

TEST(CombineLegend, StripsOnlyATrailingDar) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"MMAE · DAR 4", "MMAE"},
      {"MMAE / vc·DAR  12  ", "MMAE / vc"},
      {"DM1 · DAR 2 · DAR 4", "DM1 · DAR 2"},
      {"MMAE · DAR", "MMAE · DAR"},
      {"MMAE · DAR4", "MMAE · DAR4"},
      {"MMAE - DAR 4", "MMAE - DAR 4"},
      {"DAR 4 · MMAE", "DAR 4 · MMAE"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_dar(c.in), c.out) << c.in;
  EXPECT_EQ(legend_key({"#000000", "x · DAR 3", LegendShape::adc, "#ffffff"}),
            (LegendKey{"#000000", "x", LegendShape::adc}));
}

// Every SVG goes through a real XML parser.
std::string checked(std::string svg) {
  QXmlStreamReader xml(QString::fromStdString(svg));
  while (!xml.atEnd()) xml.readNext();
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << "\n" << svg;
  return svg;
}

std::shared_ptr<const Scene> small_scene() {
  auto s = std::make_shared<Scene>();
  Glyph g;
  g.fill = "#2f7fd0";
  g.label = "CH2";
  s->glyphs.push_back(g);  // box (−25, −12.5) … (25, 12.5): span 70 × 45 at margin 10
  s->title = "dropped";
  s->legend = std::vector<LegendEntry>{{"#e69138", "Disulfide (S-S)", {}, {}}};
  s->sequences = std::vector<SequenceEntry>{};
  return s;
}

TEST(TileSvg, NestsTheSingleMapDrawingInATranslatedScaledGroup) {
  const auto scene = small_scene();
  const TileSvg t = tile_svg(*scene, 12.345, 6, 0.5);
  EXPECT_DOUBLE_EQ(t.width, 35);
  EXPECT_DOUBLE_EQ(t.height, 22.5);
  EXPECT_EQ(t.group.rfind("<g transform=\"translate(12.35,6.00) scale(0.50000)\">\n", 0), 0u)
      << t.group;
  EXPECT_EQ(t.group.substr(t.group.size() - 5), "\n</g>");
  EXPECT_EQ(t.group.find("dropped"), std::string::npos);    // no title
  EXPECT_EQ(t.group.find("Disulfide"), std::string::npos);  // no legend
  EXPECT_EQ(t.group.find("<svg"), std::string::npos);
  EXPECT_EQ(t.group.find("fill=\"#ffffff\"/>"), std::string::npos);  // transparent
  const std::string inner = scene_to_svg(tile_scene(*scene), 10, true);
  EXPECT_NE(t.group.find(inner.substr(inner.find('>') + 1, 60)), std::string::npos);
}

SheetTiles sheet_tiles() {
  SheetTiles tiles;
  tiles.push_back(SheetTile{
      "Ab & Co", {plain_line("C1   HC"), payload_line("MMAE · DAR 2", "#c62828")}, small_scene()});
  tiles.push_back(SheetTile{"Broken", {plain_line("C9")}, nullptr});
  tiles.push_back(std::nullopt);
  tiles.push_back(std::nullopt);
  return tiles;
}

TEST(LayoutSheetSvg, DocumentOfTheSheetOperations) {
  SheetOptions o;
  o.show_legend = true;
  const std::string svg = checked(layout_sheet_to_svg(sheet_tiles(), 2, 2, o));
  const SheetLayout s = prepare_sheet(sheet_tiles(), 2, 2, o, std::nullopt, true);
  const auto first_line = svg.substr(0, svg.find('\n'));
  const std::string w = std::to_string(std::lround(s.size.first));
  const std::string h = std::to_string(std::lround(s.size.second));
  EXPECT_EQ(first_line, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" +
                            h + "\" viewBox=\"0 0 " + w + " " + h + "\">");
  EXPECT_NE(svg.find("\n<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"),
            std::string::npos);
  EXPECT_NE(svg.find("<rect x=\"14.00\" y=\"14.00\" width=\"582.00\" "), std::string::npos);
  // Exported sheets outline only the filled cells.
  EXPECT_NE(svg.find("fill=\"#ffffff\" stroke=\"#d8d8de\"/>"), std::string::npos);
  EXPECT_NE(svg.find("fill=\"#ffffff\" stroke=\"none\"/>"), std::string::npos);
  EXPECT_NE(
      svg.find("<text x=\"305.00\" y=\"45.00\" text-anchor=\"middle\" "
               "font-family=\"Helvetica, Arial, sans-serif\" font-size=\"17\" "
               "font-weight=\"bold\" fill=\"#222222\" xml:space=\"preserve\">Ab &amp; Co</text>"),
      std::string::npos)
      << svg;
  EXPECT_NE(svg.find(">(no map)</text>"), std::string::npos);
  EXPECT_NE(
      svg.find("font-weight=\"normal\" fill=\"#666666\" xml:space=\"preserve\">C1   HC</text>"),
      std::string::npos);
  EXPECT_NE(svg.find("<polygon points=\""), std::string::npos);
  EXPECT_NE(svg.find("\" fill=\"#c62828\"/>"), std::string::npos);
  // The merged legend, with the legend layout's own family.
  EXPECT_NE(svg.find("font-family=\"Arial,Helvetica,sans-serif\" font-size=\"12\" "
                     "font-weight=\"normal\" fill=\"#333\" xml:space=\"preserve\">Disulfide (S-S)"),
            std::string::npos);
  EXPECT_EQ(svg.substr(svg.size() - 7), "\n</svg>");

  // The tile's map is centred in its box.
  const auto maps = ops_of(s, DrawKind::map);
  ASSERT_EQ(maps.size(), 1u);
  const double dw = 70 * maps[0]->scale, dh = 45 * maps[0]->scale;
  const TileSvg t = tile_svg(*small_scene(), maps[0]->x + (maps[0]->w - dw) / 2,
                             maps[0]->y + (maps[0]->h - dh) / 2, maps[0]->scale);
  EXPECT_NE(svg.find("\n" + t.group + "\n"), std::string::npos);
}

TEST(LayoutSheetSvg, TransparentKeepsWhiteCellsAndCodesCanBeHidden) {
  SheetOptions o;
  o.transparent = true;
  const std::string svg = checked(layout_sheet_to_svg(sheet_tiles(), 2, 2, o));
  EXPECT_EQ(svg.find("width=\"100%\""), std::string::npos);
  EXPECT_NE(svg.find("fill=\"#ffffff\" stroke=\"#d8d8de\"/>"), std::string::npos);
  EXPECT_EQ(svg.find("Disulfide"), std::string::npos);  // no legend unless asked

  const SheetLayout with = prepare_sheet(sheet_tiles(), 2, 2, {}, std::nullopt, true);
  SheetOptions hidden;
  hidden.show_codes = false;
  const SheetLayout without = prepare_sheet(sheet_tiles(), 2, 2, hidden, std::nullopt, true);
  EXPECT_LT(without.grid_size.second, with.grid_size.second);
  EXPECT_DOUBLE_EQ(ops_of(without, DrawKind::map)[0]->scale, ops_of(with, DrawKind::map)[0]->scale);
  EXPECT_EQ(layout_sheet_to_svg(sheet_tiles(), 2, 2, hidden).find("C1   HC"), std::string::npos);
}

TEST(LayoutSheetSvg, SizesAndPositionsNoPageCouldHoldTakeTheDefaults) {
  // Values of a damaged history file: the sheet comes out as if they were not there.
  SheetOptions base;
  base.show_legend = true;
  const std::string expected = checked(layout_sheet_to_svg(sheet_tiles(), 2, 2, base));
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::function<void(SheetOptions&)>> damage = {
      [](SheetOptions& o) { o.name_style.size = 1e62; },
      [](SheetOptions& o) { o.name_style.size = -3; },
      [](SheetOptions& o) { o.legend_style.size = 1e61; },
      [&](SheetOptions& o) { o.legend_style.size = inf; },
      [](SheetOptions& o) { o.legend_pos = std::make_pair(1e300, 1e300); },
      [](SheetOptions& o) { o.legend_pos = std::make_pair(0.5, 10.5); },
      [&](SheetOptions& o) { o.legend_pos = std::make_pair(nan, 0.2); },
  };
  for (std::size_t i = 0; i < damage.size(); ++i) {
    SCOPED_TRACE(i);
    SheetOptions o = base;
    damage[i](o);
    EXPECT_EQ(layout_sheet_to_svg(sheet_tiles(), 2, 2, o), expected);
  }
  // The largest that is still honoured.
  SheetOptions edge = base;
  edge.legend_pos = std::make_pair(10.0, 0.0);
  edge.legend_style.size = LABEL_SIZE_MAX;
  EXPECT_NE(checked(layout_sheet_to_svg(sheet_tiles(), 2, 2, edge)), expected);
}

TEST(LayoutSheetSvg, AMapTooLargeForAnyNumberIsATileWithoutAMap) {
  auto giant = std::make_shared<Scene>(*small_scene());
  Note n;
  n.text = "HER2";
  n.size = 1e308;  // its estimated box is wider than any double
  giant->notes.push_back(n);
  SheetTiles tiles = sheet_tiles();
  tiles[0]->scene = giant;
  const SheetLayout s = prepare_sheet(tiles, 2, 2, {}, std::nullopt, true);
  EXPECT_TRUE(ops_of(s, DrawKind::map).empty());
  EXPECT_EQ(std::count_if(s.ops.begin(), s.ops.end(),
                          [](const DrawOp& op) { return op.text == NO_MAP_TEXT; }),
            2);
  checked(layout_sheet_to_svg(tiles, 2, 2, {}));
}

}  // namespace
}  // namespace mobrik
