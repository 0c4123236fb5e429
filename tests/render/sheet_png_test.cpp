#include "render/sheet_png.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include <QColor>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QString>
#include <gtest/gtest.h>

#include "render/render_png.h"

#include "test_util.h"

namespace mobrik {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

// One red capsule centred on the origin, with a legend the sheet merges.
std::shared_ptr<const Scene> red_scene() {
  auto s = std::make_shared<Scene>();
  Glyph g;
  g.w = 120;
  g.h = 60;
  g.fill = "#c62828";
  g.label = "";
  s->glyphs.push_back(g);
  s->legend = std::vector<LegendEntry>{{"#e69138", "Disulfide (S-S)", {}, {}}};
  return s;
}

SheetTiles tiles() {
  SheetTiles t;
  t.push_back(SheetTile{"Drawn", {plain_line("MMMM WWWW")}, red_scene()});
  t.push_back(SheetTile{"Undrawable", {plain_line("C9")}, nullptr});
  t.push_back(std::nullopt);
  t.push_back(std::nullopt);
  return t;
}

const DrawOp& op_where(const SheetLayout& s, const std::function<bool(const DrawOp&)>& pred) {
  for (const auto& op : s.ops)
    if (pred(op)) return op;
  throw std::runtime_error("no such operation");
}

int ink(const QImage& img, QRect r) {
  int n = 0;
  r = r.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(img.pixel(x, y)) < 160) ++n;
  return n;
}

TEST(SheetPng, ImageIsTheSheetTimesTheScale) {
  SheetOptions o;
  const QImage img = render_layout_sheet(tiles(), 2, 2, o);
  const SheetLayout s = prepare_sheet(tiles(), 2, 2, o, std::nullopt, true);
  EXPECT_EQ(img.width(), 2400);
  EXPECT_EQ(img.height(), static_cast<int>(std::floor(s.size.second * 2)));
  o.scale = 1;
  o.width = 700;
  EXPECT_EQ(render_layout_sheet(tiles(), 2, 2, o).width(), 700);
}

TEST(SheetPng, TileMapsAreCentredInTheirBoxes) {
  SheetOptions o;
  o.scale = 1;
  const QImage img = render_layout_sheet(tiles(), 2, 2, o);
  const SheetLayout s = prepare_sheet(tiles(), 2, 2, o, std::nullopt, true);
  const DrawOp& box = op_where(s, [](const DrawOp& op) { return op.kind == DrawKind::map; });
  const QColor centre = img.pixelColor(int(box.x + box.w / 2), int(box.y + box.h / 2));
  EXPECT_EQ(centre.name().toStdString(), "#c62828");
  // The map spans (120 + 20) × (60 + 20) scaled to the box width.
  const double half = 120 * box.scale / 2;
  EXPECT_EQ(img.pixelColor(int(box.x + box.w / 2 + half - 3), int(box.y + box.h / 2)).name(),
            "#c62828");
  EXPECT_EQ(img.pixelColor(int(box.x + box.w / 2 + half + 3), int(box.y + box.h / 2)).name(),
            "#ffffff");
}

TEST(SheetPng, TransparentSheetClearsCellsButKeepsTheLegendBox) {
  SheetOptions o;
  o.scale = 1;
  o.transparent = true;
  o.show_legend = true;
  const QImage img = render_layout_sheet(tiles(), 2, 2, o);
  const SheetLayout s = prepare_sheet(tiles(), 2, 2, o, std::nullopt, true);
  const DrawOp& filled = op_where(s, [](const DrawOp& op) { return op.cell == std::pair{0, 0}; });
  const DrawOp& empty = op_where(s, [](const DrawOp& op) { return op.cell == std::pair{1, 1}; });
  const DrawOp& legend = op_where(s, [](const DrawOp& op) { return op.legend_box; });

  EXPECT_EQ(qAlpha(img.pixel(2, 2)), 0);                                  // margin
  EXPECT_EQ(qAlpha(img.pixel(int(filled.x + 5), int(filled.y + 5))), 0);  // inside a cell
  EXPECT_EQ(qAlpha(img.pixel(int(empty.x + empty.w / 2), int(empty.y + empty.h / 2))), 0);
  EXPECT_GT(qAlpha(img.pixel(int(filled.x + filled.w / 2), int(filled.y))), 0);  // its outline
  EXPECT_EQ(qAlpha(img.pixel(int(empty.x + empty.w / 2), int(empty.y))), 0);     // no outline
  const QColor box = img.pixelColor(int(legend.x + legend.w - 3), int(legend.y + 3));
  EXPECT_EQ(box.alpha(), 255);
  EXPECT_EQ(box.name().toStdString(), "#f6f6f7");

  o.transparent = false;
  const QImage white = render_layout_sheet(tiles(), 2, 2, o);
  EXPECT_EQ(white.pixelColor(2, 2), QColor(Qt::white));
  EXPECT_EQ(white.pixelColor(int(filled.x + 5), int(filled.y + 5)), QColor(Qt::white));
}

TEST(SheetPng, CaptionsAreSetBold) {
  SheetOptions o;
  o.scale = 2;
  const QImage img = render_layout_sheet(tiles(), 2, 2, o);
  const SheetLayout s = prepare_sheet(tiles(), 2, 2, o, std::nullopt, true);
  const DrawOp& cap = op_where(s, [](const DrawOp& op) { return op.text == "MMMM WWWW"; });
  const int px = static_cast<int>(std::floor(cap.size * 2));
  const QRect area(int(cap.x * 2) - 2, int(cap.y * 2) - 2, px * 10, px * 2);

  const auto reference = [&](FontList list) {
    QImage ref(img.size(), QImage::Format_ARGB32_Premultiplied);
    ref.fill(Qt::white);
    QPainter p(&ref);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QFont f = load_font(list, px);
    p.setFont(f);
    p.setPen(QColor("#666666"));
    p.drawText(QPointF(cap.x * 2, cap.y * 2 + QFontMetricsF(f, &ref).ascent()), "MMMM WWWW");
    p.end();
    return ink(ref, area);
  };
  const int bold = reference(FontList::bold_sans), regular = reference(FontList::sans);
  ASSERT_GT(bold, regular);
  EXPECT_EQ(ink(img, area), bold);
}

TEST(SheetPng, SavesAPngAndReportsFailuresWithThePath) {
  TempDir dir;
  SheetOptions o;
  o.width = 600;
  o.scale = 1;
  const fs::path out = dir.path / "sheet.png";
  save_layout_png(tiles(), 2, 2, out, o);
  QImage back;
  ASSERT_TRUE(back.load(QString::fromStdString(out.string()), "PNG"));
  EXPECT_EQ(back.width(), 600);
  save_layout_png(tiles(), 1, 1, out, o);  // replaces
  ASSERT_TRUE(back.load(QString::fromStdString(out.string()), "PNG"));
  EXPECT_LT(back.height(), 600);

  const fs::path bad = dir.path / "missing" / "sheet.png";
  try {
    save_layout_png(tiles(), 2, 2, bad, o);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(bad.string()), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(bad.parent_path()));
}

TEST(ScenePngBytes, EncodesWhatRenderDraws) {
  const std::string bytes = scene_png_bytes(*red_scene(), 2.4, true);
  QImage back;
  ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                                static_cast<int>(bytes.size()), "PNG"));
  const QImage direct = render(*red_scene(), 2.4, 28, true);
  EXPECT_EQ(back.size(), direct.size());
  EXPECT_EQ(qAlpha(back.pixel(0, 0)), 0);
  EXPECT_THROW(scene_png_bytes(Scene{}, 2.4, false), std::runtime_error);
}

TEST(SheetPng, AbsurdSizesGiveATileWithoutMapOrAClearError) {
  // A tile whose labels are too large for any number keeps its heading and says "(no map)";
  // the sheet's size is checked before it becomes whole pixels.
  auto giant = std::make_shared<Scene>(*red_scene());
  Note n;
  n.text = "HER2";
  n.size = 1e308;
  giant->notes.push_back(n);
  SheetTiles t = tiles();
  t[0]->scene = giant;
  EXPECT_FALSE(render_layout_sheet(t, 2, 2, {}).isNull());

  for (const double width : {1e300, 1e6}) {
    SCOPED_TRACE(width);
    SheetOptions o;
    o.width = width;
    try {
      render_layout_sheet(tiles(), 2, 2, o);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind("the sheet image would be too large (", 0), 0u) << what;
      EXPECT_EQ(what.find('-'), std::string::npos) << what;
    }
  }
}

}  // namespace
}  // namespace mobrik
