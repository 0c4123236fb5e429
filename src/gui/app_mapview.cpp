// Map view and sequence selection: zoom, pan and fit of the map canvas; hit testing, selecting
// and copying residues on the sequence canvas.

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QClipboard>
#include <QGraphicsItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QWheelEvent>

#include "gui/app.h"
#include "gui/app_p.h"

namespace mobrik {

namespace {
QString _q(const std::string& s) {
  return QString::fromStdString(s);
}
}  // namespace

void App::_redraw() {
  if (!scene || !_map_view) return;
  QSize vp = _map_view->viewport()->size();
  double cw = std::max(50, vp.width()), ch = std::max(50, vp.height());
  draw_scene(*_map_canvas, *scene, cw, ch, 30, zoom, QPointF(pan_x, pan_y));
}

void App::_clear_map() {
  if (_map_canvas) _map_canvas->clear();
}

void App::_reset_view() {
  zoom = 1.0;
  pan_x = pan_y = 0.0;
  _drag.reset();
  if (_map_view) _map_view->viewport()->unsetCursor();
  _redraw();
}

void App::_on_map_zoom(QWheelEvent* event) {
  if (!scene) return;
  int delta = event->angleDelta().y() ? event->angleDelta().y() : event->angleDelta().x();
  if (delta == 0) return;
  double next = delta > 0 ? zoom * ZOOM_STEP : zoom / ZOOM_STEP;
  next = std::clamp(next, ZOOM_MIN, ZOOM_MAX);
  if (next == zoom) return;
  QSize vp = _map_view->viewport()->size();
  double cx = std::max(50, vp.width()) / 2.0, cy = std::max(50, vp.height()) / 2.0;
  double r = next / zoom;
  QPointF p = event->position();
  pan_x = (p.x() - cx) * (1 - r) + pan_x * r;
  pan_y = (p.y() - cy) * (1 - r) + pan_y * r;
  zoom = next;
  _redraw();
}

void App::_on_map_pan_start(QMouseEvent* event) {
  _drag = event->position();
  _map_view->viewport()->setCursor(Qt::SizeAllCursor);
}

void App::_on_map_pan_move(QMouseEvent* event) {
  if (!_drag || !scene || !(event->buttons() & Qt::LeftButton)) return;
  QPointF p = event->position();
  pan_x += p.x() - _drag->x();
  pan_y += p.y() - _drag->y();
  _drag = p;
  _redraw();
}

void App::_on_map_pan_end(QMouseEvent*) {
  _drag.reset();
  _map_view->viewport()->unsetCursor();
}

void App::_set_sash(int i, int pos, int tries) {
  if (!_body || i < 0 || i + 1 >= _body->count()) return;
  QList<int> sizes = _body->sizes();
  int before = 0;
  for (int k = 0; k <= i; ++k) before += sizes[k] + (k ? _body->handleWidth() : 0);
  int shift = pos - before;
  sizes[i] += shift;
  sizes[i + 1] -= shift;
  _body->setSizes(sizes);
  int now = 0;
  QList<int> after = _body->sizes();
  for (int k = 0; k <= i; ++k) now += after[k] + (k ? _body->handleWidth() : 0);
  if (tries > 0 && std::abs(now - pos) > 2)
    QTimer::singleShot(50, _body, [this, i, pos, tries] { _set_sash(i, pos, tries - 1); });
}

void App::_redraw_seq() {
  if (!_seq_canvas) return;
  _seq_band.clear();  // the canvas helper clears the canvas, band included
  static const std::vector<SequenceEntry> none;
  const auto& seqs = scene && scene->sequences ? *scene->sequences : none;
  double width = std::max(50, _seq_view->viewport()->width());
  SeqPanelHits hits = draw_sequence_panel(*_seq_canvas, seqs, 12, width);
  _seq_rows = std::move(hits.rows);
  _seq_bars = std::move(hits.bars);
  int n = int(seqs.size());
  std::erase_if(_seq_sel, [n](const SeqSel& s) { return s.chain >= n; });
  if (_seq_domain_anchor && _seq_domain_anchor->first >= n) _seq_domain_anchor.reset();
  if (_seq_anchor && _seq_anchor->first >= n) _seq_anchor.reset();
  _draw_seq_selection();
}

std::optional<std::pair<int, int>> App::_seq_hit(QPointF pos) const {
  for (const auto& row : _seq_rows) {
    if (row.y <= pos.y() && pos.y() < row.y + row.h) {
      double col = std::nearbyint((pos.x() - row.x) / row.cw);  // halves to even
      int c = int(std::clamp(col, 0.0, double(row.n)));
      return std::pair{row.chain, row.start + c};
    }
  }
  return std::nullopt;
}

std::optional<SeqSel> App::_seq_bar_hit(QPointF pos) const {
  for (const auto& b : _seq_bars)
    if (b.x <= pos.x() && pos.x() < b.x + b.w && b.y <= pos.y() && pos.y() < b.y + b.h)
      return SeqSel{b.chain, b.start, b.end};
  return std::nullopt;
}

const DomainSpan* App::_domain_at(int ci, int res) const {
  if (!scene || !scene->sequences || ci < 0 || ci >= int(scene->sequences->size())) return nullptr;
  for (const auto& d : (*scene->sequences)[ci].domains)
    if (d.start <= res && res < d.end) return &d;
  return nullptr;
}

QString App::_seq_text(int ci) const {
  if (!scene || !scene->sequences || ci < 0 || ci >= int(scene->sequences->size())) return {};
  return _q((*scene->sequences)[ci].seq);
}

void App::_seq_select_domain(int ci, int start, int end, bool extend) {
  std::optional<int> index;
  const std::vector<DomainSpan>* domains = nullptr;
  if (scene && scene->sequences && ci >= 0 && ci < int(scene->sequences->size())) {
    domains = &(*scene->sequences)[ci].domains;
    for (std::size_t k = 0; k < domains->size(); ++k)
      if ((*domains)[k].start == start && (*domains)[k].end == end) {
        index = int(k);
        break;
      }
  }
  _seq_anchor.reset();
  if (extend && _seq_domain_anchor && _seq_domain_anchor->first == ci && index) {
    int lo = std::min(_seq_domain_anchor->second, *index);
    int hi = std::max(_seq_domain_anchor->second, *index);
    _seq_sel.clear();
    for (int k = lo; k <= hi; ++k) _seq_sel.push_back({ci, (*domains)[k].start, (*domains)[k].end});
    _draw_seq_selection();
    if (_seq_sel.size() > 1) {
      _log(QString("Selected %1 domains, %2-%3 — Ctrl+C to copy.")
               .arg(_seq_sel.size())
               .arg(_q((*domains)[lo].label), _q((*domains)[hi].label)));
      return;
    }
  } else {
    _seq_sel = {{ci, start, end}};
    _seq_domain_anchor.reset();
    if (index) _seq_domain_anchor = std::pair{ci, *index};
    _draw_seq_selection();
  }
  QString label = index ? _q((*domains)[*index].label) : QString("domain");
  QString name = domains ? _q((*scene->sequences)[ci].name) : QString("?");
  _log(QString("Selected %1 of %2 (%3-%4, %5 aa) — Ctrl+C to copy.")
           .arg(label, name)
           .arg(start + 1)
           .arg(end)
           .arg(end - start));
}

void App::_seq_press(QMouseEvent* event) {
  _seq_view->setFocus(Qt::MouseFocusReason);  // so Ctrl+C reaches the panel
  QPointF pos = _seq_view->mapToScene(event->position().toPoint());
  bool shift = event->modifiers() & Qt::ShiftModifier;
  if (auto bar = _seq_bar_hit(pos)) {
    _seq_select_domain(bar->chain, bar->start, bar->end, shift);
    return;
  }
  auto hit = _seq_hit(pos);
  if (shift) {
    if (hit)
      if (const DomainSpan* d = _domain_at(hit->first, hit->second))
        _seq_select_domain(hit->first, d->start, d->end, true);
    return;
  }
  _seq_anchor = hit;
  _seq_domain_anchor.reset();
  _seq_sel.clear();
  if (hit) _seq_sel.push_back({hit->first, hit->second, hit->second});
  _draw_seq_selection();
}

void App::_seq_drag(QMouseEvent* event) {
  if (!_seq_anchor) return;
  QPointF pos = _seq_view->mapToScene(event->position().toPoint());
  auto [a, r] = *_seq_anchor;
  int other = int(_seq_text(a).size());
  if (auto hit = _seq_hit(pos)) {
    if (hit->first == a) other = hit->second;
    else if (hit->first < a) other = 0;
  }
  _seq_sel = {{a, std::min(r, other), std::max(r, other)}};
  _draw_seq_selection();
}

void App::_seq_double(QMouseEvent* event) {
  QPointF pos = _seq_view->mapToScene(event->position().toPoint());
  if (auto hit = _seq_hit(pos))
    if (const DomainSpan* d = _domain_at(hit->first, hit->second))
      _seq_select_domain(hit->first, d->start, d->end, event->modifiers() & Qt::ShiftModifier);
}

void App::_draw_seq_selection() {
  for (QGraphicsItem* item : _seq_band) {
    _seq_canvas->removeItem(item);
    delete item;
  }
  _seq_band.clear();
  for (const auto& s : _seq_sel) {
    if (s.start == s.end) continue;
    for (const auto& row : _seq_rows) {
      if (row.chain != s.chain) continue;
      int a = std::max(s.start, row.start), b = std::min(s.end, row.start + row.n);
      if (a >= b) continue;
      auto* band =
          _seq_canvas->addRect(row.x + (a - row.start) * row.cw, row.y - 1, (b - a) * row.cw, row.h,
                               Qt::NoPen, QColor(SEQ_SELECT_FILL));
      band->setData(CANVAS_TAG, "band");
      _seq_band.push_back(band);
    }
  }
  // The residues go above everything, so letters stay readable over band and highlights; the
  // band, made last, lies above the highlights.
  raise_tagged(*_seq_canvas, SEQRES_TAG);
}

void App::_seq_copy() {
  if (_seq_sel.empty()) {
    _log("Select residues in the Sequences panel first (drag across them), then Ctrl+C.");
    return;
  }
  QString text;
  for (const auto& s : _seq_sel) text += _seq_text(s.chain).mid(s.start, s.end - s.start);
  if (text.isEmpty()) return;
  QApplication::clipboard()->setText(text);
  if (_seq_sel.size() == 1) {
    const SeqSel& s = _seq_sel[0];
    QString name = "?";
    if (scene && scene->sequences && s.chain < int(scene->sequences->size()))
      name = _q((*scene->sequences)[s.chain].name);
    _log(QString("Copied %1 residues from %2 (%3-%4).")
             .arg(text.size())
             .arg(name)
             .arg(s.start + 1)
             .arg(s.end));
  } else {
    _log(QString("Copied %1 residues from %2 selections.").arg(text.size()).arg(_seq_sel.size()));
  }
}

}  // namespace mobrik
