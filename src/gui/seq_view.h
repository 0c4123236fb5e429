#pragma once

// The sequence panel: every chain's residues wrapped to the view's width and coloured by
// domain, with selection by dragging across residues, clicking a domain bar (Shift extends
// over the domains between) or a CDR's mark, or double-clicking a residue, and Ctrl+C to copy.
// Ctrl+wheel and Ctrl+= / Ctrl+- / Ctrl+0 zoom the panel, which reflows at the new size.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QGraphicsView>
#include <QPointer>
#include <QThread>

#include "core/sequence/numbering.h"
#include "gui/render_canvas.h"

class QGraphicsItem;

namespace mobrik {

inline constexpr char SEQ_SELECT_FILL[] = "#b3d4fc";
// The panel's zoom: 1 is the default reading size; each step is the map's `ZOOM_STEP`.
inline constexpr double SEQ_ZOOM_MIN = 0.75;
inline constexpr double SEQ_ZOOM_MAX = 4.0;

/// One selected residue range [start, end) of chain `chain`; start == end is a caret.
struct SeqSel {
  int chain = 0;
  int start = 0;
  int end = 0;
  bool operator==(const SeqSel&) const = default;
};

class SeqView : public QGraphicsView {
  Q_OBJECT
 public:
  explicit SeqView(QWidget* parent = nullptr);
  /// Waits for a layout still being made on its thread.
  ~SeqView() override;

  /// Shows `sequences` (not owned; null for none), keeping the selection where it still fits.
  void show_sequences(const std::vector<SequenceEntry>* sequences);
  /// Lays the panel out again at the view's width. A long one is laid out on a thread of its
  /// own and drawn in slices between events; `drawn` says when it is all there.
  void redraw();
  bool drawn() const { return _drawn; }
  /// Puts the selected residues on the clipboard.
  void copy();
  /// One zoom step larger or smaller (limited to `SEQ_ZOOM_MIN`..`SEQ_ZOOM_MAX`), or back to 1;
  /// the zoom stays across new Scenes.
  void zoom_in();
  void zoom_out();
  void reset_zoom();
  double zoom() const { return _zoom; }
  /// The tooltip of the residue at `pos` (canvas coordinates): its number and what it is, from
  /// the core's numbering of its chain; empty off the residues.
  QString residue_tip(QPointF pos);
  const std::vector<SeqRowHit>& rows() const { return _rows; }
  const std::vector<SeqBarHit>& bars() const { return _bars; }
  const std::vector<SeqCdrHit>& cdr_hits() const { return _cdrs; }
  const std::vector<SeqSel>& selection() const { return _sel; }

 signals:
  /// A line for the status log.
  void status(const QString& line);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::optional<std::pair<int, int>> _hit(QPointF pos) const;
  std::optional<SeqSel> _bar_hit(QPointF pos) const;
  const SeqCdrHit* _cdr_hit(QPointF pos) const;
  void _select_cdr(const SeqCdrHit& cdr);
  // Zooms keeping the residue line at `anchor` (viewport pixels) where it is.
  void _set_zoom(double zoom, QPoint anchor = {});
  const DomainSpan* _domain_at(int ci, int res) const;
  QString _text(int ci) const;
  void _select_domain(int ci, int start, int end, bool extend = false);
  void _draw_selection();
  void _start_paint(const std::shared_ptr<SeqPanelPlan>& plan, unsigned drawing);
  void _paint_from(const std::shared_ptr<SeqPanelPlan>& plan, std::size_t from, unsigned drawing);
  QGraphicsScene* _canvas;
  unsigned _drawing = 0;  // counts redraws: a slice of an older one is not drawn
  bool _drawn = true;
  std::vector<QPointer<QThread>> _planners;  // layouts of long panels under way
  const std::vector<SequenceEntry>* _seqs = nullptr;
  std::vector<SeqRowHit> _rows;
  std::vector<SeqBarHit> _bars;
  std::vector<SeqCdrHit> _cdrs;
  std::vector<std::optional<ChainNumbering>> _numbering;  // per chain, made on first use
  double _zoom = 1.0;
  std::vector<SeqSel> _sel;
  std::optional<std::pair<int, int>> _anchor;
  std::optional<std::pair<int, int>> _domain_anchor;
  std::vector<QGraphicsItem*> _band;
};

}  // namespace mobrik
