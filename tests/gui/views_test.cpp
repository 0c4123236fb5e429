// The map and sequence canvases on their own, driven by QTest keys, wheel and mouse events: the
// zoom keys they share, the panel's zoom, and CDR marks that select like domain bars.

#include <QApplication>
#include <QClipboard>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QMainWindow>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <utility>

#include "core/construct/assemble.h"
#include "core/draw/palette.h"
#include "core/sequence/example_data.h"
#include "core/sequence/io_chains.h"
#include "gui/map_view.h"
#include "gui/seq_view.h"
#include "gui/theme.h"

namespace mobrik {
namespace {

const Scene& example() {
  static const Scene scene = build_scene(parse_fasta_text(EXAMPLE_FASTA));
  return scene;
}

void wheel(QWidget* w, QPointF at, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWheelEvent e(at, w->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, mods, Qt::NoScrollPhase,
                false);
  QApplication::sendEvent(w, &e);
}

void press(QWidget* w, QPointF at) {
  QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                {});
  QApplication::sendEvent(w, &e);
}

struct KeyCase {
  const char* what;
  Qt::Key key;
  Qt::KeyboardModifiers mods;
  int steps;  // zoom steps from the start: +1 in, -1 out, 0 back (or unchanged)
};

// The zoom keys, from one step in; "back" is the starting size.
const KeyCase KEYS[] = {
    {"Ctrl+=", Qt::Key_Equal, Qt::ControlModifier, 2},
    {"Ctrl++", Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, 2},
    {"Ctrl++ on the keypad", Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, 2},
    {"Ctrl+-", Qt::Key_Minus, Qt::ControlModifier, 0},
    {"Ctrl+0", Qt::Key_0, Qt::ControlModifier, 0},
    {"= alone", Qt::Key_Equal, Qt::NoModifier, 1},
    {"Alt+=", Qt::Key_Equal, Qt::AltModifier | Qt::ControlModifier, 1},
};

TEST(MapViewKeys, ZoomKeysStepAboutTheCentre) {
  MapView view;
  view.resize(800, 600);
  view.show();
  view.show_scene(&example());
  for (const auto& c : KEYS) {
    SCOPED_TRACE(c.what);
    view.reset_view();
    view.zoom_in();
    QTest::keyClick(&view, c.key, c.mods);
    EXPECT_DOUBLE_EQ(view.zoom(), c.steps == 2 ? ZOOM_STEP * ZOOM_STEP : c.steps ? ZOOM_STEP : 1.0);
    // About the centre the pan stays where it was.
    EXPECT_NEAR(view.pan().x(), 0, 1e-9);
    EXPECT_NEAR(view.pan().y(), 0, 1e-9);
  }
  // Ctrl+0 fits again after a pan too; Ctrl+wheel zooms as the wheel does.
  view.reset_view();
  view.zoom_in();
  wheel(view.viewport(), {100, 100}, 120, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(view.zoom(), ZOOM_STEP * ZOOM_STEP);
  EXPECT_NE(view.pan().x(), 0);
  QTest::keyClick(&view, Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(view.zoom(), 1.0);
  EXPECT_EQ(view.pan(), QPointF());
  for (int i = 0; i < 10; ++i) view.zoom_out();
  EXPECT_EQ(view.zoom(), ZOOM_MIN);

  // Without a Scene the keys change nothing.
  view.show_scene(nullptr);
  view.zoom_in();
  QTest::keyClick(&view, Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_EQ(view.zoom(), 1.0);
}

struct Panel {
  SeqView view;
  QStringList log;
  Panel() {
    view.resize(700, 500);
    view.show();
    QObject::connect(&view, &SeqView::status, [this](const QString& l) { log << l; });
    view.show_sequences(&*example().sequences);
  }
  double advance() const { return view.rows().front().cw; }
};

TEST(SeqViewZoom, KeysAndCtrlWheelScaleThePanelWhichReflows) {
  Panel p;
  const double adv = p.advance();
  const std::size_t lines = p.view.rows().size();
  for (const auto& c : KEYS) {
    SCOPED_TRACE(c.what);
    p.view.reset_zoom();
    p.view.zoom_in();
    QTest::keyClick(&p.view, c.key, c.mods);
    EXPECT_DOUBLE_EQ(p.view.zoom(), c.steps == 2 ? ZOOM_STEP * ZOOM_STEP
                                    : c.steps    ? ZOOM_STEP
                                                 : 1.0);
  }
  p.view.reset_zoom();
  EXPECT_DOUBLE_EQ(p.advance(), adv);

  // Ctrl+wheel zooms; the plain wheel only scrolls.
  wheel(p.view.viewport(), {50, 50}, 120);
  EXPECT_EQ(p.view.zoom(), 1.0);
  for (int i = 0; i < 3; ++i) wheel(p.view.viewport(), {50, 50}, 120, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(p.view.zoom(), ZOOM_STEP * ZOOM_STEP * ZOOM_STEP);
  // Bigger letters, so fewer to a line and more lines.
  EXPECT_GT(p.advance(), adv * 1.3);
  EXPECT_GT(p.view.rows().size(), lines);
  EXPECT_LT(p.view.rows().front().n, int(example().sequences->front().seq.size()));

  // The limits hold exactly, and the zoom stays for the next chains shown.
  for (int i = 0; i < 30; ++i) p.view.zoom_in();
  EXPECT_EQ(p.view.zoom(), SEQ_ZOOM_MAX);
  for (int i = 0; i < 30; ++i) wheel(p.view.viewport(), {50, 50}, -120, Qt::ControlModifier);
  EXPECT_EQ(p.view.zoom(), SEQ_ZOOM_MIN);
  p.view.show_sequences(&*example().sequences);
  EXPECT_EQ(p.view.zoom(), SEQ_ZOOM_MIN);
  EXPECT_LT(p.advance(), adv);
}

TEST(SeqViewZoom, TheLineUnderThePointerStaysPut) {
  Panel p;
  p.view.resize(700, 220);
  p.view.redraw();
  // The light chain's first line, scrolled into the middle of the view.
  const auto row_of = [&](int chain, int res) {
    for (const auto& r : p.view.rows())
      if (r.chain == chain && r.start <= res && res < r.start + r.n) return r;
    ADD_FAILURE() << "no row";
    return SeqRowHit{};
  };
  p.view.centerOn(QPointF(100, row_of(1, 0).y));
  const QPoint at = p.view.mapFromScene(QPointF(100, row_of(1, 0).y + 3));
  for (const int delta : {120, 120, -120, 120}) {
    wheel(p.view.viewport(), at, delta, Qt::ControlModifier);
    const SeqRowHit r = row_of(1, 0);
    const int y = p.view.mapFromScene(QPointF(0, r.y)).y();
    EXPECT_NEAR(y, at.y() - 3 * p.view.zoom(), 2) << p.view.zoom();
  }
}

TEST(SeqViewCdrs, ClickingACdrSelectsItAndCtrlCCopiesIt) {
  Panel p;
  const auto& hc = example().sequences->front();
  ASSERT_EQ(hc.cdrs.size(), 3u);
  for (const double zoom : {1.0, 2.0}) {
    SCOPED_TRACE(zoom);
    while (p.view.zoom() < zoom) p.view.zoom_in();
    for (const auto& cdr : hc.cdrs) {
      SCOPED_TRACE(cdr.name);
      // Each CDR is hit at its mark and at its label.
      std::vector<const SeqCdrHit*> hits;
      for (const auto& h : p.view.cdr_hits())
        if (h.chain == 0 && h.name == cdr.name) hits.push_back(&h);
      ASSERT_GE(hits.size(), 2u);
      for (const SeqCdrHit* h : hits) {
        press(p.view.viewport(), p.view.mapFromScene(QPointF(h->x + 2, h->y + h->h / 2)));
        EXPECT_EQ(p.view.selection(), (std::vector<SeqSel>{{0, cdr.start, cdr.end}}));
      }
      EXPECT_TRUE(p.log.last().startsWith(
          QString::fromStdString("Selected " + cdr.name + " of " + hc.name + " (")));
    }
  }
  // The heavy chain's CDR1 of the example reads GFNIKDTY.
  const auto& cdr1 = hc.cdrs.front();
  for (const auto& h : p.view.cdr_hits())
    if (h.chain == 0 && h.name == "CDR1") {
      press(p.view.viewport(), p.view.mapFromScene(QPointF(h.x + 1, h.y + h.h / 2)));
      break;
    }
  EXPECT_EQ(p.log.last().toStdString(), "Selected CDR1 of Trastuzumab-HC (" +
                                            std::to_string(cdr1.start + 1) + "-" +
                                            std::to_string(cdr1.end) + ", 8 aa) — Ctrl+C to copy.");
  QTest::keyClick(&p.view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "GFNIKDTY");
  EXPECT_EQ(p.log.last().toStdString(), "Copied 8 residues from Trastuzumab-HC (" +
                                            std::to_string(cdr1.start + 1) + "-" +
                                            std::to_string(cdr1.end) + ").");
}

// Whatever is selected, the letters stay readable: every residue line lies above the band, and
// the band above the domain bars and highlights; drawn in one go or in slices.
TEST(SeqViewSelection, TheBandLiesBetweenHighlightsAndLetters) {
  std::vector<SequenceEntry> longer;
  for (SequenceEntry e : *example().sequences) {
    for (int k = 0; k < 5; ++k) e.seq += e.seq;  // 32 copies: laid out on a thread, in slices
    longer.push_back(std::move(e));
  }
  for (const auto* seqs : {&*example().sequences, &std::as_const(longer)}) {
    SCOPED_TRACE(seqs->front().seq.size());
    Panel p;
    p.view.show_sequences(seqs);
    for (int i = 0; i < 1000000 && !p.view.drawn(); ++i)
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    ASSERT_TRUE(p.view.drawn());
    const SeqBarHit& bar = p.view.bars().front();
    for (int twice = 0; twice < 2; ++twice)  // a second selection redraws the band
      press(p.view.viewport(), p.view.mapFromScene(QPointF(bar.x + 1, bar.y + bar.h / 2)));
    ASSERT_FALSE(p.view.selection().empty());
    int layer = 2, bands = 0, letters = 0;  // top first: letters (2), band (1), the rest (0)
    for (const QGraphicsItem* item : p.view.scene()->items(Qt::DescendingOrder)) {
      const QString tag = canvas_tag(*item);
      const int is = tag == QString::fromUtf8(SEQRES_TAG.data()) ? 2 : tag == "band" ? 1 : 0;
      EXPECT_LE(is, layer) << tag.toStdString();
      layer = std::min(layer, is);
      bands += is == 1;
      letters += is == 2;
    }
    EXPECT_GT(bands, 0);
    EXPECT_EQ(std::size_t(letters), p.view.rows().size());
  }
}

TEST(SeqViewTips, AResidueTellsItsPositionNumberAndAllotype) {
  Panel p;
  const auto& hc = example().sequences->front();
  const auto e356 = hc.seq.find("EEMTK");  // the example's nG1m1 CH3: E356, M358
  ASSERT_NE(e356, std::string::npos);
  struct Case {
    int chain, res;
    std::string want;
  };
  const Case cases[] = {
      {0, 0, "E1\nChain position 1 · VH FR1 · IMGT 1"},
      {0, int(e356),
       "E356 — natural, nG1m1 allotype\nChain position " + std::to_string(e356 + 1) +
           " · CH3 · EU 356"},
      {0, int(e356) + 2,
       "M358 — natural, nG1m1 allotype\nChain position " + std::to_string(e356 + 3) +
           " · CH3 · EU 358"},
  };
  for (const double zoom : {1.0, 1.5}) {
    while (p.view.zoom() < zoom) p.view.zoom_in();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.want);
      const SeqRowHit* row = nullptr;
      for (const auto& r : p.view.rows())
        if (r.chain == c.chain && r.start <= c.res && c.res < r.start + r.n) row = &r;
      ASSERT_TRUE(row);
      // Anywhere over the letter, its left part included (no rounding to the caret between).
      for (const double f : {0.1, 0.9})
        EXPECT_EQ(p.view.residue_tip({row->x + (c.res - row->start + f) * row->cw, row->y + 2})
                      .toStdString(),
                  c.want);
    }
  }
  // Off the letters: in the margin, past a line's end, between the lines.
  const SeqRowHit& first = p.view.rows().front();
  EXPECT_TRUE(p.view.residue_tip({first.x - 3, first.y + 2}).isEmpty());
  EXPECT_TRUE(p.view.residue_tip({first.x + (first.n + 2) * first.cw, first.y + 2}).isEmpty());
  EXPECT_TRUE(p.view.residue_tip({first.x + 5, first.y + first.h + 4}).isEmpty());
}

TEST(CanvasPaper, EveryThemeDrawsTheCanvasesOnThePaperTheirTextIsLegibleOn) {
  // The core keeps text at 3:1 against `BACKGROUND`; the canvases must show that ground in
  // every palette, the dark one included, and after a switch.
  QMainWindow root;
  MapView map;
  SeqView seq;
  for (const auto& [name, label] : theme::LABELS) {
    SCOPED_TRACE(name);
    theme::apply(&root, name);
    for (QGraphicsView* view :
         {static_cast<QGraphicsView*>(&map), static_cast<QGraphicsView*>(&seq)})
      EXPECT_EQ(view->backgroundBrush().color(),
                QColor(QString::fromUtf8(BACKGROUND.data(), int(BACKGROUND.size()))));
  }
  theme::apply(&root, theme::DEFAULT);
}

}  // namespace
}  // namespace mobrik
