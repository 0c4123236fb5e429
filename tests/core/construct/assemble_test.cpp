#include "core/construct/adc_rules.h"
#include "core/construct/assemble.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/draw/palette.h"
#include "core/draw/scene_fixtures.h"
#include "core/sequence/annotate.h"
#include "core/sequence/domains.h"

namespace mobrik {
namespace {

using namespace fixtures;

const std::string HINGE_GREY(LINK);
const std::string SS(PALETTE.at("hinge"));
const std::string GREEN(PALETTE.at("linker"));

Scene igg() {
  return build_scene({chain("H1", heavy(), {"HER2"}), chain("L1", light(), {"HER2"})});
}

// ---- Fc and arm geometry -------------------------------------------------------------------

TEST(ArmGeometry, StandardIgGMatchesTheWorkedExample) {
  const Scene s = igg();
  EXPECT_AT(glyph(s, "VH", -1), -66.79, 156.79);
  EXPECT_AT(glyph(s, "CH1", -1), -32.85, 122.85);
  EXPECT_AT(glyph(s, "VL", -1), -88.00, 135.58);
  EXPECT_AT(glyph(s, "CL", -1), -54.06, 101.64);
  EXPECT_AT(glyph(s, "VH", 1), 66.79, 156.79);
  for (const char* label : {"VH", "CH1", "VL", "CL"}) {
    EXPECT_EQ(glyph(s, label, -1).angle, 45) << label;
    EXPECT_EQ(glyph(s, label, 1).angle, -45) << label;
  }
  EXPECT_AT(glyph(s, "CH2", -1), -18, 32);
  EXPECT_AT(glyph(s, "CH3", 1), 18, -18);
  EXPECT_EQ(glyph(s, "CH3", 1).angle, -90);
  EXPECT_EQ(glyph(s, "CH2", -1).w, FC_LONG);

  // Hinge lines first (each inserted in front), then the two light-chain bonds, then the two
  // hinge bonds at y 64 and 78.
  ASSERT_EQ(s.connectors.size(), 6u);
  EXPECT_PTS(s.connectors[0], 18, 108, 18, 58);
  EXPECT_PTS(s.connectors[1], -18, 108, -18, 58);
  EXPECT_EQ(s.connectors[1].color, HINGE_GREY);
  EXPECT_PTS(s.connectors[2], -18, 93, -39.21, 86.79);
  EXPECT_PTS(s.connectors[3], 18, 93, 39.21, 86.79);
  EXPECT_PTS(s.connectors[4], -18, 64, 18, 64);
  EXPECT_PTS(s.connectors[5], -18, 78, 18, 78);
  for (int i = 2; i < 6; ++i) EXPECT_EQ(s.connectors[i].color, SS);
  for (const auto& c : s.connectors) EXPECT_EQ(c.width, LINE_W);
  EXPECT_TRUE(s.overlays.empty());
  EXPECT_TRUE(s.shapes.empty());
}

TEST(ArmGeometry, HomodimerSharesSegmentsAndColours) {
  const Scene s = igg();
  EXPECT_EQ(glyph(s, "VH", -1).sid, glyph(s, "VH", 1).sid);
  EXPECT_EQ(glyph(s, "VL", -1).sid, glyph(s, "VL", 1).sid);
  EXPECT_NE(glyph(s, "VH", -1).sid, glyph(s, "VL", -1).sid);
  EXPECT_EQ(glyph(s, "VH", 1).fill, "#2e7d32");
  EXPECT_EQ(glyph(s, "VL", 1).fill, "#a5d6a7");
  for (const auto& g : s.glyphs) EXPECT_TRUE(g.sid.has_value()) << g.label;
}

TEST(ArmGeometry, VhhArmStandsWhereTheCh1Would) {
  const Scene s = build_scene({chain("H", vh() + fc())});
  ASSERT_EQ(glyphs(s, "VHH").size(), 2u);
  EXPECT_AT(glyph(s, "VHH", -1), -32.85, 122.85);
  EXPECT_EQ(glyph(s, "VHH", -1).angle, 45);
  EXPECT_FALSE(glyph(s, "VHH", -1).ldir.has_value());
  EXPECT_PTS(*lines_of(s.connectors, HINGE_GREY).back(), -18, 108, -18, 58);
}

// VH–CH1 joined through a cysteine-free hinge to VH–CH1 on a real hinge.
std::string tandem_heavy(int modules) {
  std::string s;
  for (int i = 0; i < modules - 1; ++i) s += vh() + ch1() + dead_hinge();
  return s + heavy();
}

TEST(ArmGeometry, TwoModuleTandemMatchesTheWorkedExample) {
  const Scene s =
      build_scene({chain("H", tandem_heavy(2), {"A", "B"}), chain("L", light(), {"A"})});
  const auto left = glyphs(s, "VH", -1);
  ASSERT_EQ(left.size(), 2u);
  // The proximal module is placed first.
  EXPECT_AT(*left[0], -41.60, 172.84);
  EXPECT_EQ(left[0]->angle, 70);
  EXPECT_AT(*left[1], -41.60, 277.84);
  EXPECT_EQ(left[1]->angle, 90);
  // The tandem link runs from the distal CH1 end straight down to the proximal VH.
  bool found = false;
  for (const auto* c : lines_of(s.connectors, GREEN)) {
    if (std::abs(c->pts[0] + 41.60) < 0.01 && std::abs(c->pts[1] - 208.84) < 0.01) {
      EXPECT_PTS(*c, -41.60, 208.84, -41.60, 172.84);
      found = true;
    }
  }
  EXPECT_TRUE(found);
  // Label hints: proximal (0.85·side, −0.45) at 56 with an anchor; tip (−0.25·side, 1) at 40.
  ASSERT_TRUE(left[0]->ldir && left[0]->loff && left[0]->lanchor);
  EXPECT_AT(*left[0]->ldir, -0.85, -0.45);
  EXPECT_EQ(*left[0]->loff, 56);
  EXPECT_EQ(left[0]->lanchor->name(), "end");
  EXPECT_EQ(glyph(s, "VH", 1).lanchor->name(), "start");
  ASSERT_TRUE(left[1]->ldir && left[1]->loff);
  EXPECT_AT(*left[1]->ldir, 0.25, 1.0);
  EXPECT_EQ(*left[1]->loff, 40);
  EXPECT_FALSE(left[1]->lanchor);
}

TEST(ArmGeometry, ThreeModuleTandemLabelsOnlyProximalAndTip) {
  const Scene s = build_scene({chain("H", tandem_heavy(3), {"A", "B", "C"})});
  const auto left = glyphs(s, "VH", -1);
  ASSERT_EQ(left.size(), 3u);
  EXPECT_TRUE(left[0]->ldir.has_value());   // proximal
  EXPECT_FALSE(left[1]->ldir.has_value());  // middle
  EXPECT_FALSE(left[1]->loff.has_value());
  EXPECT_TRUE(left[2]->ldir.has_value());  // tip
  EXPECT_NEAR(left[2]->x, left[1]->x, 0.01);
  EXPECT_GT(left[2]->y, left[1]->y);
}

TEST(ArmGeometry, ArmScfvAndItsRunToTheFc) {
  const Scene s = build_scene({chain("H", scfv() + fc(), {"CD3"})});
  EXPECT_AT(glyph(s, "VH", -1), -56.89, 104.46);
  EXPECT_AT(glyph(s, "VL", -1), -35.68, 125.68);
  const Glyph& v = glyph(s, "VH", -1);
  ASSERT_TRUE(v.ldir && v.loff && v.lanchor);
  EXPECT_AT(*v.ldir, -1, 0);
  EXPECT_EQ(*v.loff, 60);
  EXPECT_EQ(v.lanchor->name(), "end");
  // Internal linker: two curves over the ovals, one straight run behind them.
  EXPECT_EQ(s.overlays.size(), 4u);
  for (const auto& o : s.overlays) EXPECT_EQ(o.type.name(), "curve");
  // 15 hinge residues, no linker in between: the whole run to the CH2 top is grey.
  EXPECT_TRUE(std::none_of(s.connectors.begin(), s.connectors.end(), [](const Connector& c) {
    return c.type == "line" && c.pts.size() == 4 && c.pts[2] == -18 && c.pts[3] == 58 &&
           c.color == GREEN;
  }));
  EXPECT_PTS(*lines_of(s.connectors, HINGE_GREY)[1], -18, 108, -18, 58);
}

TEST(ArmGeometry, ScfvRunSplitsLinkerAndHinge) {
  struct Case {
    const char* what;
    std::string between;  // residues between the scFv and the core hinge
    std::string hinge;
    double green;  // length of the green part on a 50-unit run
  };
  const Case cases[] = {
      {"5 linker, 15 hinge: at least 13", g4s(1), hinge(), 13},
      {"20 linker, 15 hinge: at most 55 %", g4s(4), hinge(), 27.5},
      {"no linker: all grey", "", hinge(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Scene s = build_scene({chain("H", scfv() + c.between + c.hinge + ch2() + ch3())});
    double green = 0;
    for (const auto& k : s.connectors)
      if (k.color == GREEN && k.type == "line" && std::abs(k.pts[0] + 18) < 1e-6 &&
          std::abs(k.pts[1] - 108) < 1e-6)
        green = k.pts[1] - k.pts[3];
    EXPECT_NEAR(green, c.green, 0.01);
  }
  // Without any hinge the run counts as 0 linker and 10 hinge residues: all grey.
  const Scene bare = build_scene({chain("H", scfv() + g4s(2) + ch2() + ch3())});
  EXPECT_EQ(lines_of(bare.connectors, GREEN).size(), 2u);  // the two internal runs only
}

TEST(ArmGeometry, FabBesideAHingeInsertedScfv) {
  const Scene s =
      build_scene({chain("H", vh() + ch1() + g4s(2) + scfv() + fc()), chain("L", light())});
  // The Fab's VH comes first, then the scFv's VH.
  const auto left = glyphs(s, "VH", -1);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_AT(glyph(s, "VL", -1, 1), -35.68, 125.68);
  EXPECT_AT(*left[1], -56.89, 104.46);
  // Fab anchor (−114.17, 182.95): its VH slot is 24 out and 15 up the tilted grid.
  EXPECT_AT(*left[0], -114.17 - 24 * 0.70711 + 15 * 0.70711, 182.95 + 24 * 0.70711 + 15 * 0.70711);
  bool link = false;
  for (const auto* c : lines_of(s.connectors, GREEN))
    if (std::abs(c->pts[0] + 71.74) < 0.01 && std::abs(c->pts[1] - 161.74) < 0.01) {
      EXPECT_PTS(*c, -71.74, 161.74, -74.57, 122.14);
      link = true;
    }
  EXPECT_TRUE(link);
  // Drawn without a hinge line: its CH1–CL bond runs straight across at the inset ends.
  EXPECT_FALSE(left[0]->ldir.has_value());
}

TEST(ArmGeometry, FcOnlyChainDrawsTheHingeStub) {
  const Scene s = build_scene({chain("Fc", fc()), chain("H", heavy()), chain("L", light())});
  const auto grey = lines_of(s.connectors, HINGE_GREY);
  ASSERT_EQ(grey.size(), 2u);
  const auto stub = std::find_if(grey.begin(), grey.end(), [](auto* c) { return c->pts[0] < 0; });
  ASSERT_NE(stub, grey.end());
  EXPECT_PTS(**stub, -18, 58, -26.59, 82.54);
  EXPECT_EQ(lines_of(s.connectors, SS).size(), 3u);  // both hinge bonds and one light bond
  EXPECT_EQ(glyphs(s, "VL").size(), 1u);             // the Fab is on the right
}

TEST(ArmGeometry, KnobIntoHoleFabArmDrawsBumpAndBridge) {
  // A Fab whose constant pair is a CH3 knob on the heavy and a CH3 hole on the light chain.
  const std::string h = vh() + ch3({"T366W", "S354C"}) + fc();
  const std::string l = vl() + ch3({"T366S", "L368A", "Y407V", "Y349C"});
  const Scene s = build_scene({chain("H", h), chain("L", l)});
  EXPECT_EQ(s.shapes.size(), 2u);  // one bump per arm, none on the wild-type Fc
  const auto ss = lines_of(s.connectors, SS);
  EXPECT_EQ(ss.size(), 4u);  // the 17-unit-offset bridge per arm, the two hinge bonds
  EXPECT_TRUE(
      std::none_of(ss.begin(), ss.end(), [](auto* c) { return std::abs(c->pts[1] - 93) < 0.01; }));
}

TEST(ArmGeometry, LightChainsMissingPartsDrawNoBond) {
  struct Case {
    const char* what;
    std::string light;
    std::size_t bonds;  // light-chain bonds over both arms
    std::size_t vl;
  };
  const Case cases[] = {
      {"intact", light(), 2, 2},
      {"CL cysteine removed", vl() + cl({"C214A"}), 0, 2},
      {"VL without CL: heavy half only", vl(), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Scene s = build_scene({chain("H", heavy()), chain("L", c.light)});
    EXPECT_EQ(lines_of(s.connectors, SS).size(), c.bonds + 2);
    EXPECT_EQ(glyphs(s, "VL").size(), c.vl);
  }
}

// ---- C-terminal modules --------------------------------------------------------------------

TEST(CtermGeometry, ScfvMatchesTheWorkedExample) {
  const Scene s = build_scene({chain("H", heavy() + g4s(2) + scfv()), chain("L", light())});
  const auto vhs = glyphs(s, "VH", -1);
  ASSERT_EQ(vhs.size(), 2u);
  EXPECT_AT(*vhs[1], -38.42, -91.64);
  EXPECT_AT(glyph(s, "VL", -1, 1), -59.64, -70.42);
  EXPECT_EQ(vhs[1]->angle, -45);
  bool curve = false;
  for (const auto& c : s.connectors)
    if (c.type == "curve" && c.pts[0] < 0) {
      EXPECT_PTS(c, -18, -44, -35.35, -66.90, -20.75, -91.64);
      EXPECT_EQ(c.color, GREEN);
      curve = true;
    }
  EXPECT_TRUE(curve);
}

TEST(CtermGeometry, ScfabMatchesTheWorkedExample) {
  const std::string scfab = g4s(2) + vl() + cl() + g4s(6) + vh() + ch1();
  const Scene s = build_scene({chain("H", heavy() + scfab), chain("L", light())});
  EXPECT_AT(glyph(s, "VL", -1, 1), -38.42, -91.64);
  EXPECT_AT(glyph(s, "CL", -1, 1), -72.36, -125.58);
  EXPECT_AT(glyph(s, "VH", -1, 1), -59.64, -70.42);
  EXPECT_AT(glyph(s, "CH1", -1, 1), -93.58, -104.36);
  EXPECT_FALSE(glyph(s, "CL", -1, 1).sid.has_value());
  EXPECT_FALSE(glyph(s, "CH1", -1, 1).sid.has_value());
  EXPECT_AT(*glyph(s, "VL", -1, 1).ldir, -1, 0);
  for (const auto& c : s.connectors)
    if (c.type == "curve" && c.pts[0] < 0)
      EXPECT_PTS(c, -18, -44, c.pts[2], c.pts[3], -20.75, -91.64);
  // The CL–CH1 bond of each scFab; gone when the CL cysteine is removed.
  const auto bond = [](const Scene& sc) {
    return std::count_if(sc.connectors.begin(), sc.connectors.end(), [](const Connector& c) {
      return c.color == SS && std::abs(c.pts[1] + 125.58) < 0.01;
    });
  };
  EXPECT_EQ(bond(s), 2);  // one per side
  const std::string ko = g4s(2) + vl() + cl({"C214A"}) + g4s(6) + vh() + ch1();
  EXPECT_EQ(bond(build_scene({chain("H", heavy() + ko), chain("L", light())})), 0);
}

TEST(CtermGeometry, CrossChainFvBridgesOnlyTwoSides) {
  const Scene homo = build_scene({chain("H", heavy() + g4s(2) + vh()), chain("L", light())});
  const auto lone = [](const Scene& s) {
    std::vector<const Glyph*> out;
    for (const auto& g : s.glyphs)
      if (g.y < -60 && g.angle == -90) out.push_back(&g);
    return out;
  };
  ASSERT_EQ(lone(homo).size(), 2u);
  EXPECT_AT(*lone(homo)[0], -18, -78);
  EXPECT_AT(*lone(homo)[1], 18, -78);
  EXPECT_EQ(lone(homo)[0]->w, FC_LONG);
  const auto bridge = [](const Scene& s) {
    const auto ss = lines_of(s.connectors, SS);
    return std::count_if(ss.begin(), ss.end(), [](auto* c) {
      return c->pts == std::vector<double>{-5, -78, 5, -78};
    });
  };
  EXPECT_EQ(bridge(homo), 1);

  const Scene hetero =
      build_scene({chain("H1", heavy({"T366W"}) + g4s(2) + vl()),
                   chain("H2", heavy({"T366S", "L368A", "Y407V"})), chain("L", light())});
  ASSERT_EQ(lone(hetero).size(), 1u);
  EXPECT_AT(*lone(hetero)[0], -18, -78);
  EXPECT_EQ(bridge(hetero), 0);
}

// ---- Roles, pairing and the whole build ----------------------------------------------------

TEST(BuildScene, FreshSceneHasEveryKey) {
  const Scene s = build_scene({chain("H", heavy()), chain("L", light())}, "My IgG");
  EXPECT_EQ(s.title, "My IgG");
  ASSERT_TRUE(s.legend.has_value());
  ASSERT_TRUE(s.sequences.has_value());
  EXPECT_EQ(s.sequences->size(), 2u);
  const std::string json = scene_to_json(s);
  for (const char* key : {"\"glyphs\"", "\"connectors\"", "\"overlays\"", "\"shapes\"", "\"notes\"",
                          "\"title\"", "\"legend\"", "\"sequences\""})
    EXPECT_NE(json.find(key), std::string::npos) << key;
}

TEST(BuildScene, FailuresNameTheProblem) {
  try {
    build_scene({chain("L", light())});
    FAIL() << "a light chain alone accepted";
  } catch (const AssemblyError& e) {
    EXPECT_STREQ(e.what(), "no heavy chain (Fc) found: chain L holds VL-CL, and the light chain "
                           "L needs a VH-CH1 or an Fc to form a Fab");
  }
  EXPECT_THROW(build_scene({}), AssemblyError);
  // A CH3 before the CH2 is no Fc CH3.
  try {
    build_scene({chain("H9", vh() + ch1() + hinge() + ch3() + g4s(1) + ch2())});
    FAIL() << "heavy chain without CH3 accepted";
  } catch (const AssemblyError& e) {
    EXPECT_NE(std::string(e.what()).find("H9"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("CH3"), std::string::npos) << e.what();
  }
  // Longer than a construct's chain can be: refused whatever else the chains hold.
  try {
    std::string huge = vh() + ch1() + hinge() + ch2() + ch3();
    while (huge.size() <= MAX_CHAIN_RESIDUES) huge += huge;
    build_scene({chain("L", light()), chain("Huge", huge)});
    FAIL() << "a chain of " << huge.size() << " residues accepted";
  } catch (const AssemblyError& e) {
    EXPECT_STREQ(e.what(),
                 "chain 'Huge' is too long: a chain of a construct has at most 100,000 residues");
  }
}

TEST(BuildScene, PairingOfHeavyAndLightChains) {
  // Two heavy chains, one light chain: the first heavy chain's Fab gets it, the second none.
  const Scene two = build_scene({chain("H1", heavy()), chain("H2", heavy()), chain("L", light())});
  EXPECT_EQ(glyphs(two, "VL", -1).size(), 1u);
  EXPECT_EQ(glyphs(two, "VL", 1).size(), 0u);
  // Three heavy chains: two drawn, all three in the panel.
  const Scene three = build_scene(
      {chain("H1", heavy()), chain("H2", heavy()), chain("H3", heavy()), chain("L", light())});
  EXPECT_EQ(glyphs(three, "CH2").size(), 2u);
  EXPECT_EQ(three.sequences->size(), 4u);
  EXPECT_NE(glyph(three, "CH2", -1).sid, glyph(three, "CH2", 1).sid);
}

TEST(BuildScene, KnobIntoHoleSides) {
  const std::string knob = heavy({"T366W"});
  const std::string hole = heavy({"T366S", "L368A", "Y407V"});
  const std::string knob_fill(PALETTE.at("CH3_knob")), hole_fill(PALETTE.at("CH3_hole"));
  struct Case {
    const char* what;
    std::string first, second;
    std::string left_ch3, right_ch3;
    bool bump;
  };
  const Case cases[] = {
      {"knob, hole: kept", knob, hole, knob_fill, hole_fill, true},
      {"hole, knob: swapped", hole, knob, knob_fill, hole_fill, true},
      {"knob, knob: kept", knob, knob, knob_fill, knob_fill, true},
      {"hole, hole: kept", hole, hole, hole_fill, hole_fill, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Scene s = build_scene(
        {chain("H1", c.first, {"A"}), chain("H2", c.second, {"B"}), chain("L", light(), {"A"})});
    EXPECT_EQ(glyph(s, "CH3", -1).fill, c.left_ch3);
    EXPECT_EQ(glyph(s, "CH3", 1).fill, c.right_ch3);
    EXPECT_EQ(s.shapes.size(), c.bump ? 1u : 0u);
    if (c.bump) EXPECT_AT(s.shapes[0], 0, -27);
    // The first heavy chain still takes the light chain and the first colour family.
    const int first_side = std::string(c.what).find("swapped") != std::string::npos ? 1 : -1;
    EXPECT_EQ(glyphs(s, "VL", first_side).size(), 1u);
    EXPECT_EQ(glyph(s, "VH", first_side).fill, "#2e7d32");
    const bool has_knob_entry = std::any_of(s.legend->begin(), s.legend->end(), [](auto& e) {
      return e.text == "KiH knob (CH3)" && e.shape == LegendShape::dot;
    });
    EXPECT_EQ(has_knob_entry, c.bump);
  }
}

TEST(BuildScene, Ch3KindsAndRoleTags) {
  struct Case {
    std::vector<std::string> muts;
    std::string fill;
    std::string role;
  };
  const Case cases[] = {
      {{"T366W"}, std::string(PALETTE.at("CH3_knob")), "HC \u00b7 knob"},
      {{"T366S", "L368A", "Y407V"}, std::string(PALETTE.at("CH3_hole")), "HC \u00b7 hole"},
      {{"L368A"}, std::string(PALETTE.at("CH3")), "HC \u00b7 hole"},
      {{}, std::string(PALETTE.at("CH3")), "HC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role + " " + c.fill);
    const Scene s = build_scene({chain("H", heavy(c.muts)), chain("L", light())});
    EXPECT_EQ(glyph(s, "CH3", -1).fill, c.fill);
    EXPECT_EQ((*s.sequences)[0].role, c.role);
    EXPECT_EQ((*s.sequences)[1].role, "LC");
  }
}

TEST(BuildScene, Ch3BridgeNeedsBothCysteines) {
  const auto bridged = [](std::vector<std::string> a, std::vector<std::string> b) {
    const Scene s = build_scene({chain("H1", heavy(a)), chain("H2", heavy(b))});
    return std::any_of(s.connectors.begin(), s.connectors.end(), [](const Connector& c) {
      return c.color == SS && c.pts == std::vector<double>{-15, -9, 15, -9};
    });
  };
  EXPECT_TRUE(bridged({"T366W", "S354C"}, {"T366S", "L368A", "Y407V", "Y349C"}));
  EXPECT_FALSE(bridged({"T366W", "S354C"}, {"T366S", "L368A", "Y407V"}));
}

TEST(BuildScene, FcEffectorTag) {
  const Scene wt = igg();
  const Note* tag = note(wt, "fc");
  ASSERT_NE(tag, nullptr);
  EXPECT_AT(*tag, 39, 7);
  EXPECT_EQ(tag->text, "wild type");
  EXPECT_EQ(tag->color, "#5f6368");
  EXPECT_EQ(tag->anchor.name(), "start");

  const std::string silent = vh() + ch1() + hinge() + ch2({"L234A", "L235A", "P329G"}) + ch3();
  const Scene s = build_scene({chain("H1", silent), chain("H2", silent), chain("L", light())});
  tag = note(s, "fc");
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->text, "L234A, L235A, P329G");
  EXPECT_EQ(tag->color, "#c62828");
}

TEST(BuildScene, LegendListsTheLineKindsDrawn) {
  const auto texts = [](const Scene& s) {
    std::vector<std::string> out;
    for (const auto& e : *s.legend) out.push_back(e.text);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(texts(igg()), (V{"Disulfide (S-S)", "Hinge"}));
  EXPECT_EQ(texts(build_scene({chain("H", heavy() + g4s(2) + scfv()), chain("L", light())})),
            (V{"Disulfide (S-S)", "Linker", "Hinge"}));
  EXPECT_EQ(texts(build_scene(
                {chain("H1", heavy({"T366W"})), chain("H2", heavy({"T366S", "L368A", "Y407V"}))})),
            (V{"Disulfide (S-S)", "Hinge", "KiH knob (CH3)"}));
  EXPECT_FALSE((*igg().legend)[0].shape.has_value());
}

TEST(BuildScene, SequencePanelEntries) {
  const std::string ds_vh = [] {
    std::string s = vh();
    s.replace(s.find("WVRQAPGKGLEW"), 12, "WVRQAPGKCLEW");
    return s;
  }();
  const std::string ds_vl = [] {
    std::string s = vl();
    s.replace(s.find("FGQGTKVEIK"), 10, "FGCGTKVEIK");
    return s;
  }();
  const Scene s =
      build_scene({chain("H1", ds_vh + g4s(4) + ds_vl + fc({"N297A"}, {"T366W"}), {"CD3"}),
                   chain("H2", heavy({"T366S", "L368A", "Y407V"}), {"anti-HER2"}),
                   chain("L", vl() + cl({"C214A"}), {"HER2"})});
  const auto& seqs = *s.sequences;
  ASSERT_EQ(seqs.size(), 3u);
  EXPECT_EQ(seqs[0].targets, std::vector<std::string>{"Anti-CD3"});
  EXPECT_EQ(seqs[1].targets, std::vector<std::string>{"Anti-HER2"});
  EXPECT_EQ(seqs[0].arch, "scFv-Hinge-CH2-CH3");
  EXPECT_EQ(seqs[0].seq.size(), seqs[0].domains.back().end);

  std::vector<std::string> marks;
  for (const auto& h : seqs[0].highlights)
    marks.push_back(std::to_string(h.pos) + " " + std::string(h.kind.name()) + " " + h.label +
                    " " + std::string(h.role ? h.role->name() : "-"));
  const int vl_start = 120 + 20;
  EXPECT_EQ(marks, (std::vector<std::string>{
                       "43 ds_scfv VH44C -", std::to_string(vl_start + 99) + " ds_scfv VL100C -",
                       std::to_string(247 + 15 + 297 - 231) + " fc_null N297A -",
                       std::to_string(247 + 15 + 110 + 366 - 341) + " kih T366W knob"}));
  const auto& lc = seqs[2].highlights;
  ASSERT_EQ(lc.size(), 1u);
  EXPECT_EQ(lc[0].kind, HighlightKind::cl_ss);
  EXPECT_EQ(lc[0].label, "C214A");
  EXPECT_EQ(lc[0].pos, 213);

  // Spans: every V, constant and linker segment with its glyph's colour.
  std::vector<std::string> spans;
  for (const auto& d : seqs[0].domains) spans.push_back(d.label + " " + d.color);
  EXPECT_EQ(spans, (std::vector<std::string>{"VH #2e7d32", "Linker #39ff14", "VL #a5d6a7",
                                             "Hinge #cccccc", "CH2 #2f7fd0", "CH3 #16308c"}));
}

TEST(BuildScene, PanelLabelsOfSingleDomainAndScfvVHs) {
  // Only a lone VH on a chain without CH1 is a "VHH"; a VH inside an scFv stays "VH", as the
  // architecture line (scFv-Hinge-CH2-CH3) has it.
  struct Case {
    const char* what;
    std::string seq;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"scFv-Fc, VH first", scfv() + fc(), {"VH", "Linker", "VL", "Hinge", "CH2", "CH3"}},
      {"scFv-Fc, VL first",
       vl() + g4s(3) + vh() + fc(),
       {"VL", "Linker", "VH", "Hinge", "CH2", "CH3"}},
      {"VHH-Fc", vh() + fc(), {"VHH", "Hinge", "CH2", "CH3"}},
      {"IgG heavy chain", heavy(), {"VH", "CH1", "Hinge", "CH2", "CH3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Scene s = build_scene({chain("H", c.seq)});
    std::vector<std::string> labels;
    for (const auto& d : (*s.sequences)[0].domains) labels.push_back(d.label);
    EXPECT_EQ(labels, c.labels);
  }
}

TEST(BuildScene, ObscurinAndTitinSpans) {
  const Scene s = build_scene(
      {chain("H", vh() + std::string(OBSCURIN_O) + fc()), chain("L", vl() + std::string(TITIN_T))});
  std::vector<std::string> labels;
  for (const auto& e : *s.sequences)
    for (const auto& d : e.domains) labels.push_back(d.label + " " + d.color);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Obscurin Ig1 #795548"), labels.end());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Titin M10 #bcaaa4"), labels.end());
  EXPECT_EQ(glyph(s, "O", -1).fill, "#795548");
}

// ---- Targets, labels and colours -----------------------------------------------------------

TEST(TargetLabels, StandardIgGLabelsEachArm) {
  const Scene s = igg();
  const Note* left = note(s, "target", -1);
  const Note* right = note(s, "target", 1);
  ASSERT_TRUE(left && right);
  EXPECT_AT(*left, -105.47, 199.21);
  EXPECT_AT(*right, 105.47, 199.21);
  EXPECT_EQ(left->text, "Anti-HER2");
  EXPECT_EQ(left->color, "#2e7d32");
  EXPECT_EQ(left->anchor.name(), "middle");
  EXPECT_FALSE(left->sub.has_value());
  EXPECT_FALSE(left->font.has_value());
}

TEST(TargetLabels, MergingOfGlyphsThatNameOneAntigen) {
  struct Case {
    const char* what;
    std::vector<ChainRecord> chains;
    std::size_t labels;
  };
  const Case cases[] = {
      {"Fab VH and VL named alike: one per arm",
       {chain("H", heavy(), {"HER2"}), chain("L", light(), {"HER2"})},
       2},
      {"names are compared as entered",
       {chain("H", heavy(), {"HER2"}), chain("L", light(), {"anti-HER2"})},
       4},
      {"Fab VH and VL named differently: two per arm",
       {chain("H", heavy(), {"HER2"}), chain("L", light(), {"CD3"})},
       4},
      {"no targets: none", {chain("H", heavy()), chain("L", light())}, 0},
      {"homodimeric scFv-Fc: one for both arms", {chain("H", scfv() + fc(), {"CD3"})}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Scene s = build_scene(c.chains);
    EXPECT_EQ(std::count_if(s.notes.begin(), s.notes.end(),
                            [](const Note& n) { return n.kind == "target"; }),
              static_cast<long>(c.labels));
  }
}

// Smallest distance from the note's estimated box to the glyph's capsule outline, sampled
// finely; negative when the capsule's centre lies inside the box.
double box_to_capsule(const Note& n, const Glyph& g) {
  const auto [x0, y0, x1, y1] = note_box(n);
  const auto box_dist = [&](double x, double y) {
    return std::hypot(std::max({x0 - x, 0.0, x - x1}), std::max({y0 - y, 0.0, y - y1}));
  };
  if (box_dist(g.x, g.y) == 0) return -1;
  const double pi = std::acos(-1.0), a = g.angle * pi / 180;
  const double r = std::min(g.w, g.h) / 2, half = (g.w - g.h) / 2;  // lying along its axis
  double best = 1e9;
  const auto at = [&](double lx, double ly) {  // capsule frame → scene, y up, clockwise angle
    best = std::min(best, box_dist(g.x + lx * std::cos(a) + ly * std::sin(a),
                                   g.y - lx * std::sin(a) + ly * std::cos(a)));
  };
  const int N = 1000;
  for (int i = 0; i <= N; ++i) {
    const double t = -half + 2 * half * i / N, phi = pi * i / N - pi / 2;
    at(t, r);
    at(t, -r);
    at(half + r * std::cos(phi), r * std::sin(phi));
    at(-half - r * std::cos(phi), r * std::sin(phi));
  }
  return best;
}

TEST(TargetLabels, HomodimericScfvFcLabelClearsItsDomains) {
  // The one label of both arms sits beside the left VH; pushed out along its direction it
  // keeps its anchor and clears all four V domains by 6 units, and no more than needed.
  struct Case {
    const char* what;
    std::string seq;
    std::string antigen;
    std::optional<double> size;
    const char* order;
  };
  const Case cases[] = {
      {"VH-VL", scfv(), "VEGF", std::nullopt, "(VH-VL)"},
      {"VL-VH", vl() + g4s(3) + vh(), "VEGF", std::nullopt, "(VL-VH)"},
      {"long antigen name", scfv(), "VEGF-A/ANGPT2 bispecific site", std::nullopt, "(VH-VL)"},
      {"large labels", scfv(), "VEGF", 20.0, "(VH-VL)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Scene s = build_scene({chain("H", c.seq + fc(), {c.antigen})}, "", {}, {},
                                LabelStyle{std::nullopt, c.size});
    const Note* n = note(s, "target");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->anchor.name(), "end");
    EXPECT_EQ(n->sub, c.order);
    EXPECT_NEAR(n->y, 115.07, 0.01);  // pushed along (−1, 0)
    EXPECT_LT(n->x, -60);
    double nearest = 1e9;
    for (const auto& g : s.glyphs) {
      if (g.label != "VH" && g.label != "VL") continue;
      const double d = box_to_capsule(*n, g);
      EXPECT_GE(d, 6 - 1e-3) << g.label << " at " << g.x;
      nearest = std::min(nearest, d);
    }
    EXPECT_LT(nearest, 6.01);
  }
}

TEST(TargetLabels, CtermScfabLabelOnAHeterodimer) {
  const std::string scfab = g4s(2) + vl() + cl() + g4s(6) + vh() + ch1();
  const Scene s = build_scene({chain("H1", heavy({"T366W"}) + scfab, {"HER2", "CD3"}),
                               chain("H2", heavy({"T366S", "L368A", "Y407V"}), {"HER2"}),
                               chain("L", light(), {"HER2"})});
  const auto it = std::find_if(s.notes.begin(), s.notes.end(),
                               [](const Note& n) { return n.text == "Anti-CD3"; });
  ASSERT_NE(it, s.notes.end());
  EXPECT_AT(*it, -145.83, -81.03);
  EXPECT_EQ(it->anchor.name(), "middle");
  EXPECT_FALSE(it->sub.has_value());
}

TEST(TargetLabels, StyleAndSize) {
  const Scene s =
      build_scene({chain("H", scfv() + fc(), {"CD3"})}, "", {}, {}, LabelStyle{"serif", 16});
  const Note* n = note(s, "target");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->font, "serif");
  EXPECT_EQ(n->size, 16);
  EXPECT_EQ(n->sub_size, 13);
  EXPECT_EQ(note(s, "fc")->font, "serif");
  EXPECT_EQ(note(s, "fc")->size, 16);
  // A label pushed by a direction hint without distance moves out with the label size.
  const Scene cterm =
      build_scene({chain("H1", heavy({"T366W"}) + g4s(2) + vl() + cl() + g4s(6) + vh() + ch1(),
                         {"HER2", "CD3"}),
                   chain("H2", heavy({"T366S", "L368A", "Y407V"}))},
                  "", {}, {}, LabelStyle{std::nullopt, 26});
  const auto it = std::find_if(cterm.notes.begin(), cterm.notes.end(),
                               [](const Note& n) { return n.text == "Anti-CD3"; });
  ASSERT_NE(it, cterm.notes.end());
  EXPECT_NEAR(it->x, -49.03 - (60 + (3.6 * 8 + 8) * 2), 0.01);
  EXPECT_FALSE(it->sub_size.has_value());
}

TEST(TargetLabels, SizesNoPageCouldHoldTakeTheDefault) {
  // A damaged layout's "target_size" must not blow the map up beyond what any back end writes.
  const std::vector<ChainRecord> chains = {chain("H", scfv() + fc(), {"CD3"})};
  const Scene plain = build_scene(chains, "", {}, {}, LabelStyle{"serif", std::nullopt});
  for (const double size : {1e308, 1e61, 1001.0, -4.0, std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(size);
    const Scene s = build_scene(chains, "", {}, {}, LabelStyle{"serif", size});
    EXPECT_EQ(s, plain);
  }
  EXPECT_EQ(note(build_scene(chains, "", {}, {}, LabelStyle{"serif", 1000}), "target")->size, 1000);
}

TEST(TargetNames, DisplayAndNormalisedForms) {
  struct Case {
    const char* name;
    const char* anti;
    const char* norm;
  };
  const Case cases[] = {
      {"CD3", "Anti-CD3", "cd3"},
      {"anti-CD3", "Anti-CD3", "cd3"},
      {"Anti CD3", "Anti-CD3", "cd3"},
      {"ANTI--CD3", "Anti-CD3", "cd3"},
      {"  anti-HER2 ", "Anti-HER2", "her2"},
      {"Anti", "", ""},
      {"Antithrombin", "Anti-thrombin", "thrombin"},
      {" cd19", "Anti-cd19", "cd19"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(anti_label(c.name), c.anti);
    EXPECT_EQ(norm_target(c.name), c.norm);
  }
  EXPECT_TRUE(same_target("Anti-CD3", "cd3"));
  EXPECT_FALSE(same_target("", ""));
  EXPECT_FALSE(same_target("anti", "Anti-"));
}

TEST(TargetColours, FamiliesByCloneAndByAssignedColour) {
  // Distinct VH sequences take families 1 and 2; identical ones share family 1.
  const std::string other = other_vh() + ch1() + fc();
  const Scene diff = build_scene({chain("H1", heavy()), chain("H2", other)});
  EXPECT_EQ(glyph(diff, "VH", -1).fill, "#2e7d32");
  EXPECT_EQ(glyph(diff, "VH", 1).fill, "#6a1b9a");
  const Scene same = build_scene({chain("H1", heavy()), chain("H2", heavy())});
  EXPECT_EQ(glyph(same, "VH", 1).fill, "#2e7d32");

  struct Case {
    const char* what;
    TargetColors colors;
    std::string vh, vl;
  };
  const Case cases[] = {
      {"family shade", {{"anti-HER2", "#c62828"}}, "#c62828", "#ef9a9a"},
      {"black: lightened VL", {{"HER2", "#000000"}}, "#000000", "#9e9e9e"},
      {"short colour ignored", {{"HER2", "#abc"}}, "#2e7d32", "#a5d6a7"},
      {"no hash ignored", {{"HER2", "red"}}, "#2e7d32", "#a5d6a7"},
      {"not hexadecimal ignored", {{"HER2", "#zzzzzz"}}, "#2e7d32", "#a5d6a7"},
      {"other antigen takes family 1: skip it", {{"CD3", "#2e7d32"}}, "#6a1b9a", "#ce93d8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Scene s =
        build_scene({chain("H", heavy(), {"HER2"}), chain("L", light(), {"HER2"})}, "", c.colors);
    EXPECT_EQ(glyph(s, "VH", -1).fill, c.vh);
    EXPECT_EQ(glyph(s, "VL", -1).fill, c.vl);
    EXPECT_EQ(note(s, "target", -1)->color, c.vh);
  }
}

TEST(TargetColours, HeavyChainSitesTakeTheirTargetsInOrder) {
  // VH–CH1–…–CH3 followed by two scFvs: the VH takes A, the scFvs B and C.
  const std::string h = heavy() + g4s(2) + scfv();
  const Scene s = build_scene({chain("H", h, {"A", "B"}), chain("L", light())}, "",
                              {{"A", "#00838f"}, {"B", "#ad1457"}});
  EXPECT_EQ(glyph(s, "VH", -1, 0).fill, "#00838f");
  EXPECT_EQ(glyph(s, "VH", -1, 1).fill, "#ad1457");
  EXPECT_EQ(glyph(s, "VL", -1, 1).fill, "#f48fb1");
  // The light chain names no target: its VL still takes its VH's family.
  EXPECT_EQ(glyph(s, "VL", -1, 0).fill, "#80deea");
}

TEST(RememberedColours, AntigenColours) {
  using M = std::map<std::string, std::string>;
  EXPECT_EQ(auto_target_colors({"CD3", "HER2", "cd3"}, {}, {}),
            (M{{"cd3", "#2e7d32"}, {"her2", "#6a1b9a"}}));
  EXPECT_EQ(auto_target_colors({"CD3"}, {{"her2", "#2e7d32"}}, {{"cd3", "#2e7d32"}}),
            (M{{"cd3", "#6a1b9a"}}));
  // Existing entries are kept as they are.
  EXPECT_EQ(auto_target_colors({"CD19", "CD3"}, {}, {{"cd3", "#00838f"}}),
            (M{{"cd19", "#2e7d32"}, {"cd3", "#00838f"}}));
  const M six{{"a", "#2e7d32"}, {"b", "#6a1b9a"}, {"c", "#c62828"},
              {"d", "#00838f"}, {"e", "#ad1457"}, {"f", "#9e9d24"}};
  // A seventh antigen takes the first of the six further hues rather than repeating a family.
  EXPECT_EQ(auto_target_colors({"g"}, {}, six).at("g"), "#ef6c00");
  // Assigned antigens and empty names get no automatic colour.
  EXPECT_EQ(auto_target_colors({"Anti", "CD3"}, {{"cd3", "#123456"}}, {}), M{});
}

TEST(RememberedColours, NewAntigensKeepApartFromTheirAntibodysOtherAntigens) {
  using M = std::map<std::string, std::string>;
  using Groups = std::vector<std::vector<std::string>>;
  const auto hues = auto_target_hues();
  ASSERT_EQ(hues.size(), 12u);
  M six, twelve;
  for (std::size_t i = 0; i < hues.size(); ++i)
    (i < 6 ? six : twelve)["k" + std::to_string(i)] = hues[i];
  twelve.insert(six.begin(), six.end());
  M her2_first = six;  // the project's first antigen is HER2; five others follow
  her2_first.erase("k0");
  her2_first["her2"] = "#2e7d32";
  M clash = six;  // stored before the wider cycle: two antigens on one hue
  clash["cd3"] = "#2e7d32";
  struct Case {
    const char* what;
    std::vector<std::string> targets;
    M assigned, remembered;
    Groups together;
    M want;
  };
  const Case cases[] = {
      {"six fresh antigens take the six families in order",
       {"a", "b", "c", "d", "e", "f"}, {}, {}, {{"a", "b"}},
       {{"a", "#2e7d32"}, {"b", "#6a1b9a"}, {"c", "#c62828"},
        {"d", "#00838f"}, {"e", "#ad1457"}, {"f", "#9e9d24"}}},
      {"a bispecific's seventh antigen leaves its partner's green",
       {"HER2", "CD3"}, {}, her2_first, {{"HER2", "CD3"}},
       [&] { M m = her2_first; m["cd3"] = "#ef6c00"; return m; }()},
      {"stored hues never move, even when they clash",
       {"CD3", "EGFR"}, {}, clash, {{"CD3", "k0"}},
       [&] { M m = clash; m["egfr"] = "#ef6c00"; return m; }()},
      {"all twelve held: the next in turn, unless a partner holds it",
       {"x"}, {}, twelve, {{"x", "k0"}},
       [&] { M m = twelve; m["x"] = hues[1]; return m; }()},
      {"all twelve held and no partner: the next in turn",
       {"x"}, {}, twelve, {},
       [&] { M m = twelve; m["x"] = hues[0]; return m; }()},
      {"an assigned partner's colour counts as held",
       {"x"}, {{"k12", std::string(hues[11])}}, twelve, {{"x", "k0", "k12"}},
       [&] {
         M m = twelve;
         m.erase("k11");  // its hue is now assigned to k12
         m["x"] = hues[1];
         return m;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(auto_target_colors(c.targets, c.assigned, c.remembered, c.together), c.want);
  }
}

TEST(RememberedColours, DrugColoursAvoidAntigenHues) {
  using M = std::map<std::string, std::string>;
  const std::set<std::string> greens{"#2e7d32", "#7cb342"};
  const std::set<std::string> all(PRESET_COLORS.begin(), PRESET_COLORS.end());
  struct Case {
    const char* what;
    std::vector<std::string> combos;
    M remembered;
    std::set<std::string> antigen_hues;
    M want;
  };
  const Case cases[] = {
      {"new drugs skip the antigens' hues", {"mmae|vc", "dxd|"}, {}, greens,
       {{"mmae|vc", "#9e9d24"}, {"dxd|", "#ef6c00"}}},
      {"a remembered drug colour stays", {"mmae|vc"}, {{"mmae|vc", "#2e7d32"}}, greens,
       {{"mmae|vc", "#2e7d32"}}},
      {"every preset an antigen hue: a free one still beats a repeat",
       {"mmae|vc", "dxd|"}, {{"dm1|", "#2e7d32"}}, all,
       {{"dm1|", "#2e7d32"}, {"mmae|vc", "#7cb342"}, {"dxd|", "#9e9d24"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(auto_drug_colors(c.combos, {}, c.remembered, c.antigen_hues), c.want);
  }
}

TEST(TargetColours, SpecificitiesSharingAColourAreReported) {
  const std::string h = heavy() + g4s(2) + scfv();
  struct Case {
    const char* what;
    std::vector<std::string> targets;
    TargetColors colors;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"two antigens given one colour",
       {"HER2", "CD3"},
       {{"her2", "#2e7d32"}, {"cd3", "#2e7d32"}},
       {"Anti-HER2 and Anti-CD3 share the colour #2e7d32, so the two specificities look alike; "
        "give one of them another colour"}},
      {"two colours", {"HER2", "CD3"}, {{"her2", "#2e7d32"}, {"cd3", "#6a1b9a"}}, {}},
      {"one antigen written two ways", {"HER2", "anti-her2"}, {{"HER2", "#2e7d32"}}, {}},
      {"an antigen without a colour falls back to its clone", {"HER2", "CD3"},
       {{"her2", "#2e7d32"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ChainRecord> chains{chain("H", h, c.targets), chain("L", light())};
    std::vector<std::string> warnings{"stale"};
    const Scene s = build_scene(chains, "", c.colors, {}, {}, {}, &warnings);
    EXPECT_EQ(warnings, c.want);
    // Asking for the warnings changes nothing in the map.
    EXPECT_EQ(s, build_scene(chains, "", c.colors));
  }
}

TEST(RememberedColours, DrugColours) {
  using M = std::map<std::string, std::string>;
  EXPECT_EQ(auto_drug_colors({"mmae|vc", "dxd|", ""}, {}, {}),
            (M{{"dxd|", "#7cb342"}, {"mmae|vc", "#2e7d32"}}));
  DrugColors assigned{{"dm1|smcc", DrugColor{"#2e7d32", std::nullopt, std::nullopt}}};
  EXPECT_EQ(auto_drug_colors({"dm1|smcc", "mmae|vc"}, assigned, {{"mmae|vc", "#2e7d32"}}),
            (M{{"mmae|vc", "#7cb342"}}));
}

TEST(Clones, SimilarityOverTheShorterString) {
  const std::string a(110, 'A');
  std::string b(120, 'A');
  for (int i = 0; i < 11; ++i) b[i] = 'W';  // 99 of 110 agree
  EXPECT_TRUE(similar_residues(a, b));
  b[11] = 'W';  // 98 of 110
  EXPECT_FALSE(similar_residues(a, b));
  EXPECT_FALSE(similar_residues("", ""));
  EXPECT_FALSE(similar_residues("", "AAA"));
  EXPECT_TRUE(similar_residues("AC", "AC"));
}

TEST(Roles, CopyCountsAndFcSilencingLabels) {
  const auto ann = [](std::vector<std::pair<std::string, std::string>> chains) {
    std::vector<AnnotatedChain> out;
    for (auto& [name, seq] : chains) out.push_back({name, seq, annotate_chain(seq), {}, ""});
    return out;
  };
  using M = std::map<std::string, int>;
  EXPECT_EQ(copy_counts(ann({{"H1", heavy()}, {"L1", light()}})), (M{{"H1", 2}, {"L1", 2}}));
  EXPECT_EQ(copy_counts(ann({{"H1", heavy()}, {"H2", heavy()}, {"L1", light()}})),
            (M{{"H1", 1}, {"H2", 1}, {"L1", 2}}));
  EXPECT_EQ(copy_counts(ann({{"H", heavy()}, {"L", light()}, {"L", light()}})),
            (M{{"H", 2}, {"L", 2}}));
  EXPECT_TRUE(is_heavy(annotate_chain(hinge() + ch2())));
  EXPECT_FALSE(is_heavy(annotate_chain(vh() + g4s(3) + vh())));

  const std::string silent = vh() + ch1() + hinge() + ch2({"P329G", "L235A", "L234A"}) + ch3();
  const auto chains = ann({{"H1", silent}, {"H2", silent}});
  EXPECT_EQ(fc_null_labels({&chains[0], &chains[1]}),
            (std::vector<std::string>{"L234A", "L235A", "P329G"}));
}

// ---- ADC payloads --------------------------------------------------------------------------

const std::string HC_ADC = vh() + ch1({"A118C"}) + hinge() + ch2({"S239C"}) + ch3();
const std::string LC_ADC = vl() + cl({"V205C"});

Scene adc_scene(std::vector<AdcGroup> groups, DrugColors colors = {},
                std::vector<ChainRecord> chains = {}) {
  if (chains.empty()) chains = {chain("H", HC_ADC), chain("L", LC_ADC)};
  return build_scene(chains, "", {}, groups, {}, colors);
}

AdcGroup group(std::vector<AdcSite> sites, std::string payload = "MMAE",
               std::string linker = "vc") {
  return AdcGroup{payload, linker, 0, std::move(sites), std::nullopt, std::nullopt};
}

// Centres of the outer bead circles.
std::vector<Point> beads(const Scene& s) {
  std::vector<Point> out;
  for (const auto& sh : s.shapes)
    if (sh.r == ADC_ICON_R) out.push_back({sh.x, sh.y});
  return out;
}

TEST(AdcOptions, SitesAChainOffers) {
  using V = std::vector<AdcOption>;
  EXPECT_EQ(adc_domain_options(annotate_chain(HC_ADC)),
            (V{{"A118C", 1}, {"Hinge 1", 1}, {"Hinge 2", 1}, {"Hinge 3", 1}, {"S239C", 1}}));
  EXPECT_EQ(adc_domain_options(annotate_chain(LC_ADC)), (V{{"CL", 1}, {"V205C", 1}}));
  EXPECT_EQ(adc_domain_options(annotate_chain(vl() + cl({"C214A"}))), V{});
  EXPECT_EQ(adc_domain_options(annotate_chain(vh() + std::string(HINGE_IGG1) + ch2() + ch3())),
            (V{{"Hinge 2", 1}, {"Hinge 3", 1}}));
  using C = std::map<std::string, int>;
  EXPECT_EQ(adc_chain_copy_counts({chain("H", HC_ADC), chain("L", LC_ADC), chain("", LC_ADC)}),
            (C{{"H", 2}, {"L", 2}}));
}

TEST(AdcPayloads, NativeSitesMatchTheWorkedExample) {
  const Scene s =
      adc_scene({group({{"L", "CL"}, {"H", "Hinge 1"}, {"H", "Hinge 2"}, {"H", "Hinge 3"}})});
  const auto b = beads(s);
  ASSERT_EQ(b.size(), 8u);
  EXPECT_AT(b[0], -39.21, 70.79);
  EXPECT_AT(b[1], 39.21, 70.79);
  EXPECT_AT(b[2], -8, 93);
  EXPECT_AT(b[3], 8, 93);
  EXPECT_AT(b[4], -8, 78);
  EXPECT_AT(b[6], -8, 64);
  // Every native bond is erased once; payload linker lines take the group colour.
  EXPECT_TRUE(lines_of(s.connectors, SS).empty());
  EXPECT_EQ(lines_of(s.connectors, "#2e7d32").size(), 8u);
  ASSERT_EQ(s.legend->size(), 2u);
  EXPECT_EQ(s.legend->back().text, "MMAE / vc \u00b7 DAR 8");
  EXPECT_EQ(s.legend->back().shape, LegendShape::adc);
  EXPECT_EQ(s.legend->front().text, "Hinge");
}

TEST(AdcPayloads, EngineeredSitesKeepTheBonds) {
  struct Case {
    const char* site;
    const char* chain;
    double x, y;
  };
  const Case cases[] = {
      {"V205C", "L", -39.21, 64.79},
      {"S239C", "H", -28.79, 51.17},
      {"A118C", "H", -38.53, 144.10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.site);
    const Scene s = adc_scene({group({{c.chain, c.site}})});
    const auto b = beads(s);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_AT(b[0], c.x, c.y);
    EXPECT_EQ(lines_of(s.connectors, SS).size(), 4u);
    EXPECT_EQ(s.legend->back().text, "MMAE / vc \u00b7 DAR 2");
  }
}

TEST(AdcPayloads, BeadCountsAndSkippedSites) {
  // Two heavy chains and one light chain: the light chain counts twice but is drawn once.
  const Scene two = adc_scene({group({{"L", "CL"}})}, {},
                              {chain("H1", HC_ADC), chain("H2", HC_ADC), chain("L", LC_ADC)});
  const auto b = beads(two);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_AT(b[0], -39.21, 86.79 - 16);
  EXPECT_AT(b[1], -39.21, 86.79 - 27);
  EXPECT_EQ(two.legend->back().text, "MMAE / vc \u00b7 DAR 2");

  // Sites that draw nothing: unknown chain, a label not offered, a knocked-out CL.
  const Scene none = adc_scene({group({{"X", "CL"}, {"H", "V205C"}, {"L", "CL"}})}, {},
                               {chain("H", HC_ADC), chain("L", vl() + cl({"C214A"}))});
  EXPECT_TRUE(beads(none).empty());
  EXPECT_EQ(none.legend->back().text, "Hinge");

  // Hinge 1 and CL on the two ends of one bond: two beads per arm, one bond erased.
  const Scene both = adc_scene({group({{"H", "Hinge 1"}, {"L", "CL"}})});
  EXPECT_EQ(beads(both).size(), 4u);
  EXPECT_EQ(lines_of(both.connectors, SS).size(), 2u);

  // Empty payload: not drawn, but still counts for the colour position of later groups.
  const Scene skipped = adc_scene({group({{"L", "CL"}}, "  "), group({{"L", "V205C"}}, "DXd", ""),
                                   group({{"L", "V205C"}}, "DM1", "")});
  ASSERT_EQ(skipped.legend->size(), 4u);
  EXPECT_EQ((*skipped.legend)[2].text, "DXd \u00b7 DAR 2");
  EXPECT_EQ((*skipped.legend)[2].color, "#7cb342");
  EXPECT_EQ((*skipped.legend)[3].color, "#9e9d24");
  EXPECT_EQ((*skipped.legend)[3].inner_color, "#9e9d24");
}

TEST(AdcPayloads, UpperHingeWithoutCoreHinge) {
  // VH–CH1–upper hinge–linker–CH2–CH3: "Hinge 1" sits next to the CH1; no core-hinge sites.
  const std::string h = vh() + ch1() + std::string(UPPER_HINGE) + g4s(2) + ch2() + ch3();
  EXPECT_EQ(adc_domain_options(annotate_chain(h)), (std::vector<AdcOption>{{"Hinge 1", 1}}));
  const Scene s = adc_scene({group({{"H", "Hinge 1"}, {"H", "Hinge 2"}})}, {},
                            {chain("H", h), chain("L", light())});
  const auto b = beads(s);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(s.legend->back().text, "MMAE / vc \u00b7 DAR 2");
  // Linker line of 16 from its anchor.
  for (const auto& c : s.connectors)
    if (c.width == ADC_LINE_W) {
      EXPECT_NEAR(std::hypot(c.pts[2] - c.pts[0], c.pts[3] - c.pts[1]), 16, 1e-9);
    }
}

TEST(AdcPayloads, ColourPrecedence) {
  AdcGroup own = group({{"L", "V205C"}});
  own.color = "#111111";
  struct Case {
    const char* what;
    DrugColors colors;
    std::string outer, inner;
  };
  const Case cases[] = {
      {"own colour", {}, "#111111", "#111111"},
      {"own beats remembered",
       {{"mmae|vc", {"#222222", std::nullopt, true}}},
       "#111111",
       "#111111"},
      {"assigned beats own",
       {{"mmae|vc", {"#333333", "#444444", std::nullopt}}},
       "#333333",
       "#444444"},
      {"inner only assigned",
       {{"mmae|vc", {std::nullopt, "#444444", std::nullopt}}},
       "#111111",
       "#444444"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Scene s = adc_scene({own}, c.colors);
    const auto& e = s.legend->back();
    EXPECT_EQ(e.color, c.outer);
    EXPECT_EQ(e.inner_color, c.inner);
    EXPECT_EQ(s.shapes.back().fill, c.inner);
  }
}

TEST(AdcPayloads, ColoursOfAnotherFormAreSkippedLikeAbsentOnes) {
  // Beads and legend only take "#rrggbb": anything else falls through to the next colour in
  // line, as an absent one would, down to the preset of the group's index.
  const std::string preset(PRESET_COLORS[1]);
  struct Case {
    const char* what;
    std::optional<std::string> own, own_inner;
    std::optional<DrugColor> entry;
    std::string outer, inner;
  };
  const Case cases[] = {
      {"a site label as colour", "Hinge 1", std::nullopt, std::nullopt, preset, preset},
      {"a url", "url(javascript:alert(1))", "#abc", std::nullopt, preset, preset},
      {"not hexadecimal", "#12345g", "#1234567", std::nullopt, preset, preset},
      {"capitals are a colour", "#AbCdEf", std::nullopt, std::nullopt, "#AbCdEf", "#AbCdEf"},
      {"a bad assignment falls to the group's own", "#111111", "red",
       DrugColor{"blue", "#44444", std::nullopt}, "#111111", "#111111"},
      {"a bad remembered colour falls to the preset", std::nullopt, std::nullopt,
       DrugColor{"#22222g", std::nullopt, true}, preset, preset},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AdcGroup skipped = group({}, "");
    AdcGroup g = group({{"L", "V205C"}});
    g.color = c.own;
    g.inner_color = c.own_inner;
    DrugColors colors;
    if (c.entry) colors["mmae|vc"] = *c.entry;
    const Scene s = adc_scene({skipped, g}, colors);
    ASSERT_TRUE(s.legend);
    EXPECT_EQ(s.legend->back().color, c.outer);
    EXPECT_EQ(s.legend->back().inner_color, c.inner);
    ASSERT_GE(s.shapes.size(), 2u);
    EXPECT_EQ(s.shapes[s.shapes.size() - 2].fill, c.outer);
    EXPECT_EQ(s.shapes.back().fill, c.inner);
  }
}

TEST(AdcPayloads, ClSiteOnAChainWithCh2StringsDownAndOut) {
  // A light chain fused to an Fc: the light constant domain sits on a heavy chain.
  const std::string fused = vl() + cl() + g4s(1) + fc();
  const Scene s = adc_scene({group({{"F", "CL"}})}, {},
                            {chain("F", fused), chain("H", heavy()), chain("L", vh() + ch1())});
  const auto b = beads(s);
  ASSERT_FALSE(b.empty());
  // Whatever the anchor, the bead sits 16 along (−0.7071, −0.7071) from it.
  bool found = false;
  for (const auto& c : s.connectors)
    if (c.width == ADC_LINE_W) {
      EXPECT_NEAR(c.pts[2] - c.pts[0], -16 * 0.70711, 0.01);
      EXPECT_NEAR(c.pts[3] - c.pts[1], -16 * 0.70711, 0.01);
      found = true;
    }
  EXPECT_TRUE(found);
}

TEST(AdcPayloads, SecondGroupOnTheSameBondStillFindsIt) {
  const Scene s = adc_scene({group({{"L", "CL"}}), group({{"L", "V205C"}}, "DXd", "")});
  const auto b = beads(s);
  ASSERT_EQ(b.size(), 4u);
  EXPECT_AT(b[2], -39.21, 64.79);
  EXPECT_EQ(lines_of(s.connectors, SS).size(), 2u);
}

// ---- Export filtering ----------------------------------------------------------------------

TEST(FilterScene, FlagsRemoveTheirParts) {
  const Scene full =
      build_scene({chain("H", heavy(), {"HER2"}), chain("L", vl() + cl({"C214A"}))}, "Title");
  const Scene before = full;
  struct Case {
    const char* what;
    ExportOptions opts;
    std::function<void(const Scene&)> check;
  };
  const Case cases[] = {
      {"defaults: unchanged", {}, [&](const Scene& s) { EXPECT_EQ(s, full); }},
      {"no structure: only sequences",
       {.structure = false},
       [&](const Scene& s) {
         EXPECT_TRUE(s.glyphs.empty() && s.connectors.empty() && s.overlays.empty() &&
                     s.shapes.empty() && s.notes.empty());
         EXPECT_FALSE(s.legend.has_value());
         EXPECT_EQ(s.title, "");
         EXPECT_EQ(s.sequences, full.sequences);
       }},
      {"no domain labels",
       {.domain_labels = false},
       [&](const Scene& s) {
         ASSERT_EQ(s.glyphs.size(), full.glyphs.size());
         for (const auto& g : s.glyphs) EXPECT_EQ(g.label, "");
         EXPECT_EQ(s.glyphs[0].fill, full.glyphs[0].fill);
       }},
      {"no target labels",
       {.target_labels = false},
       [&](const Scene& s) {
         ASSERT_EQ(s.notes.size(), 1u);
         EXPECT_EQ(s.notes[0].kind.name(), "fc");
       }},
      {"no fc tag",
       {.fc_tag = false},
       [&](const Scene& s) {
         EXPECT_EQ(s.notes.size(), full.notes.size() - 1);
         EXPECT_EQ(note(s, "fc"), nullptr);
       }},
      {"no legend", {.legend = false}, [&](const Scene& s) { EXPECT_FALSE(s.legend); }},
      {"no sequences", {.sequences = false}, [&](const Scene& s) { EXPECT_FALSE(s.sequences); }},
      {"no bars, no mutations",
       {.seq_domains = false, .seq_mutations = false},
       [&](const Scene& s) {
         for (const auto& e : *s.sequences) {
           EXPECT_TRUE(e.domains.empty());
           EXPECT_TRUE(e.highlights.empty());
         }
         EXPECT_EQ(s.glyphs, full.glyphs);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.check(filter_scene(full, c.opts));
  }
  EXPECT_EQ(full, before);
  EXPECT_FALSE((*full.sequences)[1].highlights.empty());
}

TEST(ContentTag, NamesWhatAnExportHolds) {
  struct Case {
    const char* what;
    ExportOptions opts;
    std::string tag;
    bool transparent;
  };
  const Case cases[] = {
      {"defaults", {}, "full", false},
      {"map only", {.sequences = false, .legend = false}, "map_no-legend", true},
      {"seq only", {.structure = false, .seq_mutations = false}, "seq_no-muts", false},
      {"map detail off", {.structure = false, .legend = false}, "seq", false},
      {"both off", {.structure = false, .sequences = false}, "seq", false},
      {"two details", {.target_labels = false, .fc_tag = false}, "full_no-targets_no-fc", false},
      {"seq detail of full",
       {.domain_labels = false, .seq_domains = false},
       "full_no-domains_no-bars",
       false},
      {"seq detail off with map", {.sequences = false, .seq_domains = false}, "map", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(content_tag(c.opts), c.tag);
    EXPECT_EQ(wants_transparent(c.opts), c.transparent);
  }
}

TEST(SceneJson, OptionReadersRejectWrongShapes) {
  using J = nlohmann::ordered_json;
  const auto groups = adc_groups_from_json(J::parse(R"([{"payload": "MMAE", "linker": "vc",
      "dar": 4, "sites": [{"chain": "H", "domain": "Hinge 2"}], "color": "#2e7d32"}])"));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].sites, (std::vector<AdcSite>{{"H", "Hinge 2"}}));
  EXPECT_EQ(groups[0].color, "#2e7d32");
  EXPECT_FALSE(groups[0].inner_color);
  EXPECT_EQ(groups[0].dar, 4);
  const auto drugs = drug_colors_from_json(J::parse(R"({"mmae|vc": {"color": "#111111",
      "auto": true}})"));
  EXPECT_EQ(drugs.at("mmae|vc"), (DrugColor{"#111111", std::nullopt, true}));
  EXPECT_EQ(target_colors_from_json(J::parse(R"({"CD3": "#2e7d32"})")).at("CD3"), "#2e7d32");
  // Two names of one antigen: the later usable entry in the file wins, whatever the key order.
  struct Same {
    const char* json;
    const char* wins;
  };
  for (const auto& c : {Same{R"({"cd3": "#111111", "Anti-CD3": "#222222"})", "#222222"},
                        Same{R"({"Anti-CD3": "#222222", "cd3": "#111111"})", "#111111"},
                        Same{R"({"cd3": "#111111", "Anti-CD3": "#abc"})", "#111111"}}) {
    const Scene s = build_scene({chain("H", heavy(), {"CD3"}), chain("L", light(), {"CD3"})}, "",
                                target_colors_from_json(J::parse(c.json)));
    EXPECT_EQ(glyph(s, "VH", -1).fill, c.wins) << c.json;
  }
  for (const char* bad : {R"({"payload": "x"})", R"([{"sites": {}}])", R"([{"dar": "2"}])",
                          R"([{"sites": [1]}])", R"([3])", R"([{"payload": 3}])"})
    EXPECT_THROW(adc_groups_from_json(J::parse(bad)), std::invalid_argument) << bad;
  EXPECT_THROW(target_colors_from_json(J::parse(R"({"CD3": 1})")), std::invalid_argument);
  EXPECT_THROW(drug_colors_from_json(J::parse(R"({"a|b": {"auto": "yes"}})")),
               std::invalid_argument);
}

}  // namespace
}  // namespace mobrik
