#pragma once

// The zoom keys the map and the sequence panel share: Ctrl+= (or Ctrl++) in, Ctrl+- out, Ctrl+0
// back to the starting size, on the main keys or the keypad.

class QKeyEvent;

namespace mobrik {

enum class ZoomKey { none, in, out, reset };

/// Which zoom key `event` is; `none` for any other key or without Ctrl.
ZoomKey zoom_key(const QKeyEvent& event);

}  // namespace mobrik
