#pragma once

// The screen back end: a Scene drawn onto a QGraphicsScene (the map canvas), fitted to the
// canvas and zoomed and panned by the view, or into one box of a layout sheet (tile mode); and
// the sequence panel drawn onto a second canvas at a fixed readable size, with the hit records
// the map view uses to map pointer positions back to residues and domains. Canvas coordinates
// are pixels, y down, with the origin at the canvas's top-left. Items are drawn in the SVG's
// order and stack in creation order; nothing is cached as a pixmap, so the view paints every
// item at the screen's device resolution.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <QGraphicsScene>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include "core/draw/drawop.h"
#include "core/draw/layoutsheet.h"
#include "core/draw/scene.h"

class QGraphicsItem;
class QGraphicsView;

namespace mobrik {

inline constexpr int CANVAS_TAG = 0;  // QGraphicsItem::data(CANVAS_TAG) holds the item's tag

/// The tag of the sequence panel's residue-line texts.
inline constexpr std::string_view SEQRES_TAG = "seqres";

/// A residue line of the sequence panel: chain index, first residue, letters on the line, the
/// top-left of its text, the character advance and the cell height (residue size + 2).
struct SeqRowHit {
  int chain, start, n;
  double x, y, cw, h;
};
/// A domain bar of the sequence panel: chain index, the domain's stored range, its rectangle.
struct SeqBarHit {
  int chain, start, end;
  double x, y, w, h;
};
/// A CDR of the sequence panel: chain index, its name and range, and a rectangle that takes
/// clicks (its mark, widened to be hit, or its label).
struct SeqCdrHit {
  int chain;
  std::string name;
  int start, end;
  double x, y, w, h;
};
struct SeqPanelHits {
  std::vector<SeqRowHit> rows;
  std::vector<SeqBarHit> bars;
  std::vector<SeqCdrHit> cdrs;
};
/// Tile mode: the box (canvas pixels) a layout-sheet tile is drawn into, and its shared scale.
struct TileBox {
  double x, y, w, h, scale;
};

// The canvas font of each role. Text sizes are pixels, the unit every other length of the
// canvas is in, so text fits the rows and boxes the layouts size by it on every screen.
inline constexpr std::string_view CANVAS_SANS = "Arial";          // capsule labels, title
inline constexpr std::string_view CANVAS_TEXT = "Helvetica";      // legend, panel texts
inline constexpr std::string_view CANVAS_RESIDUES = "Courier";    // panel residue lines
inline constexpr double NOTE_SIZE = 12, NOTE_SUB_SIZE = 10;       // note sizes without a style
inline constexpr double NOTE_FLOOR = 9, NOTE_SUB_FLOOR = 7;       // smallest note sizes, map
inline constexpr double TILE_NOTE_FLOOR = 5, TILE_SUB_FLOOR = 4;  // the same in a tile
inline constexpr double SEQ_PANEL_FS = 11, SEQ_PANEL_LABEL_FS = 9;
inline constexpr double NOTE_SUB_DROP = 15, NOTE_SUB_DROP_FLOOR = 12;          // second line's drop
inline constexpr double CAPSULE_LABEL_SIZE = 10, CAPSULE_LABEL_SIZE_LONG = 8;  // × thickness/25
inline constexpr double CAPSULE_LABEL_FLOOR = 6;
inline constexpr double TITLE_Y = 16, TITLE_SIZE = 13;  // × the fit scale; × scale × zoom
inline constexpr int CAPSULE_POINTS = 30;               // polygon points of a capsule outline
inline constexpr int CURVE_SAMPLES = 21;                // points a quadratic curve is sampled at
inline constexpr int SEQ_PANEL_MIN_WRAP = 20;           // fewest residues a reflowed line holds

/// Which fonts texts placed by their top-left get: the map's blocks (legend and sequence panel:
/// `CANVAS_TEXT`, residue lines `CANVAS_RESIDUES`) or a sheet's (the label families, falling back
/// to `CANVAS_SHEET_FONT_FALLBACK`). Texts placed on a point always take the label families.
enum class CanvasTexts { blocks, sheet };

/// The one converter of draw operations into canvas items: each operation shifted by `offset`
/// becomes its items, stacked in the order they are added. Lines get round joins, shapes their
/// outline only with a stroke, texts hang from their point by their alignment.
class CanvasOps {
 public:
  CanvasOps(QGraphicsScene& canvas, CanvasTexts texts, QPointF offset = {});
  ~CanvasOps();
  CanvasOps(const CanvasOps&) = delete;
  CanvasOps& operator=(const CanvasOps&) = delete;

  /// The items of `op` (the last one made); null for a "map" operation or when nothing is drawn.
  QGraphicsItem* add(const DrawOp& op);
  /// `add` of every operation in order.
  void add(const std::vector<DrawOp>& ops);

 private:
  QGraphicsItem* _text(const DrawOp& op, QPointF at);

  class Fonts;
  QGraphicsScene& _canvas;
  CanvasTexts _texts;
  QPointF _offset;
  std::unique_ptr<Fonts> _fonts;
};

/// Draws `scene` fitted into a cw x ch pixel canvas (zoom/pan about the centre), or into `box`
/// in tile mode (then other items stay). Returns the effective scale (fit scale x zoom).
/// Outside tile mode every item is deleted first and the scene rectangle becomes
/// (0, 0, cw, ch), so a view shows canvas pixels one to one without scrolling; title and
/// legend are drawn only there, the legend pinned to the bottom edge, unaffected by zoom.
double draw_scene(QGraphicsScene& canvas, const Scene& scene, double cw, double ch,
                  double margin = 30, double zoom = 1.0, QPointF pan = {},
                  std::optional<TileBox> box = std::nullopt);

/// The sequence panel laid out but not drawn: its drawing ops, what they offer to the pointer
/// (the CDR marks, whose labels are measured as drawn, come with the drawing) and the scene
/// rectangle they need.
struct SeqPanelPlan {
  DrawBlock panel;
  double margin = 0;
  double zoom = 1;
  SeqPanelHits hits;
  QRectF rect;
};
SeqPanelPlan plan_sequence_panel(const std::vector<SequenceEntry>& sequences, double margin = 12,
                                 std::optional<double> avail_width = {}, double zoom = 1.0);
/// Draws the ops [from, to) of `plan` onto `canvas` as draw_sequence_panel draws them all,
/// adding the CDR marks among them to `cdrs` and, given `residue_lines`, the residue-line
/// items (the tagged ones) to it.
void paint_sequence_panel(QGraphicsScene& canvas, const SeqPanelPlan& plan, std::size_t from,
                          std::size_t to, std::vector<SeqCdrHit>& cdrs,
                          std::vector<QGraphicsItem*>* residue_lines = nullptr);

/// Draws the sequence panel; residue-line text items carry the tag "seqres". Deletes every item
/// first; the scene rectangle becomes the panel plus `margin` on every side ((0, 0, 1, 1)
/// without sequences). With `avail_width` the lines reflow to that canvas width. `zoom` scales
/// every text size and length of the panel (1 = the readable default), the lines reflowing to
/// the width at that size.
SeqPanelHits draw_sequence_panel(QGraphicsScene& canvas,
                                 const std::vector<SequenceEntry>& sequences, double margin = 12,
                                 std::optional<double> avail_width = {}, double zoom = 1.0);

/// Residues a panel line holds: 50 without a width (or one of at most 2 × margin), else
/// max(20, ⌊(width − 2 × margin) / advance⌋ − gutter_chars), so that lines with their
/// leading chain positions fit the width.
int seq_panel_wrap(double advance, double margin, std::optional<double> avail_width,
                   int gutter_chars = 0);

/// The font of the residue lines (`CANVAS_RESIDUES` 11 × `zoom`); its digit 0 gives the advance.
QFont seq_residue_font(double zoom = 1.0);

/// The capsule outline of a w × h glyph centred at (cx, cy), turned by `angle` degrees
/// clockwise on screen: 15 points of the right cap and 15 of the left one.
QPolygonF capsule_polygon(double cx, double cy, double w, double h, double angle);

/// Text size of a capsule label on a w × h pixel capsule: max(6, ⌊base × min(w, h)/25⌋),
/// base 10 for labels of at most 3 characters and 8 for longer ones.
int capsule_label_size(std::string_view label, double w, double h);

/// The quadratic Bézier through p0 (start), p1 (control) and p2 (end), sampled at t = i/20.
QPolygonF bezier_points(QPointF p0, QPointF p1, QPointF p2);

/// A canvas font: `family` (then its usual stand-in) at `size` pixels (rounded, at least 1),
/// bold or regular; outline faces only.
QFont canvas_font(std::string_view family, double size, bool bold);

/// Gives `view` the settings the canvases are drawn for: antialiased shapes and text, a white
/// background whatever the theme, the scene's (0, 0) at the viewport's top-left, no cached
/// background (everything is painted at the screen's device resolution). `scrolls` false (the
/// map, which is fitted to the view) hides the scroll bars; true (the sequence panel) keeps the
/// vertical bar always shown, so the viewport width the panel reflows to stays put.
void prepare_canvas_view(QGraphicsView& view, bool scrolls);

/// The tag of an item ("" when it has none).
QString canvas_tag(const QGraphicsItem& item);
/// Every item of `canvas` carrying `tag`, in stacking order (bottom first).
std::vector<QGraphicsItem*> tagged_items(const QGraphicsScene& canvas, std::string_view tag);
/// Deletes every item carrying `tag`.
void delete_tagged(QGraphicsScene& canvas, std::string_view tag);
/// Lifts every item carrying `tag` above all others, keeping their order among themselves.
void raise_tagged(QGraphicsScene& canvas, std::string_view tag);

// Layout sheets on screen: render_canvas_sheet.cpp.

/// A cell of a sheet drawn on screen: its grid position and its box (canvas pixels).
struct SheetCellBox {
  int row, col;
  double x, y, w, h;
};
/// A box in canvas pixels.
struct CanvasBox {
  double x, y, w, h;
};
/// What `draw_layout_sheet` drew, in canvas pixels after zoom: the sheet size, every cell box
/// in row-major order, the legend's box (absent without a legend) and the grid size.
struct SheetCanvasHits {
  std::pair<double, double> size;
  std::vector<SheetCellBox> cells;
  std::optional<CanvasBox> legend_box;
  std::pair<double, double> grid_size;
};

/// Draws a layout sheet onto `canvas` (every item deleted first): the same tiles, geometry and
/// merged legend as the SVG and PNG sheets, laid out `avail_width` wide (900 when absent or at
/// most 100) and shrunk to `avail_height`, with every cell outlined, empty ones too, so there
/// is somewhere visible to drop onto. `opts` gives the shared display options (its width, scale
/// and transparency are not used). A `zoom` other than 1 scales everything, tile maps and text
/// included. The scene rectangle becomes (0, 0, sheet size).
SheetCanvasHits draw_layout_sheet(QGraphicsScene& canvas, const SheetTiles& tiles, int rows,
                                  int cols, std::optional<double> avail_width,
                                  std::optional<double> avail_height, const SheetOptions& opts,
                                  double margin = TILE_MARGIN, double zoom = 1.0);

}  // namespace mobrik
