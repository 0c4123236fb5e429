// What every command shares: how a missing option value is reported, that lost output is a
// failure, that names from files reach the terminal without acting on it, and that a file that
// cannot be used is named with the reason in words.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/run_cli.h"

#include "test_util.h"

namespace mobrik {
namespace {

using test::CliSetup;
using test::run_cli;
using test::TempDir;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

const std::string DATA = MOBRIK_TEST_DATA;

TEST(CliCommon, AMissingOptionValueReadsAlikeInEveryCommand) {
  const std::vector<std::vector<std::string>> cases = {
      {"scene", "--example", "--title"},
      {"render", "--example", "-o"},
      {"render", "--example", "-o", "x.svg", "--scale"},
      {"sheet", "--layout", "l1", "--history"},
      {"export", "--history", "h.json", "--dir"},
      {"list", "--history"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front() + " " + args.back());
    const auto r = run_cli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "mobrik-cli: " + args.back() + " needs a value\n");
  }
}

TEST(CliCommon, OutputThatCannotBeWrittenFails) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  const std::vector<std::vector<std::string>> cases = {
      {"list", "--history", DATA + "/history_tree.json"},
      {"--help"},
      {"--version"},
      {"scene", "--example"},
      {"annotate", "--example"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    const auto r = run_cli(args, "", CliSetup{{}, "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mobrik-cli: cannot write the output\n");
  }
}

TEST(CliCommon, NamesFromAHistoryShowTheirControlCharacters) {
  TempDir tmp;
  const std::string history = tmp / "history.json";
  // Escape codes, a forged tree line, a tab, DEL and the C1 control introducer (U+009B).
  Json chain = {{"name", "C\u009b1"}, {"seq", "EVQL"}, {"targets", {"T\tX"}}};
  Json ab = {{"id", "a1"}, {"name", "Ab\n📁 Forged   (99)"}, {"chains", {chain}}};
  Json filled = {{"id", "l1"}, {"name", "L\x7f"}, {"rows", 1}, {"cols", 1}, {"cells", {{"a1"}}}};
  Json empty = {{"id", "l2"}, {"name", "E\x1b"}, {"rows", 1}, {"cols", 1}, {"cells", {{nullptr}}}};
  Json project = {{"id", "p1"},
                  {"name", "Real\x1b[31mRED\x07"},
                  {"antibodies", {ab}},
                  {"layouts", {filled, empty}}};
  std::ofstream(history) << Json{{"version", 2}, {"projects", {project}}}.dump();

  const auto list = run_cli({"list", "--history", history});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, "📁 Real\\x1b[31mRED\\x07   (1)\n"
                      "  Ab\\n📁 Forged   (99)   ·  T\\tX\n"
                      "  📐 Layouts\n"
                      "    L\\x7f   ·  1×1  (1)\n"
                      "    E\\x1b   ·  1×1  (0)\n");

  const std::string out = tmp / "sheet.svg";
  const auto sheet = run_cli({"sheet", "--history", history, "--layout", "l1", "-o", out});
  EXPECT_EQ(sheet.status, 0) << sheet.err;
  EXPECT_EQ(sheet.out, "Layout 'L\\x7f' saved to " + out + ".\n");
  EXPECT_EQ(sheet.err, "mobrik-cli: ⚠ No map for: Ab\\n📁 Forged   (99) — those cells save with "
                       "the name only.\n");

  const auto none = run_cli({"sheet", "--history", history, "--layout", "l2", "-o", out});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "mobrik-cli: layout 'E\\x1b': This layout is empty.\n");

  project = {{"id", "p1"}, {"name", "P\u009b2J\u0085"}, {"antibodies", Json::array()}};
  std::ofstream(history, std::ios::trunc) << Json{{"projects", {project}}}.dump();
  EXPECT_EQ(run_cli({"list", "--history", history}).out, "📁 P\\u009b2J\\u0085   (0)\n");
}

TEST(CliCommon, FilesThatCannotBeUsedAreNamedWithTheReasonInWords) {
  TempDir tmp;
  const std::string deep = tmp / "deep.json", big = tmp / "big.json", folder = tmp.path.string();
  std::ofstream(deep) << "{\"a\": " << std::string(20000, '[') << std::string(20000, ']') << "}";
  std::ofstream(big) << R"({"HER2": 1e400})";
  struct Case {
    std::vector<std::string> args;
    std::string start;  // how the line on standard error starts, after "mobrik-cli: "
    std::string words;  // and what it says further on
  };
  const Case cases[] = {
      {{"scene", "--example", "--target-colors", deep}, deep + ": not valid JSON", "nested"},
      {{"scene", "--example", "--adc", deep}, deep + ": not valid JSON", "nested"},
      {{"render", "--example", "-o", tmp / "x.svg", "--drug-colors", deep},
       deep + ": not valid JSON",
       "nested"},
      {{"scene", "--example", "--target-colors", big},
       big + ": not valid JSON",
       "1e400 is too large"},
      {{"list", "--history", big}, big + ": not a readable history file", "1e400 is too large"},
      {{"scene", "--example", "--adc", folder}, folder + ": ", "directory"},
      {{"scene", folder}, folder + ": ", "directory"},
      {{"render", "-o", tmp / "x.svg", folder}, folder + ": ", "directory"},
      {{"annotate", folder}, folder + ": ", "directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const auto r = run_cli(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("mobrik-cli: " + c.start, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.words, c.start.size()), std::string::npos) << r.err;
    // None of the libraries' own texts.
    EXPECT_EQ(r.err.find("exception"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("basic_filebuf"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("overflow"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_FALSE(fs::exists(tmp / "x.svg"));
}

}  // namespace
}  // namespace mobrik
