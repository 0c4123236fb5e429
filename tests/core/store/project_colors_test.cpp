#include "core/store/project_colors.h"

#include <gtest/gtest.h>

#include "core/draw/palette.h"
#include "core/store/history_file.h"
#include "test_util.h"

namespace mobrik {
namespace {

using Json = nlohmann::ordered_json;

Json project(const char* text) {
  return Json::parse(text);
}

// A project record read from its stored form.
ProjectRecord rec(Json j) {
  return project_from_json(std::move(j));
}

const Json TWO_ANTIBODIES = project(R"({
  "id": "p1", "name": "P",
  "antibodies": [
    {"id": "a1", "name": "A", "chains": [
        {"name": "H", "seq": "X", "targets": ["CD3", "HER2"]},
        {"name": "L", "seq": "X", "target": "Anti-CD3"}],
     "adc": [{"payload": "MMAE", "linker": "vc"}, {"payload": " ", "linker": "x"}]},
    {"id": "a2", "name": "B", "chains": [{"name": "H", "seq": "X", "targets": ["egfr"]}],
     "adc": [{"payload": "mmae ", "linker": "VC"}, {"payload": "DM1"}, 7]}
  ],
  "target_colors": {"her2": "#123456"},
  "auto_target_colors": {"cd3": "#6a1b9a"},
  "drug_colors": {"dm1|": {"inner_color": "#ffffff"}},
  "auto_drug_colors": {"mmae|vc": "#ef6c00", "old|": "#7cb342"}
})");

TEST(ProjectNames, TargetsAndDrugKeysFirstSeenFirstWithRepeats) {
  EXPECT_EQ(project_target_names(rec(TWO_ANTIBODIES), {"PD-1"}),
            (std::vector<std::string>{"PD-1", "CD3", "HER2", "Anti-CD3", "egfr"}));
  AdcGroup open{"Calicheamicin", "", 0, {}, {}, {}};
  EXPECT_EQ(project_drug_combos(rec(TWO_ANTIBODIES), {open}),
            (std::vector<std::string>{"calicheamicin|", "mmae|vc", "mmae|vc", "dm1|"}));
}

TEST(EffectiveTargetColors, AssignmentsOverRememberedHues) {
  const auto eff = effective_target_colors(rec(TWO_ANTIBODIES));
  EXPECT_EQ(eff.colors.at("cd3"), "#6a1b9a");   // remembered hue kept
  EXPECT_EQ(eff.colors.at("her2"), "#123456");  // assigned wins
  ASSERT_TRUE(eff.colors.count("egfr"));        // a new antigen gets a free hue
  EXPECT_EQ(eff.colors.at("egfr"), std::string(FV_CYCLE[0].dark));
  EXPECT_TRUE(eff.changed);
  EXPECT_EQ(eff.remembered.count("her2"), 0u);  // assigned antigens need no automatic hue
  EXPECT_EQ(eff.remembered.at("egfr"), eff.colors.at("egfr"));

  // Once remembered, resolving again changes nothing.
  Json stored = TWO_ANTIBODIES;
  stored["auto_target_colors"] = eff.remembered;
  const auto again = effective_target_colors(rec(stored));
  EXPECT_FALSE(again.changed);
  EXPECT_EQ(again.colors, eff.colors);

  // Assigning another antigen's automatic hue moves that antigen to a free one.
  stored["target_colors"]["egfr"] = "#6a1b9a";
  const auto moved = effective_target_colors(rec(stored));
  EXPECT_EQ(moved.colors.at("egfr"), "#6a1b9a");
  EXPECT_NE(moved.colors.at("cd3"), "#6a1b9a");
  EXPECT_TRUE(moved.changed);
}

TEST(EffectiveTargetColors, ABispecificsNewAntigenLeavesItsPartnersHue) {
  // Six antigens remembered, HER2 first; a new HER2 x CD3 bispecific brings CD3 as the seventh.
  const Json p = project(R"({"id": "p", "antibodies": [
      {"id": "a", "name": "B", "chains": [{"name": "H", "seq": "X", "targets": ["HER2", "CD3"]}]}],
    "auto_target_colors": {"her2": "#2e7d32", "b": "#6a1b9a", "c": "#c62828", "d": "#00838f",
                           "e": "#ad1457", "f": "#9e9d24"}})");
  const auto eff = effective_target_colors(rec(p));
  EXPECT_EQ(eff.colors.at("her2"), "#2e7d32");
  EXPECT_NE(eff.colors.at("cd3"), eff.colors.at("her2"));
  for (const auto& [key, hue] : p["auto_target_colors"].items())
    EXPECT_EQ(eff.remembered.at(key), hue) << "stored hues never move";
  EXPECT_TRUE(eff.changed);
}

TEST(EffectiveDrugColors, RememberedAreAutoEntriesAssignedReplaceThemWholly) {
  const auto eff = effective_drug_colors(rec(TWO_ANTIBODIES));
  EXPECT_EQ(eff.colors.at("mmae|vc"), (DrugColor{"#ef6c00", std::nullopt, true}));
  EXPECT_EQ(eff.colors.at("old|"), (DrugColor{"#7cb342", std::nullopt, true}));
  // The assignment holds only its inner colour: no "color", no "auto".
  EXPECT_EQ(eff.colors.at("dm1|"), (DrugColor{std::nullopt, "#ffffff", std::nullopt}));
  EXPECT_FALSE(eff.changed);

  Json fresh = TWO_ANTIBODIES;
  fresh["auto_drug_colors"] = Json::object();
  const auto handed = effective_drug_colors(rec(fresh));
  EXPECT_TRUE(handed.changed);
  // The first preset is EGFR's automatic green (#2e7d32), so the new payload takes the next one.
  EXPECT_EQ(handed.remembered.at("mmae|vc"), std::string(PRESET_COLORS[1]));
}

TEST(EffectiveDrugColors, ANewPayloadAvoidsBothShadesOfTheProjectsAntigens) {
  const struct {
    const char* targets;  // the project's antigen colours
    const char* want;     // the first payload's automatic colour
  } cases[] = {
      {R"({})", "#2e7d32"},                                     // no antigen: the first preset
      {R"({"her2": "#2e7d32"})", "#7cb342"},                    // a VH's green
      {R"({"her2": "#2e7d32", "cd3": "#9e9d24"})", "#7cb342"},  // skips only what is held
      {R"({"her2": "#7cb342", "cd3": "#2e7d32"})", "#9e9d24"},  // a colour outside the families
      {R"({"cd3": "#6a1b9a", "x": "#2e7d32", "y": "#c62828"})", "#7cb342"},
      {R"({"her2": "#1name0", "cd3": "red"})", "#2e7d32"},  // a damaged file's: no shades
  };
  for (const auto& c : cases) {
    Json p = project(R"({"id": "p", "antibodies": [{"id": "a", "name": "A",
        "chains": [{"name": "H", "seq": "X"}], "adc": [{"payload": "DXd"}]}]})");
    p["target_colors"] = Json::parse(c.targets);
    EXPECT_EQ(effective_drug_colors(rec(p)).remembered.at("dxd|"), c.want) << c.targets;
  }
}

TEST(EffectiveColors, DamagedMapsReadAsEmptyAndNothingIsStored) {
  Json damaged = project(R"({"id": "p", "antibodies": "x", "target_colors": ["#000000"],
      "auto_target_colors": {"cd3": 5}, "drug_colors": {"a|": "red"}, "auto_drug_colors": null})");
  const Json before = damaged;
  const ProjectColors c = project_colors(rec(damaged));
  EXPECT_TRUE(c.targets.empty());
  EXPECT_TRUE(c.drugs.empty());
  EXPECT_EQ(damaged, before);
  const Json copy = TWO_ANTIBODIES;
  project_colors(rec(copy));
  EXPECT_EQ(copy, TWO_ANTIBODIES);
}

TEST(RememberAutoColors, TheExplicitStepStoresNewHuesAndReadingStoresNothing) {
  test::TempDir dir;
  HistoryStore store(dir.path / "history.json");
  store.set_projects({rec(TWO_ANTIBODIES)});
  AdcGroup open{"Calicheamicin", "", 0, {}, {}, {}};
  const ProjectRecord before = store.projects()[0];
  const ProjectColors read = project_colors(*store.project("p1"), {"PD-1"}, {open});
  EXPECT_EQ(store.projects()[0], before) << "reading the colours stores nothing";
  ASSERT_TRUE(read.targets.count("pd-1"));
  ASSERT_TRUE(read.drugs.count("calicheamicin|"));

  EXPECT_TRUE(remember_auto_colors(store, "p1", {"PD-1"}, {open}));
  const Json p = project_to_json(store.projects()[0]);
  EXPECT_EQ(p["auto_target_colors"]["pd-1"], read.targets.at("pd-1"));
  EXPECT_EQ(p["auto_target_colors"]["egfr"], read.targets.at("egfr"));
  EXPECT_EQ(p["auto_drug_colors"]["calicheamicin|"], *read.drugs.at("calicheamicin|").color);
  // The hues handed out are what the project now reads, with or without the screen.
  EXPECT_EQ(project_colors(*store.project("p1")).targets.at("pd-1"), read.targets.at("pd-1"));
  EXPECT_FALSE(remember_auto_colors(store, "p1", {"PD-1"}, {open})) << "nothing new";
  EXPECT_FALSE(remember_auto_colors(store, "nope"));
}

TEST(StoredRecords, LenientChainsAndPayloadGroups) {
  const Json ab = Json::parse(R"({"chains": [{"name": "H", "seq": "EVQL"}, 3],
      "adc": [{"payload": "MMAE", "linker": 5, "dar": 4.0, "sites": [{"chain": "L", "domain": "CL"}, 1],
               "color": "#111111"}, "x", {"dar": "8"}]})");
  const auto chains = antibody_from_json(Json(ab)).chains;
  ASSERT_EQ(chains.size(), 2u);
  EXPECT_EQ(chains[0].seq, "EVQL");
  EXPECT_TRUE(chains[1].name.empty());
  const auto groups = antibody_from_json(Json(ab)).adc;
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0], (AdcGroup{"MMAE", "", 4, {{"L", "CL"}}, "#111111", std::nullopt}));
  EXPECT_EQ(groups[1].dar, 0);
  EXPECT_TRUE(antibody_from_json(Json::object()).adc.empty());
  EXPECT_TRUE(antibody_from_json(Json()).adc.empty()) << "no record reads as empty";
}

}  // namespace
}  // namespace mobrik
