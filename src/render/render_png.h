#pragma once

// The raster back end: a Scene drawn into an RGBA image at a scale factor and saved as PNG.
// The page is the SVG page multiplied by the scale, drawn directly at the target resolution.
// Works headless: ensure_gui_app() picks the offscreen platform when none is configured.

#include <filesystem>

#include <QByteArray>
#include <QImage>
#include <QPaintDevice>
#include <QTransform>

#include "core/draw/page.h"
#include "core/draw/scene.h"
#include "render/fonts.h"
#include "render/painter.h"
#include "render/png_encode.h"
#include "render/qt_app.h"

namespace mobrik {

/// A Scene's page laid out for the raster painter at `scale` (the SVG page times the scale,
/// legend and sequence panel measured in the raster fonts), ready to be painted onto any device:
/// an image, or a PDF page. Needs a QGuiApplication; throws std::invalid_argument for a scale
/// that is not a positive number. Keeps a reference to the scene.
class RasterPage {
 public:
  RasterPage(const Scene& scene, double scale, double margin);
  RasterPage(const RasterPage&) = delete;
  RasterPage& operator=(const RasterPage&) = delete;

  /// The page's geometry, pixels at the scale.
  const PageGeometry& geometry() const { return _pg; }

  /// Paints the page (without background) onto `device`, page pixels taken through `to_device`.
  void paint(QPaintDevice* device, const QTransform& to_device = {});

  /// Paints the page with `painter` under its present transform.
  void paint(Painter& painter) const;

 private:
  const Scene& _scene;
  FontCache _fonts;
  const QFont* _residue_font = nullptr;
  DrawBlock _legend, _panel;
  PageGeometry _pg;
};

/// The scene as an image of the SVG page times `scale` (pixels, y down): white, or fully
/// transparent when `transparent`. A page of no height (nothing to draw) gives a null image.
/// Needs a QGuiApplication (see ensure_gui_app); throws std::runtime_error without one, or when
/// the image would be too large (more than 2^28 pixels) or cannot be allocated, and
/// std::invalid_argument for a scale that is not a positive number.
/// With `memory`, the image is made over its lease and must be done with before the lease ends.
QImage render(const Scene& scene, double scale = 2.0, double margin = 28, bool transparent = false,
              PixelLease* memory = nullptr);

/// Renders with the default margin and writes the PNG to `path`, replacing any file there
/// through a temporary file in the same folder. Throws std::runtime_error ("<path>: <reason>")
/// when there is nothing to draw or the file cannot be written; no partial file is left.
void save_png(const Scene& scene, const std::filesystem::path& path, double scale = 2.0,
              bool transparent = false);

}  // namespace mobrik
