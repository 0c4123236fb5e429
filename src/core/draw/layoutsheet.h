#pragma once

// Layout sheets: several antibodies' maps on one grid at one shared scale with one merged
// legend. The geometry is computed once as DrawOps in sheet pixels (origin top-left, y down),
// so the screen, the PNG and the SVG place exactly the same things. The back ends are sheet_svg
// (SVG), sheet_png (raster) and the desktop program's canvas.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/draw/drawop.h"
#include "core/draw/scene.h"

namespace mobrik {

inline constexpr std::string_view CELL_BG = "#ffffff";      // fill of every cell
inline constexpr std::string_view CELL_BORDER = "#d8d8de";  // outline of a cell
inline constexpr std::string_view NAME_FILL = "#222222";    // tile heading
inline constexpr std::string_view CODE_FILL = "#666666";    // captions; star without a colour
inline constexpr std::string_view EMPTY_FILL = "#aaaaaa";   // the "(no map)" text
inline constexpr double MAP_ASPECT = 0.9;                   // map box height ÷ width
/// Margin of a tile's map, both when its span is measured and when it is drawn, so they agree.
inline constexpr double TILE_MARGIN = 10;
inline constexpr std::string_view NO_MAP_TEXT = "(no map)";
/// A stored legend position beyond this many grid sizes (or not a number) counts as none.
inline constexpr double LEGEND_POS_MAX = 10;

/// One caption line under a tile's map: a plain text, or an ADC payload line drawn after a
/// small star in `color` (`CODE_FILL` when it has none).
struct CaptionLine {
  std::string text;
  bool payload = false;
  std::optional<std::string> color;  ///< payload lines only
  bool operator==(const CaptionLine&) const = default;
};

/// A plain caption line.
inline CaptionLine plain_line(std::string text) {
  return {std::move(text), false, std::nullopt};
}
/// A payload caption line.
inline CaptionLine payload_line(std::string text, std::optional<std::string> color) {
  return {std::move(text), true, std::move(color)};
}

/// What the geometry needs of one tile: its heading, captions and the span (width, height,
/// scene units) its map needs; no span when the antibody cannot be drawn.
struct TileGeometry {
  std::string name;
  std::vector<CaptionLine> codes;
  std::optional<std::pair<double, double>> span;
};

/// Parameters of `layout`; the defaults are the sheet's own.
struct SheetParams {
  double width = 1200;  ///< requested sheet width, pixels
  double fs_name = 17;  ///< heading size unless the name style sets one
  double fs_code = 12;  ///< caption size
  double pad = 14;
  double gap = 8;
  std::optional<double> max_height;  ///< shrink the sheet to fit this height
  double code_lead = 7;              ///< extra space per caption line
  std::optional<std::vector<LegendEntry>> legend;
  LabelStyle name_style;
  LabelStyle legend_style;
  bool hide_empty_borders = false;  ///< empty cells get no outline
  /// The legend's top-left as fractions of the grid's width and height; absent: under the grid.
  std::optional<std::pair<double, double>> legend_pos;
};

/// A laid-out sheet: the grid operations followed by the legend operations, the sheet size and
/// the grid size (pixels, in the same space as the operations).
struct SheetLayout {
  std::vector<DrawOp> ops;
  std::pair<double, double> size;
  std::pair<double, double> grid_size;
};

/// Lays out a rows × cols sheet of `tiles` (row-major; absent = empty cell; missing entries
/// count as empty): cells of one size, every map at the largest scale at which all of them fit
/// their boxes, captions, and the legend under the grid or at `legend_pos`. Rows and columns
/// below 1 count as 1.
SheetLayout layout(const std::vector<std::optional<TileGeometry>>& tiles, int rows, int cols,
                   const SheetParams& params = {});

/// One tile as the renderers take it; `scene` is null when the antibody cannot be drawn.
struct SheetTile {
  std::string name;
  std::vector<CaptionLine> codes;
  std::shared_ptr<const Scene> scene;
};
using SheetTiles = std::vector<std::optional<SheetTile>>;

/// The sheet legend: every tile's legend entries in row-major order, each key once (the first
/// wins), with payload texts stripped of their " · DAR n" so that DARs merge.
std::vector<LegendEntry> combine_legend(const SheetTiles& tiles);

/// Scales every operation about the origin by `scale` (text sizes rounded half to even, at
/// least 5; star points too), then moves it by (dx, dy). Changes `ops` in place.
void transform_ops(std::vector<DrawOp>& ops, double scale = 1.0, double dx = 0, double dy = 0);

/// The twelve vertices (flat x0, y0, x1, y1, …) of a six-pointed star with tip radius `r`:
/// vertex i at angle 90° − 30° × i, tips at r, notches at r / √3.
std::vector<double> star_points(double cx, double cy, double r);

/// The key under which legend entries merge: colour, text without a trailing DAR, shape.
using LegendKey = std::tuple<std::string, std::string, std::optional<Kind<LegendShape>>>;
LegendKey legend_key(const LegendEntry& entry);

/// `text` without a trailing " · DAR n".
std::string strip_dar(std::string_view text);

// What every back end of a sheet shares.

/// The options all sheet back ends share.
struct SheetOptions {
  double width = 1200;       ///< sheet width, pixels
  double scale = 2.0;        ///< raster only: pixels per sheet pixel
  bool transparent = false;  ///< no page background (cells stay white in SVG)
  bool show_codes = true;    ///< false: every tile's captions are left out
  bool show_legend = false;  ///< true: the merged legend is drawn
  LabelStyle name_style;
  LabelStyle legend_style;
  std::optional<std::pair<double, double>> legend_pos;
};

/// The geometry every back end draws: tile spans from their Scenes (margin `TILE_MARGIN`),
/// captions emptied without `show_codes`, the merged legend with `show_legend`.
SheetLayout prepare_sheet(const SheetTiles& tiles, int rows, int cols, const SheetOptions& opts,
                          std::optional<double> max_height, bool hide_empty_borders);

/// A copy of `scene` without title, legend and sequences: the sheet draws those on its own.
Scene tile_scene(const Scene& scene);

}  // namespace mobrik
