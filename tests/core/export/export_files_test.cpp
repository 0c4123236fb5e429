#include "core/export/export_files.h"
#include "core/store/history_file.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/construct/assemble.h"
#include "core/base/atomic_file.h"
#include "core/base/file_names.h"
#include "core/export/export_txt.h"
#include "core/sequence/io_chains.h"
#include "core/draw/scene_fixtures.h"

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

// Records read from their stored form.
AntibodyRecord ab_rec(Json j) {
  return antibody_from_json(std::move(j));
}
ProjectRecord proj_rec(Json j) {
  return project_from_json(std::move(j));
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
      {"CON", "CON_"},  // device names of Windows
      {"nul.x", "nul_.x"},
      {"Com7", "Com7_"},
      {"CONTROL", "CONTROL"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_filename(c.in), c.out) << c.in;
}

TEST(ExportStem, ProjectAntibodyAndContent) {
  const Json p = lab_project();
  EXPECT_EQ(export_stem(proj_rec(p), ab_rec(p["antibodies"][0]), {}), "Lab_A_Ab 1_full");
  ExportOptions map_only;
  map_only.sequences = false;
  map_only.legend = false;
  EXPECT_EQ(export_stem(proj_rec(p), ab_rec(p["antibodies"][0]), map_only), "Lab_A_Ab 1_map_no-legend");
}

TEST(FreeStem, SkipsUsedStemsAndExistingFilesOfTheWantedTypes) {
  TempDir dir;
  std::set<std::string> used;
  EXPECT_EQ(free_stem(dir.path, "s", {".png", ".svg"}, used), "s");
  EXPECT_EQ(free_stem(dir.path, "s", {".png", ".svg"}, used), "s_2");
  write(dir.path / "t.svg", "x");
  EXPECT_EQ(free_stem(dir.path, "t", {".png", ".svg"}, used), "t_2");  // both take _2
  EXPECT_EQ(free_stem(dir.path, "t", {".png"}, used), "t");            // .svg not wanted
  write(dir.path / "u.txt", "x");
  write(dir.path / "u_2.txt", "x");
  EXPECT_EQ(free_stem(dir.path, "u", {".txt"}, used), "u_3");
  EXPECT_TRUE(used.count("s") && used.count("s_2") && used.count("t_2") && used.count("u_3"));
}

TEST(FreeStem, ShortensALongStemBeforeItsContentPartToFitOneFileName) {
  TempDir dir;
  std::set<std::string> used;
  const std::string head(300, 'h'), tail = "_map_no-legend";
  const std::string first = free_stem(dir.path, head + tail, {".png", ".svg"}, used, tail.size());
  EXPECT_EQ(first, std::string(255 - 4 - tail.size(), 'h') + tail);
  write(dir.path / (first + ".svg"), "x");
  const std::string second = free_stem(dir.path, head + tail, {".png", ".svg"}, used, tail.size());
  EXPECT_EQ(second, std::string(255 - 4 - tail.size() - 2, 'h') + tail + "_2");
  for (int n = 3; n <= 10; ++n) {
    const std::string next = free_stem(dir.path, head + tail, {".txt"}, used, tail.size());
    EXPECT_LE(next.size() + 4, 255u) << next;
    EXPECT_TRUE(next.ends_with(tail + "_" + std::to_string(n))) << next;
  }
  // A stem that fits is left as it is.
  EXPECT_EQ(free_stem(dir.path, "Lab_A_Ab 1_full", {".png"}, used, 5), "Lab_A_Ab 1_full");
}

TEST(ExportOne, NamesTooLongForTheFileSystemAreShortenedNotLost) {
  struct Case {
    const char* what;
    std::string name;
  };
  std::string greek, wide;
  for (int i = 0; i < 130; ++i) greek += "α";      // 260 bytes, 130 UTF-16 units
  for (int i = 0; i < 70; ++i) wide += "\U00020000";  // a CJK letter: 280 bytes, 140 units
  const Case cases[] = {
      {"260 ASCII bytes", std::string(260, 'A')},
      {"two-byte letters", greek},
      {"letters beyond the BMP", wide},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Json p = {{"id", "p1"}, {"name", "Lab"}, {"antibodies", Json::array()}};
    p["antibodies"].push_back(antibody("a1", c.name));
    p["antibodies"].push_back(antibody("a2", c.name));
    std::set<std::string> pictures, texts;
    for (const auto& ab : p["antibodies"]) {
      EXPECT_EQ(export_one(proj_rec(p), ab_rec(ab), dir.path, true, true, pictures, {}, {}, fake_png), 2);
      EXPECT_EQ(export_txt_one(proj_rec(p), ab_rec(ab), dir.path, texts), 1);
    }
    const auto names = dir.names();
    ASSERT_EQ(names.size(), 6u);
    int numbered = 0;
    for (const auto& name : names) {
      EXPECT_LE(name.size(), NAME_MAX_BYTES) << name;
      EXPECT_FALSE(file_name_fault(name)) << name;
      EXPECT_TRUE(name.starts_with("Lab_")) << name;
      const bool picture = name.ends_with(".png") || name.ends_with(".svg");
      const std::string stem = name.substr(0, name.size() - 4);
      EXPECT_TRUE(stem.ends_with(picture ? "_full" : "_seq") ||
                  stem.ends_with(picture ? "_full_2" : "_seq_2"))
          << name;
      numbered += stem.ends_with("_2");
      // Cut between letters: what remains of the name is whole letters of it.
      const std::string kept = stem.substr(4, stem.find(picture ? "_full" : "_seq") - 4);
      EXPECT_EQ(c.name.substr(0, kept.size()), kept);
    }
    EXPECT_EQ(numbered, 3);
  }
}

TEST(ExportOne, SameNamesInOneRunAndNothingOverwrittenAcrossRuns) {
  TempDir dir;
  const Json p = lab_project();
  std::set<std::string> used;
  for (const auto& ab : p["antibodies"])
    EXPECT_EQ(export_one(proj_rec(p), ab_rec(ab), dir.path, true, true, used, {}, {}, fake_png), 2);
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
  EXPECT_EQ(export_one(proj_rec(p), ab_rec(p["antibodies"][0]), dir.path, true, true, again, {}, {}, fake_png), 2);
  EXPECT_TRUE(fs::exists(dir.path / "Lab_A_Ab 1_full_3.svg"));
  EXPECT_EQ(read_all(dir.path / "Lab_A_Ab 1_full.svg"), first_svg);
  EXPECT_EQ(dir.names().size(), 6u);
}

TEST(ExportOne, OnlyAnSvgPresentMovesBothFormatsToTheNextStem) {
  TempDir dir;
  write(dir.path / "Lab_A_Ab 1_full.svg", "someone else's");
  const Json p = lab_project();
  std::set<std::string> used;
  EXPECT_EQ(export_one(proj_rec(p), ab_rec(p["antibodies"][0]), dir.path, true, true, used, {}, {}, fake_png), 2);
  EXPECT_TRUE(fs::exists(dir.path / "Lab_A_Ab 1_full_2.png"));
  EXPECT_TRUE(fs::exists(dir.path / "Lab_A_Ab 1_full_2.svg"));
  EXPECT_FALSE(fs::exists(dir.path / "Lab_A_Ab 1_full.png"));
  EXPECT_EQ(read_all(dir.path / "Lab_A_Ab 1_full.svg"), "someone else's");
}

TEST(ExportOne, UndrawableFailingAndMapOnlyAntibodies) {
  TempDir dir;
  const Json p = lab_project();
  std::set<std::string> used;
  EXPECT_EQ(
      export_one(proj_rec(p), ab_rec(antibody("a3", "LC only", false)), dir.path, true, true, used, {}, {}, fake_png),
      0);
  EXPECT_EQ(export_one(proj_rec(p), ab_rec(p["antibodies"][0]), dir.path, false, false, used, {}, {}, fake_png), 0);
  EXPECT_TRUE(dir.names().empty());

  // A failing encoder costs only its own file and leaves nothing half-written.
  std::vector<std::string> failures;
  const PngEncoder broken = [](const Scene&, double, bool) -> std::string {
    throw std::runtime_error("encoder broke");
  };
  ExportOptions map_only;
  map_only.sequences = false;
  EXPECT_EQ(export_one(proj_rec(p), ab_rec(p["antibodies"][0]), dir.path, true, true, used, map_only, {}, broken,
                       &failures),
            1);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"Lab_A_Ab 1_map.svg"});
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("Lab_A_Ab 1_map.png: encoder broke"), std::string::npos);
  // A map without sequences is saved on a transparent background.
  EXPECT_EQ(read_all(dir.path / "Lab_A_Ab 1_map.svg").find("<rect width="), std::string::npos);

  std::set<std::string> fresh;
  EXPECT_EQ(export_one(proj_rec(p), ab_rec(p["antibodies"][0]), dir.path / "missing", false, true, fresh, {}, {},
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
  EXPECT_EQ(export_txt_one(proj_rec(p), ab_rec(ab), dir.path, used), 1);
  EXPECT_EQ(export_txt_one(proj_rec(p), ab_rec(ab), dir.path, used), 1);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Lab_A_X_seq.txt", "Lab_A_X_seq_2.txt"}));
  const std::string nl(TXT_NEWLINE);
  EXPECT_EQ(read_all(dir.path / "Lab_A_X_seq.txt"),
            "X" + nl + nl + "A" + nl + "EVQL" + nl + nl + "B" + nl + "DIQM" + nl);

  ab["chains"] = Json::array();
  EXPECT_EQ(export_txt_one(proj_rec(p), ab_rec(ab), dir.path, used), 0);
}

TEST(ExportRun, CountsSkipsAndStatusText) {
  TempDir dir;
  Json p = lab_project();
  p["antibodies"].push_back(antibody("a3", "No sequence", false));
  p["antibodies"][2]["chains"] = Json::array();
  const ProjectRecord rp = proj_rec(p);
  std::vector<ExportItem> items;
  for (const auto& ab : rp.antibodies) items.emplace_back(&rp, &ab);
  const ExportResult r = export_antibodies(items, dir.path, {true, false, true}, {}, {fake_png});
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
      export_antibodies({{&rp, &rp.antibodies[2]}}, empty.path, {true, true, true}, {}, {fake_png});
  EXPECT_EQ(export_status(none, {}),
            "Saved 0 file(s).  Skipped 1 antibody(ies) with no drawn map.");
  EXPECT_TRUE(empty.names().empty());
}

// A PDF takes the pictures' stem, so it never lands beside an unrelated picture of that name;
// without a PDF encoder the file is a failure that names it, and the other formats still save.
TEST(ExportRun, PdfSharesThePicturesStem) {
  TempDir dir;
  const ProjectRecord rp = proj_rec(lab_project());
  write(dir.path / "Lab_A_Ab 1_full.pdf", "there before");
  std::vector<ExportItem> items;
  for (const auto& ab : rp.antibodies) items.emplace_back(&rp, &ab);
  const auto fake_pdf = [](const Scene& scene) { return "%PDF " + scene.title; };
  ExportFormats png_pdf{true, false, false, true};
  const ExportResult r = export_antibodies(items, dir.path, png_pdf, {}, {fake_png, fake_pdf});
  EXPECT_EQ(r.saved, 4);
  EXPECT_TRUE(r.failures.empty());
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{"Lab_A_Ab 1_full.pdf", "Lab_A_Ab 1_full_2.pdf",
                                      "Lab_A_Ab 1_full_2.png", "Lab_A_Ab 1_full_3.pdf",
                                      "Lab_A_Ab 1_full_3.png"}));
  EXPECT_EQ(read_all(dir.path / "Lab_A_Ab 1_full_2.pdf"), "%PDF Ab 1");

  TempDir bare;
  const ExportResult lost =
      export_antibodies({items[0]}, bare.path, {false, true, false, true}, {}, {fake_png});
  EXPECT_EQ(lost.saved, 1);
  ASSERT_EQ(lost.failures.size(), 1u);
  EXPECT_NE(lost.failures[0].find("Lab_A_Ab 1_full.pdf"), std::string::npos) << lost.failures[0];
  EXPECT_EQ(bare.names(), std::vector<std::string>{"Lab_A_Ab 1_full.svg"});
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

// Names up to the file system's limit of 255 bytes: the temporary file must not need more.
TEST(AtomicWrite, NamesOfUpTo255BytesWork) {
  TempDir dir;
  for (const std::size_t length : {238u, 250u, 255u}) {
    SCOPED_TRACE(length);
    const fs::path fresh = dir.path / std::string(length, 'n');
    write_new_file(fresh, "new");
    EXPECT_EQ(read_all(fresh), "new");
    const fs::path replaced = dir.path / std::string(length, 'r');
    write_file_replacing(replaced, "one");
    write_file_replacing(replaced, "two");
    EXPECT_EQ(read_all(replaced), "two");
  }
  EXPECT_EQ(dir.names().size(), 6u) << "no temporary file is left";
}

// Many items of the project `rp` (made here), some sharing a name, some without a map.
std::vector<ExportItem> many_items(ProjectRecord& rp) {
  Json p = lab_project();
  for (int i = 0; i < 16; ++i) {
    std::string id = "b", name = "Ab ";
    id += std::to_string(i);
    name += std::to_string(i % 5);
    p["antibodies"].push_back(antibody(id, name, i % 5 != 0));
  }
  rp = proj_rec(p);
  std::vector<ExportItem> items;
  for (const auto& ab : rp.antibodies) items.emplace_back(&rp, &ab);
  return items;
}

std::map<std::string, std::string> folder_files(const TempDir& dir) {
  std::map<std::string, std::string> out;
  for (const auto& name : dir.names()) out[name] = read_all(dir.path / name);
  return out;
}

TEST(ExportRun, OnEveryCoreWritesWhatOneByOneWrites) {
  ProjectRecord p;
  const auto items = many_items(p);
  TempDir serial, parallel;
  write(serial.path / "Lab_A_Ab 1_full.svg", "there before");
  write(parallel.path / "Lab_A_Ab 1_full.svg", "there before");
  std::set<std::string> used, text_used;
  int saved = 0;
  for (const auto& [project, ab] : items) {
    saved += export_one(*project, *ab, serial.path, true, true, used, {}, project_colors(*project),
                        fake_png);
    saved += export_txt_one(*project, *ab, serial.path, text_used);
  }
  ExportControl control;
  control.threads = 4;
  int calls = 0;
  control.progress = [&](int done, int total) {
    ++calls;
    EXPECT_LE(done, total);
  };
  const ExportResult r =
      export_antibodies(items, parallel.path, {true, true, true}, {}, {fake_png}, {}, control);
  EXPECT_EQ(r.saved, saved);
  EXPECT_FALSE(r.stopped);
  EXPECT_EQ(calls, static_cast<int>(items.size()));
  EXPECT_EQ(folder_files(parallel), folder_files(serial));
}

TEST(ExportRun, StopLeavesOnlyWholeFiles) {
  ProjectRecord p;
  const auto items = many_items(p);
  TempDir dir;
  std::atomic<bool> stop{false};
  ExportControl control;
  control.threads = 2;
  control.stop = &stop;
  control.progress = [&](int done, int) {
    if (done == 3) stop = true;
  };
  const ExportResult r =
      export_antibodies(items, dir.path, {false, true, false}, {}, {fake_png}, {}, control);
  EXPECT_TRUE(r.stopped);
  EXPECT_LT(r.saved, static_cast<int>(items.size()));
  EXPECT_EQ(static_cast<int>(dir.names().size()), r.saved);
  for (const auto& [name, bytes] : folder_files(dir)) {
    EXPECT_EQ(name.substr(name.size() - 4), ".svg") << name;
    EXPECT_EQ(bytes.rfind("</svg>"), bytes.size() - 6) << name;
  }
}

// Two runs into one folder at once: whoever loses the race for a name takes the next one, so
// nothing fails and nothing is overwritten.
TEST(ExportRun, ConcurrentRunsIntoOneFolderTakeTheNextFreeName) {
  ProjectRecord p;
  const auto items = many_items(p);
  TempDir dir;
  ExportResult a, b;
  std::thread other([&] { a = export_antibodies(items, dir.path, {false, true, true}, {}, {}); });
  b = export_antibodies(items, dir.path, {false, true, true}, {}, {});
  other.join();
  EXPECT_TRUE(a.failures.empty()) << a.failures.front();
  EXPECT_TRUE(b.failures.empty()) << b.failures.front();
  EXPECT_EQ(a.saved, b.saved);
  EXPECT_EQ(static_cast<int>(dir.names().size()), a.saved + b.saved);
}

TEST(ExportTables, PresetsAndDetailsInDisplayOrder) {
  EXPECT_EQ(EXPORT_PRESETS[0].label, "Everything (map + sequences)");
  EXPECT_TRUE(EXPORT_PRESETS[1].structure && !EXPORT_PRESETS[1].sequences);
  EXPECT_TRUE(!EXPORT_PRESETS[2].structure && EXPORT_PRESETS[2].sequences);
  std::vector<std::string> keys;
  for (const auto& d : EXPORT_DETAILS) keys.emplace_back(d.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"domain_labels", "target_labels", "fc_tag", "legend",
                                            "seq_domains", "seq_mutations", "seq_cdrs"}));
  ExportOptions o;
  o.*EXPORT_DETAILS[4].flag = false;
  EXPECT_EQ(content_tag(o), "full_no-bars");
  o = {};
  o.*EXPORT_DETAILS[6].flag = false;
  EXPECT_EQ(content_tag(o), "full_no-cdrs");
}

}  // namespace
}  // namespace mobrik
