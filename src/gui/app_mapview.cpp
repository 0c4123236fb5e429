// The canvases on show: the map and the sequence panel get the Scene, the layout pane takes the
// map's place while a sheet is open; the body's dividers.

#include <QPushButton>
#include <QSplitter>
#include <QTimer>

#include "gui/app.h"
#include "gui/history_pane.h"
#include "gui/layout_pane.h"
#include "gui/map_view.h"
#include "gui/seq_view.h"

namespace mobrik {

void App::_show_scene() {
  _map->show_scene(scene ? &*scene : nullptr);
  _seq->show_sequences(scene && scene->sequences ? &*scene->sequences : nullptr);
}

// Showing folds the chains and sequences column away, remembering where the dividers were;
// hiding brings it back with the dividers put back once the splitter has laid it out.
void App::_show_layout_pane(bool show) {
  if (!_layout || !_map_frame) return;
  if (show) {
    if (_right && _body && !_right->isHidden()) {
      _layout_sashes.clear();
      const QList<int> sizes = _body->sizes();
      int pos = 0;
      for (int k = 0; k + 1 < sizes.size(); ++k) {
        pos += sizes[k] + (k ? _body->handleWidth() : 0);
        _layout_sashes.push_back(pos);
      }
      _right->hide();
    }
    _map_frame->hide();
    _layout->show();
  } else {
    _layout->end_drag();
    _layout->hide();
    _map_frame->show();
    if (_right && _right->isHidden()) {
      _right->show();
      std::vector<int> sashes = std::move(_layout_sashes);
      _layout_sashes.clear();
      QTimer::singleShot(0, _body, [this, sashes] {
        for (std::size_t i = 0; i < sashes.size(); ++i) _frame->set_sash(int(i), sashes[i]);
      });
    }
  }
  if (_history) {
    _history->save_button()->setText(active_layout_id ? "💾 Save layout…" : "💾 Save maps…");
    _history->save_button()->setAccessibleName(_history->save_button()->text());
  }
  if (show) _layout->redraw();
}

}  // namespace mobrik
