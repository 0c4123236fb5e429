#include "render/render_png.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <QByteArray>
#include <QColor>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QString>

#include "core/base/atomic_file.h"
#include "core/base/utf8.h"
#include "core/draw/map_ops.h"
#include "core/draw/page.h"
#include "core/draw/palette.h"
#include "core/draw/render_svg.h"
#include "render/painter.h"
#include "render/png_encode.h"

namespace mobrik {
namespace {

namespace fs = std::filesystem;

constexpr int SEQ_MEASURE_CHARS = 20;   // the advance is measured over 20 capital A
constexpr double MAX_PIXELS = 1 << 28;  // 1 GiB of RGBA: beyond that fail cleanly

}  // namespace

RasterPage::RasterPage(const Scene& scene, double scale, double margin) : _scene(scene) {
  require_gui_app();
  if (!(scale > 0) || !std::isfinite(scale))
    throw std::invalid_argument("the scale must be a positive number");
  const double s = scale;
  _legend = page_legend(scene, page_legend_metrics(s));
  const PanelMetrics pm = page_panel_metrics(s);
  if (scene.sequences && !scene.sequences->empty()) {
    _residue_font = _fonts.get(FontList::mono, pm.fs_mono);
    const double adv =
        QFontMetricsF(*_residue_font).horizontalAdvance(QString(SEQ_MEASURE_CHARS, u'A')) /
        SEQ_MEASURE_CHARS;
    // Headings are measured in the fonts they are drawn in, a word space apart at least.
    const auto width = [&](std::string_view text, double size, bool bold) {
      const QFont* f = _fonts.get(bold ? FontList::bold_sans : FontList::sans, size);
      return f ? QFontMetricsF(*f).horizontalAdvance(QString::fromUtf8(text)) : 0.0;
    };
    const TextMeasure measure{width, width(" ", pm.fs_sans, true)};
    _panel = page_panel(scene, adv, pm, measure);
  }
  _pg = page_geometry(scene, margin, s, _legend, _panel, true);
}

void RasterPage::paint(QPaintDevice* device, const QTransform& to_device) {
  Painter painter(device, _fonts);
  painter.qt().setTransform(to_device);
  paint(painter);
  painter.end();
}

void RasterPage::paint(Painter& painter) const {
  OpPaintStyle blocks;
  painter.ops(map_ops(_scene, page_map_metrics(_pg, true)), blocks);
  blocks.ox = _pg.legend_x;
  blocks.oy = _pg.legend_y;
  painter.ops(_legend.ops, blocks);
  blocks.ox = _pg.panel_x;
  blocks.oy = _pg.panel_y;
  blocks.mono_font = _residue_font;
  painter.ops(_panel.ops, blocks);
}

QImage render(const Scene& scene, double scale, double margin, bool transparent,
              PixelLease* memory) {
  RasterPage page(scene, scale, margin);
  const PageGeometry& pg = page.geometry();
  QImage img = new_page_image(pg.width, pg.height, transparent, MAX_PIXELS, MAX_PIXELS, "image", memory);
  if (img.isNull()) return img;
  page.paint(&img);
  return img;
}

void save_png(const Scene& scene, const fs::path& path, double scale, bool transparent) {
  const QImage img = render(scene, scale, 28, transparent);
  if (img.isNull()) throw FileError(path, "nothing to draw (the picture is empty)");
  const QByteArray png = encode_png(img);
  write_file_replacing(path, std::string_view(png.constData(), std::size_t(png.size())));
}

}  // namespace mobrik
