#include "render/render_pdf.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include <QBuffer>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTransform>

#include "core/base/atomic_file.h"
#include "core/base/file_error.h"
#include "render/painter.h"
#include "render/qt_app.h"
#include "render/render_png.h"

namespace mobrik {
namespace {

// One device pixel a point, so the painter's pixel sizes are points on paper.
constexpr int PDF_RESOLUTION = 72;
// The page is planned at the SVG page's size (scale 1); the fit scales it to the paper.
constexpr double PAGE_SCALE = 1;
constexpr double MAP_MARGIN = 28;

// The transform that fits a w × h picture inside the margins of `device`'s page, centred
// across and from the top margin down, in the device pixels of its painter (whose origin is the
// corner of the page's paint rectangle).
QTransform _fit_on_page(const QPagedPaintDevice& device, double w, double h) {
  if (!(w >= 1 && h >= 1)) throw std::runtime_error("nothing to draw (the picture is empty)");
  const int dpi = device.logicalDpiX();
  const QPageLayout layout = device.pageLayout();
  const QRectF full = layout.fullRectPixels(dpi), paint = layout.paintRectPixels(dpi);
  const double margin = PDF_MARGIN_PT * dpi / 72.0;
  const double avail_w = full.width() - 2 * margin, avail_h = full.height() - 2 * margin;
  const double k = std::min(avail_w / w, avail_h / h);
  QTransform fit;
  fit.translate(full.left() - paint.left() + margin + (avail_w - w * k) / 2,
                full.top() - paint.top() + margin);
  fit.scale(k, k);
  return fit;
}

// A page of `paper` written into `bytes`, with the transform that fits a w × h picture on it.
struct PdfPage {
  QBuffer buffer;
  QPdfWriter writer;
  QTransform fit;
  PdfPage(QByteArray& bytes, Paper paper, double w, double h) : buffer(&bytes), writer(&buffer) {
    buffer.open(QIODevice::WriteOnly);
    writer.setResolution(PDF_RESOLUTION);
    writer.setCreator("Mobrik");
    writer.setPageLayout(
        QPageLayout(QPageSize(paper == Paper::letter ? QPageSize::Letter : QPageSize::A4),
                    QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    fit = _fit_on_page(writer, w, h);
  }
};

// The sheet's grid, captions and legend as vector operations and every tile's map by the map's
// painter into its box, all through `fit` onto `device`.
void _paint_sheet(const SheetTiles& tiles, const SheetLayout& sheet, QPaintDevice* device,
                  const QTransform& fit) {
  FontCache fonts;
  Painter painter(device, fonts);
  painter.qt().setTransform(fit);
  OpPaintStyle style;
  style.sheet = true;
  for (const auto& op : sheet.ops) {
    if (op.kind != DrawKind::map) {
      painter.op(op, style);
      continue;
    }
    const auto i = static_cast<std::size_t>(op.index);
    if (i >= tiles.size() || !tiles[i] || !tiles[i]->scene) continue;
    const Scene tile = tile_scene(*tiles[i]->scene);
    const RasterPage map(tile, op.scale, TILE_MARGIN);
    const PageGeometry& pg = map.geometry();
    painter.qt().save();
    painter.qt().translate(op.x + (op.w - pg.width) / 2, op.y + (op.h - pg.height) / 2);
    map.paint(painter);
    painter.qt().restore();
  }
  painter.end();
}

void _save(const std::filesystem::path& path, const std::function<QByteArray()>& make) {
  QByteArray pdf;
  try {
    pdf = make();
  } catch (const std::exception& e) {
    throw FileError(path, e.what());
  }
  write_file_replacing(path, std::string_view(pdf.constData(), std::size_t(pdf.size())));
}

}  // namespace

Paper paper_for_locale(const QLocale& locale) {
  return locale.measurementSystem() == QLocale::ImperialUSSystem ? Paper::letter : Paper::a4;
}

QByteArray render_pdf(const Scene& scene, Paper paper) {
  require_gui_app();
  RasterPage page(scene, PAGE_SCALE, MAP_MARGIN);
  const PageGeometry& pg = page.geometry();
  QByteArray bytes;
  {
    PdfPage pdf(bytes, paper, pg.width, pg.height);
    page.paint(&pdf.writer, pdf.fit);
  }
  return bytes;
}

std::string scene_pdf_bytes(const Scene& scene, Paper paper) {
  const QByteArray pdf = render_pdf(scene, paper);
  return std::string(pdf.constData(), std::size_t(pdf.size()));
}

void paint_map_page(const Scene& scene, QPagedPaintDevice& device) {
  require_gui_app();
  RasterPage page(scene, PAGE_SCALE, MAP_MARGIN);
  const PageGeometry& pg = page.geometry();
  page.paint(&device, _fit_on_page(device, pg.width, pg.height));
}

void save_pdf(const Scene& scene, const std::filesystem::path& path, Paper paper) {
  _save(path, [&] { return render_pdf(scene, paper); });
}

QByteArray render_layout_sheet_pdf(const SheetTiles& tiles, int rows, int cols,
                                   const SheetOptions& opts, Paper paper) {
  require_gui_app();
  const SheetLayout sheet = prepare_sheet(tiles, rows, cols, opts, std::nullopt, true);
  QByteArray bytes;
  {
    PdfPage pdf(bytes, paper, sheet.size.first, sheet.size.second);
    _paint_sheet(tiles, sheet, &pdf.writer, pdf.fit);
  }
  return bytes;
}

void paint_layout_sheet_page(const SheetTiles& tiles, int rows, int cols, const SheetOptions& opts,
                             QPagedPaintDevice& device) {
  require_gui_app();
  const SheetLayout sheet = prepare_sheet(tiles, rows, cols, opts, std::nullopt, true);
  const QTransform fit = _fit_on_page(device, sheet.size.first, sheet.size.second);
  _paint_sheet(tiles, sheet, &device, fit);
}

void save_layout_pdf(const SheetTiles& tiles, int rows, int cols, const std::filesystem::path& path,
                     const SheetOptions& opts, Paper paper) {
  _save(path, [&] { return render_layout_sheet_pdf(tiles, rows, cols, opts, paper); });
}

}  // namespace mobrik
