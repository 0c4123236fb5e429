#include "core/export_files.h"

#include "core/atomic_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/assemble.h"
#include "core/export_txt.h"
#include "core/io_chains.h"
#include "scene_fixtures.h"

#include "test_util.h"

namespace mobrik {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

using test::TempDir;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}

// Stands in for the raster back end: the core writes whatever bytes it is handed.
std::string fake_png(const Scene& scene, double scale, bool transparent) {
  return "PNG " + std::to_string(scale) + (transparent ? " clear " : " white ") + scene.title;
}

Json antibody(const std::string& id, const std::string& name, bool drawable = true) {
  Json ab = {{"id", id}, {"name", name}, {"chains", Json::array()}, {"adc", Json::array()}};
  if (drawable) ab["chains"].push_back(chain_to_json(fixtures::chain("HC1", fixtures::heavy())));
  ab["chains"].push_back(chain_to_json(fixtures::chain("LC1", fixtures::light())));
  return ab;
}

Json lab_project() {
  Json p = {{"id", "p1"}, {"name", "Lab/A"}, {"antibodies", Json::array()}};
  p["antibodies"].push_back(antibody("a1", "Ab 1"));
  p["antibodies"].push_back(antibody("a2", "Ab 1"));
  return p;
}

TEST(SafeFilename, ReplacesWhatFileNamesCannotHold) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Lab/A_Ab 1_full", "Lab_A_Ab 1_full"},
      {"  spaced  ", "spaced"},
      {"", "map"},
      {"   ", "map"},
      {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
      {"tab\there", "tab_here"},
      {"Ünïcödé-Ab_1.2 日本 ٣", "Ünïcödé-Ab_1.2 日本 ٣"},
      {"MMAE · DAR 4", "MMAE _ DAR 4"},
      {"../up", ".._up"},
      {" _ ", "_"},
  };
  for (const auto& c : cases) EXPECT_EQ(_safe_filename(c.in), c.out) << c.in;
}

TEST(ExportStem, ProjectAntibodyAndContent) {
  const Json p = lab_project();
  EXPECT_EQ(_export_stem(p, p["antibodies"][0], {}), "Lab_A_Ab 1_full");
  ExportOptions map_only;
  map_only.sequences = false;
  map_only.legend = false;
  EXPECT_EQ(_export_stem(p, p["antibodies"][0], map_only), "Lab_A_Ab 1_map_no-legend");
}

TEST(FreeStem, SkipsUsedStemsAndExistingFilesOfTheWantedTypes) {
  TempDir dir;
  std::set<std::string> used;
  EXPECT_EQ(_free_stem(dir.path, "s", {".png", ".svg"}, used), "s");
  EXPECT_EQ(_free_stem(dir.path, "s", {".png", ".svg"}, used), "s_2");
  write(dir.path / "t.svg", "x");
  EXPECT_EQ(_free_stem(dir.path, "t", {".png", ".svg"}, used), "t_2");  // both take _2
  EXPECT_EQ(_free_stem(dir.path, "t", {".png"}, used), "t");            // .svg not wanted
  write(dir.path / "u.txt", "x");
  write(dir.path / "u_2.txt", "x");
  EXPECT_EQ(_free_stem(dir.path, "u", {".txt"}, used), "u_3");
  EXPECT_TRUE(used.count("s") && used.count("s_2") && used.count("t_2") && used.count("u_3"));
}

TEST(ExportOne, SameNamesInOneRunAndNothingOverwrittenAcrossRuns) {
  TempDir dir;
  const Json p = lab_project();
  std::set<std::string> used;
  for (const auto& ab : p["antibodies"])
    EXPECT_EQ(_export_one(p, ab, dir.path, true, true, used, {}, {}, fake_png), 2);
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{"Lab_A_Ab 1_full.png", "Lab_A_Ab 1_full.svg",
                                      "Lab_A_Ab 1_full_2.png", "Lab_A_Ab 1_full_2.svg"}));
  const std::string first_svg = read_all(dir.path / "Lab_A_Ab 1_full.svg");
  Scene titled;
  titled.title = "Ab 1";
  EXPECT_EQ(read_all(dir.path / "Lab_A_Ab 1_full.png"), fake_png(titled, 2.4, false));
  EXPECT_NE(first_svg.find(">Ab 1</text>"), std::string::npos);  // titled with its name
  EXPECT_NE(first_svg.find("<rect width="), std::string::npos);  // white background

  // A second run has a fresh set of used stems and still overwrites nothing.
  std::set<std::string> again;
  EXPECT_EQ(_export_one(p, p["antibodies"][0], dir.path, true, true, again, {}, {}, fake_png), 2);
  EXPECT_TRUE(fs::exists(dir.path / "Lab_A_Ab 1_full_3.svg"));
  EXPECT_EQ(read_all(dir.path / "Lab_A_Ab 1_full.svg"), first_svg);
  EXPECT_EQ(dir.names().size(), 6u);
}

TEST(ExportOne, OnlyAnSvgPresentMovesBothFormatsToTheNextStem) {
  TempDir dir;
  write(dir.path / "Lab_A_Ab 1_full.svg", "someone else's");
  const Json p = lab_project();
  std::set<std::string> used;
  EXPECT_EQ(_export_one(p, p["antibodies"][0], dir.path, true, true, used, {}, {}, fake_png), 2);
  EXPECT_TRUE(fs::exists(dir.path / "Lab_A_Ab 1_full_2.png"));
  EXPECT_TRUE(fs::exists(dir.path / "Lab_A_Ab 1_full_2.svg"));
  EXPECT_FALSE(fs::exists(dir.path / "Lab_A_Ab 1_full.png"));
  EXPECT_EQ(read_all(dir.path / "Lab_A_Ab 1_full.svg"), "someone else's");
}

TEST(ExportOne, UndrawableFailingAndMapOnlyAntibodies) {
  TempDir dir;
  const Json p = lab_project();
  std::set<std::string> used;
  EXPECT_EQ(_export_one(p, antibody("a3", "LC only", false), dir.path, true, true, used, {}, {},
                        fake_png),
            0);
  EXPECT_EQ(_export_one(p, p["antibodies"][0], dir.path, false, false, used, {}, {}, fake_png), 0);
  EXPECT_TRUE(dir.names().empty());

  // A failing encoder costs only its own file and leaves nothing half-written.
  std::vector<std::string> failures;
  const PngEncoder broken = [](const Scene&, double, bool) -> std::string {
    throw std::runtime_error("encoder broke");
  };
  ExportOptions map_only;
  map_only.sequences = false;
  EXPECT_EQ(_export_one(p, p["antibodies"][0], dir.path, true, true, used, map_only, {}, broken,
                        &failures),
            1);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"Lab_A_Ab 1_map.svg"});
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("Lab_A_Ab 1_map.png: encoder broke"), std::string::npos);
  // A map without sequences is saved on a transparent background.
  EXPECT_EQ(read_all(dir.path / "Lab_A_Ab 1_map.svg").find("<rect width="), std::string::npos);

  std::set<std::string> fresh;
  EXPECT_EQ(_export_one(p, p["antibodies"][0], dir.path / "missing", false, true, fresh, {}, {},
                        fake_png, &failures),
            0);
  EXPECT_EQ(failures.size(), 2u);
}

TEST(ExportTxtOne, SevenLinesUnderAFreeSeqStem) {
  TempDir dir;
  Json p = {{"id", "p1"}, {"name", "Lab/A"}};
  Json ab = {{"id", "a1"}, {"name", "X"}, {"chains", Json::array()}};
  ab["chains"].push_back(chain_to_json(fixtures::chain("A", "EVQL")));
  ab["chains"].push_back(chain_to_json(fixtures::chain("", "")));  // no sequence: left out
  ab["chains"].push_back(chain_to_json(fixtures::chain("B", "DIQM")));
  std::set<std::string> used;
  EXPECT_EQ(_export_txt_one(p, ab, dir.path, used), 1);
  EXPECT_EQ(_export_txt_one(p, ab, dir.path, used), 1);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Lab_A_X_seq.txt", "Lab_A_X_seq_2.txt"}));
  const std::string nl(TXT_NEWLINE);
  EXPECT_EQ(read_all(dir.path / "Lab_A_X_seq.txt"),
            "X" + nl + nl + "A" + nl + "EVQL" + nl + nl + "B" + nl + "DIQM" + nl);

  ab["chains"] = Json::array();
  EXPECT_EQ(_export_txt_one(p, ab, dir.path, used), 0);
}

TEST(ExportRun, CountsSkipsAndStatusText) {
  TempDir dir;
  Json p = lab_project();
  p["antibodies"].push_back(antibody("a3", "No sequence", false));
  p["antibodies"][2]["chains"] = Json::array();
  std::vector<ExportItem> items;
  for (const auto& ab : p["antibodies"]) items.emplace_back(p, ab);
  const ExportResult r = export_antibodies(items, dir.path, {true, false, true}, {}, fake_png);
  EXPECT_EQ(r.saved, 4);
  EXPECT_EQ(r.skipped, 1);
  EXPECT_TRUE(r.failures.empty());
  EXPECT_EQ(export_status(r, {}), "Saved 4 file(s).  Skipped 1 antibody(ies) with no drawn map.");
  ExportOptions map_only;
  map_only.sequences = false;
  EXPECT_EQ(export_status({3, 0, {}}, map_only),
            "Saved 3 file(s).  Structure only — transparent background.");
  EXPECT_EQ(export_status({0, 1, {}}, {}),
            "Saved 0 file(s).  Skipped 1 antibody(ies) with no drawn map.");

  // Only an antibody without any sequence: nothing is written.
  TempDir empty;
  const ExportResult none =
      export_antibodies({{p, p["antibodies"][2]}}, empty.path, {true, true, true}, {}, fake_png);
  EXPECT_EQ(export_status(none, {}),
            "Saved 0 file(s).  Skipped 1 antibody(ies) with no drawn map.");
  EXPECT_TRUE(empty.names().empty());
}

TEST(WriteNewFile, NeverReplacesAndLeavesNoTemporary) {
  TempDir dir;
  const fs::path target = dir.path / "a.svg";
  write_new_file(target, "first");
  EXPECT_THROW(write_new_file(target, "second"), std::runtime_error);
  EXPECT_EQ(read_all(target), "first");
  EXPECT_THROW(write_new_file(dir.path / "no" / "b.svg", "x"), std::runtime_error);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"a.svg"});
}

TEST(ExportTables, PresetsAndDetailsInDisplayOrder) {
  EXPECT_EQ(EXPORT_PRESETS[0].label, "Everything (map + sequences)");
  EXPECT_TRUE(EXPORT_PRESETS[1].structure && !EXPORT_PRESETS[1].sequences);
  EXPECT_TRUE(!EXPORT_PRESETS[2].structure && EXPORT_PRESETS[2].sequences);
  std::vector<std::string> keys;
  for (const auto& d : EXPORT_DETAILS) keys.emplace_back(d.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"domain_labels", "target_labels", "fc_tag", "legend",
                                            "seq_domains", "seq_mutations"}));
  ExportOptions o;
  o.*EXPORT_DETAILS[4].flag = false;
  EXPECT_EQ(content_tag(o), "full_no-bars");
}

}  // namespace
}  // namespace mobrik
