#include "gui/map_job.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include <QThread>

namespace mobrik {

struct MapJob::State {
  std::atomic<bool> stop{false};
  bool delivered = false;  // main thread only
  MapOutcome outcome;      // written by the thread, read once it has ended
};

MapJob::MapJob(QObject* parent) : QObject(parent) {}

MapJob::~MapJob() {
  cancel();
  for (const auto& t : _threads)
    if (t) t->wait();
}

void MapJob::start(GenerateCheck read, MapRequest request) {
  cancel();
  _threads.erase(std::remove(_threads.begin(), _threads.end(), nullptr), _threads.end());
  auto state = std::make_shared<State>();
  // The thread holds the state and copies of its input only; progress reaches this object
  // through the event loop, and this object outlives the thread (its destructor waits).
  QThread* thread = QThread::create(
      [this, state, read = std::move(read), request = std::move(request)]() mutable {
        state->outcome =
            make_map(std::move(read), request, [this, state](std::size_t done, std::size_t total) {
              if (state->stop) return false;
              QMetaObject::invokeMethod(
                  this,
                  [this, state, done, total] {
                    if (_current && _current->state == state) emit progress(int(done), int(total));
                  },
                  Qt::QueuedConnection);
              return true;
            });
      });
  connect(
      thread, &QThread::finished, this, [this, state] { _deliver(state); }, Qt::QueuedConnection);
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  _threads.emplace_back(thread);
  _current = std::make_unique<Run>(Run{thread, state});
  thread->start();
}

void MapJob::cancel() {
  if (!_current) return;
  _current->state->stop = true;
  _current.reset();
}

void MapJob::wait() {
  if (!_current) return;
  if (_current->thread) _current->thread->wait();
  const std::shared_ptr<State> state = _current->state;  // a copy: delivering ends `_current`
  _deliver(state);
}

void MapJob::_deliver(const std::shared_ptr<State>& state) {
  if (!_current || _current->state != state || state->delivered) return;
  state->delivered = true;
  _current.reset();
  if (!state->outcome.stopped) emit finished(state->outcome);
}

}  // namespace mobrik
