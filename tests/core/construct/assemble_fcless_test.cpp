// Maps of formats without an Fc, built from real variable domains: every structural domain of
// every chain is drawn, no domain lies over another, no label over a domain or a label, and
// everything lies inside the page.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <numbers>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/construct/assemble.h"
#include "core/draw/page.h"
#include "core/draw/palette.h"
#include "core/draw/scene_fixtures.h"
#include "core/sequence/annotate.h"
#include "core/sequence/domains.h"
#include "core/sequence/io_chains.h"
#include "test_util.h"

namespace mobrik {
namespace {

using namespace fixtures;

const std::string SS(PALETTE.at("hinge"));
const std::string GREEN(PALETTE.at("linker"));
const std::string GREY(LINK);

struct Fv {
  std::string vh, vl;
};

// The variable domains of tests/data/fv_domains.tsv (taken from the shared therapeutic table).
const std::map<std::string, Fv>& domains() {
  static const auto table = [] {
    std::map<std::string, Fv> out;
    for (const auto& f : test::tsv_rows(std::string(MOBRIK_TEST_DATA) + "/fv_domains.tsv"))
      if (f.size() >= 4) out[f[3]] = {f[1], f[2] == "na" ? "" : f[2]};
    return out;
  }();
  return table;
}
std::string vh_of(const std::string& t) {
  return domains().at(t).vh;
}
std::string vl_of(const std::string& t) {
  return domains().at(t).vl;
}

const std::string CH1(CH1_IGG1), KAPPA(CL_KAPPA), UH(UPPER_HINGE), CORE(HINGE_IGG1);
const std::string LONG = "GGGGSGGGGSGGGGS", SHORT = "GGGGS";

// VH44C and VL100C, the engineered pair of a disulfide-stabilised Fv.
std::string ds_vh(std::string vh) {
  const auto i = vh.find("PGKG");
  vh[i + 3] = 'C';
  return vh;
}
std::string ds_vl(std::string vl) {
  const auto i = vl.find("FGQG");
  vl[i + 2] = 'C';
  return vl;
}

// ---- geometry checks -------------------------------------------------------------------

struct Capsule {
  Point a, b;
  double r;
};

Capsule capsule(const Glyph& g) {
  const double t = g.angle * std::numbers::pi / 180;
  const Point axis{std::cos(t), -std::sin(t)};
  const double half = std::abs(g.w - g.h) / 2;
  const Point c{g.x, g.y};
  return {c + half * axis, c - half * axis, std::min(g.w, g.h) / 2};
}

double seg_point(Point p, Point a, Point b) {
  const Point ab = b - a;
  const double l2 = ab.x * ab.x + ab.y * ab.y;
  double t = l2 > 0 ? ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  const Point q = a + t * ab;
  return std::hypot(p.x - q.x, p.y - q.y);
}

// Distance between two segments that do not cross (capsules of one map never do when apart).
double seg_seg(Point a, Point b, Point c, Point d) {
  return std::min({seg_point(a, c, d), seg_point(b, c, d), seg_point(c, a, b), seg_point(d, a, b)});
}

// The depth by which two capsules overlap (negative when apart). Neighbouring domains of one
// chain touch end to end, as the Fc formats draw them, so up to 2 units count as touching.
double overlap(const Glyph& g, const Glyph& h) {
  const Capsule p = capsule(g), q = capsule(h);
  return p.r + q.r - seg_seg(p.a, p.b, q.a, q.b);
}

using Box = std::array<double, 4>;

bool boxes_meet(const Box& a, const Box& b) {
  return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

// Whether the note's box reaches into the capsule.
bool note_on_glyph(const Note& n, const Glyph& g) {
  const Box box = note_box(n);
  const Capsule c = capsule(g);
  // Sample the box's area densely enough for 25-unit capsules.
  for (double x = box[0]; x <= box[2]; x += 2)
    for (double y = box[1]; y <= box[3]; y += 2)
      if (seg_point({x, y}, c.a, c.b) < c.r) return true;
  return false;
}

void expect_clean_map(const Scene& s, const std::vector<ChainRecord>& chains,
                      const std::string& what, bool has_fc = false) {
  SCOPED_TRACE(what);
  // Every structural domain of every chain has a glyph.
  std::set<int> drawn;
  for (const auto& g : s.glyphs)
    if (g.sid) drawn.insert(*g.sid);
  int sid = 0;
  for (const auto& c : chains) {
    for (const auto& seg : annotate_chain(c.seq)) {
      if ((seg.kind == "V" || seg.kind == "constant") && seg.subtype != "Hinge")
        EXPECT_TRUE(drawn.contains(sid)) << c.name << " " << seg.subtype << " " << seg.start;
      ++sid;
    }
  }
  for (std::size_t i = 0; i < s.glyphs.size(); ++i)
    for (std::size_t j = i + 1; j < s.glyphs.size(); ++j)
      EXPECT_LE(overlap(s.glyphs[i], s.glyphs[j]), 2.0 + 1e-9)
          << s.glyphs[i].label << " over " << s.glyphs[j].label << " at " << s.glyphs[j].x << ","
          << s.glyphs[j].y;
  for (std::size_t i = 0; i < s.notes.size(); ++i) {
    for (const auto& g : s.glyphs)
      EXPECT_FALSE(note_on_glyph(s.notes[i], g)) << s.notes[i].text << " over " << g.label;
    for (std::size_t j = i + 1; j < s.notes.size(); ++j)
      EXPECT_FALSE(boxes_meet(note_box(s.notes[i]), note_box(s.notes[j])))
          << s.notes[i].text << " over " << s.notes[j].text;
  }
  // Inside the page: the bounding box the back ends size the page by holds everything.
  const auto bb = scene_bbox(s);
  for (const auto& g : s.glyphs) {
    const Capsule c = capsule(g);
    for (Point p : {c.a, c.b}) {
      EXPECT_GE(p.x - c.r, bb[0] - 0.01);
      EXPECT_LE(p.x + c.r, bb[2] + 0.01);
      EXPECT_GE(p.y - c.r, bb[1] - 0.01);
      EXPECT_LE(p.y + c.r, bb[3] + 0.01);
    }
  }
  for (const auto& n : s.notes) {
    const Box b = note_box(n);
    EXPECT_GE(b[0], bb[0] - 0.01);
    EXPECT_LE(b[2], bb[2] + 0.01);
    EXPECT_LE(b[3], bb[3] + 0.01);
  }
  // No Fc, so no Fc tag; one sequence entry per chain.
  EXPECT_EQ(note(s, "fc") != nullptr, has_fc);
  ASSERT_TRUE(s.sequences.has_value());
  EXPECT_EQ(s.sequences->size(), chains.size());
}

std::map<std::string, int> label_counts(const Scene& s) {
  std::map<std::string, int> out;
  for (const auto& g : s.glyphs) ++out[g.label];
  return out;
}

std::vector<std::string> legend_texts(const Scene& s) {
  std::vector<std::string> out;
  for (const auto& e : *s.legend) out.push_back(e.text);
  return out;
}

std::vector<std::string> label_texts(const Scene& s) {
  std::vector<std::string> out;
  for (const auto& n : s.notes)
    if (n.kind == "target") out.push_back(n.text);
  return out;
}

// ---- the formats -----------------------------------------------------------------------

struct Format {
  std::string name;
  std::function<std::vector<ChainRecord>()> chains;
  std::map<std::string, int> glyphs;  // label → count on the map
  std::vector<std::string> legend;
  std::vector<std::string> labels;  // antigen labels, in order
};

std::vector<Format> formats() {
  const auto A = [] { return vh_of("HER2"); };
  const auto a = [] { return vl_of("HER2"); };
  const auto B = [] { return vh_of("CD3"); };
  const auto b = [] { return vl_of("CD3"); };
  const auto light = [=] { return chain("L1", a() + KAPPA, {"HER2"}); };
  const std::map<std::string, int> fab{{"VH", 1}, {"CH1", 1}, {"VL", 1}, {"CL", 1}};
  const std::map<std::string, int> fv{{"VH", 1}, {"VL", 1}};
  return {
      {"Fab ending in KVDKKV",
       [=] {
         return std::vector{chain("H1", A() + CH1, {"HER2"}), light()};
       },
       fab,
       {"Disulfide (S-S)"},
       {"Anti-HER2"}},
      {"Fab ending in the upper hinge",
       [=] {
         return std::vector{chain("H1", A() + CH1 + UH, {"HER2"}), light()};
       },
       fab,
       {"Disulfide (S-S)", "Hinge"},
       {"Anti-HER2"}},
      {"Fab' with a partial hinge",
       [=] {
         return std::vector{chain("H1", A() + CH1 + UH + "DKTHT", {"HER2"}), light()};
       },
       fab,
       {"Disulfide (S-S)", "Hinge"},
       {"Anti-HER2"}},
      {"F(ab')2",
       [=] {
         return std::vector{chain("H1", A() + CH1 + UH + CORE, {"HER2"}), light()};
       },
       {{"VH", 2}, {"CH1", 2}, {"VL", 2}, {"CL", 2}},
       {"Disulfide (S-S)", "Hinge"},
       {"Anti-HER2", "Anti-HER2"}},
      {"scFv VH-VL",
       [=] { return std::vector{chain("S1", A() + LONG + a(), {"HER2"})}; },
       fv,
       {"Linker"},
       {"Anti-HER2"}},
      {"scFv VL-VH",
       [=] { return std::vector{chain("S1", a() + LONG + A(), {"HER2"})}; },
       fv,
       {"Linker"},
       {"Anti-HER2"}},
      {"ds-scFv",
       [=] { return std::vector{chain("S1", ds_vh(A()) + LONG + SHORT + ds_vl(a()), {"HER2"})}; },
       fv,
       {"Disulfide (S-S)", "Linker"},
       {"Anti-HER2"}},
      {"tandem scFv (BiTE) with a 218 linker",
       [=] {
         return std::vector{chain("S1", b() + LONG + B() + SHORT + A() + "GSTSGSGKPGSGEGSTKG" + a(),
                                  {"CD3", "HER2"})};
       },
       {{"VH", 2}, {"VL", 2}},
       {"Linker"},
       {"Anti-CD3", "Anti-HER2"}},
      {"tandem scFv VH-VL-VH-VL",
       [=] {
         return std::vector{
             chain("S1", A() + LONG + a() + SHORT + B() + LONG + b(), {"HER2", "CD3"})};
       },
       {{"VH", 2}, {"VL", 2}},
       {"Linker"},
       {"Anti-HER2", "Anti-CD3"}},
      {"VHH",
       [=] { return std::vector{chain("N1", vh_of("VWF"), {"VWF"})}; },
       {{"VHH", 1}},
       {},
       {"Anti-VWF"}},
      {"bivalent VHH",
       [=] {
         return std::vector{chain("N1", vh_of("VWF") + LONG + vh_of("VWF"), {"VWF", "VWF"})};
       },
       {{"VHH", 2}},
       {"Linker"},
       {"Anti-VWF", "Anti-VWF"}},
      {"trivalent VHH with a half-life VHH",
       [=] {
         return std::vector{
             chain("N1", vh_of("VWF") + "GGGGSGGGS" + vh_of("ALB") + "GGGGSGGGS" + vh_of("VWF"),
                   {"VWF", "ALB", "VWF"})};
       },
       {{"VHH", 3}},
       {"Linker"},
       {"Anti-VWF", "Anti-ALB", "Anti-VWF"}},
      {"diabody VL-VH",
       [=] {
         return std::vector{chain("D1", a() + SHORT + B(), {"HER2", "CD3"}),
                            chain("D2", b() + SHORT + A(), {"CD3", "HER2"})};
       },
       {{"VH", 2}, {"VL", 2}},
       {"Linker"},
       {"Anti-HER2", "Anti-CD3"}},
      {"diabody VH-VL",
       [=] {
         return std::vector{chain("D1", A() + SHORT + b(), {"HER2", "CD3"}),
                            chain("D2", B() + SHORT + a(), {"CD3", "HER2"})};
       },
       {{"VH", 2}, {"VL", 2}},
       {"Linker"},
       {"Anti-HER2", "Anti-CD3"}},
      {"DART",
       [=] {
         return std::vector{chain("D1", a() + "GGGGSGGGG" + B() + "GGCGG", {"HER2", "CD3"}),
                            chain("D2", b() + "GGGGSGGGG" + A() + "LGGC", {"CD3", "HER2"})};
       },
       {{"VH", 2}, {"VL", 2}},
       {"Disulfide (S-S)", "Linker"},
       {"Anti-HER2", "Anti-CD3"}},
      {"single-chain tandem diabody",
       [=] {
         return std::vector{chain("T1", A() + SHORT + b() + "GGSGGS" + B() + SHORT + a(),
                                  {"HER2", "CD3", "CD3", "HER2"})};
       },
       {{"VH", 4}, {"VL", 4}},
       {"Linker"},
       {"Anti-HER2", "Anti-CD3", "Anti-CD3", "Anti-HER2"}},
      {"Fab-scFv on the Fd",
       [=] {
         return std::vector{
             chain("H1", A() + CH1 + UH + "GGGGSGGGGS" + B() + LONG + b(), {"HER2", "CD3"}),
             light()};
       },
       {{"VH", 2}, {"CH1", 1}, {"VL", 2}, {"CL", 1}},
       {"Disulfide (S-S)", "Linker"},
       {"Anti-HER2", "Anti-CD3"}},
      {"Fab-scFv on the light chain",
       [=] {
         return std::vector{
             chain("H1", A() + CH1, {"HER2"}),
             chain("L1", a() + KAPPA + "GGGGSGGGGS" + B() + LONG + b(), {"HER2", "CD3"})};
       },
       {{"VH", 2}, {"CH1", 1}, {"VL", 2}, {"CL", 1}},
       {"Disulfide (S-S)", "Linker"},
       {"Anti-HER2", "Anti-CD3"}},
      {"Fab-VHH",
       [=] {
         return std::vector{
             chain("H1", A() + CH1 + UH + "GGGGSGGGGS" + vh_of("ALB"), {"HER2", "ALB"}), light()};
       },
       {{"VH", 1}, {"VHH", 1}, {"CH1", 1}, {"VL", 1}, {"CL", 1}},
       {"Disulfide (S-S)", "Linker"},
       {"Anti-HER2", "Anti-ALB"}},
      {"Fab-VHH on the light chain",
       [=] {
         return std::vector{
             chain("H1", A() + CH1, {"HER2"}),
             chain("L1", a() + KAPPA + "GGGGSGGGGS" + vh_of("ALB"), {"HER2", "ALB"})};
       },
       {{"VH", 1}, {"VHH", 1}, {"CH1", 1}, {"VL", 1}, {"CL", 1}},
       {"Disulfide (S-S)", "Linker"},
       {"Anti-HER2", "Anti-ALB"}},
      {"scFv-Fab",
       [=] {
         return std::vector{chain("H1", B() + LONG + b() + SHORT + A() + CH1, {"CD3", "HER2"}),
                            light()};
       },
       {{"VH", 2}, {"CH1", 1}, {"VL", 2}, {"CL", 1}},
       {"Disulfide (S-S)", "Linker"},
       {"Anti-CD3", "Anti-HER2"}},
      {"Fab-Fab",
       [=] {
         return std::vector{chain("H1", A() + CH1 + dead_hinge() + B() + CH1, {"HER2", "CD3"}),
                            light(), chain("L2", b() + KAPPA, {"CD3"})};
       },
       {{"VH", 2}, {"CH1", 2}, {"VL", 2}, {"CL", 2}},
       {"Disulfide (S-S)", "Linker"},
       {"Anti-HER2", "Anti-CD3"}},
      {"scFab",
       [=] { return std::vector{chain("S1", a() + KAPPA + g4s(7) + A() + CH1, {"HER2"})}; },
       fab,
       {"Disulfide (S-S)", "Linker"},
       {"Anti-HER2"}},
      {"minibody",
       [=] {
         return std::vector{chain(
             "M1", A() + LONG + a() + UH + CORE + "GGGSSGGGSG" + std::string(CH3_IGG1), {"HER2"})};
       },
       {{"VH", 2}, {"VL", 2}, {"CH3", 2}},
       {"Disulfide (S-S)", "Linker", "Hinge"},
       {"Anti-HER2"}},
      {"scFv-hinge",
       [=] { return std::vector{chain("M1", A() + LONG + a() + UH + CORE, {"HER2"})}; },
       {{"VH", 2}, {"VL", 2}},
       {"Disulfide (S-S)", "Linker", "Hinge"},
       {"Anti-HER2"}},
  };
}

TEST(FormatsWithoutFc, EachDrawsEveryDomainCleanly) {
  for (const auto& f : formats()) {
    SCOPED_TRACE(f.name);
    const auto chains = f.chains();
    Scene s;
    try {
      s = build_scene(chains);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    expect_clean_map(s, chains, f.name);
    EXPECT_EQ(label_counts(s), f.glyphs);
    EXPECT_EQ(legend_texts(s), f.legend);
    EXPECT_EQ(label_texts(s), f.labels);
  }
}

// The VH and VL of one binding site share a colour family.
void expect_family(const Glyph& vh, const Glyph& vl) {
  EXPECT_EQ(vh.label, "VH");
  EXPECT_EQ(vl.label, "VL");
  const auto fam = std::find_if(FV_CYCLE.begin(), FV_CYCLE.end(),
                                [&](const FvFamily& f) { return f.dark == vh.fill; });
  ASSERT_NE(fam, FV_CYCLE.end()) << vh.fill;
  EXPECT_EQ(vl.fill, fam->light);
}

// The Vs of one upright Fv stand side by side and share a colour family.
void expect_fv(const Glyph& vh, const Glyph& vl) {
  EXPECT_NEAR(vh.y, vl.y, 0.01);
  EXPECT_NEAR(std::abs(vh.x - vl.x), 30, 0.01);
  expect_family(vh, vl);
}

const Glyph* by_sid(const Scene& s, const std::string& label, double near_x) {
  const Glyph* best = nullptr;
  for (const auto& g : s.glyphs)
    if (g.label == label && (!best || std::abs(g.x - near_x) < std::abs(best->x - near_x)))
      best = &g;
  return best;
}

TEST(FormatsWithoutFc, FabPairsVhWithVlAndCh1WithClAndBondsThem) {
  const auto chains =
      std::vector{chain("H1", vh_of("HER2") + CH1), chain("L1", vl_of("HER2") + KAPPA)};
  const Scene s = build_scene(chains);
  const Glyph &vh = glyph(s, "VH", 0), &vl = glyph(s, "VL", 0);
  const Glyph &ch1 = glyph(s, "CH1", 0), &cl = glyph(s, "CL", 0);
  expect_fv(vh, vl);
  EXPECT_NEAR(ch1.x, vh.x, 0.01);
  EXPECT_NEAR(cl.x, vl.x, 0.01);
  EXPECT_NEAR(ch1.y, cl.y, 0.01);
  EXPECT_LT(ch1.y, vh.y);
  // The CH1–CL bond runs across between the two constant domains.
  const auto bonds = lines_of(s.connectors, SS);
  ASSERT_EQ(bonds.size(), 1u);
  EXPECT_NEAR(bonds[0]->pts[1], bonds[0]->pts[3], 0.01);
  EXPECT_NEAR(std::min(bonds[0]->pts[0], bonds[0]->pts[2]), std::min(ch1.x, cl.x), 0.01);
  // The Fd is the heavy chain of the panel.
  EXPECT_EQ((*s.sequences)[0].role, "HC");
  EXPECT_EQ((*s.sequences)[1].role, "LC");
  // Without a hinge there is no stub; a light chain whose CL lost its cysteine draws no bond.
  EXPECT_TRUE(lines_of(s.connectors, GREY).empty());
  const Scene ko = build_scene({chains[0], chain("L1", vl_of("HER2") + fixtures::cl({"C214S"}))});
  EXPECT_TRUE(lines_of(ko.connectors, SS).empty());
}

TEST(FormatsWithoutFc, FabPrimeHingeStubGrowsWithItsResidues) {
  double last = 0;
  for (const std::string tail : {UH, UH + "DKTHT"}) {
    const Scene s =
        build_scene({chain("H1", vh_of("HER2") + CH1 + tail), chain("L1", vl_of("HER2") + KAPPA)});
    const auto stub = lines_of(s.connectors, GREY);
    ASSERT_EQ(stub.size(), 1u) << tail;
    const Glyph& ch1 = glyph(s, "CH1", 0);
    // Straight down from the end of the CH1.
    EXPECT_NEAR(stub[0]->pts[0], ch1.x, 0.01);
    EXPECT_NEAR(stub[0]->pts[1], ch1.y - CAPW / 2, 0.01);
    const double len = stub[0]->pts[1] - stub[0]->pts[3];
    EXPECT_NEAR(len, 8 + 1.2 * static_cast<double>(tail.size()), 0.01) << tail;
    EXPECT_GT(len, last);
    last = len;
  }
}

TEST(FormatsWithoutFc, FabPrime2StandsOnItsHingeLikeTheArmsOfAnIgG) {
  const Scene s = build_scene({chain("H1", vh_of("HER2") + CH1 + UH + CORE, {"HER2"}),
                               chain("L1", vl_of("HER2") + KAPPA, {"HER2"})});
  // The arms of the IgG's worked example, without anything below the hinge.
  EXPECT_AT(glyph(s, "VH", -1), -66.79, 156.79);
  EXPECT_AT(glyph(s, "CL", 1), 54.06, 101.64);
  for (const char* fc : {"CH2", "CH3"}) EXPECT_TRUE(glyphs(s, fc).empty());
  int hinge_bonds = 0;
  for (const auto* c : lines_of(s.connectors, SS))
    if (std::abs(c->pts[0] + FC_X) < 0.01 && std::abs(c->pts[2] - FC_X) < 0.01) ++hinge_bonds;
  EXPECT_EQ(hinge_bonds, 2);
}

TEST(FormatsWithoutFc, BispecificFabPrime2PairsItsLightChainsByAntigen) {
  const auto fd = [](const std::string& t) { return vh_of(t) + CH1 + UH + CORE; };
  const Scene s = build_scene({chain("H1", fd("HER2"), {"HER2"}), chain("H2", fd("CD3"), {"CD3"}),
                               chain("L2", vl_of("CD3") + KAPPA, {"CD3"}),
                               chain("L1", vl_of("HER2") + KAPPA, {"HER2"})});
  for (int side : {-1, 1}) expect_family(glyph(s, "VH", side), glyph(s, "VL", side));
  // The left arm is H1's, and its VL is L1's: the first segment after those of H1, H2 and L2.
  int l1_vl = 0;
  for (const auto& t : {fd("HER2"), fd("CD3"), vl_of("CD3") + KAPPA})
    l1_vl += static_cast<int>(annotate_chain(t).size());
  EXPECT_EQ(glyph(s, "VL", -1).sid, l1_vl);
  EXPECT_NE(glyph(s, "VH", -1).fill, glyph(s, "VH", 1).fill);
  EXPECT_EQ(label_texts(s), (std::vector<std::string>{"Anti-HER2", "Anti-CD3"}));
}

TEST(FormatsWithoutFc, DiabodyDomainsPairAcrossTheChains) {
  // In both domain orders each VL finds the VH of its own antigen on the other chain.
  for (const bool vl_first : {true, false}) {
    SCOPED_TRACE(vl_first ? "VL-VH" : "VH-VL");
    const auto A = vh_of("HER2"), a = vl_of("HER2"), B = vh_of("CD3"), b = vl_of("CD3");
    const auto c1 = vl_first ? a + SHORT + B : A + SHORT + b;
    const auto c2 = vl_first ? b + SHORT + A : B + SHORT + a;
    const Scene s =
        build_scene({chain("D1", c1, {"HER2", "CD3"}), chain("D2", c2, {"CD3", "HER2"})});
    const auto vhs = glyphs(s, "VH"), vls = glyphs(s, "VL");
    ASSERT_EQ(vhs.size(), 2u);
    ASSERT_EQ(vls.size(), 2u);
    for (const auto* vh : vhs) {
      const Glyph* vl = by_sid(s, "VL", vh->x);
      expect_fv(*vh, *vl);
    }
    EXPECT_NE(vhs[0]->fill, vhs[1]->fill);
    // The panel names the paired VHs as VH, not as single domains.
    for (const auto& e : *s.sequences)
      for (const auto& d : e.domains) EXPECT_NE(d.label, "VHH") << e.name;
    // Short linkers cannot fold back: no scFv label line.
    for (const auto& n : s.notes) EXPECT_FALSE(n.sub.has_value()) << n.text;
  }
}

TEST(FormatsWithoutFc, DartBondsTheChainEndsAndAPlainDiabodyDoesNot) {
  const auto A = vh_of("HER2"), a = vl_of("HER2"), B = vh_of("CD3"), b = vl_of("CD3");
  const auto bonds = [](const Scene& s) { return lines_of(s.connectors, SS).size(); };
  EXPECT_EQ(bonds(build_scene({chain("D1", a + SHORT + B), chain("D2", b + SHORT + A)})), 0u);
  const Scene dart = build_scene(
      {chain("D1", a + "GGGGSGGGG" + B + "GGCGG"), chain("D2", b + "GGGGSGGGG" + A + "LGGC")});
  ASSERT_EQ(bonds(dart), 1u);
  // The bond joins the two VHs that end the chains.
  const auto* bond = lines_of(dart.connectors, SS)[0];
  const auto vhs = glyphs(dart, "VH");
  ASSERT_EQ(vhs.size(), 2u);
  EXPECT_NEAR(std::min(bond->pts[0], bond->pts[2]), std::min(vhs[0]->x, vhs[1]->x), 0.01);
  EXPECT_NEAR(std::max(bond->pts[0], bond->pts[2]), std::max(vhs[0]->x, vhs[1]->x), 0.01);
}

TEST(FormatsWithoutFc, ScfvAndDsScfv) {
  const auto A = vh_of("HER2"), a = vl_of("HER2");
  for (const auto& [seq, order] : std::vector<std::pair<std::string, std::string>>{
           {A + LONG + a, "(VH-VL)"}, {a + LONG + A, "(VL-VH)"}}) {
    const Scene s = build_scene({chain("S1", seq, {"HER2"})});
    expect_fv(glyph(s, "VH", 0), glyph(s, "VL", 0));
    ASSERT_EQ(s.notes.size(), 1u);
    EXPECT_EQ(s.notes[0].sub, order);
    // The internal linker's two bends lie over the domains, its run behind them.
    EXPECT_EQ(lines_of(s.overlays, GREEN).size(), 2u);
    EXPECT_TRUE(lines_of(s.connectors, SS).empty());
    EXPECT_EQ(s.sequences->front().domains.front().label, order.substr(1, 2));
  }
  const Scene ds = build_scene({chain("S1", ds_vh(A) + LONG + ds_vl(a))});
  const auto bonds = lines_of(ds.connectors, SS);
  ASSERT_EQ(bonds.size(), 1u);
  EXPECT_EQ(bonds[0]->width, DS_SCFV_W);
  const Glyph &vh = glyph(ds, "VH", 0), &vl = glyph(ds, "VL", 0);
  EXPECT_PTS(*bonds[0], vh.x, vh.y, vl.x, vl.y);
}

TEST(FormatsWithoutFc, TandemDiabodyPairsWithASecondCopyOfItself) {
  const auto A = vh_of("HER2"), a = vl_of("HER2"), B = vh_of("CD3"), b = vl_of("CD3");
  const Scene s = build_scene({chain("T1", A + SHORT + b + "GGSGGS" + B + SHORT + a)});
  const auto vhs = glyphs(s, "VH");
  ASSERT_EQ(vhs.size(), 4u);
  for (const auto* vh : vhs) expect_fv(*vh, *by_sid(s, "VL", vh->x));
  // Both copies draw the same segments: four glyphs, two segment identities per label.
  std::set<int> sids;
  for (const auto* vh : vhs) sids.insert(*vh->sid);
  EXPECT_EQ(sids.size(), 2u);
}

TEST(FormatsWithoutFc, UnitsKeepTheirChainsOrderAndColours) {
  // A BiTE: the CD3 scFv first, then the HER2 one, each in its own family.
  const auto A = vh_of("HER2"), a = vl_of("HER2"), B = vh_of("CD3"), b = vl_of("CD3");
  const Scene s = build_scene(
      {chain("S1", b + LONG + B + SHORT + A + "GSTSGSGKPGSGEGSTKG" + a, {"CD3", "HER2"})});
  const auto vhs = glyphs(s, "VH");
  ASSERT_EQ(vhs.size(), 2u);
  EXPECT_LT(vhs[0]->x, vhs[1]->x);
  EXPECT_NE(vhs[0]->fill, vhs[1]->fill);
  ASSERT_EQ(label_texts(s), (std::vector<std::string>{"Anti-CD3", "Anti-HER2"}));
  EXPECT_LT(s.notes[0].x, s.notes[1].x);
  // A target colour the project assigned wins.
  const Scene coloured = build_scene(
      {chain("S1", b + LONG + B + SHORT + A + "GSTSGSGKPGSGEGSTKG" + a, {"CD3", "HER2"})}, "",
      {{"HER2", "#00838f"}});
  EXPECT_EQ(glyphs(coloured, "VH")[1]->fill, "#00838f");
  EXPECT_EQ(coloured.notes[1].color, "#00838f");
}

TEST(FormatsWithoutFc, WhatCannotBeDrawnSaysWhatWasFound) {
  struct Case {
    std::string what;
    std::vector<ChainRecord> chains;
    std::vector<std::string> says;
  };
  const std::string lc = vl_of("HER2") + KAPPA;
  const std::vector<Case> cases{
      {"a light chain alone", {chain("LC", lc)}, {"no heavy chain (Fc) found", "LC holds VL-CL"}},
      {"a light chain beside a bare VH",
       {chain("L", lc), chain("V", vh_of("HER2"))},
       {"chains L and V hold VL-CL and", "light chain L needs a VH-CH1"}},
      {"two light chains for one Fd",
       {chain("H1", vh_of("HER2") + CH1), chain("L1", lc), chain("L2", lc)},
       {"chains H1, L1 and L2 hold VH-CH1, VL-CL and VL-CL", "L2"}},
      {"no domain at all", {chain("X1", "GGGGSGGGGS")}, {"no domain found", "X1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      build_scene(c.chains);
      ADD_FAILURE() << "drawn";
    } catch (const AssemblyError& e) {
      for (const auto& w : c.says)
        EXPECT_NE(std::string(e.what()).find(w), std::string::npos) << e.what();
      // A chain that holds a heavy chain is never said to be missing.
      if (c.chains.size() == 3)
        EXPECT_EQ(std::string(e.what()).find("no heavy chain"), std::string::npos) << e.what();
    }
  }
}

TEST(FormatsWithoutFc, ScFabOnAnFcDrawsItsFourDomainsAsTheFabTheyForm) {
  const auto seq = vl_of("HER2") + KAPPA + g4s(7) + vh_of("HER2") + CH1 + fc();
  const Scene s = build_scene({chain("H1", seq, {"HER2"})});
  for (int side : {-1, 1}) {
    // The Fab of the worked example: VH outer and upper, CH1 on the hinge, VL and CL below.
    const Glyph &vh = glyph(s, "VH", side), &ch1 = glyph(s, "CH1", side);
    const Glyph &vl = glyph(s, "VL", side), &cl = glyph(s, "CL", side);
    EXPECT_AT(vh, side * 66.79, 156.79);
    EXPECT_AT(ch1, side * 32.85, 122.85);
    EXPECT_AT(vl, side * 88.00, 135.58);
    EXPECT_AT(cl, side * 54.06, 101.64);
    EXPECT_EQ(vl.fill, "#a5d6a7");  // one site: the VL takes its own VH's family
    EXPECT_EQ(vh.fill, "#2e7d32");
  }
  expect_clean_map(s, {chain("H1", seq)}, "scFab-Fc", true);
}

// Every V pair of the shared therapeutic table, as scFv in both orders, as a Fab and as a
// diabody with a second binder: every domain drawn, nothing over anything.
TEST(FormatsWithoutFc, WholeTherapeuticTableDrawsCleanly) {
  const auto table = test::tsv_rows(MOBRIK_FV_TABLE);
  if (table.empty()) GTEST_SKIP() << "no " << MOBRIK_FV_TABLE;
  int rows = 0;
  const auto B = vh_of("CD3"), b = vl_of("CD3");
  for (std::size_t n = 0; n < table.size(); ++n) {
    const auto& f = table[n];
    const bool two =
        f.size() >= 8 && f[6] != "na" && f[7] != "na" && !f[6].empty() && !f[7].empty();
    if (n % 8 && !two) continue;  // a spread of the table, and every bispecific, keeps it fast
    if (f.size() < 6 || f[4] == "na" || f[5] == "na" || f[4].empty() || f[5].empty()) continue;
    const std::string &vh = f[4], &vl = f[5];
    ++rows;
    const std::vector<std::pair<std::string, std::vector<ChainRecord>>> builds{
        {"scFv VH-VL", {chain("S1", vh + LONG + vl, {"X"})}},
        {"scFv VL-VH", {chain("S1", vl + LONG + vh, {"X"})}},
        {"Fab", {chain("H1", vh + CH1 + UH, {"X"}), chain("L1", vl + KAPPA, {"X"})}},
        {"diabody", {chain("D1", vl + SHORT + B, {"X", "CD3"}), chain("D2", b + SHORT + vh)}},
    };
    auto all = builds;
    // A second binder of the row's own (a bispecific entry) makes the two-specificity formats.
    if (two) {
      const std::string &vh2 = f[6], &vl2 = f[7];
      all.push_back({"tandem scFv VL-VH, VH-VL",
                     {chain("S1", vl + LONG + vh + SHORT + vh2 + LONG + vl2, {"X", "Y"})}});
      all.push_back({"tandem scFv VH-VL, VL-VH",
                     {chain("S1", vh + LONG + vl + SHORT + vl2 + LONG + vh2, {"X", "Y"})}});
      all.push_back({"DART",
                     {chain("D1", vl + "GGGGSGGGG" + vh2 + "GGCGG", {"X", "Y"}),
                      chain("D2", vl2 + "GGGGSGGGG" + vh + "GGCGG", {"Y", "X"})}});
      all.push_back(
          {"tandem diabody",
           {chain("T1", vh + SHORT + vl2 + "GGSGGS" + vh2 + SHORT + vl, {"X", "Y", "Y", "X"})}});
      all.push_back({"Fab-Fab",
                     {chain("H1", vh + CH1 + dead_hinge() + vh2 + CH1, {"X", "Y"}),
                      chain("L1", vl + KAPPA, {"X"}), chain("L2", vl2 + KAPPA, {"Y"})}});
    }
    for (const auto& [what, chains] : all) {
      try {
        expect_clean_map(build_scene(chains), chains, f[0] + " " + what);
      } catch (const AssemblyError& e) {
        // Only a V domain the annotator cannot find may leave a light chain alone.
        EXPECT_TRUE(what == "Fab" || what == "Fab-Fab") << f[0] << " " << what << ": " << e.what();
      }
    }
  }
  EXPECT_GT(rows, 50);
}

// The pictures of docs/formats are drawn from these files: each must stay a clean map.
TEST(FormatsWithoutFc, DocumentedFormatsDrawCleanly) {
  const std::string dir = MOBRIK_FORMATS_DIR;
  std::ifstream list(dir + "/list.txt");
  int n = 0;
  for (std::string line; std::getline(list, line); ++n) {
    const std::string name = line.substr(0, line.find('|'));
    std::ifstream in(dir + "/" + name + ".fasta");
    std::stringstream text;
    text << in.rdbuf();
    const auto chains = parse_fasta_text(text.str());
    ASSERT_FALSE(chains.empty()) << name;
    const Scene s = build_scene(chains);
    expect_clean_map(s, chains, name, std::any_of(chains.begin(), chains.end(), [](const auto& c) {
                       return is_heavy(annotate_chain(c.seq));
                     }));
    // Its antigens are labelled.
    EXPECT_FALSE(label_texts(s).empty()) << name;
  }
  EXPECT_GE(n, 20);
}

// Chains put together at random from domains, linkers and hinges (a fixed seed): whatever the
// annotator makes of them, a map is either drawn cleanly or refused with a message.
TEST(FormatsWithoutFc, RandomConstructsDrawCleanlyOrSayWhy) {
  const std::vector<std::string> pieces{
      vh_of("HER2"), vl_of("HER2"),         vh_of("CD3"), vl_of("CD3"), vh_of("VWF"), CH1,
      KAPPA,         std::string(CH3_IGG1), UH,           UH + CORE,    SHORT,        LONG,
      "GGSGGS",      "GSTSGSGKPGSGEGSTKG",  "GGCGG"};
  std::uint32_t state = 12345;
  const auto next = [&](std::uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  int drawn = 0;
  for (int round = 0; round < 500; ++round) {
    std::vector<ChainRecord> chains;
    const auto n_chains = 1 + next(3);
    for (std::uint32_t c = 0; c < n_chains; ++c) {
      std::string seq;
      for (auto k = 1 + next(6); k > 0; --k) seq += pieces[next(pieces.size())];
      chains.push_back(chain("C" + std::to_string(c + 1), seq, {"HER2", "CD3", "VWF"}));
    }
    try {
      expect_clean_map(build_scene(chains), chains, "round " + std::to_string(round));
      ++drawn;
    } catch (const AssemblyError& e) {
      EXPECT_NE(std::string(e.what()).find("C1"), std::string::npos) << e.what();
    }
  }
  EXPECT_GT(drawn, 300) << drawn;  // most are drawn
}

}  // namespace
}  // namespace mobrik
