#include "render/render_png.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <QColor>
#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <gtest/gtest.h>

#include "core/draw/palette.h"
#include "core/draw/render_svg.h"
#include "core/draw/seqpanel.h"
#include "render/sheet_png.h"

#include "test_util.h"

namespace mobrik {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

Glyph glyph(double x, double y, std::string label, double angle = 0,
            std::string_view fill = PALETTE.at("CH2"), double w = 50, double h = 25) {
  Glyph g;
  g.x = x;
  g.y = y;
  g.w = w;
  g.h = h;
  g.label = std::move(label);
  g.angle = angle;
  g.fill = std::string(fill);
  return g;
}

std::string hex(const QColor& c) {
  return c.name(QColor::HexRgb).toStdString();
}

// The page size of the SVG writer for a scene with a map and at most a legend.
std::pair<double, double> svg_page(const Scene& s) {
  const auto [minx, miny, maxx, maxy] = scene_bbox(s);
  const double top = s.title.empty() ? 28 : 34;
  double w = maxx - minx + 56, h = maxy - miny + 28 + top;
  if (s.legend && !s.legend->empty()) {
    const DrawBlock lb = legend_layout(*s.legend, SEQ_CW, 11, 6, 18, 15);
    w = std::max(w, lb.width + 56);
    h += 12 + lb.height;
  }
  return {w, h};
}

Scene map_scene() {
  Scene s;
  s.glyphs = {glyph(-18, 32, "CH2", -90),
              glyph(18, 32, "CH2", -90),
              glyph(-18, -18, "CH3", -90, PALETTE.at("CH3")),
              glyph(18, -18, "CH3", -90, PALETTE.at("CH3")),
              glyph(-66, 98, "VH", 45, "#2e7d32"),
              glyph(-43, 110, "VL", 45, "#a5d6a7")};
  s.connectors = {Connector{"line", {-18, 58, -18, 108}, "#b9bdc4", 2.8},
                  Connector{"line", {-18, 80, 18, 80}, "#e69138", 2.8}};
  s.overlays = {Connector{"curve", {-40, -40, 0, -70, 40, -40}, "#43a047", 2.8}};
  s.shapes = {Shape{0, -27, 8, "#16308c", {}, {}}};
  Note fc;
  fc.x = 39;
  fc.y = 7;
  fc.text = "wild type";
  fc.kind = "fc";
  fc.color = "#5f6368";
  fc.anchor = "start";
  s.notes = {fc};
  s.title = "Example";
  return s;
}

TEST(PngPage, PagesTooLargeForAnImageSayHowLargeInWords) {
  // The size is checked before it is converted to whole pixels, so even absurd pages give a
  // readable message instead of overflowing integers.
  std::vector<std::function<void(Scene&)>> damage = {
      [](Scene& s) { s.notes[0].size = 1e300; },
      [](Scene& s) { s.glyphs[0].w = 1e200; },
      [](Scene& s) { s.glyphs[0].x = std::numeric_limits<double>::infinity(); },
      [](Scene& s) {
        s.connectors.push_back(Connector{"line", {0, 0, 3e4, 3e4}, "", 3});
      },
  };
  for (std::size_t i = 0; i < damage.size(); ++i) {
    SCOPED_TRACE(i);
    Scene s = map_scene();
    damage[i](s);
    try {
      render(s, 2.4);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind("the image would be too large (", 0), 0u) << what;
      EXPECT_EQ(what.find('-'), std::string::npos) << what;
    }
  }
}

TEST(PngPage, SizeIsTheSvgPageTimesTheScale) {
  Scene s = map_scene();
  s.legend = std::vector<LegendEntry>{{"#e69138", "Disulfide (S-S)", {}, {}},
                                      {"#16308c", "KiH knob (CH3)", LegendShape::dot, {}}};
  // At scale 2 every floor of the legend layout is exact, so the page is twice the SVG's.
  const auto [w, h] = svg_page(s);
  const QImage two = render(s, 2.0);
  EXPECT_EQ(two.width(), int(std::floor(2 * w)));
  EXPECT_EQ(two.height(), int(std::floor(2 * h)));
  EXPECT_TRUE(two.hasAlphaChannel());

  Scene bare = map_scene();
  const auto [bw, bh] = svg_page(bare);
  const QImage export_size = render(bare, 2.4);
  EXPECT_EQ(export_size.width(), int(std::floor(2.4 * bw)));
  EXPECT_EQ(export_size.height(), int(std::floor(2.4 * bh)));
}

TEST(PngPage, EmptyPictureIsNullAndIsNotSaved) {
  TempDir dir;
  EXPECT_TRUE(render(Scene{}, 2.0).isNull());
  EXPECT_THROW(save_png(Scene{}, dir.path / "empty.png"), std::runtime_error);
  EXPECT_TRUE(fs::is_empty(dir.path));
  EXPECT_THROW(render(map_scene(), 0), std::invalid_argument);
  EXPECT_THROW(render(map_scene(), std::nan("")), std::invalid_argument);
}

TEST(PngPixels, CapsuleFillsAndRotatedFootprint) {
  Scene s;
  s.glyphs = {glyph(0, 0, "", -90), glyph(100, 0, "CH2", 0), glyph(200, 0, "CH2", 45)};
  const double sc = 2.0;
  const QImage img = render(s, sc);
  const auto [minx, miny, maxx, maxy] = scene_bbox(s);
  const auto px = [&](double x, double y) {
    return QPoint(int(std::floor((x - minx + 28) * sc)), int(std::floor((maxy - y + 28) * sc)));
  };
  const std::string ch2(PALETTE.at("CH2"));

  // The upright capsule: 25 × 2 = 50 pixels across and 50 × 2 = 100 tall, on its centre.
  const QPoint c = px(0, 0);
  EXPECT_EQ(hex(img.pixelColor(c)), ch2);
  EXPECT_EQ(hex(img.pixelColor(c + QPoint(0, -46))), ch2);
  EXPECT_EQ(hex(img.pixelColor(c + QPoint(0, 46))), ch2);
  EXPECT_EQ(hex(img.pixelColor(c + QPoint(0, -54))), "#ffffff");
  EXPECT_EQ(hex(img.pixelColor(c + QPoint(21, 0))), ch2);
  EXPECT_EQ(hex(img.pixelColor(c + QPoint(-21, 0))), ch2);
  EXPECT_EQ(hex(img.pixelColor(c + QPoint(29, 0))), "#ffffff");
  EXPECT_EQ(hex(img.pixelColor(c + QPoint(-29, 0))), "#ffffff");

  // A labelled capsule keeps its fill away from the letters, along its axis.
  const QPoint flat = px(100, 0);
  EXPECT_EQ(hex(img.pixelColor(flat + QPoint(40, 0))), ch2);
  EXPECT_EQ(hex(img.pixelColor(flat + QPoint(-40, 0))), ch2);
  // Angle 45 runs from upper left to lower right.
  const QPoint tilted = px(200, 0);
  EXPECT_EQ(hex(img.pixelColor(tilted + QPoint(30, 30))), ch2);
  EXPECT_EQ(hex(img.pixelColor(tilted + QPoint(30, -30))), "#ffffff");
  // Some label ink lies near the centre of the labelled capsules.
  int white = 0;
  for (int dx = -12; dx <= 12; ++dx)
    for (int dy = -8; dy <= 8; ++dy)
      if (img.pixelColor(flat + QPoint(dx, dy)).lightness() > 200) ++white;
  EXPECT_GT(white, 20);
}

TEST(PngPixels, LineWidthsRoundToWholePixels) {
  struct Case {
    double scale;
    double width;
    double pixels;
  };
  const Case cases[] = {{2.0, 2.8, 6}, {2.4, 2.8, 7}, {2.0, 3, 6}, {2.5, 3, 8}, {2.25, 2, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale << " " << c.width);
    Scene s;
    s.connectors = {Connector{"line", {0, 0, 100, 0}, "#000000", c.width}};
    const QImage img = render(s, c.scale);
    // Summed coverage down one column is the pen's width, wherever the line falls.
    double ink = 0;
    const int x = img.width() / 2;
    for (int y = 0; y < img.height(); ++y) ink += 1 - img.pixelColor(x, y).valueF();
    EXPECT_NEAR(ink, c.pixels, 0.15);
  }
}

TEST(PngPixels, TransparencyKeepsTheBoxesOwnFills) {
  Scene s;
  s.glyphs = {glyph(0, 0, "CH2")};
  s.legend = std::vector<LegendEntry>{{"#e69138", "Disulfide (S-S)", {}, {}}};
  SequenceEntry e;
  e.name = "C1";
  e.seq = "QVQLVQSGAE";
  e.highlights = {{3, HighlightKind::kih, "L4W", HighlightRole::knob}};
  s.sequences = std::vector<SequenceEntry>{e};
  const double sc = 2.0;

  const QImage clear = render(s, sc, 28, true);
  const QImage opaque = render(s, sc, 28, false);
  ASSERT_EQ(clear.size(), opaque.size());
  EXPECT_EQ(clear.pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(clear.pixelColor(clear.width() - 1, clear.height() - 1).alpha(), 0);
  EXPECT_EQ(opaque.pixelColor(0, 0), QColor(Qt::white));

  // The legend box's padding, just inside its outline.
  const auto [minx, miny, maxx, maxy] = scene_bbox(s);
  const double fig_h = (maxy - miny + 56) * sc;
  const QPoint legend(int(28 * sc) + 3, int(fig_h - 28 * sc + 24) + 3);
  EXPECT_EQ(clear.pixelColor(legend), QColor("#f6f6f7"));
  EXPECT_EQ(clear.pixelColor(legend).alpha(), 255);

  // The highlight cell of residue 3, above its letter.
  const DrawBlock lb = legend_layout(*s.legend, 0.6 * 22, 22, 12, 36, 30);
  const double map_h = fig_h + 24 + lb.height;
  const DrawBlock panel = [&] {
    const QFont mono = load_font(FontList::mono, 22);
    const double adv = QFontMetricsF(mono).horizontalAdvance(QString(20, u'A')) / 20;
    return layout(*s.sequences, adv, 22, 22, 18, 10, 6, SEQ_WRAP);
  }();
  const DrawOp* cell = nullptr;
  for (const auto& op : panel.ops)
    if (op.kind == DrawKind::rect && op.fill == "#ffd54f" && op.h == 24) cell = &op;
  ASSERT_NE(cell, nullptr);
  const QPoint probe(int(28 * sc + cell->x + cell->w / 2), int(map_h + 44 + cell->y + 1.5));
  EXPECT_EQ(clear.pixelColor(probe), QColor("#ffd54f"));
}

TEST(PngPixels, HeadingTextsKeepAWordSpaceApart) {
  // A panel of one heading: the bold code, then the targets. Wide capitals overran the
  // monospace columns the targets used to start at; now a word space after the code's measured
  // end stays blank, and the targets follow.
  const double s = 2.4;
  for (const char* code : {"MMWWMMMWW-HC", "MOS-HC2"}) {
    SCOPED_TRACE(code);
    Scene scene;
    SequenceEntry e;
    e.name = code;
    e.targets = {"Anti-HER2"};
    scene.sequences = std::vector<SequenceEntry>{e};
    const QImage img = render(scene, s).convertToFormat(QImage::Format_ARGB32);
    const QFontMetricsF fm(load_font(FontList::bold_sans, int(std::floor(11 * s))));
    const double end = 28 * s + fm.horizontalAdvance(QString::fromUtf8(code));
    const double space = fm.horizontalAdvance(QChar(' '));
    const auto inked = [&](int x) {
      for (int y = 0; y < img.height(); ++y)
        if (qRed(img.pixel(x, y)) < 250) return true;
      return false;
    };
    for (int x = int(std::ceil(end)) + 1; x < int(end + space); ++x)
      EXPECT_FALSE(inked(x)) << "at x " << x;
    int targets = int(end + space);
    while (targets < img.width() && !inked(targets)) ++targets;
    EXPECT_LT(targets, img.width()) << "the targets are drawn";
  }
}

TEST(PngSave, WritesThePngAndFailsCleanly) {
  TempDir dir;
  const Scene s = map_scene();
  const fs::path target = dir.path / "map.png";
  { std::ofstream(target) << "old"; }
  save_png(s, target, 2.4);
  QImage back(QString::fromStdString(target.string()));
  ASSERT_FALSE(back.isNull());
  EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32),
            render(s, 2.4).convertToFormat(QImage::Format_ARGB32));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);

  const fs::path missing = dir.path / "missing" / "map.png";
  EXPECT_THROW(save_png(s, missing), std::runtime_error);
  EXPECT_FALSE(fs::exists(missing.parent_path()));
}

TEST(PngSave, EncodesOpaquePagesAsRgbAndKeepsPartialAlpha) {
  QImage img(37, 23, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if ((x * 7 + y * 3) % 5 == 0) img.setPixelColor(x, y, QColor(x * 6, y * 11, 200));
  const QImage opaque = QImage::fromData(encode_png(img), "PNG");
  ASSERT_FALSE(opaque.isNull());
  EXPECT_FALSE(opaque.hasAlphaChannel());
  EXPECT_EQ(opaque.convertToFormat(QImage::Format_ARGB32),
            img.convertToFormat(QImage::Format_ARGB32));

  img.setPixelColor(0, 0, QColor(0, 0, 0, 0));
  img.setPixelColor(5, 5, QColor(250, 120, 10, 77));
  const QImage clear = QImage::fromData(encode_png(img), "PNG");
  ASSERT_FALSE(clear.isNull());
  EXPECT_TRUE(clear.hasAlphaChannel());
  EXPECT_EQ(clear.convertToFormat(QImage::Format_ARGB32),
            img.convertToFormat(QImage::Format_ARGB32));
  EXPECT_THROW(encode_png(QImage()), std::runtime_error);
}

TEST(PngSave, LargeImagesCompressedInPiecesDecodeExactly) {
  // Several megabytes of pixel rows are deflated in pieces on several threads; the joined
  // stream must decode to the very same pixels, pieces' seams included.
  QImage img(1500, 1400, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < img.height(); ++y) {
    auto* px = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x)
      px[x] = qRgba((x * 13 + y) & 255, (y * 7) & 255, ((x ^ y) * 3) & 255, 255);
  }
  const QImage back = QImage::fromData(encode_png(img), "PNG");
  ASSERT_FALSE(back.isNull());
  EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32),
            img.convertToFormat(QImage::Format_ARGB32));
}

TEST(PngPage, ReusedPageMemoryGivesTheSamePixels) {
  // Pages drawn one after another into kept memory, larger and smaller than the one before,
  // clear and white, one large enough for huge pages: each as a page of its own memory.
  PageBuffers buffers;
  const Scene scene = map_scene();
  const struct {
    double scale;
    bool transparent;
  } pages[] = {{3, false}, {1, true}, {10, false}, {2, true}, {0.5, false}};
  for (const auto& page : pages) {
    SCOPED_TRACE("scale " + std::to_string(page.scale) + (page.transparent ? ", clear" : ""));
    PixelLease memory(&buffers);
    const QImage kept = render(scene, page.scale, 28, page.transparent, &memory);
    const QImage own = render(scene, page.scale, 28, page.transparent);
    ASSERT_EQ(kept.size(), own.size());
    if (page.scale == 10) {
      ASSERT_GE(kept.sizeInBytes(), 8 << 20);  // the huge pages
    }
    EXPECT_TRUE(kept == own);
    EXPECT_EQ(scene_png_bytes_reusing(scene, page.scale, page.transparent, buffers),
              scene_png_bytes(scene, page.scale, page.transparent));
  }
}

// Run by BareNamesWorkingFolderFirstThenSystemFolders as a child process started in a folder
// that holds a copy of the font, so no test changes the working folder of the test program.
TEST(FontLoading, WorkingFolderChild) {
  if (!qEnvironmentVariableIsSet("MOBRIK_FONT_CHILD")) GTEST_SKIP() << "run by its parent test";
  const fs::path here = fs::current_path();
  const auto local = resolve_font_file("DejaVuSans.ttf");
  ASSERT_TRUE(local);
  EXPECT_TRUE(fs::equivalent(*local, here / "DejaVuSans.ttf"));
  // A path with a folder is tried as it stands, relative ones from the working folder.
  EXPECT_FALSE(resolve_font_file("fonts/DejaVuSans.ttf"));
  fs::create_directory(here / "fonts");
  fs::copy_file(here / "DejaVuSans.ttf", here / "fonts" / "DejaVuSans.ttf");
  EXPECT_TRUE(resolve_font_file("fonts/DejaVuSans.ttf"));
}

TEST(FontLoading, BareNamesWorkingFolderFirstThenSystemFolders) {
  const auto system = resolve_font_file("DejaVuSans.ttf");
  ASSERT_TRUE(system) << "fonts-dejavu-core is not installed";
  EXPECT_EQ(system->filename(), "DejaVuSans.ttf");

  TempDir dir;
  fs::copy_file(*system, dir.path / "DejaVuSans.ttf");
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("MOBRIK_FONT_CHILD", "1");
  child.setProcessEnvironment(env);
  child.setWorkingDirectory(QString::fromStdString(dir.path.string()));
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=FontLoading.WorkingFolderChild"});
  ASSERT_TRUE(child.waitForFinished(60000));
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();

  EXPECT_FALSE(resolve_font_file("/no/such/folder/DejaVuSans.ttf"));
  EXPECT_FALSE(resolve_font_file("no-such-font-file.ttf"));
  EXPECT_FALSE(resolve_font_file(""));
}

TEST(FontLoading, SkipsWhatDoesNotLoadAndFallsBackToTheDefault) {
  TempDir dir;
  const fs::path broken = dir.path / "broken.ttf";
  { std::ofstream(broken) << "not a font"; }
  const std::string broken_path = broken.string();
  const std::string_view list[] = {"no-such-font-file.ttf", broken_path, "DejaVuSansMono.ttf"};
  const QFont mono = load_font(list, 26, false);
  EXPECT_EQ(QFontInfo(mono).family(), "DejaVu Sans Mono");
  EXPECT_EQ(mono.pixelSize(), 26);
  EXPECT_FALSE(mono.bold());

  const std::string_view none[] = {"no-such-font-file.ttf", broken_path};
  const QFont fallback = load_font(none, 28, true);
  EXPECT_EQ(fallback.family(), QGuiApplication::font().family());
  EXPECT_EQ(fallback.pixelSize(), 28);
  EXPECT_TRUE(fallback.bold());

  EXPECT_TRUE(load_font(FontList::bold_sans, 31).bold());
  EXPECT_EQ(QFontInfo(load_font(FontList::serif, 20)).family(), "DejaVu Serif");
}

TEST(GuiApp, ExistingApplicationIsKept) {
  int argc = 1;
  char name[] = "render_tests";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(ensure_gui_app(argc, argv), nullptr);
}

}  // namespace
}  // namespace mobrik
