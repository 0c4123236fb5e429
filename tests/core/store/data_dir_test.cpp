// The data folder and its two files on this machine's own system, through its real
// environment: the folder each platform's rules name, line ends, and paths outside ASCII
// (UTF-8 inside the program, the wide-character API at Windows' edge).

#include "core/store/data_dir.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/base/atomic_file.h"
#include "core/store/history.h"
#include "test_util.h"

namespace mobrik {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using test::Env;

std::string text(const fs::path& p) {
  return FileError::path_text(p);
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(HostDataDir, FollowsThisPlatformsRulesThroughItsRealEnvironment) {
  TempDir tmp;
  const fs::path base = tmp.path / u8_path("Prüfung 日本");
  const fs::path home = tmp.path / u8_path("Benutzer Ü");
  fs::create_directories(home);
  Env own("MOBRIK_DATA_DIR", std::nullopt);
#ifdef _WIN32
  EXPECT_EQ(host_system().platform, Platform::windows);
  Env profile("USERPROFILE", text(home));
  {
    Env appdata("APPDATA", text(base / "AppData" / "Roaming"));
    EXPECT_EQ(data_dir(), base / "AppData" / "Roaming" / "mobrik");
  }
  {
    Env appdata("APPDATA", std::nullopt);  // unset (Windows has no empty variables)
    EXPECT_EQ(host_system().home, home);
    EXPECT_EQ(data_dir(), home / "mobrik");
  }
#else
  Env home_var("HOME", text(home));
  {
    Env xdg("XDG_DATA_HOME", text(base / "share"));
    EXPECT_EQ(data_dir(), base / "share" / "mobrik");
  }
  {
    Env xdg("XDG_DATA_HOME", "");
    EXPECT_EQ(data_dir(), home / ".local" / "share" / "mobrik");
  }
#endif
  {
    Env chosen("MOBRIK_DATA_DIR", text(base / "eigener Ordner" / "tief"));
    EXPECT_EQ(data_dir(), base / "eigener Ordner" / "tief");
  }
}

TEST(HostDataDir, StateFileInAFolderOutsideAsciiKeepsEveryKey) {
  TempDir tmp;
  const fs::path dir = tmp.path / u8_path("Zustand ß ελ 日本");
  Env chosen("MOBRIK_DATA_DIR", text(dir));
  write_theme("graphite");
  write_collapsed_projects({"p1", "p2"});
  write_last_active(std::string("p2"), std::nullopt);
  EXPECT_EQ(read_theme(), "graphite");
  EXPECT_EQ(read_collapsed_projects(), (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(read_last_active().first, "p2");
  const std::string line = read_all(dir / "state.json");
  EXPECT_EQ(line.find('\n'), std::string::npos) << "one line, no final newline";
}

// Every start writes back what it read (the version, the open item): a write that changes
// nothing leaves the file alone, and one that changes a key still lands.
TEST(HostDataDir, StateWriteThatChangesNothingLeavesTheFile) {
  TempDir tmp;
  Env chosen("MOBRIK_DATA_DIR", text(tmp.path));
  const fs::path file = tmp.path / "state.json";
  // Spaced as the program never writes it: any rewrite shows.
  const std::string hand =
      R"({ "theme" : "graphite", "last_version" : "1.0", "collapsed_projects" : ["p1"],)"
      R"( "active_project" : "p2", "active_antibody" : null })";
  {
    std::ofstream(file, std::ios::binary) << hand;
  }
  write_theme("graphite");
  write_last_version("1.0");
  write_collapsed_projects({"p1"});
  write_last_active(std::string("p2"), std::nullopt);
  EXPECT_EQ(read_all(file), hand);
  struct Change {
    const char* what;
    std::function<void()> write;
  };
  const Change changes[] = {
      {"theme", [] { write_theme("paper"); }},
      {"version", [] { write_last_version("1.1"); }},
      {"collapsed", [] { write_collapsed_projects({}); }},
      {"active", [] { write_last_active(std::string("p2"), std::string("a1")); }},
  };
  for (const auto& c : changes) {
    { std::ofstream(file, std::ios::binary) << hand; }
    c.write();
    EXPECT_NE(read_all(file), hand) << c.what;
  }
  EXPECT_EQ(read_last_active().second, "a1");
}

// A file written on either system reads the same on both.
TEST(HostDataDir, HistoryAndStateReadWhateverTheirLineEnds) {
  const std::string history =
      "{\n  \"version\": 2,\n  \"projects\": [\n    {\n      \"id\": \"p1\",\n"
      "      \"name\": \"Lab \\u00dc\",\n      \"antibodies\": [\n        {\n"
      "          \"id\": \"a1\",\n          \"name\": \"Ab 1\",\n          \"chains\": []\n"
      "        }\n      ]\n    }\n  ]\n}";
  const std::string state =
      "{\n  \"theme\": \"graphite\",\n  \"collapsed_projects\": [\n    \"p1\"\n  ]\n}\n";
  const auto with_ends = [](const std::string& s, const char* end) {
    std::string out;
    for (char c : s) {
      if (c == '\n') out += end;
      else out += c;
    }
    return out;
  };
  for (const char* end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(end[0] == '\r' ? (end[1] ? "CR LF" : "CR") : "LF");
    TempDir tmp;
    const fs::path dir = tmp.path / u8_path("Daten ü");
    fs::create_directories(dir);
    Env chosen("MOBRIK_DATA_DIR", text(dir));
    {
      std::ofstream(dir / "history.json", std::ios::binary) << with_ends(history, end);
      std::ofstream(dir / "state.json", std::ios::binary) << with_ends(state, end);
    }
    HistoryStore store(dir / "history.json");
    ASSERT_EQ(store.projects().size(), 1u);
    EXPECT_EQ(store.projects()[0].name, "Lab Ü");
    EXPECT_EQ(store.projects()[0].antibodies.size(), 1u);
    EXPECT_EQ(read_theme(), "graphite");
    EXPECT_EQ(read_collapsed_projects(), std::vector<std::string>{"p1"});
    // Saved again, the history has this platform's line ends and loads to the same records.
    store.save();
    const std::string saved = read_all(dir / "history.json");
    EXPECT_NE(saved.find(test::native_line_ends("{\n  \"version\": 2,\n")), std::string::npos);
    const auto count = [&](std::string_view what) {
      std::size_t n = 0;
      for (auto at = saved.find(what); at != std::string::npos; at = saved.find(what, at + 1)) ++n;
      return n;
    };
    EXPECT_GT(count("\n"), 10u);
#ifdef _WIN32
    EXPECT_EQ(count("\r\n"), count("\n")) << "every line ends in CR LF";
#else
    EXPECT_EQ(count("\r"), 0u);
#endif
    HistoryStore again(dir / "history.json");
    EXPECT_EQ(again.projects()[0].name, "Lab Ü");
  }
}

TEST(HostDataDir, HistoryInAFolderOutsideAsciiSavesAndLoads) {
  TempDir tmp;
  const fs::path file = tmp.path / u8_path("Geschichte ü 日本 \U00020000") / "history.json";
  {
    HistoryStore store(file);
    const std::string pid = store.add_project("Projekt ä").id;
    store.add_antibody(pid, {.name = "Antikörper 1"});
    store.save();
  }
  ASSERT_TRUE(fs::is_regular_file(file));
  HistoryStore again(file);
  ASSERT_EQ(again.projects().size(), 1u);
  EXPECT_EQ(again.projects()[0].name, "Projekt ä");
  EXPECT_EQ(again.projects()[0].antibodies[0].name, "Antikörper 1");
}

}  // namespace
}  // namespace mobrik
