// End-to-end: mobrik-cli sheet and export on a stored history, which they only read.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/run_cli.h"

#include "test_util.h"

namespace mobrik {
namespace {

namespace fs = std::filesystem;
using test::run_cli;
using Json = nlohmann::ordered_json;

const std::string HISTORY = std::string(MOBRIK_TEST_DATA) + "/sheet_history.json";

using test::TempDir;

std::string read_all(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Width and height from a PNG's IHDR chunk.
std::pair<unsigned, unsigned> png_size(const std::string& bytes) {
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  const auto be = [&](std::size_t at) {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  return {be(16), be(20)};
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The history file stays exactly as it was, and nothing is put beside it.
struct Untouched {
  std::string path, bytes;
  fs::file_time_type mtime;
  std::vector<std::string> siblings;
  explicit Untouched(std::string p)
      : path(std::move(p)), bytes(read_all(path)), mtime(fs::last_write_time(path)),
        siblings(list()) {}
  std::vector<std::string> list() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(fs::path(path).parent_path()))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  void check() const {
    EXPECT_EQ(read_all(path), bytes);
    EXPECT_EQ(fs::last_write_time(path), mtime);
    EXPECT_EQ(list(), siblings);
  }
};

TEST(CliSheet, WritesTheSameSheetAsSvgPngAndPdf) {
  const Untouched history(HISTORY);
  TempDir dir;
  const auto svg = run_cli({"sheet", "--history", HISTORY, "--project", "Oncology", "--layout",
                            "Panel", "-o", dir / "panel.svg"});
  ASSERT_EQ(svg.status, 0) << svg.err;
  EXPECT_EQ(svg.out, "Layout 'Panel' saved to " + (dir / "panel.svg") + ".\n");
  EXPECT_NE(svg.err.find("No map for: Cetuximab LC only"), std::string::npos) << svg.err;
  const std::string doc = read_all(dir / "panel.svg");
  EXPECT_EQ(doc.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" ", 0), 0u);
  for (const char* heading : {"Trastuzumab", "T-vc-MMAE (DAR 4)", "Cetuximab LC only",
                              "T-vc-MMAE (DAR 8)", "HER2 biparatopic KiH"})
    EXPECT_EQ(count(doc, std::string(">") + heading + "</text>"), 1u) << heading;
  EXPECT_EQ(count(doc, ">(no map)</text>"), 1u);
  EXPECT_EQ(count(doc, ">C0020</text>"), 1u);  // the undrawable tile's chain code
  EXPECT_EQ(count(doc, ">C0010   HC · knob</text>"), 1u);
  EXPECT_EQ(count(doc, ">MMAE / vc · DAR 4</text>"), 1u);
  EXPECT_EQ(count(doc, ">MMAE / vc · DAR 8</text>"), 1u);
  EXPECT_EQ(count(doc, "<polygon points="), 2u);  // one star per payload line
  // One merged legend: the DARs fold into one payload entry, the knob comes from its tile.
  EXPECT_EQ(count(doc, ">MMAE / vc</text>"), 1u);
  EXPECT_EQ(count(doc, ">Disulfide (S-S)</text>"), 1u);
  EXPECT_EQ(count(doc, ">KiH knob (CH3)</text>"), 1u);
  EXPECT_EQ(count(doc, "fill=\"#ffffff\" stroke=\"none\"/>"), 1u);  // only the empty cell

  const auto png = run_cli(
      {"sheet", "--history", HISTORY, "--layout", "l1", "-o", dir / "panel.PNG", "--transparent"});
  ASSERT_EQ(png.status, 0) << png.err;
  const auto [w, h] = png_size(read_all(dir / "panel.PNG"));
  EXPECT_EQ(w, 2400u);
  const auto height_at = doc.find("height=\"") + 8;
  EXPECT_NEAR(double(h), 2.0 * std::stod(doc.substr(height_at)), 2.0);  // floor vs rounding

  // A PDF by its ending, not a PNG under that name: one page with its text as text.
  const auto pdf = run_cli({"sheet", "--history", HISTORY, "--layout", "l1", "-o", dir / "p.pdf"});
  ASSERT_EQ(pdf.status, 0) << pdf.err;
  const std::string page = read_all(dir / "p.pdf");
  EXPECT_EQ(page.rfind("%PDF-", 0), 0u);
  EXPECT_GE(count(page, "/ToUnicode"), 1u);
  history.check();
}

TEST(CliSheet, WidthIsClampedAndMustBeANumber) {
  TempDir dir;
  struct Case {
    const char* width;
    const char* want;
  };
  for (const Case c :
       {Case{"100", "width=\"600\""}, Case{"5000", "width=\"4000\""},
        Case{"1800", "width=\"1800\""}, Case{"99999999999999999999", "width=\"4000\""}}) {
    const auto r = run_cli(
        {"sheet", "--history", HISTORY, "--layout=l1", "--width", c.width, "-o", dir / "w.svg"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_all(dir / "w.svg").find(c.want), std::string::npos) << c.width;
  }
  const auto png = run_cli(
      {"sheet", "--history", HISTORY, "--layout", "l1", "--width", "100", "-o", dir / "w.png"});
  ASSERT_EQ(png.status, 0) << png.err;
  EXPECT_EQ(png_size(read_all(dir / "w.png")).first, 1200u);
  for (const char* bad : {"wide", "12.5", ""}) {
    const auto r = run_cli(
        {"sheet", "--history", HISTORY, "--layout", "l1", "--width", bad, "-o", dir / "x.svg"});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(dir / "x.svg"));
}

TEST(CliSheet, BadChoicesAreClearErrors) {
  TempDir dir;
  const std::string out = dir / "s.svg";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"ambiguous layout", {"--layout", "Panel"}, 1, "matches 2 layouts"},
      {"unknown layout", {"--layout", "Nope"}, 1, "no layout with the id or name 'Nope'"},
      {"layout of another project", {"--project", "p2", "--layout", "l1"}, 1, "no layout"},
      {"empty layout", {"--layout", "Blank"}, 1, "This layout is empty."},
      {"unknown project", {"--project", "Nope", "--layout", "l1"}, 1, "no project"},
      {"no layout", {}, 2, "--layout"},
      {"wrong ending", {"--layout", "l1", "-o", dir / "s.jpg"}, 2, ".svg, .png or .pdf"},
      {"unknown option", {"--layout", "l1", "--scale", "3"}, 2, "--scale"},
      {"a device name of Windows", {"--layout", "l1", "-o", dir / "con.svg"}, 2, "device name"},
      {"a character Windows refuses", {"--layout", "l1", "-o", dir / "a?b.svg"}, 2, "a?b.svg"},
      {"a name too long", {"--layout", "l1", "-o", dir / (std::string(260, 's') + ".svg")}, 2,
       "longer than 255 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"sheet", "--history", HISTORY, "-o", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_cli(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  const auto amb = run_cli({"sheet", "--history", HISTORY, "--layout", "Panel", "-o", out});
  EXPECT_NE(amb.err.find("l1"), std::string::npos);
  EXPECT_NE(amb.err.find("l2"), std::string::npos);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(dir.names().empty());
}

TEST(CliSheet, MissingDamagedOrAmbiguousHistories) {
  TempDir dir;
  const auto missing =
      run_cli({"sheet", "--history", dir / "none.json", "--layout", "l1", "-o", dir / "s.svg"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find(dir / "none.json"), std::string::npos) << missing.err;

  std::ofstream(dir / "bad.json") << "{ not json";
  const Untouched bad(dir / "bad.json");
  const auto damaged = run_cli({"export", "--history", dir / "bad.json", "--dir", dir / "out"});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.err.find("bad.json"), std::string::npos) << damaged.err;
  bad.check();  // not replaced, and no copy of it kept beside it

  Json twins = Json::parse(read_all(HISTORY));
  twins["projects"][1]["name"] = "Oncology";
  std::ofstream(dir / "twins.json") << twins.dump(2);
  const auto amb = run_cli({"sheet", "--history", dir / "twins.json", "--project", "Oncology",
                            "--layout", "Panel", "-o", dir / "s.svg"});
  EXPECT_EQ(amb.status, 1);
  EXPECT_NE(amb.err.find("matches 2 projects: p1, p2"), std::string::npos) << amb.err;
}

TEST(CliExport, TwiceIntoOneFolderWritesEverythingTwiceUnderNewNames) {
  const Untouched history(HISTORY);
  TempDir dir;
  const std::vector<std::string> args{"export",   "--history",  HISTORY,
                                      "--dir",    dir / "maps", "--project",
                                      "Oncology", "--formats",  "png,svg,txt"};
  const auto first = run_cli(args);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "Saved 13 file(s).\n");
  EXPECT_EQ(first.err, "");  // not even Qt's platform notes
  const auto once = dir.names("maps");
  ASSERT_EQ(once.size(), 13u);
  EXPECT_TRUE(std::count(once.begin(), once.end(), "Oncology_Trastuzumab_full.png"));
  EXPECT_TRUE(std::count(once.begin(), once.end(), "Oncology_T-vc-MMAE _DAR 4__full.svg"));
  EXPECT_TRUE(std::count(once.begin(), once.end(), "Oncology_Cetuximab LC only_seq.txt"));
  const std::string svg_before = read_all(dir / "maps/Oncology_Trastuzumab_full.svg");

  const auto second = run_cli(args);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, first.out);
  const auto twice = dir.names("maps");
  ASSERT_EQ(twice.size(), 26u);
  for (const auto& name : once) {
    const auto dot = name.rfind('.');
    const std::string again = name.substr(0, dot) + "_2" + name.substr(dot);
    EXPECT_TRUE(std::count(twice.begin(), twice.end(), again)) << again;
  }
  EXPECT_EQ(read_all(dir / "maps/Oncology_Trastuzumab_full.svg"), svg_before);
  const auto [w, h] = png_size(read_all(dir / "maps/Oncology_Trastuzumab_full_2.png"));
  EXPECT_GT(w, 0u);
  EXPECT_GT(h, 0u);
  history.check();
}

// PDFs are pictures: they take the stem the PNG and SVG of the antibody share.
TEST(CliExport, PdfBesideThePicturesUnderTheirStem) {
  TempDir dir;
  const auto r = run_cli({"export", "--history", HISTORY, "--dir", dir / "maps", "--antibody",
                          "Trastuzumab", "--formats", "pdf,png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Saved 2 file(s).\n");
  EXPECT_EQ(dir.names("maps"), (std::vector<std::string>{"Oncology_Trastuzumab_full.pdf",
                                                         "Oncology_Trastuzumab_full.png"}));
  const std::string pdf = read_all(dir / "maps/Oncology_Trastuzumab_full.pdf");
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  EXPECT_GE(count(pdf, "/ToUnicode"), 1u);
}

TEST(CliExport, SelectionContentAndStatusText) {
  TempDir dir;
  // A name picks every antibody that carries it; the same names in one run take _2.
  const auto both = run_cli({"export", "--history", HISTORY, "--dir", dir / "a", "--antibody",
                             "Ab 1", "--formats", "svg", "--content", "map", "--no-legend"});
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(both.out, "Saved 2 file(s).  Structure only — transparent background.\n");
  EXPECT_EQ(dir.names("a"), (std::vector<std::string>{"Lab_A_Ab 1_map_no-legend.svg",
                                                      "Lab_A_Ab 1_map_no-legend_2.svg"}));
  EXPECT_EQ(read_all(dir / "a/Lab_A_Ab 1_map_no-legend.svg").find("Disulfide"), std::string::npos);

  const auto by_id = run_cli({"export", "--history", HISTORY, "--dir", dir / "b", "--antibody",
                              "a12", "--antibody", "a13", "--formats", "SVG,txt", "--content",
                              "seq", "--no-seq-mutations"});
  ASSERT_EQ(by_id.status, 0) << by_id.err;
  EXPECT_EQ(by_id.out, "Saved 2 file(s).  Skipped 1 antibody(ies) with no drawn map.\n");
  EXPECT_EQ(dir.names("b"),
            (std::vector<std::string>{"Lab_A_Ab 1_seq.txt", "Lab_A_Ab 1_seq_no-muts.svg"}));

  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"unknown antibody", {"--antibody", "Nope"}, 1, "no antibody with the id or name 'Nope'"},
      {"antibody outside the project", {"--project", "p2", "--antibody", "a1"}, 1, "no antibody"},
      {"unknown format", {"--formats", "png,jpg"}, 2, "'jpg' (png, svg, pdf or txt)"},
      {"no format", {"--formats", ","}, 2, "Pick at least one format"},
      {"unknown content", {"--content", "all"}, 2, "full, map or seq"},
      {"unknown flag", {"--no-structure"}, 2, "--no-structure"},
      {"content switch is not a detail", {"--no-sequences"}, 2, "--no-sequences"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"export", "--history", HISTORY, "--dir", dir / "c"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_cli(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(dir / "c"));

  std::ofstream(dir / "file") << "x";
  const auto not_dir = run_cli({"export", "--history", HISTORY, "--dir", dir / "file"});
  EXPECT_EQ(not_dir.status, 1);
  EXPECT_EQ(not_dir.out, "");
}

}  // namespace
}  // namespace mobrik
