#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "cli/run_cli.h"

#include "test_util.h"

namespace mobrik {
namespace {

using test::run_cli;
namespace fs = std::filesystem;

const std::string DATA = MOBRIK_TEST_DATA;

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using test::TempDir;

TEST(CliList, PrintsTheHistoryTree) {
  const auto r = run_cli({"list", "--history", DATA + "/history_tree.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, read_bytes(DATA + "/history_tree.txt"));
}

TEST(CliList, MissingFileListsNothingAndUnreadableFails) {
  TempDir tmp;
  const auto missing = run_cli({"list", "--history", (tmp.path / "none.json").string()});
  EXPECT_EQ(missing.status, 0) << missing.err;
  EXPECT_EQ(missing.out, "");

  const fs::path bad = tmp.path / "history.json";
  std::ofstream(bad) << "{\"projects\": [";
  const auto r = run_cli({"list", "--history", bad.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("mobrik-cli: " + bad.string() + ": not a readable history file (", 0), 0u)
      << r.err;
  EXPECT_EQ(read_bytes(bad), "{\"projects\": [") << "listing is read-only";
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path), fs::directory_iterator()), 1);
}

TEST(CliList, DefaultsToTheDataDirectoryWithoutCreatingIt) {
  TempDir tmp;
  const fs::path dir = tmp.path / "data";
  const test::CliSetup in_data_dir{{{"MOBRIK_DATA_DIR", dir.string()}}, {}};
  const auto empty = run_cli({"list"}, "", in_data_dir);
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "");
  EXPECT_FALSE(fs::exists(dir));
  fs::create_directories(dir);
  fs::copy_file(DATA + "/history_tree.json", dir / "history.json");
  const auto r = run_cli({"list"}, "", in_data_dir);
  EXPECT_EQ(r.out, read_bytes(DATA + "/history_tree.txt"));
}

TEST(CliList, RejectsBadArguments) {
  EXPECT_EQ(run_cli({"list", "--history"}).status, 2);
  EXPECT_EQ(run_cli({"list", "extra"}).status, 2);
}

}  // namespace
}  // namespace mobrik
