#include "gui/status_line.h"

#include <QAccessible>
#include <QLabel>

namespace mobrik {

void set_status_text(QLabel* label, const QString& text) {
  label->setProperty("status_line", true);
  const bool changed = label->text() != text;
  label->setText(text);
  // An explicit name keeps a reader from calling the line "Status" whatever it says.
  label->setAccessibleName(text);
  label->setAccessibleDescription(text);
  if (!changed) return;
  // Readers listening for the line's own change hear it as a new value too.
  QAccessibleEvent event(label, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

}  // namespace mobrik
