#pragma once

// One page for the printer: what it is called and how it is painted. The painting runs in a
// print job's own thread, so it holds copies of everything it draws.

#include <functional>

#include <QPagedPaintDevice>
#include <QString>

namespace mobrik {

struct PrintPage {
  /// How the status log names it: "the map", "layout 'Sheet 1'".
  QString what;
  /// The printer's document name.
  QString doc_name;
  /// Paints the page onto the printer; throws std::exception with the reason it cannot.
  std::function<void(QPagedPaintDevice&)> paint;
};

}  // namespace mobrik
