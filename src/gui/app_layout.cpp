// Layout sheets: the frame that shows a sheet instead of the map. The sheet pane itself comes
// with later work; until then an open layout says so in its frame.

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "gui/app.h"

namespace mobrik {

void App::_build_layout_frame(QWidget* parent) {
  _layout_frame = new QGroupBox("Layout", parent);
  auto* col = new QVBoxLayout(_layout_frame);
  auto* note = new QLabel("The layout sheet pane is not built yet.");
  note->setAlignment(Qt::AlignCenter);
  col->addWidget(note);
}

void App::_show_layout_pane(bool show) {
  if (!_layout_frame || !_map_frame) return;
  _layout_frame->setVisible(show);
  _map_frame->setVisible(!show);
}

}  // namespace mobrik
