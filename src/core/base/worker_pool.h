#pragma once

// The process's one pool of worker threads. It is sized by the processors the process may use
// (its affinity mask and its cgroup's CPU quota), so a program pinned to one core runs all its
// work on the thread that asks for it. Workers pull jobs when they are free; nothing is pushed
// onto a busy thread. A thread that waits for a job that no worker has begun runs it itself, so
// jobs may wait for jobs of their own without a deadlock and without a thread more.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>

namespace mobrik {

/// The processors this process may run on: the number in its affinity mask, lowered to its
/// cgroup's CPU quota (rounded up) where one is set; at least 1.
unsigned usable_cpus();

/// The CPUs that the CPU quotas of the process's cgroup and of the groups above it grant
/// (quota / period, rounded up; the smallest of them), cgroup v2 "cpu.max" or v1
/// "cpu.cfs_quota_us" and "cpu.cfs_period_us"; 0 when none is set or the files are not there.
/// `proc_cgroup` is the process's list of groups, `cgroup_root` where their folders are.
unsigned cgroup_cpu_limit(const std::filesystem::path& proc_cgroup = "/proc/self/cgroup",
                          const std::filesystem::path& cgroup_root = "/sys/fs/cgroup");

namespace detail {
struct PoolJob;
}

/// A job handed to the pool.
class PoolTask {
 public:
  PoolTask() = default;
  /// Returns when the job has run: at once when it ran, runs it on this thread when no worker
  /// has begun it, else waits for the worker. Rethrows what the job threw. Waits once; a
  /// second call returns at once.
  void wait();
  /// Runs the job on this thread when no thread has begun it: true when it ran here. A thread
  /// that waits for one job can so do another instead of idling.
  bool run_if_pending();
  /// True when `wait` would return at once: the job has run (or was waited for).
  bool ready() const;
  /// True while a job is held that has not been waited for.
  bool valid() const { return bool(_job); }

 private:
  friend class WorkerPool;
  std::shared_ptr<detail::PoolJob> _job;
};

class WorkerPool {
 public:
  /// A pool of `threads` workers besides the threads that wait (0: every job runs in `wait`).
  explicit WorkerPool(unsigned threads);
  /// Joins the workers; jobs not begun are left to their waiters.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// The number of threads that may run jobs at once: the workers and one waiting thread.
  unsigned concurrency() const { return _threads + 1; }

  /// Queues `job` for the first free worker.
  PoolTask submit(std::function<void()> job);

  /// Ends the workers now (call it while no job runs); the next `submit` starts them again.
  /// What libraries keep per thread (Qt's fonts) is released as a thread ends, which must
  /// happen while such a library is still up, not during the process's exit.
  void join_workers();

  /// Runs `work(i)` for every i in [0, n) on this thread and on free workers, at most
  /// `max_threads` at once (0: `concurrency()`), and returns when every call has returned.
  /// When a call throws, calls not yet begun are skipped and the first exception is rethrown.
  void for_each(std::size_t n, const std::function<void(std::size_t)>& work,
                unsigned max_threads = 0);

 private:
  struct State;
  std::unique_ptr<State> _state;
  unsigned _threads;
};

/// The process-wide pool: `usable_cpus() − 1` workers, started on first use.
WorkerPool& worker_pool();

/// `worker_pool().for_each(n, work, max_threads)`.
void parallel_for(std::size_t n, const std::function<void(std::size_t)>& work,
                  unsigned max_threads = 0);

}  // namespace mobrik
