#pragma once

// The raster back end of layout sheets, and PNG encoding of single maps for the batch export.

#include <filesystem>
#include <string>

#include <QImage>

#include "core/draw/layoutsheet.h"
#include "core/draw/scene.h"
#include "render/painter.h"

namespace mobrik {

/// The sheet as an image of ⌊sheet size × opts.scale⌋ pixels: white, or fully transparent with
/// `opts.transparent` (cells then stay clear; the legend box keeps its fill). Each tile's map is
/// rendered by `render` at the sheet scale and centred in its box; every sheet text is bold.
/// Needs a QGuiApplication; throws std::runtime_error when the image is too large.
QImage render_layout_sheet(const SheetTiles& tiles, int rows, int cols,
                           const SheetOptions& opts = {});

/// Writes `render_layout_sheet` to `path` as PNG, replacing any file there through a temporary
/// file in the same folder. Throws std::runtime_error ("<path>: <reason>").
void save_layout_png(const SheetTiles& tiles, int rows, int cols, const std::filesystem::path& path,
                     const SheetOptions& opts = {});

/// `image` as the bytes of a PNG file (`encode_png`). Throws std::runtime_error when it fails.
std::string png_bytes(const QImage& image);

/// The PNG bytes of a single map as `save_png` would write it (default margin); a PngEncoder
/// for the batch export. Throws std::runtime_error when there is nothing to draw.
std::string scene_png_bytes(const Scene& scene, double scale, bool transparent);

/// `scene_png_bytes` with the map drawn into memory kept in `buffers`, for a run of exports.
std::string scene_png_bytes_reusing(const Scene& scene, double scale, bool transparent,
                                    PageBuffers& buffers);

}  // namespace mobrik
