#pragma once

// What the user feels as a freeze of the window: the longest time between two ticks of a 1 ms
// timer while the event loop runs some work.

#include <algorithm>
#include <functional>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

namespace mobrik::bench {

/// Calls `start`, then runs the event loop until `done` has held for `settle_ms` (or a minute passed)
/// and returns the longest time in milliseconds between two ticks of a 1 ms timer.
inline double longest_event_gap(const std::function<void()>& start,
                                const std::function<bool()>& done, long long settle_ms = 0) {
  QEventLoop loop;
  QElapsedTimer clock;
  qint64 last = 0, quiet_since = -1;
  double gap = 0;
  QTimer tick;
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    gap = std::max(gap, double(now - last) / 1e6);
    last = now;
    if (!done()) quiet_since = -1;
    else if (quiet_since < 0) quiet_since = now;
    if ((quiet_since >= 0 && now - quiet_since >= settle_ms * 1000000LL) || now > 60000000000LL)
      loop.quit();
  });
  clock.start();
  tick.start();
  start();  // its own time counts in the first gap
  loop.exec();
  return gap;
}

}  // namespace mobrik::bench
