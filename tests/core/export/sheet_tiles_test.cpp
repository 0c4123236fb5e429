#include "core/export/sheet_tiles.h"
#include "core/store/history_file.h"

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "core/sequence/io_chains.h"
#include "core/draw/palette.h"
#include "core/draw/scene_fixtures.h"

namespace mobrik {
namespace {

// Records read from their stored form.
AntibodyRecord ab_rec(Json j) {
  return antibody_from_json(std::move(j));
}
LayoutRecord lay_rec(Json j) {
  return layout_from_json(std::move(j));
}
ProjectRecord proj_rec(Json j) {
  return project_from_json(std::move(j));
}

using Json = nlohmann::ordered_json;

Json load_fixture() {
  std::ifstream in(std::string(MOBRIK_TEST_DATA) + "/sheet_history.json");
  return Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

const Json& project_of(const Json& history, const std::string& id) {
  for (const auto& p : history["projects"])
    if (p["id"] == id) return p;
  throw std::runtime_error("no project " + id);
}

Json igg_antibody(const std::string& id, const std::string& updated = "2024-01-01T00:00:00Z") {
  Json ab = {{"id", id},           {"name", "IgG " + id},  {"chains", Json::array()},
             {"title", ""},        {"adc", Json::array()}, {"adc_method", "THIOmab"},
             {"created", updated}, {"updated", updated}};
  ab["chains"].push_back(chain_to_json(fixtures::chain("HC1", fixtures::heavy(), {"HER2"})));
  ab["chains"].push_back(chain_to_json(fixtures::chain("LC1", fixtures::light(), {"HER2"})));
  return ab;
}

TEST(AdcSummaryLine, TextAndColourOrder) {
  AdcGroup g{"MMAE", "vc", 4, {}, std::nullopt, std::nullopt};
  EXPECT_EQ(adc_summary_line(g, 0, {}), payload_line("MMAE / vc · DAR 4", "#2e7d32"));
  AdcGroup bare{" DM1 ", "", 0, {}, std::nullopt, std::nullopt};
  EXPECT_EQ(adc_summary_line(bare, 14, {}).text, "DM1 · DAR 0");
  EXPECT_EQ(adc_summary_line(bare, 14, {}).color, std::string(PRESET_COLORS[2]));

  struct Case {
    const char* what;
    std::optional<std::string> own;
    std::optional<DrugColor> entry;
    std::string want;
  };
  const Case cases[] = {
      {"remembered loses to the group's own", "#111111", DrugColor{"#222222", {}, true}, "#111111"},
      {"remembered beats the preset", std::nullopt, DrugColor{"#222222", {}, true}, "#222222"},
      {"assigned beats the group's own", "#111111", DrugColor{"#333333", {}, {}}, "#333333"},
      {"an assignment of only the inner colour", "#111111", DrugColor{{}, "#444444", {}},
       "#111111"},
      {"no entry: the group's own", "#111111", std::nullopt, "#111111"},
      {"nothing: the preset at the index", std::nullopt, std::nullopt,
       std::string(PRESET_COLORS[5])},
      {"an assignment that is no colour: the group's own", "#111111", DrugColor{"url(x)", {}, {}},
       "#111111"},
      {"an own colour that is no colour: the preset", "Hinge 1", std::nullopt,
       std::string(PRESET_COLORS[5])},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AdcGroup group{"MMAE", "vc", 2, {}, c.own, std::nullopt};
    DrugColors colors;
    if (c.entry) colors["mmae|vc"] = *c.entry;
    EXPECT_EQ(adc_summary_line(group, 5, colors).color, c.want);
  }
}

TEST(TileCaptions, ChainRolesOrCodesThenPayloadLines) {
  Json ab = igg_antibody("a1");
  ab["adc"] = Json::parse(R"([{"payload": "", "linker": "x", "dar": 2},
                              {"payload": "MMAE", "linker": "vc", "dar": 4},
                              "not a group",
                              {"payload": "DM1", "dar": 2, "color": "#abcdef"}])");
  SceneCache cache;
  const auto scene = antibody_scene(cache, ab_rec(ab), {}, {}, {});
  ASSERT_NE(scene, nullptr);
  const auto lines = tile_captions(ab_rec(ab), scene.get(), {});
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], plain_line("HC1   HC"));
  EXPECT_EQ(lines[1], plain_line("LC1   LC"));
  // The index counts every group, also those without a payload.
  EXPECT_EQ(lines[2], payload_line("MMAE / vc · DAR 4", std::string(PRESET_COLORS[1])));
  EXPECT_EQ(lines[3], payload_line("DM1 · DAR 2", "#abcdef"));

  Json broken = ab;
  broken["chains"] = Json::parse(R"([{"name": "LC1", "seq": "DIQMTQSPSSLSASVGDRVTITC"},
                                     {"name": "", "seq": "EVQL"}, {"name": "X9"}])");
  const auto codes = tile_captions(ab_rec(broken), nullptr, {});
  ASSERT_EQ(codes.size(), 4u);
  EXPECT_EQ(codes[0], plain_line("LC1"));
  EXPECT_EQ(codes[1], plain_line("X9"));
}

TEST(AntibodyScene, CacheKeyCoversColoursStyleAndStamp) {
  const Json ab = igg_antibody("a1");
  SceneCache cache;
  const auto first = antibody_scene(cache, ab_rec(ab), {}, {}, {});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(antibody_scene(cache, ab_rec(ab), {}, {}, {}), first);  // served from the cache
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(first->title.empty());

  const auto recoloured = antibody_scene(cache, ab_rec(ab), {{"her2", "#123456"}}, {}, {});
  EXPECT_NE(recoloured, first);
  const auto styled = antibody_scene(cache, ab_rec(ab), {}, {"serif", 15}, {});
  EXPECT_NE(styled, first);
  const auto drugs = antibody_scene(cache, ab_rec(ab), {}, {}, {{"mmae|vc", {"#111111", {}, true}}});
  EXPECT_NE(drugs, first);
  EXPECT_EQ(cache.size(), 4u);

  Json touched = ab;
  touched["updated"] = "2024-01-02T00:00:00Z";
  EXPECT_NE(antibody_scene(cache, ab_rec(touched), {}, {}, {}), first);
  EXPECT_EQ(cache.size(), 5u);

  // Equal inputs give equal keys whatever the map order they came in.
  EXPECT_EQ(scene_cache_key(ab_rec(ab), {{"b", "#000001"}, {"a", "#000002"}}, {"mono", 9}, {}),
            scene_cache_key(ab_rec(ab), {{"a", "#000002"}, {"b", "#000001"}}, {"mono", 9}, {}));
  EXPECT_NE(scene_cache_key(ab_rec(ab), {}, {std::nullopt, 9}, {}),
            scene_cache_key(ab_rec(ab), {}, {std::nullopt, 9.5}, {}));
}

TEST(AntibodyScene, UndrawableIsCachedAsNoScene) {
  SceneCache cache;
  Json light_only = igg_antibody("a2");
  light_only["chains"].erase(0);
  EXPECT_EQ(antibody_scene(cache, ab_rec(light_only), {}, {}, {}), nullptr);
  Json no_codes = igg_antibody("a3");
  for (auto& c : no_codes["chains"]) c["name"] = "";
  EXPECT_EQ(antibody_scene(cache, ab_rec(no_codes), {}, {}, {}), nullptr);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.begin()->second, nullptr);
}

TEST(AntibodyScene, EmptiesTheCacheOnlyPastSixtyFourEntries) {
  SceneCache cache;
  Json ab = {{"id", "a1"}, {"name", "x"}, {"chains", Json::array()}};
  const auto add = [&](int i) {
    ab["updated"] = "stamp " + std::to_string(i);
    antibody_scene(cache, ab_rec(ab), {}, {}, {});
  };
  for (int i = 0; i < 65; ++i) add(i);
  EXPECT_EQ(cache.size(), 65u);  // the 65th still joins a cache of 64
  add(64);
  EXPECT_EQ(cache.size(), 65u);  // a key already there changes nothing
  add(65);
  EXPECT_EQ(cache.size(), 1u);  // the next new key empties it first
}

TEST(LayoutTiles, FixtureSheetWithEmptyAndUndrawableCells) {
  const Json history = load_fixture();
  const Json& project = project_of(history, "p1");
  const Json& layout = project["layouts"][0];
  SceneCache cache;
  const SheetTiles tiles = layout_tiles(proj_rec(project), lay_rec(layout), cache);
  ASSERT_EQ(tiles.size(), 6u);
  ASSERT_TRUE(tiles[0] && tiles[1] && tiles[2] && tiles[3] && tiles[4]);
  EXPECT_FALSE(tiles[5]);
  EXPECT_EQ(tiles[0]->name, "Trastuzumab");
  EXPECT_NE(tiles[0]->scene, nullptr);
  EXPECT_EQ(tiles[0]->codes,
            (std::vector<CaptionLine>{plain_line("C0001   HC"), plain_line("C0002   LC")}));
  EXPECT_EQ(tiles[2]->scene, nullptr);
  EXPECT_EQ(tiles[2]->codes, std::vector<CaptionLine>{plain_line("C0020")});
  ASSERT_EQ(tiles[1]->codes.size(), 3u);
  EXPECT_EQ(tiles[1]->codes[2].text, "MMAE / vc · DAR 4");
  EXPECT_TRUE(tiles[1]->codes[2].payload);
  // Payload captions take the colour the beads take: here the automatic hue the project hands
  // out to the drug, which the map uses too.
  const auto& legend = *tiles[1]->scene->legend;
  ASSERT_FALSE(legend.empty());
  EXPECT_EQ(tiles[1]->codes[2].color, legend.back().color);
  // The project's assigned antigen colour reaches the maps.
  for (const auto& n : tiles[0]->scene->notes) {
    if (n.kind == "target") {
      EXPECT_EQ(n.color, "#1565c0") << n.text;
    }
  }
  EXPECT_EQ(cache.size(), 5u);

  // An antibody that is no longer in the project leaves its cell empty; so does no project.
  Json moved = layout;
  moved["cells"][0][0] = "a999";
  EXPECT_FALSE(layout_tiles(proj_rec(project), lay_rec(moved), cache)[0]);
  for (const auto& t : layout_tiles(ProjectRecord(), lay_rec(layout), cache)) EXPECT_FALSE(t);
}

TEST(LayoutRecord, OptionsStylesCellsAndDamagedFields) {
  Json layout = Json::parse(R"({"id": "l1", "name": "S", "rows": 2, "cols": 2,
      "cells": [["a1", null], ["a2"]], "name_font": "serif", "name_size": 13,
      "target_size": null, "legend_font": "", "legend_size": 20, "legend_pos": [0.25, 1.5]})");
  const SheetOptions o = layout_sheet_options(lay_rec(layout), 900, true);
  EXPECT_TRUE(o.show_codes);  // absent: true
  EXPECT_TRUE(o.show_legend);
  EXPECT_EQ(o.name_style, (LabelStyle{"serif", 13}));
  EXPECT_EQ(o.legend_style, (LabelStyle{std::nullopt, 20}));
  EXPECT_EQ(lay_rec(layout).style(SheetRole::target), LabelStyle{});
  EXPECT_EQ(o.legend_pos, (std::pair{0.25, 1.5}));
  EXPECT_DOUBLE_EQ(o.width, 900);
  EXPECT_TRUE(o.transparent);
  EXPECT_EQ(lay_rec(layout).cell_ids(),
            (std::vector<std::optional<std::string>>{"a1", std::nullopt, "a2", std::nullopt}));

  layout["show_codes"] = false;
  layout["legend_pos"] = nullptr;
  layout["rows"] = "two";
  layout["cells"] = "none";
  EXPECT_FALSE(layout_sheet_options(lay_rec(layout)).show_codes);
  EXPECT_FALSE(layout_sheet_options(lay_rec(layout)).legend_pos);
  EXPECT_EQ(lay_rec(layout).grid(), (std::pair{1, 2}));
  EXPECT_EQ(lay_rec(layout).cell_ids().size(), 2u);
}

}  // namespace
}  // namespace mobrik
