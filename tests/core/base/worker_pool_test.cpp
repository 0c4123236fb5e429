#include "core/base/worker_pool.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace mobrik {
namespace {

// Spins a little so that several threads are inside the work at once when they can be.
void busy() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
  while (std::chrono::steady_clock::now() < until) {}
}

TEST(WorkerPool, EveryIndexRunsOnceAndNoMoreThreadsThanAllowed) {
  struct Case {
    unsigned workers;
    std::size_t n;
    unsigned max_threads;
    unsigned allowed;  // threads that may be inside the work at once
  };
  for (const Case c : {Case{0, 50, 0, 1}, Case{3, 0, 0, 4}, Case{3, 1, 0, 1}, Case{3, 200, 0, 4},
                       Case{3, 200, 2, 2}, Case{3, 200, 1, 1}, Case{2, 7, 10, 3}}) {
    WorkerPool pool(c.workers);
    EXPECT_EQ(pool.concurrency(), c.workers + 1);
    std::vector<std::atomic<int>> runs(c.n);
    std::atomic<unsigned> inside{0}, most{0};
    pool.for_each(
        c.n,
        [&](std::size_t i) {
          const unsigned now = ++inside;
          for (unsigned m = most; now > m && !most.compare_exchange_weak(m, now);) {}
          busy();
          ++runs[i];
          --inside;
        },
        c.max_threads);
    for (std::size_t i = 0; i < c.n; ++i) EXPECT_EQ(runs[i], 1) << "index " << i;
    EXPECT_LE(most, c.allowed) << c.workers << " workers, max " << c.max_threads;
  }
}

TEST(WorkerPool, WorkThatWaitsForWorkOfItsOwnFinishes) {
  // Every outer call runs an inner loop and waits for a job of its own: with fewer workers
  // than calls the waiting threads run what they wait for.
  for (const unsigned workers : {0u, 1u, 3u}) {
    WorkerPool pool(workers);
    std::atomic<int> inner{0}, jobs{0};
    pool.for_each(8, [&](std::size_t) {
      pool.for_each(16, [&](std::size_t) {
        busy();
        ++inner;
      });
      PoolTask t = pool.submit([&] {
        PoolTask nested = pool.submit([&] { ++jobs; });
        nested.wait();
        ++jobs;
      });
      t.wait();
    });
    EXPECT_EQ(inner, 8 * 16) << workers << " workers";
    EXPECT_EQ(jobs, 16) << workers << " workers";
  }
}

TEST(WorkerPool, WithoutWorkersEverythingRunsOnTheWaitingThread) {
  WorkerPool pool(0);
  const auto me = std::this_thread::get_id();
  std::set<std::thread::id> seen;
  std::mutex lock;
  const auto note = [&] {
    const std::lock_guard<std::mutex> hold(lock);
    seen.insert(std::this_thread::get_id());
  };
  PoolTask t = pool.submit(note);
  EXPECT_TRUE(seen.empty());  // nothing runs before it is waited for
  t.wait();
  EXPECT_FALSE(t.valid());
  t.wait();  // a second wait does nothing
  pool.for_each(20, [&](std::size_t) { note(); });
  EXPECT_EQ(seen, std::set<std::thread::id>{me});
}

TEST(WorkerPool, AWaiterRunsAJobNobodyHasBegun) {
  WorkerPool pool(0);
  int runs = 0;
  PoolTask t = pool.submit([&] { ++runs; });
  EXPECT_FALSE(t.ready());
  EXPECT_TRUE(t.run_if_pending());
  EXPECT_TRUE(t.ready());
  EXPECT_FALSE(t.run_if_pending());  // run once only
  t.wait();
  EXPECT_EQ(runs, 1);
  PoolTask failing = pool.submit([] { throw std::runtime_error("bad job"); });
  EXPECT_TRUE(failing.run_if_pending());
  EXPECT_THROW(failing.wait(), std::runtime_error);  // the failure waits for the waiter
}

TEST(WorkerPool, FailuresReachTheWaiterAndThePoolGoesOn) {
  WorkerPool pool(2);
  std::atomic<int> after{0};
  EXPECT_THROW(pool.for_each(1000,
                             [&](std::size_t i) {
                               if (i == 3) throw std::runtime_error("bad item");
                               busy();
                               ++after;
                             }),
               std::runtime_error);
  EXPECT_LT(after, 999);  // items not begun were skipped
  PoolTask t = pool.submit([] { throw std::invalid_argument("bad job"); });
  EXPECT_THROW(t.wait(), std::invalid_argument);
  std::atomic<int> n{0};
  pool.for_each(10, [&](std::size_t) { ++n; });
  EXPECT_EQ(n, 10);
}

TEST(WorkerPool, JobsAreReleasedOnceRun) {
  WorkerPool pool(1);
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  PoolTask t = pool.submit([h = std::move(held)] { (void)h; });
  t.wait();
  EXPECT_TRUE(watch.expired());
}

// Counts the worker threads that ran a job and have ended since.
std::atomic<int> ended_workers{0};
struct ThreadNote {
  bool used = false;
  ~ThreadNote() {
    if (used) ++ended_workers;
  }
};
thread_local ThreadNote thread_note;

TEST(WorkerPool, JoinedWorkersEndAndStartAgainForTheNextJob) {
  WorkerPool pool(2);
  // A worker runs the job (the waiter would only when no worker had begun it): wait for that.
  const auto run_on_a_worker = [&] {
    std::atomic<bool> ran{false};
    PoolTask t = pool.submit([&] {
      thread_note.used = true;
      ran = true;
    });
    while (!ran) std::this_thread::yield();
    t.wait();
  };
  run_on_a_worker();
  EXPECT_EQ(ended_workers, 0);
  pool.join_workers();
  EXPECT_EQ(ended_workers, 1);  // its thread's own storage is gone now, not at exit
  run_on_a_worker();
  pool.join_workers();
  EXPECT_EQ(ended_workers, 2);
  std::atomic<int> n{0};
  pool.for_each(10, [&](std::size_t) { ++n; });
  EXPECT_EQ(n, 10);
}

TEST(UsableCpus, FollowsTheAffinityMask) {
  const unsigned all = usable_cpus();
  EXPECT_GE(all, 1u);
  EXPECT_LE(all, std::max(1u, std::thread::hardware_concurrency()));
#ifdef __linux__
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned pinned = usable_cpus();
  sched_setaffinity(0, sizeof before, &before);
  EXPECT_EQ(pinned, 1u);
#endif
}

TEST(UsableCpus, CgroupQuotasOfTheGroupAndItsParentsRoundedUp) {
  struct Case {
    const char* name;
    std::string groups;                                      // the process's cgroup list
    std::vector<std::pair<std::string, std::string>> files;  // relative path, content
    unsigned cpus;
  };
  const std::vector<Case> cases = {
      {"v2 quota", "0::/work/job\n", {{"work/job/cpu.max", "150000 100000\n"}}, 2},
      {"v2 unlimited", "0::/work\n", {{"work/cpu.max", "max 100000\n"}}, 0},
      {"v2 parent smaller",
       "0::/a/b\n",
       {{"a/b/cpu.max", "800000 100000\n"}, {"a/cpu.max", "250000 100000\n"}},
       3},
      {"v2 less than one CPU", "0::/\n", {{"cpu.max", "20000 100000\n"}}, 1},
      {"v1 quota",
       "4:memory:/m\n2:cpu,cpuacct:/c\n",
       {{"cpu,cpuacct/c/cpu.cfs_quota_us", "400000\n"},
        {"cpu,cpuacct/c/cpu.cfs_period_us", "100000\n"}},
       4},
      {"v1 unlimited",
       "1:cpu:/\n",
       {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
       0},
      {"no files", "0::/gone\n", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir dir;
    const auto& root = dir.path;
    std::filesystem::create_directories(root / "fs");
    std::ofstream(root / "cgroup") << c.groups;
    for (const auto& [path, text] : c.files) {
      std::filesystem::create_directories((root / "fs" / path).parent_path());
      std::ofstream(root / "fs" / path) << text;
    }
    EXPECT_EQ(cgroup_cpu_limit(root / "cgroup", root / "fs"), c.cpus);
  }
  EXPECT_EQ(cgroup_cpu_limit("/nonexistent/cgroup", "/nonexistent"), 0u);
}

}  // namespace
}  // namespace mobrik
