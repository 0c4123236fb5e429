#pragma once

// The zoom keys the map and the sequence panel share: Ctrl+= (or Ctrl++) in, Ctrl+- out, Ctrl+0
// back to the starting size, on the main keys or the keypad.

#include <functional>

class QKeyEvent;

namespace mobrik {

enum class ZoomKey { none, in, out, reset };

/// Which zoom key `event` is; `none` for any other key or without Ctrl.
ZoomKey zoom_key(const QKeyEvent& event);

/// What a view does on each zoom key.
struct ZoomActions {
  std::function<void()> in, out, reset;
};

/// Runs the action of `event`'s zoom key; false (nothing run) for any other key.
bool apply_zoom_key(const QKeyEvent& event, const ZoomActions& actions);

}  // namespace mobrik
