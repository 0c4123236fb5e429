#include "gui/seq_view.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include "core/draw/scene.h"
#include "gui/app_p.h"
#include "gui/map_view.h"
#include "gui/theme.h"
#include "gui/zoom_keys.h"

namespace mobrik {

namespace {

// Ops drawn between looks at the clock, and the time one slice of drawing may take. The first
// slice draws at least SEQ_PAINT_AT_ONCE ops, so a normal antibody's panel (a few hundred) is
// always drawn at once.
constexpr std::size_t SEQ_PAINT_STEP = 64;
constexpr std::size_t SEQ_PAINT_AT_ONCE = 3000;
// The most residues a panel is laid out for on the main thread (a few milliseconds).
constexpr std::size_t SEQ_PLAN_AT_ONCE = 20000;
constexpr qint64 SEQ_PAINT_SLICE_MS = 30;
// The residue lines lie above everything else (highlights and the selection band, which are
// drawn at 0), so letters stay readable; the band, drawn last, lies above the highlights.
// Given as each line is drawn, since lifting a long panel's lines afterwards would sort every
// item of the canvas.
constexpr double SEQ_RESIDUES_Z = 1;

QString _q(const std::string& s) {
  return QString::fromStdString(s);
}
}  // namespace

SeqView::SeqView(QWidget* parent) : QGraphicsView(parent), _canvas(new QGraphicsScene(this)) {
  setScene(_canvas);
  setAccessibleName("Sequences");
  setFrameShape(QFrame::NoFrame);
  prepare_canvas_view(*this, true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // the panel reflows instead
  theme::keep(this, [this] { setBackgroundBrush(QColor(_c("paper"))); });
  // Tab reaches the view too, so its zoom keys work without a mouse.
  setFocusPolicy(Qt::StrongFocus);
}

void SeqView::show_sequences(const std::vector<SequenceEntry>* sequences) {
  _seqs = sequences;
  _numbering.assign(_seqs ? _seqs->size() : 0, std::nullopt);
  redraw();
}

SeqView::~SeqView() {
  for (const auto& t : _planners)
    if (t) t->wait();
}

QString SeqView::residue_tip(QPointF pos) {
  for (const auto& row : _rows) {
    if (!(row.y <= pos.y() && pos.y() < row.y + row.h) || pos.x() < row.x) continue;
    const int col = int((pos.x() - row.x) / row.cw);  // the residue under the pointer
    if (col >= row.n || !_seqs || row.chain >= int(_numbering.size())) return {};
    auto& numbering = _numbering[std::size_t(row.chain)];
    if (!numbering) numbering = number_chain((*_seqs)[std::size_t(row.chain)].seq);
    const DomainSpan* shown = _domain_at(row.chain, row.start + col);
    return _q(residue_summary(*numbering, row.start + col, shown ? shown->label : ""));
  }
  return {};
}

bool SeqView::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QGraphicsView::viewportEvent(event);
  auto* help = static_cast<QHelpEvent*>(event);
  const QString tip = residue_tip(mapToScene(help->pos()));
  if (tip.isEmpty()) QToolTip::hideText();
  else QToolTip::showText(help->globalPos(), tip, viewport());
  return true;
}

void SeqView::redraw() {
  _band.clear();  // the canvas is cleared, band included
  _canvas->clear();
  _rows.clear();
  _bars.clear();
  _cdrs.clear();
  _drawn = false;
  static const std::vector<SequenceEntry> none;
  const auto& seqs = _seqs ? *_seqs : none;
  double width = std::max(50, viewport()->width());
  int n = int(seqs.size());
  std::erase_if(_sel, [n](const SeqSel& s) { return s.chain >= n; });
  if (_domain_anchor && _domain_anchor->first >= n) _domain_anchor.reset();
  if (_anchor && _anchor->first >= n) _anchor.reset();
  const unsigned drawing = ++_drawing;
  std::size_t residues = 0;
  for (const auto& e : seqs) residues += e.seq.size();
  if (residues <= SEQ_PLAN_AT_ONCE) {
    _start_paint(std::make_shared<SeqPanelPlan>(plan_sequence_panel(seqs, 12, width, _zoom)),
                 drawing);
    return;
  }
  // Laying out long chains takes a while: on a thread of its own, from a copy, since the
  // entries may be replaced meanwhile.
  std::erase(_planners, nullptr);
  auto copy = std::make_shared<const std::vector<SequenceEntry>>(seqs);
  auto plan = std::make_shared<SeqPanelPlan>();
  QThread* planner = QThread::create(
      [copy, plan, width, zoom = _zoom] { *plan = plan_sequence_panel(*copy, 12, width, zoom); });
  connect(
      planner, &QThread::finished, this, [this, plan, drawing] { _start_paint(plan, drawing); },
      Qt::QueuedConnection);
  connect(planner, &QThread::finished, planner, &QObject::deleteLater);
  _planners.emplace_back(planner);
  planner->start();
}

void SeqView::_start_paint(const std::shared_ptr<SeqPanelPlan>& plan, unsigned drawing) {
  if (drawing != _drawing) return;
  _canvas->setSceneRect(plan->rect);
  _rows = plan->hits.rows;
  _bars = plan->hits.bars;
  _paint_from(plan, 0, drawing);
}

// A long panel is drawn a slice at a time, the event loop running between slices, so that the
// window keeps answering; the selection is drawn again once it is all there. A newer redraw
// ends an older one.
void SeqView::_paint_from(const std::shared_ptr<SeqPanelPlan>& plan, std::size_t from,
                          unsigned drawing) {
  if (drawing != _drawing) return;
  const std::size_t n = plan->panel.ops.size();
  const std::size_t at_once = from == 0 ? SEQ_PAINT_AT_ONCE : 0;
  QElapsedTimer slice;
  slice.start();
  std::vector<QGraphicsItem*> residue_lines;
  while (from < n) {
    const std::size_t to = std::min(n, from + SEQ_PAINT_STEP);
    residue_lines.clear();
    paint_sequence_panel(*_canvas, *plan, from, to, _cdrs, &residue_lines);
    for (QGraphicsItem* line : residue_lines) line->setZValue(SEQ_RESIDUES_Z);
    from = to;
    if (from < n && from >= at_once && slice.elapsed() >= SEQ_PAINT_SLICE_MS) {
      QTimer::singleShot(0, this,
                         [this, plan, from, drawing] { _paint_from(plan, from, drawing); });
      return;
    }
  }
  _drawn = true;
  _draw_selection();
}

void SeqView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_C && (event->modifiers() & Qt::ControlModifier)) {
    event->accept();
    return copy();
  }
  if (apply_zoom_key(*event,
                     {[this] { zoom_in(); }, [this] { zoom_out(); }, [this] { reset_zoom(); }}))
    return;
  QGraphicsView::keyPressEvent(event);
}

void SeqView::wheelEvent(QWheelEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier)) return QGraphicsView::wheelEvent(event);
  event->accept();
  const int delta = event->angleDelta().y() ? event->angleDelta().y() : event->angleDelta().x();
  const QPoint at = event->position().toPoint();
  if (delta > 0) _set_zoom(std::min(_zoom * ZOOM_STEP, SEQ_ZOOM_MAX), at);
  else if (delta < 0) _set_zoom(std::max(_zoom / ZOOM_STEP, SEQ_ZOOM_MIN), at);
}

void SeqView::zoom_in() {
  _set_zoom(std::min(_zoom * ZOOM_STEP, SEQ_ZOOM_MAX));
}

void SeqView::zoom_out() {
  _set_zoom(std::max(_zoom / ZOOM_STEP, SEQ_ZOOM_MIN));
}

void SeqView::reset_zoom() {
  _set_zoom(1.0);
}

void SeqView::_set_zoom(double zoom, QPoint anchor) {
  if (zoom == _zoom) return;
  // The residue line at `anchor` (or the last one above it) stays at the same height in the
  // view, so zooming does not lose the reader's place.
  const double at_y = mapToScene(anchor).y();
  const SeqRowHit* before = nullptr;
  for (const auto& row : _rows)
    if (row.y <= at_y) before = &row;
  std::optional<std::pair<int, int>> key;
  double below = 0;
  if (before) {
    key = std::pair{before->chain, before->start};
    below = (at_y - before->y) / before->h;
  }
  _zoom = zoom;
  redraw();
  if (!key) return;
  for (const auto& row : _rows) {
    if (row.chain != key->first || key->second < row.start || key->second >= row.start + row.n)
      continue;
    const double target = row.y + below * row.h;
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + int(std::lround(target - mapToScene(anchor).y())));
    break;
  }
}

void SeqView::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  // After the resize is laid out, so the panel wraps at the new width.
  QTimer::singleShot(0, this, [this] { redraw(); });
}

std::optional<std::pair<int, int>> SeqView::_hit(QPointF pos) const {
  for (const auto& row : _rows) {
    if (row.y <= pos.y() && pos.y() < row.y + row.h) {
      double col = std::nearbyint((pos.x() - row.x) / row.cw);  // halves to even
      int c = int(std::clamp(col, 0.0, double(row.n)));
      return std::pair{row.chain, row.start + c};
    }
  }
  return std::nullopt;
}

std::optional<SeqSel> SeqView::_bar_hit(QPointF pos) const {
  for (const auto& b : _bars)
    if (b.x <= pos.x() && pos.x() < b.x + b.w && b.y <= pos.y() && pos.y() < b.y + b.h)
      return SeqSel{b.chain, b.start, b.end};
  return std::nullopt;
}

const SeqCdrHit* SeqView::_cdr_hit(QPointF pos) const {
  for (const auto& c : _cdrs)
    if (c.x <= pos.x() && pos.x() < c.x + c.w && c.y <= pos.y() && pos.y() < c.y + c.h) return &c;
  return nullptr;
}

// Like a domain picked alone: one range, no anchor for Shift ranges.
void SeqView::_select_cdr(const SeqCdrHit& cdr) {
  _anchor.reset();
  _domain_anchor.reset();
  _sel = {{cdr.chain, cdr.start, cdr.end}};
  _draw_selection();
  QString name = _seqs && cdr.chain < int(_seqs->size()) ? _q((*_seqs)[cdr.chain].name) : "?";
  emit status(QString("Selected %1 of %2 (%3-%4, %5 aa) — Ctrl+C to copy.")
                  .arg(_q(cdr.name), name)
                  .arg(cdr.start + 1)
                  .arg(cdr.end)
                  .arg(cdr.end - cdr.start));
}

const DomainSpan* SeqView::_domain_at(int ci, int res) const {
  if (!_seqs || ci < 0 || ci >= int(_seqs->size())) return nullptr;
  for (const auto& d : (*_seqs)[ci].domains)
    if (d.start <= res && res < d.end) return &d;
  return nullptr;
}

QString SeqView::_text(int ci) const {
  if (!_seqs || ci < 0 || ci >= int(_seqs->size())) return {};
  return _q((*_seqs)[ci].seq);
}

void SeqView::_select_domain(int ci, int start, int end, bool extend) {
  std::optional<int> index;
  const std::vector<DomainSpan>* domains = nullptr;
  if (_seqs && ci >= 0 && ci < int(_seqs->size())) {
    domains = &(*_seqs)[ci].domains;
    for (std::size_t k = 0; k < domains->size(); ++k)
      if ((*domains)[k].start == start && (*domains)[k].end == end) {
        index = int(k);
        break;
      }
  }
  _anchor.reset();
  if (extend && _domain_anchor && _domain_anchor->first == ci && index) {
    int lo = std::min(_domain_anchor->second, *index);
    int hi = std::max(_domain_anchor->second, *index);
    _sel.clear();
    for (int k = lo; k <= hi; ++k) _sel.push_back({ci, (*domains)[k].start, (*domains)[k].end});
    _draw_selection();
    if (_sel.size() > 1) {
      emit status(QString("Selected %1 domains, %2-%3 — Ctrl+C to copy.")
                      .arg(_sel.size())
                      .arg(_q((*domains)[lo].label), _q((*domains)[hi].label)));
      return;
    }
  } else {
    _sel = {{ci, start, end}};
    _domain_anchor.reset();
    if (index) _domain_anchor = std::pair{ci, *index};
    _draw_selection();
  }
  QString label = index ? _q((*domains)[*index].label) : QString("domain");
  QString name = domains ? _q((*_seqs)[ci].name) : QString("?");
  emit status(QString("Selected %1 of %2 (%3-%4, %5 aa) — Ctrl+C to copy.")
                  .arg(label, name)
                  .arg(start + 1)
                  .arg(end)
                  .arg(end - start));
}

void SeqView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  setFocus(Qt::MouseFocusReason);  // so Ctrl+C reaches the panel
  QPointF pos = mapToScene(event->position().toPoint());
  bool shift = event->modifiers() & Qt::ShiftModifier;
  if (auto bar = _bar_hit(pos)) {
    _select_domain(bar->chain, bar->start, bar->end, shift);
    return;
  }
  if (const SeqCdrHit* cdr = _cdr_hit(pos)) return _select_cdr(*cdr);
  auto hit = _hit(pos);
  if (shift) {
    if (hit)
      if (const DomainSpan* d = _domain_at(hit->first, hit->second))
        _select_domain(hit->first, d->start, d->end, true);
    return;
  }
  _anchor = hit;
  _domain_anchor.reset();
  _sel.clear();
  if (hit) _sel.push_back({hit->first, hit->second, hit->second});
  _draw_selection();
}

void SeqView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  if (!_anchor) return;
  QPointF pos = mapToScene(event->position().toPoint());
  auto [a, r] = *_anchor;
  int other = int(_text(a).size());
  if (auto hit = _hit(pos)) {
    if (hit->first == a) other = hit->second;
    else if (hit->first < a) other = 0;
  }
  _sel = {{a, std::min(r, other), std::max(r, other)}};
  _draw_selection();
}

void SeqView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  QPointF pos = mapToScene(event->position().toPoint());
  if (auto hit = _hit(pos))
    if (const DomainSpan* d = _domain_at(hit->first, hit->second))
      _select_domain(hit->first, d->start, d->end, event->modifiers() & Qt::ShiftModifier);
}

void SeqView::_draw_selection() {
  for (QGraphicsItem* item : _band) {
    _canvas->removeItem(item);
    delete item;
  }
  _band.clear();
  for (const auto& s : _sel) {
    if (s.start == s.end) continue;
    for (const auto& row : _rows) {
      if (row.chain != s.chain) continue;
      int a = std::max(s.start, row.start), b = std::min(s.end, row.start + row.n);
      if (a >= b) continue;
      auto* band = _canvas->addRect(row.x + (a - row.start) * row.cw, row.y - 1, (b - a) * row.cw,
                                    row.h, Qt::NoPen, QColor(SEQ_SELECT_FILL));
      band->setData(CANVAS_TAG, "band");
      _band.push_back(band);
    }
  }
}

void SeqView::copy() {
  if (_sel.empty()) {
    emit status("Select residues in the Sequences panel first (drag across them), then Ctrl+C.");
    return;
  }
  QString text;
  for (const auto& s : _sel) text += _text(s.chain).mid(s.start, s.end - s.start);
  if (text.isEmpty()) return;
  QApplication::clipboard()->setText(text);
  if (_sel.size() == 1) {
    const SeqSel& s = _sel[0];
    QString name = "?";
    if (_seqs && s.chain < int(_seqs->size())) name = _q((*_seqs)[s.chain].name);
    emit status(QString("Copied %1 residues from %2 (%3-%4).")
                    .arg(text.size())
                    .arg(name)
                    .arg(s.start + 1)
                    .arg(s.end));
  } else {
    emit status(
        QString("Copied %1 residues from %2 selections.").arg(text.size()).arg(_sel.size()));
  }
}

}  // namespace mobrik
