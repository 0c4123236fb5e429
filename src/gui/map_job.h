#pragma once

// Generate's slow part on a thread of its own: annotation and assembly of one map, so that the
// window keeps answering whatever the input. One job counts at a time: starting another or
// cancelling drops the one under way, whose thread stops at its next step and is thrown away.

#include <memory>
#include <vector>

#include <QObject>
#include <QPointer>

#include "core/construct/generate_checks.h"

class QThread;

namespace mobrik {

class MapJob : public QObject {
  Q_OBJECT
 public:
  explicit MapJob(QObject* parent = nullptr);
  /// Stops every thread still running and waits for them.
  ~MapJob() override;

  /// Starts `make_map(read, request)`, dropping a job under way; `finished` follows.
  void start(GenerateCheck read, MapRequest request);
  /// Drops the job under way: no `finished` comes for it.
  void cancel();
  /// True from `start` until `finished` or `cancel`.
  bool running() const { return bool(_current); }
  /// Waits for the job under way and hands its outcome on now (`finished`).
  void wait();

 signals:
  /// `done` of `total` steps of the job under way are behind it.
  void progress(int done, int total);
  /// The job under way is done: its outcome (never a stopped one).
  void finished(const MapOutcome& outcome);

 private:
  struct State;
  struct Run {
    QPointer<QThread> thread;
    std::shared_ptr<State> state;
  };
  void _deliver(const std::shared_ptr<State>& state);
  std::unique_ptr<Run> _current;
  std::vector<QPointer<QThread>> _threads;  // every thread not yet ended, dropped ones too
};

}  // namespace mobrik
