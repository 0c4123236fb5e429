#pragma once

// Drawing operations in a block's local pixel space: origin at the block's top-left corner, y
// growing downward, lengths in the back end's pixels (or SVG units). The sequence panel, the
// legend box and the layout sheets are laid out once as these records, and every back end only
// shifts them and turns them into its own primitives, so all of them draw the same picture.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mobrik {

enum class DrawKind {
  rect,      ///< filled rectangle, outlined `stroke_width` wide when `stroke` is set
  text,      ///< one line of text placed at (x, y) by `align` and `valign`
  circle,    ///< filled circle centred at (x, y), outlined when `stroke` is set
  map,       ///< layout sheets: the box a tile's map is drawn into
  star,      ///< layout sheets: a filled polygon `points` centred at (x, y), tip radius `r`
  polygon,   ///< a filled polygon through `points`, outlined when `stroke` is set
  line,      ///< a straight line `points` x0, y0, x1, y1 in `stroke`, `stroke_width` wide
  curve,     ///< a quadratic Bézier `points` x0, y0, cx, cy, x1, y1 (control point between)
  polyline,  ///< an open line through `points`; with `smooth` a smoothed curve through them
  capsule,   ///< a w × h stadium centred at (x, y), turned `angle`, with `text` in `ink`
};

/// Where a text's x lies: its left end, its centre or its right end.
enum class HAlign { left, center, right };

/// Where a text's y lies: the top of its box, halfway up its letters (a label centred on a
/// point), or its baseline.
enum class VAlign { top, middle, baseline };

/// How the ends of a line are drawn.
enum class LineCap { flat, round };

/// Hit-test marker of a residue line: which chain, its first residue, and the cell height.
struct ResidueMark {
  int chain = 0;
  int first = 0;
  double cell_h = 0;  ///< residue font size + 2
  bool operator==(const ResidueMark&) const = default;
};

/// Hit-test marker of a domain bar: the chain and the domain's stored start and end.
struct DomainMark {
  int chain = 0;
  int start = 0;
  int end = 0;
  bool operator==(const DomainMark&) const = default;
};

/// Hit-test marker of a CDR's mark and label: the chain, the CDR's name and its residues.
struct CdrMark {
  int chain = 0;
  std::string name;
  int start = 0;
  int end = 0;
  bool operator==(const CdrMark&) const = default;
};

/// One drawing operation; only the fields of its kind are meaningful. Markers (`residues`,
/// `domain`, `cdr`, `cell`, `legend_box`) are passed on for hit testing and never drawn.
struct DrawOp {
  DrawKind kind = DrawKind::rect;
  double x = 0;
  double y = 0;
  double w = 0;  ///< rect, map, capsule
  double h = 0;  ///< rect, map, capsule
  double r = 0;  ///< circle, star
  std::string fill;
  std::optional<std::string> stroke;  ///< outline colour; the colour of a line
  std::string text;
  std::string font;  ///< text, capsule: family key "sans", "mono" or "serif"
  double size = 0;   ///< text, capsule: font size in the back end's points
  bool bold = false;
  std::optional<ResidueMark> residues;
  std::optional<DomainMark> domain;
  std::optional<CdrMark> cdr;
  // Layout-sheet additions.
  double scale = 0;                         ///< map: the sheet's shared scale
  int index = 0;                            ///< map: the tile's index in the input list
  std::vector<double> points;  ///< star, polygon, line, curve, polyline: flat x0, y0, x1, y1, …
  std::optional<std::pair<int, int>> cell;  ///< rect: (row, column) of a cell background
  bool legend_box = false;                  ///< rect: the legend's background box
  HAlign align = HAlign::left;              ///< text: which part of the text lies at x
  // Map additions.
  VAlign valign = VAlign::top;  ///< text
  double angle = 0;             ///< capsule, text: degrees clockwise on screen about (x, y)
  double stroke_width = 1;      ///< line width, or outline width with `stroke`
  std::string ink;              ///< capsule: its label's colour
  LineCap cap = LineCap::round;  ///< line, curve, polyline
  bool smooth = false;           ///< polyline
  bool operator==(const DrawOp&) const = default;
};

/// An operation of `kind` at (x, y) in `fill`; the constructors below add their fields.
inline DrawOp base_op(DrawKind kind, double x, double y, std::string_view fill) {
  DrawOp op;
  op.kind = kind;
  op.x = x;
  op.y = y;
  op.fill = fill;
  return op;
}

/// A "rect" operation without outline.
inline DrawOp rect_op(double x, double y, double w, double h, std::string_view fill) {
  DrawOp op = base_op(DrawKind::rect, x, y, fill);
  op.w = w;
  op.h = h;
  return op;
}

/// A "circle" operation.
inline DrawOp circle_op(double x, double y, double r, std::string_view fill) {
  DrawOp op = base_op(DrawKind::circle, x, y, fill);
  op.r = r;
  return op;
}

/// A "text" operation; an empty `font` leaves the family to the back end's fallback.
inline DrawOp text_op(double x, double y, std::string text, std::string_view fill,
                      std::string_view font, double size, bool bold) {
  DrawOp op = base_op(DrawKind::text, x, y, fill);
  op.text = std::move(text);
  op.font = font;
  op.size = size;
  op.bold = bold;
  return op;
}

/// Laid-out operations with the size of the block they cover.
struct DrawBlock {
  std::vector<DrawOp> ops;
  double width = 0;
  double height = 0;
};

}  // namespace mobrik
