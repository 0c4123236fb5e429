#pragma once

// The SVG back end, and the geometry helpers every back end shares so that the screen, the PNG
// and the SVG size a scene identically. One scene unit is one SVG unit.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/atomic_file.h"  // write_file_replacing, which save_svg uses
#include "core/drawop.h"
#include "core/scene.h"

namespace mobrik {

inline constexpr int SEQ_WRAP = 50;             // residues per sequence-panel line
inline constexpr double SEQ_FS = 11;            // residue font size
inline constexpr double SEQ_CW = SEQ_FS * 0.6;  // advance of one residue, SVG units

/// The scene's bounding box (min x, min y, max x, max y) in scene units (y up): glyphs by their
/// rotated extent, every connector point, circles, and an estimated box per note; (−1, −1, 1, 1)
/// when there is nothing.
std::array<double, 4> _bbox(const Scene& scene);

/// True when any of glyphs, connectors, overlays, shapes or notes is non-empty.
bool _has_map(const Scene& scene);

/// (width, height) the map needs in scene units: the bounding box plus `margin` on every side.
std::pair<double, double> scene_span(const Scene& scene, double margin = 30);

/// `text` made safe as XML character data: "&", "<" and ">" become entities; characters XML
/// cannot hold (control characters, malformed UTF-8) become U+FFFD.
std::string _esc(std::string_view text);

/// `_esc` plus the double quote, for attribute values that come from user data.
std::string _esc_attr(std::string_view text);

/// Appends the SVG elements of draw operations "rect", "text" and "circle", each shifted by
/// (ox, oy), one element per line; other kinds are left to their callers.
void draw_ops_to_svg(const std::vector<DrawOp>& ops, double ox, double oy,
                     std::vector<std::string>& lines);

/// The scene as a self-contained SVG document (no XML declaration, lines joined by "\n"):
/// the map, the legend box under it and the sequence panel under that. `transparent` leaves
/// out the white background.
std::string scene_to_svg(const Scene& scene, double margin = 28, bool transparent = false);

/// Writes `scene_to_svg(scene, 28, transparent)` to `path` as UTF-8, replacing any file there.
/// Throws std::runtime_error ("<path>: <reason>") when the file cannot be written; no partial
/// file is left behind.
void save_svg(const Scene& scene, const std::filesystem::path& path, bool transparent = false);

}  // namespace mobrik
