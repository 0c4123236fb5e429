#include "core/draw/scene.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/draw/palette.h"
#include "core/sequence/annotate.h"

namespace mobrik {
namespace {

using Json = nlohmann::ordered_json;

TEST(Emitters, LinksGoBehindDisulfidesKeepOrder) {
  Scene s;
  add_disulfide(s, {0, 0}, {1, 0});
  add_link(s, {0, 1}, {1, 1}, LINK, LINE_W);
  add_link(s, {0, 2}, {1, 2}, PALETTE.at("linker"), LINE_W);
  add_disulfide(s, {0, 3}, {1, 3});
  ASSERT_EQ(s.connectors.size(), 4u);
  EXPECT_EQ(s.connectors[0].pts, (std::vector<double>{0, 2, 1, 2}));  // the later link first
  EXPECT_EQ(s.connectors[1].pts, (std::vector<double>{0, 1, 1, 1}));
  EXPECT_EQ(s.connectors[2].pts, (std::vector<double>{0, 0, 1, 0}));
  EXPECT_EQ(s.connectors[3].pts, (std::vector<double>{0, 3, 1, 3}));
  EXPECT_EQ(s.connectors[3].color, "#e69138");
  EXPECT_EQ(s.connectors[3].width, LINE_W);
  EXPECT_EQ(s.connectors[1].type.name(), "line");
  Scene d;
  add_link(d, {0, 0}, {1, 1});
  EXPECT_EQ(d.connectors[0].color, "#b9bdc4");
  EXPECT_EQ(d.connectors[0].width, 5);
}

TEST(Emitters, UnitVector) {
  EXPECT_EQ(unit_vector({0, 0}), (Point{0, 0}));
  EXPECT_NEAR(unit_vector({3, 4}).x, 0.6, 1e-12);
  EXPECT_NEAR(unit_vector({3, 4}).y, 0.8, 1e-12);
  EXPECT_NEAR(unit_vector({-2, 0}).x, -1, 1e-12);
}

TEST(Emitters, GlyphOptionalKeysOnlyWhenGiven) {
  Scene s;
  add_glyph(s, {1, 2}, "#2e7d32", "VH");
  add_glyph(s, {3, 4}, "#a5d6a7", "VL", 52, 26, -90, GlyphExtras{7, Point{-1, 0}, 60.0, NoteAnchor::end});
  const Json j = Json::parse(scene_to_json(s));
  const Json& a = j["glyphs"][0];
  for (const char* key : {"sid", "ldir", "loff", "lanchor"}) EXPECT_FALSE(a.contains(key)) << key;
  EXPECT_EQ(a["w"], 50);
  EXPECT_EQ(a["h"], 25);
  EXPECT_EQ(a["angle"], 0);
  const Json& b = j["glyphs"][1];
  EXPECT_EQ(b["sid"], 7);
  EXPECT_EQ(b["ldir"], Json::parse("[-1.0, 0.0]"));
  EXPECT_EQ(b["loff"], 60);
  EXPECT_EQ(b["lanchor"], "end");
  std::vector<std::string> keys;
  for (const auto& [k, v] : b.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"x", "y", "w", "h", "fill", "label", "angle", "sid",
                                            "ldir", "loff", "lanchor"}));
}

TEST(SceneJsonWriter, KeysNullsAndShapes) {
  Scene s;
  s.title = "T";
  s.shapes.push_back(Shape{1, 2, 8, "#16308c", {}, {}});
  s.shapes.push_back(Shape{0, 0, 0, "#ffcc00", "star", std::vector<double>{0, 0, 1, 0, 0, 1}});
  s.notes.push_back(Note{39, 7, "wild type", "fc", "#5f6368", "start", {}, {}, {}, {}});
  s.notes.push_back(Note{0, 1, "Anti-CD3", "target", "#2e7d32", "end", "mono", 12, "(VH-VL)", 9});
  const Json j = Json::parse(scene_to_json(s));
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"glyphs", "connectors", "overlays", "shapes", "notes",
                                            "title", "legend", "sequences"}));
  EXPECT_TRUE(j["legend"].is_null());
  EXPECT_TRUE(j["sequences"].is_null());
  EXPECT_EQ(j["shapes"][0], Json::parse(R"({"x": 1.0, "y": 2.0, "r": 8.0, "fill": "#16308c"})"));
  EXPECT_EQ(j["shapes"][1],
            Json::parse(R"({"kind": "star", "points": [0, 0, 1, 0, 0, 1], "fill": "#ffcc00"})"));
  EXPECT_FALSE(j["notes"][0].contains("font"));
  EXPECT_FALSE(j["notes"][0].contains("sub"));
  EXPECT_EQ(j["notes"][1]["sub_size"], 9);

  s.legend = std::vector<LegendEntry>{
      {"#e69138", "Disulfide (S-S)", {}, {}},
      {"#2e7d32", "MMAE \u00b7 DAR 2", LegendShape::adc, "#ffffff"}};
  s.sequences = std::vector<SequenceEntry>{
      {"C1",
       "",
       "HC \u00b7 knob",
       "VH",
       {"Anti-CD3"},
       "QV",
       {{0, 2, "VH", "#2e7d32"}},
       {{0, "kih", "T366W", HighlightRole::knob}, {1, "fc_null", "N297A", std::nullopt}}}};
  const Json k = Json::parse(scene_to_json(s, -1));
  EXPECT_FALSE(k["legend"][0].contains("shape"));
  EXPECT_EQ(k["legend"][1]["inner_color"], "#ffffff");
  EXPECT_EQ(k["sequences"][0]["role"], "HC \u00b7 knob");
  EXPECT_TRUE(k["sequences"][0]["highlights"][1]["role"].is_null());
  EXPECT_EQ(k["sequences"][0]["domains"][0]["end"], 2);
  // An empty list stays a list.
  s.legend->clear();
  EXPECT_TRUE(Json::parse(scene_to_json(s))["legend"].is_array());
}

TEST(SceneJsonWriter, NumbersRoundTrip) {
  Scene s;
  add_glyph(s, {-66.79036790187178, 156.79036790187178}, "#2e7d32", "VH");
  const Json j = Json::parse(scene_to_json(s));
  EXPECT_EQ(j["glyphs"][0]["x"].get<double>(), -66.79036790187178);
}

}  // namespace
}  // namespace mobrik

namespace mobrik {
namespace {

// Every kind has one spelling, read back to the same kind; an unknown spelling is no kind.
template <typename E>
void expect_round_trip(std::initializer_list<std::pair<E, std::string_view>> want) {
  for (const auto& [value, text] : want) {
    EXPECT_EQ(kind_name(value), text);
    EXPECT_EQ(kind_from_name<E>(text), value) << text;
  }
  EXPECT_EQ(kind_table(E{}).size(), want.size());
  EXPECT_FALSE(kind_from_name<E>("Line").has_value());
  EXPECT_FALSE(kind_from_name<E>("").has_value());
}

TEST(SceneKinds, SpellingsAreTheFilesOwn) {
  expect_round_trip<ConnectorType>({{ConnectorType::line, "line"}, {ConnectorType::curve, "curve"}});
  expect_round_trip<NoteKind>({{NoteKind::target, "target"}, {NoteKind::fc, "fc"}});
  expect_round_trip<NoteAnchor>(
      {{NoteAnchor::start, "start"}, {NoteAnchor::middle, "middle"}, {NoteAnchor::end, "end"}});
  expect_round_trip<ShapeKind>({{ShapeKind::circle, "circle"}, {ShapeKind::star, "star"}});
  expect_round_trip<LegendShape>({{LegendShape::dot, "dot"}, {LegendShape::adc, "adc"}});
  expect_round_trip<HighlightKind>({{HighlightKind::kih, "kih"},
                                    {HighlightKind::fc_null, "fc_null"},
                                    {HighlightKind::ds_scfv, "ds_scfv"},
                                    {HighlightKind::cl_ss, "cl_ss"}});
  expect_round_trip<HighlightRole>({{HighlightRole::knob, "knob"}, {HighlightRole::hole, "hole"}});
  // The annotation's segment kinds, which the scene's chains carry.
  expect_round_trip<SegmentKind>({{SegmentKind::signal, "signal"},
                                  {SegmentKind::constant, "constant"},
                                  {SegmentKind::V, "V"},
                                  {SegmentKind::linker, "linker"},
                                  {SegmentKind::unknown, "unknown"}});
  EXPECT_FALSE(kind_from_name<SegmentKind>("v").has_value()) << "spellings are case-sensitive";
  // A kind written as its spelling is that kind.
  static_assert(Kind<NoteAnchor>("end") == NoteAnchor::end);
  static_assert(Kind<ConnectorType>("curve").name() == "curve");
}

}  // namespace
}  // namespace mobrik
