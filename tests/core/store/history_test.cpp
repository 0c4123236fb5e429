#include "core/store/history.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <system_error>

#include "core/sequence/io_chains.h"
#include "core/store/history_file.h"
#include "core/store/history_versions.h"

#include "test_util.h"

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {
using namespace mobrik;
namespace fs = std::filesystem;

// A fresh folder under the system's temporary directory, removed afterwards.
using test::TempDir;

using test::names_starting;
using test::read_bytes;
using test::write_bytes;

const std::string DATA = MOBRIK_TEST_DATA;
constexpr const char* OLD = "2000-01-01T00:00:00Z";

// Sets an environment variable for one test and restores it afterwards.
struct ScopedEnv {
  std::string name;
  std::optional<std::string> old;
  ScopedEnv(std::string n, const std::string& value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) old = v;
    _set(name, value);
  }
  ~ScopedEnv() {
    if (old) _set(name, *old);
    else _set(name, std::nullopt);
  }
  static void _set(const std::string& key, const std::optional<std::string>& value) {
#ifdef _WIN32
    _putenv_s(key.c_str(), value ? value->c_str() : "");
#else
    if (value) ::setenv(key.c_str(), value->c_str(), 1);
    else ::unsetenv(key.c_str());
#endif
  }
};

SystemInfo fake_system(Platform platform, std::map<std::string, std::string> env,
                       const fs::path& home) {
  SystemInfo sys;
  sys.platform = platform;
  sys.env = [env](const std::string& key) {
    const auto it = env.find(key);
    return it != env.end() ? it->second : std::string();
  };
  sys.home = home;
  return sys;
}

// ---------------------------------------------------------------------------------------------

TEST(DataDir, FollowsEachPlatformsRules) {
  TempDir tmp;
  const fs::path home = tmp.path / "home";
  struct Case {
    const char* what;
    Platform platform;
    std::map<std::string, std::string> env;
    fs::path expected;
  };
  const Case cases[] = {
      {"own folder, several levels missing",
       Platform::other,
       {{"MOBRIK_DATA_DIR", (tmp.path / "x/y/z").string()}, {"XDG_DATA_HOME", "/nowhere"}},
       tmp.path / "x/y/z"},
      {"own folder empty: platform default",
       Platform::other,
       {{"MOBRIK_DATA_DIR", ""}},
       home / ".local/share/mobrik"},
      {"Windows with APPDATA",
       Platform::windows,
       {{"APPDATA", (tmp.path / "Roaming").string()}},
       tmp.path / "Roaming/mobrik"},
      {"Windows without APPDATA", Platform::windows, {}, home / "mobrik"},
      {"Windows with APPDATA empty", Platform::windows, {{"APPDATA", ""}}, home / "mobrik"},
      {"macOS",
       Platform::macos,
       {{"XDG_DATA_HOME", (tmp.path / "xdg").string()}},
       home / "Library/Application Support/mobrik"},
      {"other with XDG_DATA_HOME",
       Platform::other,
       {{"XDG_DATA_HOME", (tmp.path / "xdg").string()}},
       tmp.path / "xdg/mobrik"},
      {"other with XDG_DATA_HOME empty",
       Platform::other,
       {{"XDG_DATA_HOME", ""}},
       home / ".local/share/mobrik"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto sys = fake_system(c.platform, c.env, home);
    EXPECT_EQ(data_dir_path(sys), c.expected);
    EXPECT_FALSE(fs::exists(c.expected)) << "data_dir_path must not create anything";
    EXPECT_EQ(data_dir(sys), c.expected);
    EXPECT_TRUE(fs::is_directory(c.expected));
    EXPECT_EQ(data_dir(sys), c.expected) << "an existing folder is fine";
    fs::remove_all(c.expected);
  }
}

TEST(DataDir, RaisesWhenTheFolderCannotBeMade) {
  TempDir tmp;
  write_bytes(tmp.path / "file", "x");
  const auto sys =
      fake_system(Platform::other, {{"MOBRIK_DATA_DIR", (tmp.path / "file/sub").string()}}, "/");
  EXPECT_THROW(data_dir(sys), fs::filesystem_error);
}

TEST(Now, CutsFractionsOffAndEndsInZ) {
  using namespace std::chrono;
  const sys_days day = year{2024} / January / 2;
  EXPECT_EQ(utc_now(day + 3h + 4min + 5s + 999ms), "2024-01-02T03:04:05Z");
  EXPECT_EQ(utc_now(sys_days{year{1999} / December / 31} + 23h + 59min + 59s),
            "1999-12-31T23:59:59Z");
  const std::string now = utc_now();
  ASSERT_EQ(now.size(), 20u);
  EXPECT_EQ(now[10], 'T');
  EXPECT_EQ(now.back(), 'Z');
}

// ---------------------------------------------------------------------------------------------

class StateFile : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv env{"MOBRIK_DATA_DIR", tmp.path.string()};
  fs::path file() const { return tmp.path / "state.json"; }
};

TEST_F(StateFile, ReadersGiveDefaultsForUnusableFiles) {
  const char* contents[] = {"[\"theme\", \"dark\"]", "\"dark\"", "{\"theme\": \"da", "\xff\xfe{}",
                            ""};
  for (const char* text : contents) {
    SCOPED_TRACE(text);
    write_bytes(file(), text);
    EXPECT_EQ(read_theme(), std::nullopt);
    EXPECT_EQ(read_last_version(), std::nullopt);
    EXPECT_TRUE(read_collapsed_projects().empty());
    EXPECT_EQ(read_last_active(),
              std::make_pair(std::optional<std::string>(), std::optional<std::string>()));
    write_theme("dark");
    EXPECT_EQ(read_bytes(file()), "{\"theme\": \"dark\"}");
  }
  fs::remove(file());
  EXPECT_EQ(read_theme(), std::nullopt);
}

TEST_F(StateFile, ReadersCheckEachKeysType) {
  write_bytes(file(),
              R"({"theme": 5, "last_version": ["2.0"], "collapsed_projects": ["p1", 2, null, "p3"],
                          "active_project": 7, "active_antibody": "a9"})");
  EXPECT_EQ(read_theme(), std::nullopt);
  EXPECT_EQ(read_last_version(), std::nullopt);
  EXPECT_EQ(read_collapsed_projects(), (std::vector<std::string>{"p1", "p3"}));
  EXPECT_EQ(read_last_active().first, std::nullopt);
  EXPECT_EQ(read_last_active().second, "a9");
  write_bytes(file(), R"({"collapsed_projects": "p1", "theme": "neutral-blue"})");
  EXPECT_TRUE(read_collapsed_projects().empty());
  EXPECT_EQ(read_theme(), "neutral-blue");
}

TEST_F(StateFile, WritesKeepOtherKeysInPlaceOnOneAsciiLine) {
  write_bytes(file(), R"({"zeta": 1, "theme": "old", "other": {"a": [1, 2.5, null, true]}})");
  write_theme("neutral-blue");
  EXPECT_EQ(read_bytes(file()),
            R"({"zeta": 1, "theme": "neutral-blue", "other": {"a": [1, 2.5, null, true]}})");
  write_last_version("2.03.2");
  write_collapsed_projects({"p2", "p1"});
  write_last_active("p1", std::nullopt);
  EXPECT_EQ(read_bytes(file()),
            R"({"zeta": 1, "theme": "neutral-blue", "other": {"a": [1, 2.5, null, true]}, )"
            R"("last_version": "2.03.2", "collapsed_projects": ["p2", "p1"], )"
            R"("active_project": "p1", "active_antibody": null})");
  write_theme("Zürich 📁");
  EXPECT_NE(read_bytes(file()).find(R"("theme": "Z\u00fcrich \ud83d\udcc1")"), std::string::npos);
  EXPECT_EQ(read_theme(), "Zürich 📁");
  EXPECT_EQ(read_last_active(),
            std::make_pair(std::optional<std::string>("p1"), std::optional<std::string>()));
  EXPECT_TRUE(names_starting(tmp.path, ".state-").empty());
}

TEST_F(StateFile, WriteMakesAMissingFolderAndNeverReports) {
  {
    ScopedEnv deep("MOBRIK_DATA_DIR", (tmp.path / "a/b/c").string());
    write_last_version("1.0.0");
    EXPECT_EQ(read_last_version(), "1.0.0");
    EXPECT_TRUE(fs::exists(tmp.path / "a/b/c/state.json"));
  }
  write_bytes(tmp.path / "plain", "x");
  ScopedEnv blocked("MOBRIK_DATA_DIR", (tmp.path / "plain/sub").string());
  EXPECT_NO_THROW(write_theme("dark"));
  EXPECT_EQ(read_theme(), std::nullopt);
}

// ---------------------------------------------------------------------------------------------

// The store's reader is the JSON library's with a nesting limit and one exception type: it must
// read what the library reads and refuse what it refuses as std::runtime_error.
TEST(JsonReader, AgreesWithTheJsonLibrary) {
  using namespace std::string_literals;
  std::string big = "{";
  for (int i = 0; i < 40; ++i)
    big += "\"k" + std::to_string(i % 30) + "\": " + std::to_string(i) + ",";
  big += "\"k3\": \"last\"}";
  const std::string valid[] = {
      R"({"a": 1, "b": [true, false, null], "c": -5, "d": 1.5e3, "a": 2})",
      R"("x\u00e9\ud83d\ude00\n\"\\\/\b\f\r\t")",
      "\"raw é € 😀\"",
      " \t\r\n[ ] ",
      "{}",
      "\xEF\xBB\xBF{\"bom\": 1}",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "[0, -0, 0.1, 1E+2, 2e-3, -1.25]",
      "[1e-400, -2e-324, 0.00001e-320, 4.9e-324, 1000e-330]",
      R"("\u0000")"s,
      big,
  };
  for (const auto& text : valid) {
    SCOPED_TRACE(text);
    Json mine;
    ASSERT_NO_THROW(mine = parse_json(text));
    const Json theirs = Json::parse(text);
    EXPECT_EQ(mine, theirs);
    EXPECT_EQ(mine.dump(), theirs.dump()) << "same types and key order";
  }
  const std::string invalid[] = {
      R"({"a": 1,})",
      "[1,]",
      "01",
      "1.",
      ".5",
      "-",
      "1e",
      "tru",
      "nul",
      R"("abc)",
      "\"\x01\"",
      R"("\q")",
      R"("\ud800")",
      R"("\udc00")",
      R"("\ud800\u0041")",
      R"("\u12")",
      "\"\xc0\xaf\"",
      "\"\xed\xa0\x80\"",
      "\"\xf4\x90\x80\x80\"",
      "\"\xe2\x82\"",
      "\"\xff\"",
      R"({"a" 1})",
      "{1: 2}",
      "[1 2]",
      "{} x",
      "",
      "NaN",
      "[1, 2",
      "\xEF\xBB\xBF\xEF\xBB\xBF{}",  // one byte-order mark is skipped, not two
  };
  for (const auto& text : invalid) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parse_json(text), std::runtime_error);
    EXPECT_THROW(
        {
          const Json theirs = Json::parse(text);
          (void)theirs;
        },
        Json::parse_error);
  }
  // Too large for a double is refused, as by the library (which throws out_of_range there).
  const std::string huge[] = {"1e400", "-1e99999999999999999999",
                              "1" + std::string(400, '0') + "e-10"};
  for (const auto& text : huge) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parse_json(text), std::runtime_error);
    EXPECT_THROW(
        {
          const Json theirs = Json::parse(text);
          (void)theirs;
        },
        Json::exception);
  }
  // Nesting no history has is refused instead of exhausting the stack.
  EXPECT_THROW(parse_json(std::string(100000, '[')), std::runtime_error);
  EXPECT_NO_THROW(parse_json(std::string(200, '[') + std::string(200, ']')));
  EXPECT_NO_THROW(parse_json("[\"" + std::string(1000, '[') + "\\\"\"]"))
      << "brackets inside strings do not nest";
}

TEST(HistoryLoad, MigratesVersionOneEntries) {
  HistoryStore store(fs::path(DATA) / "history_v1.json");
  ASSERT_EQ(store.projects().size(), 3u);
  const std::string names[] = {"Oncology", "oncology", "(No project)"};
  const std::vector<std::vector<std::string>> antibodies = {
      {"Tras IgG", "Antibody"}, {"Antibody"}, {"Loose"}};
  std::set<std::string> ids;
  for (std::size_t i = 0; i < 3; ++i) {
    const Json p = project_to_json(store.projects()[i]);
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(p["name"], names[i]);
    EXPECT_EQ(p["id"].get<std::string>().front(), 'p');
    std::vector<std::string> keys;
    for (const auto& [k, v] : p.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "created", "updated", "antibodies",
                                              "target_colors", "auto_target_colors", "drug_colors",
                                              "auto_drug_colors", "layouts"}));
    for (const char* map :
         {"target_colors", "auto_target_colors", "drug_colors", "auto_drug_colors"})
      EXPECT_EQ(p[map], Json::object());
    EXPECT_EQ(p["layouts"], Json::array());
    ASSERT_EQ(p["antibodies"].size(), antibodies[i].size());
    for (std::size_t a = 0; a < antibodies[i].size(); ++a) {
      const Json& ab = p["antibodies"][a];
      EXPECT_EQ(ab["name"], antibodies[i][a]);
      EXPECT_EQ(ab["id"].get<std::string>().front(), 'a');
      EXPECT_FALSE(ab.contains("adc"));
      EXPECT_FALSE(ab.contains("adc_method"));
      EXPECT_FALSE(ab.contains("category"));
      EXPECT_TRUE(ids.insert(ab["id"].get<std::string>()).second);
    }
    EXPECT_TRUE(ids.insert(p["id"].get<std::string>()).second);
  }
  const Json tras = project_to_json(store.projects()[0])["antibodies"][0];
  EXPECT_EQ(tras["title"], "Trastuzumab");
  EXPECT_EQ(tras["created"], "2023-05-01T10:00:00Z");
  EXPECT_EQ(tras["updated"], "2023-05-02T11:00:00Z");
  EXPECT_EQ(tras["chains"][0]["targets"][0], "HER2");
  const Json unnamed = project_to_json(store.projects()[0])["antibodies"][1];
  EXPECT_EQ(unnamed["title"], "");
  EXPECT_EQ(unnamed["updated"], "2023-06-01T00:00:00Z");
  EXPECT_EQ(unnamed["created"].get<std::string>().size(), 20u) << "an empty stamp becomes now";
  EXPECT_EQ(project_to_json(store.projects()[1])["antibodies"][0]["chains"], Json::array());

  // The next save writes the version 2 form, which loads as it was.
  TempDir tmp;
  const fs::path copy = tmp.path / "history.json";
  fs::copy_file(fs::path(DATA) / "history_v1.json", copy);
  HistoryStore migrated(copy);
  migrated.save();
  const Json saved = Json::parse(read_bytes(copy));
  EXPECT_EQ(saved["version"], 2);
  EXPECT_FALSE(saved.contains("entries"));
  EXPECT_EQ(HistoryStore(copy).projects(), migrated.projects());
  EXPECT_TRUE(names_starting(tmp.path, "history.json.unreadable").empty());
}

TEST(HistoryLoad, UnusableFilesGiveAnEmptyStore) {
  struct Case {
    const char* what;
    std::string bytes;
    bool error;
  };
  const Case cases[] = {
      {"top level is a list", R"([{"id": "p1"}])", true},
      {"projects is a string, no entries", R"({"version": 2, "projects": "p1"})", true},
      {"not JSON", "{\"version\": 2, \"projects\": [", true},
      {"not UTF-8", "{\"version\": 2, \"projects\": [{\"id\": \"p\xff\"}]}", true},
      {"blank", " \n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    write_bytes(tmp.path / "history.json", c.bytes);
    HistoryStore store(tmp.path / "history.json");
    EXPECT_TRUE(store.projects().empty());
    EXPECT_EQ(!store.load_error().empty(), c.error) << store.load_error();
  }
  TempDir tmp;
  HistoryStore missing(tmp.path / "history.json");
  EXPECT_TRUE(missing.projects().empty());
  EXPECT_EQ(missing.load_error(), "");
}

TEST(HistoryLoad, DropsMalformedRecordsAndKeepsUnknownKeys) {
  HistoryStore store(fs::path(DATA) / "history_damaged.json");
  EXPECT_EQ(store.load_error(), "");
  ASSERT_EQ(store.projects().size(), 2u);
  const Json p1 = project_to_json(store.projects()[0]);
  const Json p2 = project_to_json(store.projects()[1]);
  EXPECT_EQ(p1["id"], "p1");
  EXPECT_EQ(p2["id"], "p2");
  ASSERT_EQ(p1["antibodies"].size(), 2u) << "string, id-less and empty-id antibodies dropped";
  EXPECT_EQ(p1["antibodies"][0]["id"], "a1");
  EXPECT_EQ(p1["antibodies"][1]["id"], "a2");
  EXPECT_EQ(p1["owner"], "lab 3");
  EXPECT_TRUE(p1["antibodies"][0].contains("notes"));
  EXPECT_EQ(p1["antibodies"][0]["chains"][0]["codon_opt"], true);
  EXPECT_EQ(p1["auto_target_colors"], Json::object());
  EXPECT_EQ(p1["auto_drug_colors"], Json::object()) << "a missing map is made";
  EXPECT_EQ(p1["target_colors"]["cd3"], "#aa0000");
  const Json& layout = p1["layouts"][0];
  EXPECT_EQ(layout["show_codes"], false);
  EXPECT_EQ(layout["show_legend"], true);
  EXPECT_EQ(layout["zoom"], 1.5);
  EXPECT_EQ(p2["name"], "Untitled project");
  EXPECT_EQ(p2["layouts"], Json::array());
  EXPECT_EQ(p2["antibodies"], Json::array());
}

// The saved form of the hand-damaged file: unusable records back in their places as written,
// repaired fields in place, missing ones at the end of their record, unknown keys where they
// were, top-level ones too.
TEST(HistoryLoad, SavesTheDamagedFileInTheExpectedForm) {
  TempDir tmp;
  const fs::path copy = tmp.path / "history.json";
  fs::copy_file(fs::path(DATA) / "history_damaged.json", copy);
  HistoryStore(copy).save();
  const std::string saved = read_bytes(copy);
  EXPECT_EQ(saved, test::native_line_ends(read_bytes(fs::path(DATA) / "history_damaged_saved.json")));
  // The fast writer gives exactly the JSON library's indented form.
  EXPECT_EQ(saved, test::native_line_ends(Json::parse(saved).dump(2)));
  HistoryStore(copy).save();
  EXPECT_EQ(read_bytes(copy), saved) << "load and save change nothing more";
}

// ---------------------------------------------------------------------------------------------

// A grid in the typed form of the records.
LayoutGrid typed(const Json& g) {
  LayoutGrid out;
  for (const auto& row : g) {
    auto& r = out.emplace_back();
    for (const auto& c : row)
      r.push_back(c.is_string() ? std::optional(c.get<std::string>()) : std::nullopt);
  }
  return out;
}

class Store : public ::testing::Test {
 protected:
  TempDir tmp;
  HistoryStore store{tmp.path / "history.json"};

  std::string project(const std::string& name = "P") { return store.add_project(name).id; }
  std::string antibody(const std::string& pid, const std::string& name = "") {
    AntibodyFields f;
    if (!name.empty()) f.name = name;
    return store.add_antibody(pid, f)->id;
  }
  std::string layout(const std::string& pid, const Json& cells);
  // Puts every stamp of the project back to OLD.
  void age(const std::string& pid) {
    ProjectSnapshot snap = store.snapshot_project(pid);
    ProjectRecord& p = *snap.record;
    p.updated = OLD;
    for (auto& a : p.antibodies) a.updated = OLD;
    for (auto& l : p.layouts) l.updated = OLD;
    store.restore_projects({snap});
  }
  // The stored form of a record, as a save writes it.
  Json pj(const std::string& pid) { return project_to_json(*store.project(pid)); }
  Json aj(const std::string& pid, const std::string& aid) {
    return antibody_to_json(*store.antibody(pid, aid));
  }
  Json lj(const std::string& pid, const std::string& lid) {
    return layout_to_json(*store.layout(pid, lid));
  }
};

// A grid of layout cells; spelt out, since a brace list of string pairs would make an object.
Json grid(std::initializer_list<std::initializer_list<Json>> rows) {
  Json g = Json::array();
  for (const auto& r : rows) {
    Json row = Json::array();
    for (const auto& c : r) row.push_back(c);
    g.push_back(std::move(row));
  }
  return g;
}

std::string Store::layout(const std::string& pid, const Json& cells) {
  const LayoutRecord* l = store.add_layout(pid, std::nullopt, static_cast<int>(cells.size()),
                                           static_cast<int>(cells[0].size()));
  const std::string id = l->id;
  LayoutUpdate u;
  u.cells = typed(cells);
  store.update_layout(pid, id, u);
  return id;
}

std::vector<std::string> keys_of(const Json& record) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : record.items()) keys.push_back(k);
  return keys;
}

TEST_F(Store, NewRecordsTakeTheTablesKeyOrderAndFreshIds) {
  const Json p = project_to_json(store.add_project(""));
  EXPECT_EQ(keys_of(p), (std::vector<std::string>{"id", "name", "created", "updated", "antibodies",
                                                  "target_colors", "auto_target_colors",
                                                  "drug_colors", "auto_drug_colors", "layouts"}));
  EXPECT_EQ(p["name"], "Untitled project");
  const std::string pid = p["id"];
  const Json ab = antibody_to_json(*store.add_antibody(pid));
  EXPECT_EQ(keys_of(ab), (std::vector<std::string>{"id", "name", "chains", "title", "adc",
                                                   "adc_method", "created", "updated"}));
  EXPECT_EQ(ab["adc_method"], "THIOmab");
  EXPECT_EQ(ab["chains"], Json::array());
  EXPECT_EQ(ab["created"], ab["updated"]);
  const Json l = layout_to_json(*store.add_layout(pid));
  EXPECT_EQ(keys_of(l),
            (std::vector<std::string>{"id", "name", "rows", "cols", "cells", "show_codes",
                                      "show_legend", "created", "updated"}));
  EXPECT_EQ(typed(l["cells"]), blank_cells(2, 3));
  EXPECT_EQ(l["show_codes"], true);

  // prefix, nanoseconds, then the counter with at least three digits
  const std::string ids[] = {pid, ab["id"], l["id"]};
  const std::string ends[] = {"001", "002", "003"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ids[i].substr(ids[i].size() - 3), ends[i]);
    EXPECT_GT(ids[i].size(), 19u);
    EXPECT_EQ(ids[i].find_first_not_of("0123456789", 1), std::string::npos);
  }
  EXPECT_EQ(ids[0][0], 'p');
  EXPECT_EQ(ids[1][0], 'a');
  EXPECT_EQ(ids[2][0], 'l');
}

TEST_F(Store, DefaultNamesCountWhatIsAlreadyThere) {
  const std::string pid = project();
  const std::string first = antibody(pid);
  antibody(pid);
  EXPECT_EQ(pj(pid)["antibodies"][1]["name"], "Antibody 2");
  store.delete_antibody(pid, first);
  EXPECT_EQ(aj(pid, antibody(pid))["name"], "Antibody 2")
      << "the count, not a free number: the name repeats";
  EXPECT_EQ(store.add_layout(pid)->name, "Layout 1");
  EXPECT_EQ(store.add_layout(pid, "Mine")->name, "Mine");
  EXPECT_EQ(store.add_layout(pid)->name, "Layout 3");
}

TEST_F(Store, OperationsOnMissingRecordsReturnNullAndChangeNothing) {
  const std::string pid = project();
  const std::string aid = antibody(pid);
  const std::string lid = layout(pid, grid({{aid}}));
  const std::string other = project("Q");
  const auto before = store.projects();
  struct Case {
    const char* what;
    std::function<bool()> missing;
  };
  const Case cases[] = {
      {"get_project", [&] { return store.project("nope") == nullptr; }},
      {"update_project", [&] { return store.update_project("nope", "x") == nullptr; }},
      {"delete_project", [&] { return !store.delete_project("nope"); }},
      {"duplicate_project", [&] { return store.duplicate_project("nope") == nullptr; }},
      {"add_antibody", [&] { return store.add_antibody("nope") == nullptr; }},
      {"get_antibody in another project",
       [&] { return store.antibody(other, aid) == nullptr; }},
      {"update_antibody",
       [&] { return store.update_antibody(pid, "nope", {.name = "x"}) == nullptr; }},
      {"delete_antibody", [&] { return !store.delete_antibody(other, aid); }},
      {"duplicate_antibody", [&] { return store.duplicate_antibody(pid, "nope") == nullptr; }},
      {"move_antibody, source", [&] { return store.move_antibody("nope", aid, other) == nullptr; }},
      {"move_antibody, destination",
       [&] { return store.move_antibody(pid, aid, "nope") == nullptr; }},
      {"move_antibody, not in source",
       [&] { return store.move_antibody(other, aid, pid) == nullptr; }},
      {"add_layout", [&] { return store.add_layout("nope") == nullptr; }},
      {"update_layout", [&] { return store.update_layout(other, lid, {.rows = 4}) == nullptr; }},
      {"delete_layout", [&] { return !store.delete_layout(pid, "nope"); }},
      {"duplicate_layout", [&] { return store.duplicate_layout(other, lid) == nullptr; }},
      {"set_target_color",
       [&] { return store.set_target_color("nope", "CD3", "#000000") == nullptr; }},
      {"set_drug_color",
       [&] { return store.set_drug_color("nope", "MMAE", "", "#000000") == nullptr; }},
      {"set_auto_target_colors",
       [&] { return store.set_auto_target_colors("nope", {}) == nullptr; }},
      {"set_auto_drug_colors",
       [&] { return store.set_auto_drug_colors("nope", {}) == nullptr; }},
      {"get_target_colors", [&] { return store.get_target_colors("nope").empty(); }},
      {"get_drug_colors", [&] { return store.get_drug_colors("nope").empty(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.missing());
    EXPECT_EQ(store.projects(), before);
  }
}

TEST_F(Store, TargetColorsAreKeyedByTrimmedLowerCaseNames) {
  const std::string pid = project();
  age(pid);
  const ColorList* colors = store.set_target_color(pid, "  HER2 ", "#ff0000");
  ASSERT_NE(colors, nullptr);
  EXPECT_EQ(*colors, (ColorList{{"her2", "#ff0000"}}));
  EXPECT_NE(pj(pid)["updated"], OLD);
  store.set_target_color(pid, " Ωmega-ÄΣ ", "#00ff00");
  EXPECT_EQ(store.get_target_colors(pid)["ωmega-äσ"], "#00ff00");
  age(pid);
  EXPECT_EQ(store.set_target_color(pid, " \t ", "#0000ff"), nullptr);
  EXPECT_EQ(pj(pid)["updated"], OLD) << "an empty key changes nothing";
  EXPECT_EQ(*store.set_target_color(pid, "her2", ""), (ColorList{{"ωmega-äσ", "#00ff00"}}));
  store.set_target_color(pid, "ωmega-äσ", std::nullopt);
  EXPECT_TRUE(store.get_target_colors(pid).empty());

  // automatic hues are remembered without touching the project
  age(pid);
  const std::map<std::string, std::string> hues = {{"cd3", "#123456"}};
  EXPECT_EQ(color_map(*store.set_auto_target_colors(pid, hues)), hues);
  EXPECT_EQ(color_map(*store.set_auto_drug_colors(pid, hues)), hues);
  EXPECT_EQ(store.get_auto_target_colors(pid), hues);
  EXPECT_EQ(store.get_auto_drug_colors(pid), hues);
  EXPECT_EQ(pj(pid)["updated"], OLD);
}

TEST(DrugKey, TrimsAndLowerCasesBothParts) {
  struct Case {
    std::string_view payload, linker, key;
  };
  const Case cases[] = {
      {"MMAE ", "", "mmae|"},
      {"MMAE", "mc-vc-PAB", "mmae|mc-vc-pab"},
      {" DXd", " GGFG ", "dxd|ggfg"},
      {"", "mc-vc-PAB", ""},
      {" \t", "x", ""},
      {"ÉPO", "Λ", "épo|λ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.payload) + "/" + std::string(c.linker));
    EXPECT_EQ(drug_key(c.payload, c.linker), c.key);
  }
}

TEST_F(Store, DrugColorEntriesHoldOnlyWhatWasGiven) {
  const std::string pid = project();
  store.set_drug_color(pid, "MMAE", "mc-vc-PAB", "#112233", "#445566");
  EXPECT_EQ(pj(pid)["drug_colors"]["mmae|mc-vc-pab"],
            Json({{"color", "#112233"}, {"inner_color", "#445566"}}));
  const DrugColorList* colors =
      store.set_drug_color(pid, " mmae", "MC-VC-PAB ", std::nullopt, "#778899");
  ASSERT_NE(colors, nullptr);
  EXPECT_EQ(*colors, (DrugColorList{{"mmae|mc-vc-pab", {std::nullopt, "#778899", std::nullopt}}}));
  EXPECT_EQ(pj(pid)["drug_colors"], Json({{"mmae|mc-vc-pab", {{"inner_color", "#778899"}}}}));
  store.set_drug_color(pid, "MMAE", "mc-vc-PAB", "", "");
  EXPECT_TRUE(store.get_drug_colors(pid).empty());
  EXPECT_EQ(store.set_drug_color(pid, "  ", "mc-vc-PAB", "#112233"), nullptr);
}

TEST_F(Store, UpdateAntibodyReplacesGivenFieldsOnly) {
  const std::string pid = project();
  AntibodyFields f;
  f.name = "Mine";
  f.title = "T";
  f.chains = std::vector<ChainRecord>{{"C1", "EVQL", {"HER2"}, "", ""}};
  const std::string aid = store.add_antibody(pid, f)->id;
  age(pid);
  store.update_antibody(pid, aid, {.title = "", .adc = std::nullopt});
  const Json ab = aj(pid, aid);
  EXPECT_EQ(ab["name"], "Mine");
  EXPECT_EQ(ab["title"], "") << "an empty string does replace";
  EXPECT_EQ(ab["adc"], Json::array()) << "a null list does not";
  EXPECT_EQ(ab["chains"][0]["name"], "C1");
  EXPECT_NE(ab["updated"], OLD);
  EXPECT_NE(pj(pid)["updated"], OLD);
}

TEST_F(Store, ResizingKeepsTheCellsThatStillFit) {
  const std::string pid = project();
  const Json full = grid({{"a", "b", "c"}, {"d", "e", "f"}});
  const std::string lid = layout(pid, full);
  struct Case {
    LayoutUpdate update;
    Json cells;
  };
  const Case cases[] = {
      {{.rows = 1, .cols = 2}, grid({{"a", "b"}})},
      {{.rows = 3, .cols = 4},
       grid({{"a", "b", "c", nullptr},
             {"d", "e", "f", nullptr},
             {nullptr, nullptr, nullptr, nullptr}})},
      {{.rows = 0, .cols = 2}, grid({{"a", "b"}, {"d", "e"}})},
      {{.cols = 1}, grid({{"a"}, {"d"}})},
      {{.rows = 2}, full},
      {{.cells = typed(grid({{"x"}})), .rows = 1, .cols = 2}, grid({{"x", nullptr}})},
  };
  for (const auto& c : cases) {
    store.update_layout(pid, lid, {.cells = typed(full), .rows = 2, .cols = 3});
    const Json l = layout_to_json(*store.update_layout(pid, lid, c.update));
    SCOPED_TRACE(c.cells.dump());
    EXPECT_EQ(l["cells"], c.cells);
    EXPECT_EQ(l["rows"], c.cells.size());
    EXPECT_EQ(l["cols"], c.cells[0].size());
  }
}

TEST_F(Store, UpdateLayoutNullRules) {
  const std::string pid = project();
  const std::string lid = store.add_layout(pid)->id;
  store.update_layout(
      pid, lid, {.show_codes = false, .name_size = 12, .legend_pos = LegendPos({0.5, 0.25})});
  age(pid);
  const Json l = layout_to_json(
      *store.update_layout(pid, lid, {.name_size = std::nullopt, .legend_pos = LegendPos()}));
  EXPECT_EQ(l["name_size"], 12) << "a null size leaves it";
  EXPECT_TRUE(l.contains("legend_pos"));
  EXPECT_TRUE(l["legend_pos"].is_null()) << "a null position clears it";
  EXPECT_EQ(l["show_codes"], false);
  EXPECT_NE(l["updated"], OLD);
  EXPECT_NE(pj(pid)["updated"], OLD);
}

TEST_F(Store, DeletingAnAntibodyEmptiesItsCellsAndStampsThoseLayouts) {
  const std::string pid = project();
  const std::string gone = antibody(pid), kept = antibody(pid);
  const std::string l1 = layout(pid, grid({{gone, kept}, {gone, nullptr}}));
  const std::string l2 = layout(pid, grid({{kept, gone}}));
  const std::string l3 = layout(pid, grid({{kept}}));
  age(pid);
  ASSERT_TRUE(store.delete_antibody(pid, gone));
  EXPECT_EQ(lj(pid, l1)["cells"], grid({{nullptr, kept}, {nullptr, nullptr}}));
  EXPECT_EQ(lj(pid, l2)["cells"], grid({{kept, nullptr}}));
  EXPECT_NE(lj(pid, l1)["updated"], OLD);
  EXPECT_NE(lj(pid, l2)["updated"], OLD);
  EXPECT_EQ(lj(pid, l3)["updated"], OLD);
  EXPECT_EQ(pj(pid)["updated"], OLD) << "deleting does not touch the project";
  EXPECT_EQ(pj(pid)["antibodies"].size(), 1u);
}

TEST_F(Store, MovingAnAntibodyEmptiesItsCellsAndAppendsIt) {
  const std::string p = project("P"), q = project("Q");
  const std::string moved = antibody(p), stays = antibody(p);
  antibody(q);
  const std::string lid = layout(p, grid({{moved, stays}}));
  age(p);
  age(q);
  const AntibodyRecord* ab = store.move_antibody(p, moved, q);
  ASSERT_NE(ab, nullptr);
  EXPECT_EQ(pj(q)["antibodies"].back()["id"], moved);
  EXPECT_EQ(pj(q)["antibodies"].size(), 2u);
  EXPECT_EQ(store.antibody(p, moved), nullptr);
  EXPECT_EQ(lj(p, lid)["cells"], grid({{nullptr, stays}}));
  EXPECT_NE(ab->updated, OLD);
  EXPECT_NE(pj(p)["updated"], OLD);
  EXPECT_NE(pj(q)["updated"], OLD);
}

TEST_F(Store, DuplicatingAProjectRemapsItsLayoutCells) {
  const std::string p = project("Lab");
  store.add_project("After");
  AntibodyFields f;
  f.adc = std::vector<AdcGroup>{{"MMAE", "mc-vc-PAB", 4, {}, std::nullopt, std::nullopt}};
  const std::string a1 = store.add_antibody(p, f)->id;
  const std::string a2 = antibody(p, "Second");
  const std::string lid = layout(p, grid({{a1, "a-stale"}, {nullptr, a2}}));
  store.update_layout(p, lid, {.target_font = "serif", .legend_pos = LegendPos({0.1, 0.2})});
  store.set_target_color(p, "CD3", "#abcdef");
  store.set_drug_color(p, "MMAE", "mc-vc-PAB", "#112233");
  age(p);
  const Json original = pj(p);

  const ProjectRecord* copied = store.duplicate_project(p);
  ASSERT_NE(copied, nullptr);
  const Json copy_json = project_to_json(*copied);
  const Json* copy = &copy_json;
  ASSERT_EQ(store.projects().size(), 3u);
  EXPECT_EQ(&store.projects()[1], copied) << "inserted directly after the original";
  EXPECT_EQ(project_to_json(store.projects()[0]), original) << "the original is not touched";
  EXPECT_EQ((*copy)["name"], "Lab copy");
  const Json& abs = (*copy)["antibodies"];
  ASSERT_EQ(abs.size(), 2u);
  EXPECT_EQ(abs[0]["name"], original["antibodies"][0]["name"]);
  EXPECT_EQ(abs[1]["name"], "Second");
  EXPECT_EQ(abs[0]["adc"], adc_groups_to_json(*f.adc));
  EXPECT_NE(abs[0]["id"], a1);
  EXPECT_NE(abs[1]["id"], a2);
  const Json& l = (*copy)["layouts"][0];
  EXPECT_NE(l["id"], lid);
  EXPECT_EQ(l["cells"], grid({{abs[0]["id"], nullptr}, {nullptr, abs[1]["id"]}}));
  EXPECT_EQ(l["target_font"], "serif");
  EXPECT_TRUE(l["name_font"].is_null());
  EXPECT_TRUE(l["legend_size"].is_null());
  EXPECT_EQ(l["legend_pos"], Json::array({0.1, 0.2}));
  EXPECT_EQ((*copy)["target_colors"], original["target_colors"]);
  EXPECT_EQ((*copy)["drug_colors"], original["drug_colors"]);
  // The copy holds colour entries of its own.
  ProjectSnapshot changed = store.snapshot_project(copied->id);
  changed.record->drug_colors[0].second.color = "#000000";
  store.restore_projects({changed});
  EXPECT_EQ(*store.projects()[0].drug_colors[0].second.color, "#112233");
}

TEST_F(Store, UndoSnapshotsPutProjectsBackWhereTheyWere) {
  const std::string a = store.add_project("A").id, b = store.add_project("B").id,
                    c = store.add_project("C").id;
  store.add_antibody(b, {.name = "one"});
  auto names = [&] {
    std::string out;
    for (const auto& p : store.projects())
      out += p.name + ":" + std::to_string(p.antibodies.size()) + " ";
    return out;
  };
  const std::string before = names();
  ASSERT_EQ(before, "A:0 B:1 C:0 ");
  struct Case {
    const char* what;
    std::vector<std::string> touched;
    std::function<void()> edit;
    std::string after;
  };
  const Case cases[] = {
      {"a deleted project comes back at its place", {b}, [&] { store.delete_project(b); },
       "A:0 C:0 "},
      {"a new project goes again", {"p-new"},
       [&] {
         ProjectRecord added;
         added.id = "p-new";
         added.name = "N";
         store.restore_projects({{"p-new", 0, added}});
       },
       "N:0 A:0 B:1 C:0 "},
      {"a moved antibody returns to its project", {b, c},
       [&] { store.move_antibody(b, store.project(b)->antibodies[0].id, c); }, "A:0 B:0 C:1 "},
      {"the first and the last deleted at once", {a, c},
       [&] {
         store.delete_project(a);
         store.delete_project(c);
       },
       "B:1 "},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<ProjectSnapshot> snaps;
    for (const auto& id : k.touched) snaps.push_back(store.snapshot_project(id));
    k.edit();
    EXPECT_EQ(names(), k.after);
    std::vector<ProjectSnapshot> redo;
    for (const auto& id : k.touched) redo.push_back(store.snapshot_project(id));
    store.restore_projects(snaps);
    EXPECT_EQ(names(), before);
    store.restore_projects(redo);  // the same in the other direction
    EXPECT_EQ(names(), k.after);
    store.restore_projects(snaps);
  }
  EXPECT_EQ(store.snapshot_project(b).index, 1u);
  EXPECT_FALSE(store.snapshot_project("missing").record);
  // Renewed stamps alone are no change; a name, a new or a missing project are.
  const ProjectSnapshot kept = store.snapshot_project(b);
  age(b);
  EXPECT_TRUE(store.unchanged_since(kept));
  const std::string one = store.project(b)->antibodies[0].id;
  store.update_antibody(b, one, {.name = "renamed"});
  EXPECT_FALSE(store.unchanged_since(kept));
  EXPECT_TRUE(store.unchanged_since(store.snapshot_project("missing")));
  EXPECT_FALSE(store.unchanged_since({a, 0, std::nullopt}));  // made since
  store.restore_projects({kept});
  // A place past the end appends.
  ProjectSnapshot far = store.snapshot_project(a);
  far.index = 99;
  store.restore_projects({far});
  EXPECT_EQ(names(), "B:1 C:0 A:0 ");
}

TEST_F(Store, DuplicatesOfAntibodiesAndLayoutsFollowTheirOriginal) {
  const std::string pid = project();
  const std::string a1 = antibody(pid, "One"), a2 = antibody(pid, "Two");
  const std::string l1 = layout(pid, grid({{a1, a2}}));
  const std::string l2 = store.add_layout(pid, "Second")->id;
  store.update_layout(pid, l1, {.name_size = 18});

  const Json ab = antibody_to_json(*store.duplicate_antibody(pid, a1));
  const Json abs = pj(pid)["antibodies"];
  EXPECT_EQ(abs[1]["id"], ab["id"]);
  EXPECT_EQ(abs[2]["id"], a2);
  EXPECT_EQ(ab["name"], "One copy");
  EXPECT_EQ(keys_of(ab), keys_of(abs[0]));

  const Json l = layout_to_json(*store.duplicate_layout(pid, l1));
  const Json layouts = pj(pid)["layouts"];
  EXPECT_EQ(layouts[1]["id"], l["id"]);
  EXPECT_EQ(layouts[2]["id"], l2);
  EXPECT_EQ(l["name"], "Layout 1 copy");
  EXPECT_EQ(l["cells"], grid({{a1, a2}}));
  EXPECT_EQ(keys_of(l), (std::vector<std::string>{
                            "id", "name", "rows", "cols", "cells", "show_codes", "show_legend",
                            "name_font", "target_font", "legend_font", "name_size", "target_size",
                            "legend_size", "legend_pos", "created", "updated"}));
  EXPECT_EQ(l["name_size"], 18);
  EXPECT_TRUE(l["legend_pos"].is_null());
}

// The fast reader of the form this program writes reads the records the lenient reader reads,
// and leaves anything else to it.
TEST_F(Store, PlainFilesReadAsTheLenientReaderReadsThem) {
  if (!plain_history_reader_built()) GTEST_SKIP() << "built without the fast parser";
  const std::string pid = project("Lab \"µ\"");
  AntibodyFields f;
  f.chains = std::vector<ChainRecord>{{"C1", "EVQL", {"HER2", ""}, "pMB1", "HC 1"}};
  f.adc = std::vector<AdcGroup>{{"MMAE", "vc", 4, {{"C1", "Hinge 1"}}, "#d62728", std::nullopt},
                                {"DM1", "", 2, {}, std::nullopt, "#ffffff"}};
  const std::string a1 = store.add_antibody(pid, f)->id;
  const std::string a2 = antibody(pid, "Second");
  const std::string lid = layout(pid, grid({{a1, nullptr}}));
  store.update_layout(pid, lid, {.name_size = 18, .legend_pos = LegendPos({0.5, 0.25})});
  store.duplicate_layout(pid, lid);
  store.set_target_color(pid, "HER2", "#123456");
  store.set_drug_color(pid, "MMAE", "vc", std::nullopt, "#654321");
  store.set_auto_target_colors(pid, {{"cd3", "#111111"}});
  store.save();
  const std::string text = read_bytes(tmp.path / "history.json");
  const auto plain = read_plain_history(text, false);
  ASSERT_TRUE(plain.has_value());
  Json doc = Json::parse(text);
  ASSERT_EQ(plain->projects.size(), doc["projects"].size());
  for (std::size_t i = 0; i < plain->projects.size(); ++i)
    EXPECT_EQ(plain->projects[i], project_from_json(std::move(doc["projects"][i])));
  EXPECT_EQ(plain->top, Json({{"version", 2}, {"projects", nullptr}}));

  struct Case {
    const char* what;
    std::string from, to;
  };
  const Case others[] = {
      {"an unknown key", "\"title\": \"\"", "\"title\": \"\", \"note\": 1"},
      {"a value of another type", "\"rows\": 1", "\"rows\": 1.5"},
      {"a repeated id", "\"id\": \"" + a2, "\"id\": \"" + a1},
      {"a chain of the older form", "\"targets\"", "\"target\""},
  };
  for (const auto& c : others) {
    SCOPED_TRACE(c.what);
    std::string changed = text;
    const auto at = changed.find(c.from);
    ASSERT_NE(at, std::string::npos);
    changed.replace(at, c.from.size(), c.to);
    EXPECT_FALSE(read_plain_history(changed, false).has_value());
  }
}

// The window gives an antibody's cards back on every save: given back unchanged they keep the
// stored form they were read from, keys this program does not know included; changed, they
// take the program's form.
TEST(HistoryUnknownKeys, CardsGivenBackUnchangedKeepTheirStoredForm) {
  TempDir tmp;
  const fs::path copy = tmp.path / "history.json";
  fs::copy_file(fs::path(DATA) / "history_damaged.json", copy);
  HistoryStore store(copy);
  const AntibodyRecord read = *store.antibody("p1", "a1");
  store.update_antibody("p1", "a1", {.chains = read.chains, .adc = read.adc});
  EXPECT_EQ(antibody_to_json(*store.antibody("p1", "a1"))["chains"][0]["codon_opt"], true);
  std::vector<ChainRecord> changed = read.chains;
  changed[0].seq += "K";
  store.update_antibody("p1", "a1", {.chains = changed});
  const Json now = antibody_to_json(*store.antibody("p1", "a1"));
  EXPECT_FALSE(now["chains"][0].contains("codon_opt"));
  EXPECT_EQ(now["chains"][0]["seq"], "EVQLVESGGK");
}

// ---------------------------------------------------------------------------------------------

TEST_F(Store, SaveWritesTheFileFormatOwnerOnly) {
  const fs::path file = tmp.path / "deeper/still/history.json";
  HistoryStore s(file);
  const std::string pid = s.add_project("Ünïcode 📁").id;
  s.add_antibody(pid, {.name = "say \"hi\""});
  s.save();
  const std::string text = read_bytes(file);
  EXPECT_EQ(text.rfind(test::native_line_ends(
                           "{\n  \"version\": 2,\n  \"projects\": [\n    {\n      \"id\": \"p"),
                       0),
            0u);
  EXPECT_NE(text.find("\"name\": \"Ünïcode 📁\""), std::string::npos);
  EXPECT_NE(text.find(R"("name": "say \"hi\"")"), std::string::npos);
  EXPECT_EQ(text.back(), '}') << "no final newline";
  EXPECT_EQ(text, test::native_line_ends(Json::parse(text).dump(2)));
#ifndef _WIN32  // Windows files have no permission bits to narrow
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
  EXPECT_TRUE(names_starting(file.parent_path(), ".history-").empty());
  EXPECT_EQ(HistoryStore(file).projects(), s.projects());
}

TEST_F(Store, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  const fs::path file = tmp.path / "history.json";
  store.add_project("Saved");
  store.save();
  const std::string before = read_bytes(file);
  store.add_project("Not yet saved");
  for (SaveStep failing : {SaveStep::create_temp, SaveStep::write, SaveStep::sync, SaveStep::close,
                           SaveStep::replace}) {
    SCOPED_TRACE(static_cast<int>(failing));
    bool temp_existed = false;
    store.save_hook = [&](SaveStep step, const fs::path& temp) {
      if (step != failing) return;
      temp_existed = !temp.empty() && fs::exists(temp);
      throw std::system_error(ENOSPC, std::generic_category(), "simulated");
    };
    EXPECT_THROW(store.save(), std::system_error);
    EXPECT_EQ(temp_existed, failing != SaveStep::create_temp);
    EXPECT_EQ(read_bytes(file), before);
    EXPECT_TRUE(names_starting(tmp.path, ".history-").empty());
    EXPECT_EQ(store.projects().size(), 2u) << "unsaved changes stay in memory";
  }
  // A folder that cannot be synced does not undo a replacement that happened.
  store.save_hook = [](SaveStep step, const fs::path&) {
    if (step == SaveStep::sync_dir) throw std::system_error(EIO, std::generic_category());
  };
  EXPECT_NO_THROW(store.save());
  store.save_hook = nullptr;
  EXPECT_EQ(HistoryStore(file).projects().size(), 2u);
}

// A save rewrites only the projects changed since the last one and copies the rest: after
// every kind of edit (and after a save that failed) the file must be what a store writing
// everything afresh writes.
TEST_F(Store, EveryEditReachesTheFileWhateverWasSavedBefore) {
  const fs::path file = tmp.path / "history.json";
  const std::string p1 = project("One"), p2 = project("Two"), p3 = project("Three");
  const std::string a1 = antibody(p1, "A"), a2 = antibody(p2, "B"), a3 = antibody(p3, "C");
  const std::string l1 = layout(p1, grid({{a1, nullptr}}));
  const auto afresh = [&] {
    const fs::path other = tmp.path / "afresh.json";
    fs::remove(other);
    HistoryStore fresh(other);
    fresh.set_projects(store.projects());
    fresh.save();
    return read_bytes(other);
  };
  store.save();
  std::optional<ProjectSnapshot> undo;
  const std::vector<std::pair<const char*, std::function<void()>>> edits = {
      {"rename a project", [&] { store.update_project(p2, "Two renamed"); }},
      {"rename an antibody", [&] { store.update_antibody(p3, a3, {.name = "C renamed"}); }},
      {"add an antibody", [&] { antibody(p1, "D"); }},
      {"duplicate an antibody", [&] { store.duplicate_antibody(p2, a2); }},
      {"move an antibody", [&] { store.move_antibody(p1, a1, p3); }},
      {"edit a layout", [&] { store.update_layout(p1, l1, {.name = "Sheet"}); }},
      {"duplicate a layout", [&] { store.duplicate_layout(p1, l1); }},
      {"colour a target", [&] { store.set_target_color(p2, "HER2", "#c62828"); }},
      {"colour targets automatically",
       [&] {
         store.set_auto_target_colors(p3, {{"cd3", "#111111"}});
       }},
      {"colour a drug", [&] { store.set_drug_color(p1, "MMAE", "vc", "#2e7d32"); }},
      {"colour drugs automatically",
       [&] {
         store.set_auto_drug_colors(p1, {{"mmae|vc", "#222222"}});
       }},
      {"delete an antibody with its undo point",
       [&] {
         undo = store.snapshot_project(p2);
         store.delete_antibody(p2, a2);
       }},
      {"undo that", [&] { store.restore_projects({*undo}); }},
      {"delete a project with its undo point",
       [&] {
         undo = store.snapshot_project(p1);
         store.delete_project(p1);
       }},
      {"undo that", [&] { store.restore_projects({*undo}); }},
      {"add a project", [&] { antibody(project("Four"), "E"); }},
      {"duplicate a project", [&] { store.duplicate_project(p3); }},
      {"delete a layout", [&] { store.delete_layout(p1, l1); }},
      {"a save that fails, then an edit",
       [&] {
         store.update_project(p3, "Three renamed");
         store.save_hook = [](SaveStep step, const fs::path&) {
           if (step == SaveStep::replace) throw std::system_error(EIO, std::generic_category());
         };
         EXPECT_THROW(store.save(), std::system_error);
         store.save_hook = nullptr;
         store.update_antibody(p3, a3, {.name = "C again"});
       }},
      {"replace every project, two with one id",
       [&] {
         std::vector<ProjectRecord> all = store.projects();
         all.push_back(all.front());
         store.set_projects(std::move(all));
       }},
      {"then rename the first of them", [&] { store.update_project(p2, "Two again"); }},
  };
  for (const auto& [what, edit] : edits) {
    SCOPED_TRACE(what);
    edit();
    store.save();
    EXPECT_EQ(read_bytes(file), afresh());
  }
}

#ifndef _WIN32
// A real write error: the child may write no file larger than a few bytes, as on a full disk.
TEST_F(Store, AWriteErrorOfTheSystemLeavesTheOldFile) {
  const fs::path file = tmp.path / "history.json";
  store.add_project("Saved");
  store.save();
  const std::string before = read_bytes(file);
  store.add_project(std::string(5000, 'x'));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The writer itself keeps the file-size signal from ending the program.
    const rlimit limit{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      store.save();
    } catch (const FileError& e) {
      ::_exit(e.code().value() == EFBIG && e.path() == file.string() ? 0 : 3);
    }
    ::_exit(4);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save must raise the system's error";
  EXPECT_EQ(read_bytes(file), before);
  EXPECT_TRUE(names_starting(tmp.path, ".history-").empty());
}
#endif

TEST(HistoryUnreadable, IsKeptBeforeTheFirstSaveReplacesIt) {
  using namespace std::string_literals;
  const std::string contents[] = {"{\"projects\": [ {\"id\": \"p1\", \"name\": \"cut off"s,
                                  "[{\"id\": \"p1\"}]"s, "\xff\xfe\x00h\x00i"s};
  for (const auto& bytes : contents) {
    TempDir tmp;
    const fs::path file = tmp.path / "history.json";
    write_bytes(file, bytes);
    HistoryStore store(file);
    std::vector<std::string> notices;
    store.notice = [&](const std::string& msg) { notices.push_back(msg); };
    EXPECT_TRUE(store.projects().empty());
    EXPECT_FALSE(store.load_error().empty());
    EXPECT_TRUE(names_starting(tmp.path, "history.json.unreadable-").empty())
        << "nothing happens before a save";
    store.add_project("New");
    store.save();
    const auto kept = names_starting(tmp.path, "history.json.unreadable-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].size(), std::string("history.json.unreadable-20240102T030405Z").size());
    EXPECT_EQ(read_bytes(tmp.path / kept[0]), bytes) << "kept byte for byte";
    EXPECT_EQ(Json::parse(read_bytes(file))["projects"][0]["name"], "New");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(kept[0]), std::string::npos) << notices[0];
    store.save();
    EXPECT_EQ(names_starting(tmp.path, "history.json.unreadable-").size(), 1u);
  }
  TempDir tmp;
  fs::copy_file(fs::path(DATA) / "history_damaged_saved.json", tmp.path / "history.json");
  HistoryStore fine(tmp.path / "history.json");
  fine.save();
  EXPECT_TRUE(names_starting(tmp.path, "history.json.unreadable-").empty())
      << "records kept in the file as they were need no copy";
}

// A child process saves numbered versions and is killed while it is stopped at a step of a
// save chosen by a fixed seed; after every kill the file must be exactly the version the step
// implies (the one before the save, or the new one once it was renamed), never torn, and at most
// a short temporary file of a fixed name length may be left.
TEST(HistoryCrash, KillsDuringSavesNeverTearTheFile) {
#ifdef _WIN32
  GTEST_SKIP() << "needs POSIX process control";
#else
  TempDir tmp;
  const fs::path file = tmp.path / "history.json";
  {
    HistoryStore store(file);
    store.set_projects(fixtures::history_version(0));
    store.save();
  }
  std::mt19937 rng(20241221);
  const std::string child = MOBRIK_HISTORY_SAVE_CHILD;
  const std::string dir = tmp.path.string();
  const std::size_t TEMP_NAME = std::string(".history-").size() + 10 + std::string(".tmp").size();
  // Starts the child with pipes on its standard input and output.
  struct Child {
    pid_t pid = -1;
    int to = -1, from = -1;
  };
  const auto spawn = [&](const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(child.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    Child c;
    EXPECT_EQ(::posix_spawn(&c.pid, child.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    c.to = in[1];
    c.from = out[0];
    return c;
  };
  int last = 0;
  constexpr int RUNS = 30;
  for (int run = 1; run <= RUNS; ++run) {
    const int first = run * 100000;
    const int pause_save = static_cast<int>(rng() % 3);
    const auto step = static_cast<SaveStep>(rng() % 6);
    SCOPED_TRACE("run " + std::to_string(run) + ", save " + std::to_string(pause_save) + ", step " +
                 std::to_string(static_cast<int>(step)));
    const Child c = spawn({dir, std::to_string(first), "3", std::to_string(pause_save),
                           std::to_string(static_cast<int>(step))});
    ASSERT_GT(c.pid, 0);
    char signal_byte = 0;
    ASSERT_EQ(::read(c.from, &signal_byte, 1), 1) << "the child never reached the step";
    ::kill(c.pid, SIGKILL);
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    ::close(c.to);
    ::close(c.from);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself";
    Json doc;
    ASSERT_NO_THROW(doc = Json::parse(read_bytes(file)));
    const int expected = step == SaveStep::sync_dir ? first + pause_save
                         : pause_save > 0 ? first + pause_save - 1
                                          : last;
    const int k = fixtures::history_version_number(doc);
    ASSERT_EQ(k, expected);
    EXPECT_EQ(doc["projects"], Json(fixtures::history_version_json(k)));
    last = k;
    for (const auto& name : names_starting(tmp.path, ".history-")) {
      EXPECT_TRUE(step != SaveStep::create_temp && step != SaveStep::sync_dir) << name;
      EXPECT_EQ(name.size(), TEMP_NAME) << name;
      fs::remove(tmp.path / name);
    }
  }
  // And a loop that is left to finish ends with its last version.
  const Child c = spawn({dir, "9000000", "3"});
  ::close(c.to);
  int status = 0;
  ::waitpid(c.pid, &status, 0);
  ::close(c.from);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(fixtures::history_version_number(Json::parse(read_bytes(file))), 9000002);
#endif
}

}  // namespace
