#include "gui/zoom_keys.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace mobrik {

ZoomKey zoom_key(const QKeyEvent& event) {
  if (event.matches(QKeySequence::ZoomIn)) return ZoomKey::in;
  if (event.matches(QKeySequence::ZoomOut)) return ZoomKey::out;
  // Shift and the keypad do not matter: "+" is Shift+= on many layouts.
  const auto mods = event.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
  if (mods != Qt::ControlModifier) return ZoomKey::none;
  switch (event.key()) {
  case Qt::Key_Equal:
  case Qt::Key_Plus:
    return ZoomKey::in;
  case Qt::Key_Minus:
  case Qt::Key_Underscore:
    return ZoomKey::out;
  case Qt::Key_0:
  case Qt::Key_ParenRight:
    return ZoomKey::reset;
  default:
    return ZoomKey::none;
  }
}

bool apply_zoom_key(const QKeyEvent& event, const ZoomActions& actions) {
  const ZoomKey key = zoom_key(event);
  const auto& action = key == ZoomKey::in    ? actions.in
                       : key == ZoomKey::out ? actions.out
                                             : actions.reset;
  if (key == ZoomKey::none || !action) return false;
  action();
  return true;
}

}  // namespace mobrik
