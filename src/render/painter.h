#pragma once

// The one painter of draw operations and capsules on a QPainter, shared by the map's and the
// sheet's raster back ends (and open to the screen canvas where its rules agree): one colour
// reader, one font cache per drawing, one way to place a line of text.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QPolygonF>
#include <QString>

#include "core/draw/drawop.h"
#include "render/fonts.h"

namespace mobrik {

/// The colour of `text`: "#rgb", "#rrggbb" or "#rrggbbaa" (the palette's reader) or an SVG
/// colour name; else the colour of `fallback`, else black.
QColor qcolor(std::string_view text, std::string_view fallback);

/// The line a screen canvas draws through `pts` when asked to smooth it: a chain of quadratic
/// pieces from one midpoint to the next with the points as controls, from the first point to
/// the last.
QPainterPath smoothed_path(const QPolygonF& pts);

/// A new page image of ⌊w⌋ × ⌊h⌋ pixels, white or fully transparent; null when a side is below
/// one pixel. The sizes are checked in floating point before any conversion: more than
/// `max_pixels` in all or `max_side` on a side (or a size that is not a number) throws
/// std::runtime_error ("the {what} would be too large (W × H pixels)"), as does a failed
/// allocation.
class PixelLease;
QImage new_page_image(double w, double h, bool transparent, double max_pixels, double max_side,
                      std::string_view what, PixelLease* memory = nullptr);

/// Pixel memory for page images, kept when a page is done for the next one: a run of maps is
/// drawn into as many buffers as are in use at once instead of fresh memory for every page,
/// whose page faults cost as much as a good part of the drawing, and whose freed blocks let
/// the heap grow with every thread. Shared by threads; what it keeps goes with it.
class PageBuffers {
 public:
  PageBuffers() = default;
  PageBuffers(const PageBuffers&) = delete;
  PageBuffers& operator=(const PageBuffers&) = delete;

 private:
  friend class PixelLease;
  struct Free {
    void operator()(unsigned char* p) const;
  };
  struct Buffer {
    std::unique_ptr<unsigned char, Free> bytes;
    std::size_t size = 0;
  };
  std::mutex _lock;
  std::vector<Buffer> _free;
};

/// A buffer of a PageBuffers held for one image, given back when the lease ends (the image
/// made over it must be gone by then). Without buffers, it leases nothing and `new_page_image`
/// allocates as usual.
class PixelLease {
 public:
  explicit PixelLease(PageBuffers* from) : _from(from) {}
  ~PixelLease();
  PixelLease(const PixelLease&) = delete;
  PixelLease& operator=(const PixelLease&) = delete;

  bool pooled() const { return _from != nullptr; }
  /// At least `size` bytes: the smallest kept buffer that is large enough, else new memory.
  unsigned char* reserve(std::size_t size);

 private:
  PageBuffers* _from;
  PageBuffers::Buffer _held;
};

/// How a block of draw operations is painted. Positions and lengths are multiplied by `scale`
/// and then shifted by (ox, oy). With `sheet`, the layout sheet's rules: every text from the
/// bold list of its family at max(6, ⌊size × scale⌋) pixels, outlines `scale` wide, cell
/// backgrounds left clear when `clear_cells`, and unreadable colours replaced by the sheet's
/// own (cell, caption and heading colours) instead of the unknown-subtype grey.
struct OpPaintStyle {
  double scale = 1;
  double ox = 0, oy = 0;
  const QFont* mono_font = nullptr;  ///< map blocks: the residue font of "mono" texts
  bool sheet = false;
  bool clear_cells = false;
};

/// A QPainter with antialiased shapes and text and smooth image transforms, with the fonts of
/// the drawing (the caller's cache, so fonts measured before painting are loaded once).
/// Needs a QGuiApplication.
class Painter {
 public:
  Painter(QPaintDevice* device, FontCache& fonts);

  QPainter& qt() { return _p; }
  FontCache& fonts() { return _fonts; }

  /// One line of text at (x, y) in `ink`: horizontally by `h`; vertically with y on the
  /// ascender line (top), halfway between ascender and descender (middle) or on the baseline.
  /// Nothing without a font or a text.
  void text(const QFont* font, double x, double y, const QString& text, const QColor& ink, HAlign h,
            VAlign v);

  /// A capsule centred at `centre`: a w × h rounded rectangle (corner radius min(w, h)/2)
  /// rotated by `angle` degrees clockwise, filled with `fill`, outlined with `outline`, its
  /// label centred in `ink`.
  void capsule(QPointF centre, double w, double h, double angle, const QColor& fill,
               const QPen& outline, const QString& label, const QFont* label_font,
               const QColor& ink);

  /// Draws an operation of any kind but "map" (the caller's).
  void op(const DrawOp& op, const OpPaintStyle& style);

  /// `op` of every operation in order.
  void ops(const std::vector<DrawOp>& ops, const OpPaintStyle& style);

  /// Ends painting (also done on destruction).
  void end() { _p.end(); }

 private:
  QPainter _p;
  FontCache& _fonts;
};

}  // namespace mobrik
