#pragma once

// Status lines (a window's one-line report: "Saved 2 file(s).", "Sheet width must be a
// number."): their text reaches assistive technology as the label's accessible name and
// description, and every change is announced.

#include <QString>

class QLabel;

namespace mobrik {

/// Shows `text` on the status line `label`, exposes it as its accessible name and description
/// and announces the change. Marks the label as a status line (property "status_line").
void set_status_text(QLabel* label, const QString& text);

}  // namespace mobrik
