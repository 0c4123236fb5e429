#include "core/base/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace mobrik {
namespace detail {

struct PoolJob {
  enum : int { pending, running, done };
  std::function<void()> fn;
  std::atomic<int> state{pending};
  std::exception_ptr error;
  std::mutex lock;
  std::condition_variable finished;

  // Runs the job when nobody has begun it; false when someone else has.
  bool claim_and_run() {
    int expected = pending;
    if (!state.compare_exchange_strong(expected, running)) return false;
    try {
      fn();
    } catch (...) {
      error = std::current_exception();
    }
    fn = nullptr;  // what the job holds goes now, not when its last handle does
    {
      const std::lock_guard<std::mutex> hold(lock);
      state = done;
    }
    finished.notify_all();
    return true;
  }
};

}  // namespace detail

namespace {

// The CPUs a cgroup's quota grants: quota / period rounded up, 0 when unlimited or unknown.
unsigned _quota_cpus(double quota, double period) {
  if (!(quota > 0) || !(period > 0)) return 0;
  return static_cast<unsigned>(std::max(1.0, std::ceil(quota / period)));
}

}  // namespace

unsigned cgroup_cpu_limit(const std::filesystem::path& proc_cgroup,
                          const std::filesystem::path& cgroup_root) {
  unsigned best = 0;
  const auto take = [&](unsigned n) {
    if (n && (!best || n < best)) best = n;
  };
  std::ifstream groups(proc_cgroup);
  for (std::string line; std::getline(groups, line);) {
    // "0::/path" (v2) or "N:cpu,cpuacct:/path" (v1)
    const auto a = line.find(':'), b = line.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1);
    std::string path = line.substr(b + 1);
    const bool v2 = controllers.empty();
    bool cpu = false;
    std::stringstream names(controllers);
    for (std::string c; std::getline(names, c, ',');) cpu = cpu || c == "cpu";
    if (!v2 && !cpu) continue;
    const std::string root = (v2 ? cgroup_root : cgroup_root / controllers).string();
    for (;;) {
      const std::string dir = root + (path == "/" ? "" : path);
      if (v2) {
        std::ifstream max(dir + "/cpu.max");
        std::string quota;
        double period = 0;
        if (max >> quota >> period && quota != "max")
          take(_quota_cpus(std::atof(quota.c_str()), period));
      } else {
        std::ifstream q(dir + "/cpu.cfs_quota_us"), p(dir + "/cpu.cfs_period_us");
        double quota = 0, period = 0;
        if (q >> quota && p >> period) take(_quota_cpus(quota, period));
      }
      if (path.empty() || path == "/") break;
      const auto up = path.find_last_of('/');
      path = up == 0 || up == std::string::npos ? "/" : path.substr(0, up);
    }
  }
  return best;
}

unsigned usable_cpus() {
  unsigned n = std::max(1u, std::thread::hardware_concurrency());
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = std::max(1, CPU_COUNT(&set));
  if (const unsigned quota = cgroup_cpu_limit(); quota && quota < n) n = quota;
#endif
  return n;
}

void PoolTask::wait() {
  if (!_job) return;
  const auto job = std::move(_job);
  if (!job->claim_and_run()) {
    std::unique_lock<std::mutex> hold(job->lock);
    job->finished.wait(hold, [&] { return job->state == detail::PoolJob::done; });
  }
  if (job->error) std::rethrow_exception(job->error);
}

bool PoolTask::run_if_pending() {
  return _job && _job->claim_and_run();
}

bool PoolTask::ready() const {
  return !_job || _job->state == detail::PoolJob::done;
}

struct WorkerPool::State {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::shared_ptr<detail::PoolJob>> queue;
  std::vector<std::thread> threads;
  bool stop = false;

  void work() {
    for (;;) {
      std::shared_ptr<detail::PoolJob> job;
      {
        std::unique_lock<std::mutex> hold(lock);
        wake.wait(hold, [&] { return stop || !queue.empty(); });
        if (stop) return;
        job = std::move(queue.front());
        queue.pop_front();
      }
      job->claim_and_run();  // a waiter may have run it already
    }
  }
};

WorkerPool::WorkerPool(unsigned threads) : _state(std::make_unique<State>()), _threads(threads) {
  for (unsigned i = 0; i < threads; ++i)
    _state->threads.emplace_back([s = _state.get()] { s->work(); });
}

WorkerPool::~WorkerPool() {
  join_workers();
}

void WorkerPool::join_workers() {
  std::vector<std::thread> ending;
  {
    const std::lock_guard<std::mutex> hold(_state->lock);
    _state->stop = true;
    ending.swap(_state->threads);
  }
  _state->wake.notify_all();
  for (auto& t : ending) t.join();
  // Jobs queued meanwhile are run by their waiters, or by the workers the next submit starts.
  const std::lock_guard<std::mutex> hold(_state->lock);
  _state->stop = false;
}

PoolTask WorkerPool::submit(std::function<void()> job) {
  PoolTask task;
  task._job = std::make_shared<detail::PoolJob>();
  task._job->fn = std::move(job);
  if (_threads > 0) {
    {
      const std::lock_guard<std::mutex> hold(_state->lock);
      if (_state->threads.empty() && !_state->stop)
        for (unsigned i = 0; i < _threads; ++i)
          _state->threads.emplace_back([s = _state.get()] { s->work(); });
      _state->queue.push_back(task._job);
    }
    _state->wake.notify_one();
  }
  return task;
}

void WorkerPool::for_each(std::size_t n, const std::function<void(std::size_t)>& work,
                          unsigned max_threads) {
  if (n == 0) return;
  const unsigned limit = max_threads ? std::min(max_threads, concurrency()) : concurrency();
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  // Every runner pulls indices until none is left; the first failure stops the others.
  const auto run = [&] {
    for (std::size_t i; !failed && (i = next++) < n;) {
      try {
        work(i);
      } catch (...) {
        failed = true;
        throw;
      }
    }
  };
  std::vector<PoolTask> helpers;
  const std::size_t extra = std::min<std::size_t>(limit - 1, n - 1);
  helpers.reserve(extra);
  for (std::size_t k = 0; k < extra; ++k) helpers.push_back(submit(run));
  std::exception_ptr error;
  try {
    run();
  } catch (...) {
    error = std::current_exception();
  }
  for (auto& h : helpers) {
    try {
      h.wait();
    } catch (...) {
      if (!error) error = std::current_exception();
    }
  }
  if (error) std::rethrow_exception(error);
}

WorkerPool& worker_pool() {
  static WorkerPool pool(usable_cpus() - 1);
  return pool;
}

void parallel_for(std::size_t n, const std::function<void(std::size_t)>& work,
                  unsigned max_threads) {
  worker_pool().for_each(n, work, max_threads);
}

}  // namespace mobrik
