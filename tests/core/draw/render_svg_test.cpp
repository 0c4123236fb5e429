#include "core/draw/render_svg.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include "core/draw/seqpanel.h"

#include "test_util.h"

namespace mobrik {
namespace {

namespace fs = std::filesystem;

// Every SVG these tests make goes through a real XML parser.
std::string svg_of(const Scene& scene, double margin = 28, bool transparent = false) {
  std::string svg = scene_to_svg(scene, margin, transparent);
  QXmlStreamReader xml(QString::fromStdString(svg));
  while (!xml.atEnd()) xml.readNext();
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line " << xml.lineNumber()
                               << " in\n"
                               << svg;
  return svg;
}

std::string f1(double v) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(1);
  out << v;
  return out.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The element name each line of the document starts with.
std::vector<std::string> tags_of(const std::string& svg) {
  std::vector<std::string> tags;
  for (const auto& l : lines_of(svg)) {
    std::size_t from = l.rfind("<g ", 0) == 0 ? l.find('>') + 1 : 0;
    std::size_t end = l.find_first_of(" >/", from + 2);
    tags.push_back(l.substr(from + 1, end - from - 1));
  }
  return tags;
}

Glyph glyph(double x, double y, std::string label, double angle = 0, std::string fill = "#2f7fd0") {
  Glyph g;
  g.x = x;
  g.y = y;
  g.label = std::move(label);
  g.angle = angle;
  g.fill = std::move(fill);
  return g;
}

Connector line(double x0, double y0, double x1, double y1, std::string color, double width) {
  return {"line", {x0, y0, x1, y1}, std::move(color), width};
}

Note note(double x, double y, std::string text, std::string anchor = "middle") {
  Note n;
  n.x = x;
  n.y = y;
  n.text = std::move(text);
  n.kind = "target";
  n.color = "#2e7d32";
  n.anchor = kind_from_name<NoteAnchor>(anchor).value_or(NoteAnchor::middle);
  return n;
}

using test::TempDir;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SvgPage, EmptySceneIsFiftySixByZero) {
  const Scene empty;
  EXPECT_EQ(scene_bbox(empty), (std::array<double, 4>{-1, -1, 1, 1}));
  EXPECT_FALSE(has_map(empty));
  EXPECT_EQ(svg_of(empty), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"56\" height=\"0\" "
                           "viewBox=\"0 0 56 0\">\n"
                           "<rect width=\"56\" height=\"0\" fill=\"#ffffff\"/>\n"
                           "</svg>");
}

TEST(SvgPage, SequencesOnlyStartThePanelAtTheMargin) {
  Scene scene;
  SequenceEntry e;
  e.name = "C1";
  e.seq = "QVQL";
  scene.sequences = std::vector<SequenceEntry>{e};
  const DrawBlock panel = layout(*scene.sequences, SEQ_CW, SEQ_FS, 11, 9, 5, 3, SEQ_WRAP);
  const auto l = lines_of(svg_of(scene));
  ASSERT_EQ(l.size(), 6u);
  // The residues follow a column holding the line's start position, "1".
  EXPECT_EQ(l[0], "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"96\" height=\"89\" "
                  "viewBox=\"0 0 96 89\">");
  EXPECT_DOUBLE_EQ(panel.width + 56, 95.6);  // written with no decimals
  EXPECT_DOUBLE_EQ(28 + panel.height, 89);
  EXPECT_EQ(l[2], "<text x=\"28.0\" y=\"37.0\" font-family=\"Arial,Helvetica,sans-serif\" "
                  "font-size=\"11\" font-weight=\"bold\" fill=\"#222\" "
                  "xml:space=\"preserve\">C1</text>");
  EXPECT_EQ(l[3], "<text x=\"28.0\" y=\"63.0\" "
                  "font-family=\"'DejaVu Sans Mono','Consolas',monospace\" font-size=\"11\" "
                  "font-weight=\"normal\" fill=\"#888\" xml:space=\"preserve\" "
                  "textLength=\"6.6\" lengthAdjust=\"spacingAndGlyphs\">1</text>");
  EXPECT_EQ(l[4], "<text x=\"41.2\" y=\"63.0\" "
                  "font-family=\"'DejaVu Sans Mono','Consolas',monospace\" font-size=\"11\" "
                  "font-weight=\"normal\" fill=\"#333\" xml:space=\"preserve\" "
                  "textLength=\"26.4\" lengthAdjust=\"spacingAndGlyphs\">QVQL</text>");
}

TEST(SvgPage, HeadingTextsClearTheBoldFaceWidthOfTheTextBefore) {
  // The x attribute of the one text element holding `content`.
  const auto x_of = [](const std::string& svg, const std::string& content) {
    for (const auto& l : lines_of(svg)) {
      if (l.find(">" + content + "</text>") == std::string::npos) continue;
      const std::size_t at = l.find("x=\"") + 3;
      return std::stod(l.substr(at, l.find('"', at) - at));
    }
    ADD_FAILURE() << content << " not found";
    return 0.0;
  };
  struct Case {
    const char* name;
    const char* chain_name;
    double targets_x;  // 0: only that it clears
  };
  const Case cases[] = {
      {"MMWWMMMWW-HC", "", 0},
      {"MOS-HC2", "", 28 + 9 * SEQ_CW},          // clears its column already: stays
      {"Trastuzumab-HC", "", 28 + 16 * SEQ_CW},  // the example's code: stays
      {"C1", "WWWWWWWWWWWW", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    SequenceEntry e;
    e.name = c.name;
    e.chain_name = c.chain_name;
    e.targets = {"Anti-HER2"};
    scene.sequences = std::vector<SequenceEntry>{e};
    const std::string svg = svg_of(scene);
    const double name_x = x_of(svg, c.name);
    double before_end = name_x + sans_bold_width(c.name, 11);
    if (*c.chain_name) {
      const double chain_x = x_of(svg, c.chain_name);
      EXPECT_LE(before_end, chain_x);
      before_end = chain_x + sans_bold_width(c.chain_name, 11);
    }
    const double targets_x = x_of(svg, "Anti-HER2");
    EXPECT_LE(before_end, targets_x);
    if (c.targets_x > 0) {
      EXPECT_NEAR(targets_x, c.targets_x, 0.05);
    }
    // The page holds the targets' bold-face width and the margin.
    const std::size_t w_at = svg.find("width=\"") + 7;
    EXPECT_GE(std::stod(svg.substr(w_at)) + 0.5, targets_x + sans_bold_width("Anti-HER2", 11) + 28);
  }
}

TEST(SvgPage, CapsulesWithAndWithoutRotation) {
  Scene flat;
  flat.glyphs = {glyph(0, 0, "CH2")};
  const auto fl = lines_of(svg_of(flat));
  ASSERT_EQ(fl.size(), 4u);
  EXPECT_EQ(fl[0], "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"106\" height=\"81\" "
                   "viewBox=\"0 0 106 81\">");
  EXPECT_EQ(fl[2],
            "<rect x=\"28.0\" y=\"28.0\" width=\"50.0\" height=\"25.0\" rx=\"12.5\" ry=\"12.5\" "
            "fill=\"#2f7fd0\" stroke=\"#00000022\" stroke-width=\"0.5\"/>"
            "<text x=\"53.0\" y=\"40.5\" font-family=\"Arial,Helvetica,sans-serif\" "
            "font-size=\"12\" font-weight=\"bold\" fill=\"#ffffff\" text-anchor=\"middle\" "
            "dominant-baseline=\"central\">CH2</text>");

  Scene upright;
  upright.glyphs = {glyph(0, 0, "", -90, "#e6ee9c")};
  const auto box = scene_bbox(upright);
  EXPECT_NEAR(box[0], -12.5, 1e-9);
  EXPECT_NEAR(box[1], -25, 1e-9);
  EXPECT_NEAR(box[2], 12.5, 1e-9);
  EXPECT_NEAR(box[3], 25, 1e-9);
  const auto ul = lines_of(svg_of(upright));
  ASSERT_EQ(ul.size(), 4u);
  EXPECT_EQ(ul[2],
            "<g transform=\"rotate(-90.0 40.5 53.0)\">"
            "<rect x=\"15.5\" y=\"40.5\" width=\"50.0\" height=\"25.0\" rx=\"12.5\" ry=\"12.5\" "
            "fill=\"#e6ee9c\" stroke=\"#00000022\" stroke-width=\"0.5\"/>"
            "<text x=\"40.5\" y=\"53.0\" font-family=\"Arial,Helvetica,sans-serif\" "
            "font-size=\"12\" font-weight=\"bold\" fill=\"#333333\" text-anchor=\"middle\" "
            "dominant-baseline=\"central\"></text></g>");
}

TEST(SvgPage, LabelSizeDependsOnLength) {
  struct Case {
    const char* label;
    const char* size;
  };
  const Case cases[] = {{"VHH", "12"}, {"CL", "12"}, {"Link", "10"}, {"Titin M10", "10"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Scene s;
    s.glyphs = {glyph(0, 0, c.label)};
    const std::string svg = svg_of(s);
    EXPECT_NE(svg.find("font-size=\"" + std::string(c.size) + "\" font-weight=\"bold\""),
              std::string::npos);
  }
}

TEST(SvgPage, TitleRaisesTheTopPad) {
  Scene s;
  s.glyphs = {glyph(0, 0, "CH2")};
  s.title = "My Ab";
  const auto l = lines_of(svg_of(s));
  ASSERT_EQ(l.size(), 5u);
  EXPECT_NE(l[0].find("height=\"87\""), std::string::npos);  // 25 + 28 below + 34 above
  EXPECT_NE(l[2].find("y=\"34.0\""), std::string::npos);
  EXPECT_EQ(l[3], "<text x=\"53\" y=\"24\" font-family=\"Arial\" font-size=\"15\" "
                  "font-weight=\"bold\" fill=\"#333\" text-anchor=\"middle\">My Ab</text>");
}

TEST(SvgBbox, NotesAreEstimatedBoxes) {
  Scene plain;
  plain.notes = {note(0, 0, "Anti-X", "end")};
  Scene with_sub = plain;
  with_sub.notes[0].sub = "(VH-VL)";
  EXPECT_EQ(scene_bbox(plain), (std::array<double, 4>{-48, -11, 0, 11}));
  EXPECT_EQ(scene_bbox(with_sub), (std::array<double, 4>{-48, -27, 0, 11}));

  Scene big;
  big.notes = {note(10, 0, "ABCDEFGHIJKLM", "start")};  // 13 characters at size 26: k = 2
  big.notes[0].size = 26;
  EXPECT_EQ(scene_bbox(big), (std::array<double, 4>{10, -22, 10 + 13 * 16, 22}));
  Scene wide_sub;
  wide_sub.notes = {note(0, 0, "A")};
  wide_sub.notes[0].sub = "(VH-VL-VH)";  // 10 × 6 = 60 is wider than 8
  EXPECT_EQ(scene_bbox(wide_sub), (std::array<double, 4>{-30, -27, 30, 11}));
}

TEST(SvgBbox, SpanAddsTheMarginOnEverySide) {
  Scene s;
  s.connectors = {line(0, 0, 200, 100, "#b9bdc4", 2.8)};
  EXPECT_EQ(scene_span(s, 10), (std::pair<double, double>{220, 120}));
  EXPECT_EQ(scene_span(s), (std::pair<double, double>{260, 160}));
  s.connectors.clear();
  s.shapes = {Shape{5, 5, 8, "#16308c", {}, {}}};
  EXPECT_EQ(scene_bbox(s), (std::array<double, 4>{-3, -3, 13, 13}));
}

TEST(SvgElements, NumberFormatsAndDefaults) {
  Scene s;
  s.connectors = {line(0, 0, 100, 0, "#e69138", 2.8), line(0, 10, 100, 10, "#b9bdc4", 5),
                  line(0, 20, 100, 20, "", 0)};
  s.overlays = {Connector{"curve", {0, 0, 50, 20, 100, 0}, "#43a047", 2.8}};
  const auto l = lines_of(svg_of(s));
  ASSERT_EQ(l.size(), 7u);
  EXPECT_EQ(l[2], "<line x1=\"28.0\" y1=\"48.0\" x2=\"128.0\" y2=\"48.0\" stroke=\"#e69138\" "
                  "stroke-width=\"2.8\" stroke-linecap=\"round\"/>");
  EXPECT_NE(l[3].find("stroke-width=\"5\""), std::string::npos);
  EXPECT_NE(l[4].find("stroke=\"#e8483c\" stroke-width=\"3\""), std::string::npos);
  EXPECT_EQ(l[5], "<path d=\"M 28.0 48.0 Q 78.0 28.0 128.0 48.0\" fill=\"none\" "
                  "stroke=\"#43a047\" stroke-width=\"2.8\" stroke-linecap=\"round\"/>");
}

TEST(SvgElements, DocumentOrderFollowsTheDrawingOrder) {
  Scene s;
  s.glyphs = {glyph(0, 0, "CH2")};
  s.connectors = {line(-20, 40, 20, 40, "#e69138", 2.8)};
  s.overlays = {Connector{"curve", {-20, -40, 0, -60, 20, -40}, "#43a047", 2.8}};
  Shape star;
  star.kind = "star";
  star.points = std::vector<double>{0, 0, 10, 0, 5, 10};
  star.fill = "#c62828";
  s.shapes = {Shape{0, -27, 8, "#16308c", {}, {}}, star};
  s.notes = {note(-60, 80, "Anti-HER2")};
  s.notes[0].sub = "(VH-VL)";
  s.notes[0].sub_size = 9;
  s.title = "T";
  s.legend = std::vector<LegendEntry>{{"#e69138", "Disulfide (S-S)", {}, {}}};
  SequenceEntry e;
  e.name = "C1";
  e.seq = "QV";
  s.sequences = std::vector<SequenceEntry>{e};

  const std::string svg = svg_of(s);
  const std::vector<std::string> want = {"svg",  "rect", "line", "rect", "path", "circle",
                                         "polygon", "text", "text", "text", "rect", "rect",
                                         "text", "text", "text", "text", "/svg"};
  EXPECT_EQ(tags_of(svg), want);

  const auto l = lines_of(svg);
  const auto [minx, miny, maxx, maxy] = scene_bbox(s);
  const double fig_h = maxy - miny + 28 + 34;
  const auto at = [&](double x, double y) { return f1(x - minx + 28) + "," + f1(maxy - y + 34); };
  EXPECT_EQ(l[6], "<polygon points=\"" + at(0, 0) + " " + at(10, 0) + " " + at(5, 10) +
                      "\" fill=\"#c62828\" stroke=\"#00000022\" stroke-width=\"0.5\"/>");
  EXPECT_NE(l[7].find("font-size=\"13\" font-weight=\"bold\" fill=\"#2e7d32\" "
                      "text-anchor=\"middle\" dominant-baseline=\"central\">Anti-HER2</text>"),
            std::string::npos);
  EXPECT_NE(l[8].find("font-size=\"9\" fill=\"#2e7d32\""), std::string::npos);
  EXPECT_EQ(l[8].find("font-weight"), std::string::npos);
  // The legend box lies 12 below the lowest point of the box, at the box's left edge.
  EXPECT_EQ(l[10].rfind("<rect x=\"28.0\" y=\"" + f1(fig_h - 28 + 12) + "\" width=", 0), 0u)
      << l[10];
  EXPECT_NE(l[10].find("stroke=\"#c8c8cc\" stroke-width=\"1\"/>"), std::string::npos);
}

TEST(SvgElements, NoteFontsComeFromTheFamilyTable) {
  Scene s;
  s.notes = {note(0, 0, "a"), note(0, 30, "b"), note(0, 60, "c")};
  s.notes[0].font = "serif";
  s.notes[1].font = "mono";
  s.notes[2].font = "comic";
  const auto l = lines_of(svg_of(s));
  EXPECT_NE(l[2].find("font-family=\"'Times New Roman',Georgia,serif\""), std::string::npos);
  EXPECT_NE(l[3].find("font-family=\"'Courier New',monospace\""), std::string::npos);
  EXPECT_NE(l[4].find("font-family=\"Arial,Helvetica,sans-serif\""), std::string::npos);
}

TEST(SvgEscaping, TextAndUserAttributesCannotInjectMarkup) {
  EXPECT_EQ(xml_escape("Anti-A&B <x>"), "Anti-A&amp;B &lt;x&gt;");
  EXPECT_EQ(xml_escape("&amp;"), "&amp;amp;");
  EXPECT_EQ(xml_escape("say \"hi\""), "say \"hi\"");
  EXPECT_EQ(xml_escape_attr("#fff\" onload=\"x"), "#fff&quot; onload=&quot;x");
  EXPECT_EQ(xml_escape("a\x01"
                       "b\tc"),
            "a\xEF\xBF\xBD"
            "b\tc");
  EXPECT_EQ(xml_escape("C→A"), "C→A");
  EXPECT_EQ(xml_escape("bad \xC3"), "bad \xEF\xBF\xBD");

  Scene s;
  s.glyphs = {glyph(0, 0, "<VH>", 0, "#fff\"/><script>alert(1)</script><x a=\"")};
  s.notes = {note(0, 60, "Anti-A&B")};
  s.notes[0].color = "red\" onclick=\"evil()";
  s.connectors = {line(0, 0, 1, 1, "#000\"/><script/><x y=\"", 2)};
  s.title = "A & B <i>\x07";
  s.legend = std::vector<LegendEntry>{{"\"><script/>", "Anti-A&B", LegendShape::adc, "\">"}};
  SequenceEntry e;
  e.name = "C&1";
  e.chain_name = "<chain>";
  e.targets = {"Anti-A&B"};
  e.seq = "QV<Q";
  e.domains = {{0, 4, "V&H", "\"/><script/>"}};
  s.sequences = std::vector<SequenceEntry>{e};
  const std::string svg = svg_of(s);
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_EQ(svg.find("onclick=\"evil"), std::string::npos);
  EXPECT_NE(svg.find(">Anti-A&amp;B</text>"), std::string::npos);
  EXPECT_NE(svg.find(">A &amp; B &lt;i&gt;\xEF\xBF\xBD</text>"), std::string::npos);
}

TEST(SvgNumbers, EveryDoubleIsWrittenAsAValidNumber) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double v;
    int decimals;
    bool unsigned_zero;
    std::string fixed;
  };
  const Case cases[] = {
      {2.25, 1, false, "2.2"},
      {-0.04, 1, false, "-0.0"},
      {-0.04, 1, true, "0.0"},
      {std::ldexp(1.0, 70), 0, false, "1180591620717411303424"},
      {-std::ldexp(1.0, 70), 1, false, "-1180591620717411303424.0"},
      {inf, 1, false, "0.0"},
      {-inf, 2, false, "0.00"},
      {nan, 0, false, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(svg_fixed(c.v, c.decimals, c.unsigned_zero), c.fixed);
  }
  const std::string max = svg_fixed(std::numeric_limits<double>::max(), 5);
  EXPECT_EQ(max.size(), 309u + 6u);
  EXPECT_EQ(max.find_first_not_of("0123456789."), std::string::npos);
  EXPECT_EQ(svg_number(2.8), "2.8");
  EXPECT_EQ(svg_number(1e62), "1e+62");
  EXPECT_EQ(svg_number(inf), "0");
  EXPECT_EQ(svg_number(nan), "0");
}

TEST(SvgNumbers, HugeScenesStillGiveWellFormedNumbers) {
  // Whatever reaches the writer, every attribute that holds a number holds one.
  const QRegularExpression number("^-?[0-9]+(\\.[0-9]+)?(e[-+][0-9]+)?$");
  const QStringList numeric = {"x",  "y",         "width",        "height",    "r",  "cx",
                               "cy", "x1",        "y1",           "x2",        "y2", "rx",
                               "ry", "font-size", "stroke-width", "textLength"};
  std::vector<std::function<void(Scene&)>> damage = {
      [](Scene& s) { s.notes[0].size = 1e62; },
      [](Scene& s) { s.notes[0].size = 1e300; },
      [](Scene& s) { s.glyphs[0].w = 1e200; },
      [](Scene& s) { s.glyphs[0].x = std::numeric_limits<double>::infinity(); },
      [](Scene& s) { s.connectors[0].width = 1e300; },
      [](Scene& s) { s.connectors[0].pts[0] = -1e308; },
  };
  for (std::size_t i = 0; i < damage.size(); ++i) {
    SCOPED_TRACE(i);
    Scene s;
    s.glyphs.push_back(glyph(0, 0, "CH2"));
    s.connectors.push_back(line(0, 0, 10, 10, "", 3));
    s.notes.push_back(note(5, 40, "HER2"));
    damage[i](s);
    const std::string svg = svg_of(s);
    EXPECT_EQ(svg.find('\0'), std::string::npos);
    QXmlStreamReader xml(QString::fromStdString(svg));
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement) continue;
      for (const auto& a : xml.attributes()) {
        if (!numeric.contains(a.name().toString())) continue;
        EXPECT_TRUE(number.match(a.value().toString()).hasMatch())
            << a.name().toString().toStdString() << "=" << a.value().toString().toStdString();
      }
    }
  }
}

TEST(SvgPage, TransparentLeavesOutOnlyTheBackground) {
  Scene s;
  s.glyphs = {glyph(0, 0, "CH2")};
  s.legend = std::vector<LegendEntry>{{"#e69138", "Disulfide (S-S)", {}, {}}};
  auto opaque = lines_of(svg_of(s));
  const auto clear = lines_of(svg_of(s, 28, true));
  ASSERT_EQ(opaque.size(), clear.size() + 1);
  EXPECT_EQ(opaque[1].rfind("<rect width=", 0), 0u);
  opaque.erase(opaque.begin() + 1);
  EXPECT_EQ(opaque, clear);
}

TEST(SaveSvg, WritesReplacesAndFailsCleanly) {
  TempDir dir;
  Scene s;
  s.glyphs = {glyph(0, 0, "CH2")};
  const fs::path target = dir.path / "map.svg";
  { std::ofstream(target) << "old contents"; }
  save_svg(s, target, true);
  EXPECT_EQ(read_all(target), scene_to_svg(s, 28, true));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"map.svg"});  // no temporary left behind

  const fs::path missing = dir.path / "no" / "such" / "map.svg";
  try {
    save_svg(s, missing);
    FAIL() << "writing into a missing folder succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(missing.string() + ": "), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(missing.parent_path()));

  // A folder in the way of the target is an error, and the folder is left alone.
  fs::create_directory(dir.path / "taken.svg");
  EXPECT_THROW(save_svg(s, dir.path / "taken.svg"), std::runtime_error);
  EXPECT_TRUE(fs::is_directory(dir.path / "taken.svg"));
  EXPECT_EQ(dir.names().size(), 2u);

  // A file where a folder should be.
  EXPECT_THROW(save_svg(s, target / "x.svg"), std::runtime_error);
  EXPECT_EQ(read_all(target), scene_to_svg(s, 28, true));
}

}  // namespace
}  // namespace mobrik
