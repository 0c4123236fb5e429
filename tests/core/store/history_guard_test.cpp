// What the store does so that no record of the user's is ever lost: records it cannot use
// written back as they were, one program per data folder, saves that never overwrite a change
// made elsewhere, linked files, files that are no files, duplicate ids.

#include "core/store/history.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_util.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {
using namespace mobrik;
namespace fs = std::filesystem;
using test::TempDir;

using test::names_starting;
using test::read_bytes;
using test::write_bytes;

Json project_json(const std::string& id, Json antibodies, Json layouts = Json::array()) {
  return Json{{"id", id}, {"name", "P " + id}, {"antibodies", std::move(antibodies)},
              {"layouts", std::move(layouts)}};
}

Json antibody_json(const std::string& id) {
  return Json{{"id", id}, {"name", "Ab " + id}, {"chains", Json::array()}};
}

Json history_json(Json projects) {
  return Json{{"version", 2}, {"projects", std::move(projects)}};
}

// ---------------------------------------------------------------------------------------------

// A record the store cannot use is not shown, but a save writes it back where it stood, so
// starting the program (which saves at once) never deletes it.
TEST(HistoryKeepsUnusable, RecordsAreWrittenBackWhereTheyStood) {
  struct Case {
    const char* what;
    Json bad;
    bool is_project;  // a project of its own, else an antibody of "p1"
  };
  const Case cases[] = {
      {"project without id", Json{{"name", "Lab/A"}, {"antibodies", {antibody_json("a9")}}}, true},
      {"project with a number for id", Json{{"id", 7}, {"name", "seven"}}, true},
      {"project that is a string", Json("not a project"), true},
      {"antibody with id 0", Json{{"id", 0}, {"name", "Cetuximab LC only"}}, false},
      {"antibody with id null", Json{{"id", nullptr}, {"name", "n"}}, false},
      {"antibody with id []", Json{{"id", Json::array()}, {"name", "l"}}, false},
      {"antibody with id {}", Json{{"id", Json::object()}, {"name", "o"}}, false},
      {"antibody with empty id", Json{{"id", ""}, {"chains", {{{"seq", "EVQL"}}}}}, false},
      {"antibody that is a number", Json(42), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const fs::path file = tmp.path / "history.json";
    Json antibodies = {antibody_json("a1")};
    if (!c.is_project) antibodies.push_back(c.bad);
    antibodies.push_back(antibody_json("a2"));
    Json projects = {project_json("p1", antibodies)};
    if (c.is_project) projects.push_back(c.bad);
    projects.push_back(project_json("p2", Json::array()));
    write_bytes(file, history_json(projects).dump());

    HistoryStore store(file);
    EXPECT_EQ(store.load_error(), "");
    ASSERT_EQ(store.projects().size(), 2u) << "only usable projects are shown";
    EXPECT_EQ(store.project("p1")->antibodies.size(), 2u);
    ASSERT_EQ(store.load_notes().size(), 1u);
    EXPECT_NE(store.load_notes()[0].find("1 record "), std::string::npos) << store.load_notes()[0];
    // What the window does at once: the last antibody is saved again, a new one is added.
    AntibodyFields f;
    f.title = "reopened";
    store.update_antibody("p1", "a2", f);
    store.add_antibody("p1", {});
    store.save();

    const Json saved = Json::parse(read_bytes(file));
    if (c.is_project) {
      ASSERT_EQ(saved["projects"].size(), 3u);
      EXPECT_EQ(saved["projects"][1], c.bad) << "between the projects it stood between";
    } else {
      const Json& abs = saved["projects"][0]["antibodies"];
      ASSERT_EQ(abs.size(), 4u);
      EXPECT_EQ(abs[1], c.bad) << "between the antibodies it stood between";
      EXPECT_EQ(abs[2]["title"], "reopened");
    }
    EXPECT_TRUE(names_starting(tmp.path, "history.json.unreadable-").empty());
    // Loaded and saved once more, the file stays the same.
    const std::string once = read_bytes(file);
    HistoryStore(file).save();
    EXPECT_EQ(read_bytes(file), once);
  }
}

TEST(HistoryKeepsUnusable, KeptRecordsFollowTheirPlaceAndLeaveWithTheirProject) {
  TempDir tmp;
  const fs::path file = tmp.path / "history.json";
  const Json bad_first = Json{{"name", "first, no id"}};
  const Json bad_pair[] = {Json("x"), Json{{"id", 0}}};
  write_bytes(file, history_json({project_json("p1", {bad_first, antibody_json("a1"), bad_pair[0],
                                                      bad_pair[1], antibody_json("a2")}),
                                  project_json("p2", {Json(1)})})
                        .dump());
  HistoryStore store(file);
  store.delete_antibody("p1", "a2");  // the records after a1 stay after a1
  store.delete_project("p2");         // and one of a deleted project goes with it
  store.save();
  const Json saved = Json::parse(read_bytes(file));
  ASSERT_EQ(saved["projects"].size(), 1u);
  EXPECT_EQ(saved["projects"][0]["antibodies"],
            Json({bad_first, antibody_json("a1"), bad_pair[0], bad_pair[1]}));
}

// Values that mending must replace although they hold something cannot be written back; the
// original file is kept whole beside it and the store says so.
TEST(HistoryKeepsUnusable, AValueMendingReplacesKeepsTheWholeFile) {
  const Json damaged[] = {
      Json{{"id", "p1"}, {"antibodies", {{"a1", antibody_json("a1")}}}},
      Json{{"id", "p1"}, {"layouts", "sheet 1"}},
      Json{{"id", "p1"}, {"target_colors", Json::array({"cd3", "#aa0000"})}},
  };
  for (const auto& project : damaged) {
    SCOPED_TRACE(project.dump());
    TempDir tmp;
    const fs::path file = tmp.path / "history.json";
    const std::string bytes = history_json({project}).dump();
    write_bytes(file, bytes);
    HistoryStore store(file);
    std::vector<std::string> notices;
    store.notice = [&](const std::string& msg) { notices.push_back(msg); };
    EXPECT_EQ(store.load_error(), "") << "the rest of the file is used";
    EXPECT_TRUE(store.project("p1"));
    const auto kept = store.keep_original();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(read_bytes(*kept), bytes);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(kept->filename().string()), std::string::npos) << notices[0];
    store.save();
    EXPECT_EQ(names_starting(tmp.path, "history.json.unreadable-").size(), 1u) << "kept once";
  }
}

// ---------------------------------------------------------------------------------------------

TEST(FolderLock, OneHolderAtATime) {
  TempDir tmp;
  const fs::path file = tmp.path / "mobrik.lock";
  FolderLock first = FolderLock::take(file);
  ASSERT_TRUE(first.held()) << first.error();
  EXPECT_FALSE(first.stale().has_value());
  EXPECT_EQ(parse_lock_owner(read_bytes(file)).pid, this_process().pid);

  FolderLock second = FolderLock::take(file);
  EXPECT_EQ(second.state(), FolderLock::State::in_use);
  EXPECT_EQ(second.owner().pid, this_process().pid);
  EXPECT_EQ(second.owner().host, this_process().host);

  first.release();
  EXPECT_FALSE(fs::exists(file)) << "a released lock leaves no file";
  FolderLock third = FolderLock::take(file);
  EXPECT_TRUE(third.held());
  EXPECT_FALSE(third.stale().has_value());
}

TEST(FolderLock, ALockLeftByAnEndedProcessIsTakenOver) {
#ifdef _WIN32
  GTEST_SKIP() << "needs POSIX process control";
#else
  // A process that has ended, like one that crashed holding the lock.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  TempDir tmp;
  const fs::path file = tmp.path / "mobrik.lock";
  for (const std::string& text :
       {std::to_string(child) + " " + this_process().host + "\n", std::string("garbage")}) {
    SCOPED_TRACE(text);
    write_bytes(file, text);
    FolderLock lock = FolderLock::take(file);
    ASSERT_TRUE(lock.held()) << lock.error();
    if (text != "garbage") {
      ASSERT_TRUE(lock.stale().has_value());
      EXPECT_EQ(lock.stale()->pid, child);
    }
    EXPECT_EQ(parse_lock_owner(read_bytes(file)).pid, this_process().pid);
  }
#endif
}

TEST(FolderLock, ReadsWhatALockFileSays) {
  struct Case {
    std::string text;
    long long pid;
    std::string host;
  };
  const Case cases[] = {
      {"123 lab-pc\n", 123, "lab-pc"}, {"77", 77, ""},    {"", 0, ""},
      {"-5 x", 0, ""},                 {"abc 9", 0, ""}, {"42  host name \r\n", 42, "host name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const LockOwner o = parse_lock_owner(c.text);
    EXPECT_EQ(o.pid, c.pid);
    EXPECT_EQ(o.host, c.pid != 0 ? c.host : "");
  }
}

TEST(HistoryLockAndConflicts, TheStoreTakesItsFoldersLock) {
  TempDir tmp;
  HistoryStore a(tmp.path / "history.json");
  ASSERT_TRUE(a.lock().held());
  EXPECT_TRUE(fs::exists(tmp.path / LOCK_FILE_NAME));
  HistoryStore b(tmp.path / "history.json");
  EXPECT_EQ(b.lock().state(), FolderLock::State::in_use);
  EXPECT_EQ(b.folder_lock().owner().pid, this_process().pid);
}

// Two windows on one folder (one of them without the lock, say opened before locks existed):
// neither overwrites what the other saved; the second keeps its own version beside the file.
TEST(HistoryLockAndConflicts, ASaveNeverOverwritesAChangeItHasNotSeen) {
  TempDir tmp;
  const fs::path file = tmp.path / "history.json";
  HistoryStore a(file);
  HistoryStore b(file);
  const std::string pa = a.add_project("A's").id;
  a.add_antibody(pa, {});
  a.save();
  const std::string after_a = read_bytes(file);

  b.add_project("B's");
  try {
    b.save();
    FAIL() << "B saved over A's change";
  } catch (const HistoryConflict& e) {
    EXPECT_TRUE(e.first());
    EXPECT_EQ(e.kept().parent_path(), tmp.path);
    EXPECT_EQ(e.kept().filename().string().rfind("history.json.conflict-", 0), 0u);
    EXPECT_NE(std::string(e.what()).find(e.kept().filename().string()), std::string::npos);
    EXPECT_EQ(read_bytes(file), after_a) << "A's file is left as it is";
    EXPECT_EQ(Json::parse(read_bytes(e.kept()))["projects"][0]["name"], "B's");
  }
  b.add_project("B's second");
  try {
    b.save();
    FAIL() << "B saved over A's change";
  } catch (const HistoryConflict& e) {
    EXPECT_FALSE(e.first()) << "later saves update the same kept file";
    EXPECT_EQ(Json::parse(read_bytes(e.kept()))["projects"].size(), 2u);
  }
  EXPECT_EQ(names_starting(tmp.path, "history.json.conflict-").size(), 1u);

  // A saves on: nothing it has not seen happened.
  a.add_antibody(pa, {});
  EXPECT_NO_THROW(a.save());
  // Rewriting the same bytes is no change, one changed byte is one; so is a file that appeared
  // where none was read.
  write_bytes(file, read_bytes(file));
  EXPECT_NO_THROW(a.save());
  const std::string saved = read_bytes(file);
  std::string edited = saved;
  edited[edited.find("A's")] = 'a';
  write_bytes(file, edited);
  a.add_antibody(pa, {});
  EXPECT_THROW(a.save(), HistoryConflict);
  EXPECT_EQ(read_bytes(file), edited);
  write_bytes(file, saved);
  TempDir other;
  HistoryStore c(other.path / "history.json");
  write_bytes(other.path / "history.json", after_a);
  c.add_project("C's");
  EXPECT_THROW(c.save(), HistoryConflict);
  EXPECT_EQ(read_bytes(other.path / "history.json"), after_a);
}

TEST(HistoryLockAndConflicts, AReadOnlyStoreWritesNothing) {
  TempDir tmp;
  const fs::path file = tmp.path / "history.json";
  write_bytes(file, "not json");
  HistoryStore store(file);
  store.set_read_only(true);
  store.add_project("P");
  EXPECT_THROW(store.save(), FileError);
  EXPECT_EQ(store.keep_original(), std::nullopt);
  EXPECT_EQ(tmp.names(), std::vector<std::string>{"history.json"});
  EXPECT_EQ(read_bytes(file), "not json");
}

// ---------------------------------------------------------------------------------------------

#ifndef _WIN32
TEST(HistoryFiles, ALinkedHistoryUpdatesItsTargetAndStaysALink) {
  TempDir tmp;
  fs::create_directories(tmp.path / "data");
  fs::create_directories(tmp.path / "synced");
  const fs::path target = tmp.path / "synced/history.json";
  const fs::path link = tmp.path / "data/history.json";
  write_bytes(target, history_json({project_json("p1", Json::array())}).dump());
  fs::create_symlink("../synced/history.json", link);
  HistoryStore store(link);
  ASSERT_TRUE(store.project("p1"));
  store.add_project("New");
  store.save();
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(fs::read_symlink(link), fs::path("../synced/history.json"));
  EXPECT_EQ(Json::parse(read_bytes(target))["projects"].size(), 2u);
  EXPECT_EQ(tmp.names("synced"), std::vector<std::string>{"history.json"}) << "no temporary left";
  EXPECT_EQ(tmp.names("data"), std::vector<std::string>{"history.json"});
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// Only regular files are read: a FIFO never blocks the store, a device never fills memory.
TEST(HistoryFiles, ReadsOnlyRegularFilesOfALimitedSize) {
  TempDir tmp;
  const fs::path fifo = tmp.path / "fifo/history.json";
  fs::create_directories(fifo.parent_path());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path device = tmp.path / "device/history.json";
  fs::create_directories(device.parent_path());
  fs::create_symlink("/dev/zero", device);
  for (const fs::path& file : {fifo, device}) {
    SCOPED_TRACE(file.string());
    HistoryStore store(file);
    EXPECT_EQ(store.load_error(), "is not a regular file");
    EXPECT_TRUE(store.projects().empty());
  }
  const fs::path big = tmp.path / "big.json";
  write_bytes(big, std::string(3000, ' '));
  std::string bytes, reason;
  EXPECT_EQ(read_file(big, bytes, reason, 2048), ReadResult::failed);
  EXPECT_EQ(reason, "is larger than 2048 bytes");
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(read_file(big, bytes, reason, 3000), ReadResult::ok);
  EXPECT_EQ(bytes.size(), 3000u);
  EXPECT_EQ(read_file(big, bytes, reason, std::uintmax_t{1} << 20), ReadResult::ok);
  EXPECT_EQ(read_file(tmp.path / "none", bytes, reason), ReadResult::missing);
  write_bytes(big, "x");
  EXPECT_EQ(read_file(big, bytes, reason, 0), ReadResult::failed);
  EXPECT_EQ(reason, "is larger than 0 MiB");
}
#endif

// ---------------------------------------------------------------------------------------------

// Ids name one record each: duplicates are renumbered when read, a sheet's cells keep meaning
// the antibodies of their own project, and the log says what was renumbered.
TEST(HistoryDuplicateIds, AreRenumberedAndSheetsFollowTheirOwnProject) {
  TempDir tmp;
  const fs::path file = tmp.path / "history.json";
  const Json sheet = {
      {"id", "l1"}, {"rows", 1}, {"cols", 2}, {"cells", Json::array({Json::array({"a1", "a2"})})}};
  write_bytes(file, history_json({project_json("p2", {antibody_json("a1")}, {sheet}),
                                  project_json("p2", {antibody_json("a1"), antibody_json("a2"),
                                                      antibody_json("a2")},
                                               {sheet})})
                        .dump());
  HistoryStore store(file);
  const auto projects = store.projects();
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects[0].id, "p2") << "the first keeps its id";
  EXPECT_NE(projects[1].id, "p2");
  EXPECT_EQ(projects[1].id.rfind("p", 0), 0u);
  const auto first = projects[0].antibodies;
  const auto second = projects[1].antibodies;
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(first[0].id, "a1");
  EXPECT_NE(second[0].id, "a1") << "an antibody id of another project is renumbered";
  EXPECT_EQ(second[1].id, "a2");
  EXPECT_NE(second[2].id, "a2");
  EXPECT_EQ(projects[0].layouts[0].cell_ids()[0], "a1");
  // The second project's sheet shows its own antibodies: the renumbered one, and of its two
  // "a2" the first.
  const auto cells = projects[1].layouts[0].cell_ids();
  EXPECT_EQ(cells[0], second[0].id);
  EXPECT_EQ(cells[1], "a2");
  EXPECT_NE(projects[1].layouts[0].id, "l1");
  EXPECT_EQ(store.load_notes().size(), 4u) << "a project, two antibodies and a sheet";
  for (const auto& note : store.load_notes())
    EXPECT_EQ(note.rfind("[history] two ", 0), 0u) << note;

  // Deleting the second project's antibody leaves the first project's sheet alone.
  const std::string second_pid = projects[1].id;
  store.delete_antibody(second_pid, second[0].id);
  EXPECT_EQ(store.project("p2")->layouts[0].cell_ids()[0], "a1");
  store.save();
  HistoryStore again(file);
  EXPECT_TRUE(again.load_notes().empty()) << "saved renumbered";
}

}  // namespace
