// What the screen canvas draws for the golden corpus (tests/data/golden): every item of the map
// canvas, the sequence panel and the layout sheets, written out with its geometry, pen, brush,
// text and font in stacking order and compared with the kept listing, so a change of any item
// shows. With MOBRIK_GOLDEN_UPDATE=1 the listings are rewritten instead.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QFont>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QPainterPath>
#include <QPen>
#include <gtest/gtest.h>

#include "core/export/sheet_tiles.h"
#include "core/store/history.h"
#include "gui/render_canvas.h"
#include "test_util.h"

namespace mobrik {
namespace {

namespace fs = std::filesystem;

const fs::path GOLDEN = fs::path(MOBRIK_TEST_DATA) / "golden";

QString num(double v) {
  return QString::number(v, 'g', 10);
}

QString pt(QPointF p) {
  return num(p.x()) + "," + num(p.y());
}

QString pen(const QPen& p) {
  if (p.style() == Qt::NoPen) return " pen=none";
  return QString(" pen=%1/%2/cap%3/join%4/style%5")
      .arg(p.color().name(QColor::HexArgb), num(p.widthF()))
      .arg(int(p.capStyle()))
      .arg(int(p.joinStyle()))
      .arg(int(p.style()));
}

QString brush(const QBrush& b) {
  if (b.style() == Qt::NoBrush) return " brush=none";
  return QString(" brush=%1/%2").arg(b.color().name(QColor::HexArgb)).arg(int(b.style()));
}

QString font(const QFont& f) {
  return QString(" font=%1/%2px/w%3")
      .arg(f.families().join('|'))
      .arg(f.pixelSize())
      .arg(f.weight());
}

// One line per item, bottom first.
std::string listing(const QGraphicsScene& canvas) {
  QString out = "scene rect " + pt(canvas.sceneRect().topLeft()) + " " +
                pt(canvas.sceneRect().bottomRight()) + "\n";
  for (const QGraphicsItem* item : canvas.items(Qt::AscendingOrder)) {
    QString line;
    if (const auto* l = dynamic_cast<const QGraphicsLineItem*>(item)) {
      line = "line " + pt(l->line().p1()) + " " + pt(l->line().p2()) + pen(l->pen());
    } else if (const auto* p = dynamic_cast<const QGraphicsPathItem*>(item)) {
      line = "path";
      const QPainterPath path = p->path();
      for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        line += QString(" %1:").arg(int(e.type)) + pt(e);
      }
      line += pen(p->pen()) + brush(p->brush());
    } else if (const auto* g = dynamic_cast<const QGraphicsPolygonItem*>(item)) {
      line = "polygon";
      for (const QPointF& q : g->polygon()) line += " " + pt(q);
      line += pen(g->pen()) + brush(g->brush());
    } else if (const auto* e = dynamic_cast<const QGraphicsEllipseItem*>(item)) {
      line = "ellipse " + pt(e->rect().topLeft()) + " " + pt(e->rect().bottomRight()) +
             pen(e->pen()) + brush(e->brush());
    } else if (const auto* r = dynamic_cast<const QGraphicsRectItem*>(item)) {
      line = "rect " + pt(r->rect().topLeft()) + " " + pt(r->rect().bottomRight()) + pen(r->pen()) +
             brush(r->brush());
    } else if (const auto* t = dynamic_cast<const QGraphicsSimpleTextItem*>(item)) {
      line = "text '" + t->text() + "'" + font(t->font()) + brush(t->brush());
    } else {
      line = QString("item type %1").arg(item->type());
    }
    line += " at " + pt(item->pos());
    if (item->rotation() != 0)
      line += " turned " + num(item->rotation()) + " about " + pt(item->transformOriginPoint());
    if (item->zValue() != 0) line += " z " + num(item->zValue());
    if (const QString tag = canvas_tag(*item); !tag.isEmpty()) line += " tag " + tag;
    out += line + "\n";
  }
  return out.toStdString();
}

void expect_listing(const std::string& name, const std::string& got) {
  const fs::path want_path = GOLDEN / "canvas" / (name + ".txt");
  const char* update = std::getenv("MOBRIK_GOLDEN_UPDATE");
  if (update && std::string(update) == "1") {
    fs::create_directories(want_path.parent_path());
    std::ofstream(want_path, std::ios::binary) << got;
    return;
  }
  std::ifstream in(want_path, std::ios::binary);
  ASSERT_TRUE(in) << want_path << " is missing (run with MOBRIK_GOLDEN_UPDATE=1)";
  const std::string want{std::istreambuf_iterator<char>(in), {}};
  if (want == got) return;
  // The first line that differs says which item changed.
  std::size_t at = 0, line = 1;
  while (at < want.size() && at < got.size() && want[at] == got[at])
    if (want[at++] == '\n') ++line;
  const auto line_at = [&](const std::string& s) {
    const auto start = s.rfind('\n', at == 0 ? 0 : at - 1);
    const auto from = start == std::string::npos ? 0 : start + 1;
    return s.substr(from, s.find('\n', from) - from);
  };
  ADD_FAILURE() << name << ": line " << line << " differs\n want: " << line_at(want)
                << "\n  got: " << line_at(got);
}

// The corpus history's layouts as the sheet pane builds them, and their tiles' scenes.
struct Corpus {
  test::TempDir dir;
  std::unique_ptr<HistoryStore> store;
  SceneCache cache;
  SheetTiles panel, pair;
  Corpus() {
    fs::copy_file(GOLDEN / "history.json", dir.path / "history.json");
    store = std::make_unique<HistoryStore>(dir.path / "history.json");
    const ProjectRecord& project = *store->project("p1");
    panel = layout_tiles(project, *store->layout("p1", "l1"), cache);
    pair = layout_tiles(project, *store->layout("p1", "l2"), cache);
  }
};

const Corpus& corpus() {
  static const Corpus c;
  return c;
}

TEST(CanvasGolden, MapsAtTheirFittedSize) {
  // The example, the knob-into-hole pair and the VHH-Fc.
  const auto& tiles = corpus().panel;
  for (std::size_t i : {0, 1, 3}) {
    SCOPED_TRACE(tiles[i]->name);
    QGraphicsScene canvas;
    draw_scene(canvas, *tiles[i]->scene, 900, 600);
    expect_listing("map_" + std::to_string(i), listing(canvas));
  }
}

TEST(CanvasGolden, MapsZoomedPannedAndSmall) {
  struct Case {
    const char* name;
    double cw, ch, zoom;
    QPointF pan;
  };
  const Case cases[] = {
      {"zoomed", 500, 700, 2.5, {40, -25}},
      {"small", 200, 150, 1, {}},
  };
  const Scene& adc = *corpus().panel[2]->scene;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QGraphicsScene canvas;
    draw_scene(canvas, adc, c.cw, c.ch, 30, c.zoom, c.pan);
    expect_listing(std::string("map_adc_") + c.name, listing(canvas));
  }
}

TEST(CanvasGolden, MapAsTileLeavesOtherItems) {
  QGraphicsScene canvas;
  canvas.addRect(0, 0, 10, 10);
  draw_scene(canvas, *corpus().panel[1]->scene, 0, 0, 10, 1, {}, TileBox{40, 30, 220, 200, 0.45});
  draw_scene(canvas, *corpus().pair[0]->scene, 0, 0, 10, 1, {}, TileBox{300, 30, 150, 140, 0.2});
  expect_listing("tiles", listing(canvas));
}

TEST(CanvasGolden, SequencePanels) {
  const auto& tiles = corpus().panel;
  QGraphicsScene canvas;
  draw_sequence_panel(canvas, *tiles[0]->scene->sequences, 12, 700);
  expect_listing("panel_example", listing(canvas));
  draw_sequence_panel(canvas, *tiles[1]->scene->sequences);
  expect_listing("panel_kih", listing(canvas));
}

TEST(CanvasGolden, LayoutSheets) {
  const Corpus& c = corpus();
  QGraphicsScene canvas;
  SheetOptions panel;
  panel.show_legend = true;
  panel.name_style = {"serif", 15};
  panel.legend_style = {"mono", 10};
  const SheetCanvasHits hits = draw_layout_sheet(canvas, c.panel, 2, 3, 1000, 800, panel);
  // The whole sheet's listing would be large: its cells and legend stand for it here, the
  // tiles and the second sheet check the items.
  EXPECT_EQ(hits.cells.size(), 6u);
  EXPECT_TRUE(hits.legend_box.has_value());
  SheetOptions pair;
  pair.show_codes = false;
  pair.show_legend = true;
  pair.legend_pos = {{0.55, 0.1}};
  draw_layout_sheet(canvas, c.pair, 1, 3, 600, std::nullopt, pair, 10, 1.7);
  expect_listing("sheet_pair", listing(canvas));
}

}  // namespace
}  // namespace mobrik
