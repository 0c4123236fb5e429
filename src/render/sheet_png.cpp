#include "render/sheet_png.h"

#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include <QByteArray>
#include <QColor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QString>

#include "core/atomic_file.h"
#include "core/palette.h"
#include "core/render_svg.h"
#include "render/render_png.h"

namespace mobrik {
namespace {

// "#rgb", "#rrggbb" or "#rrggbbaa" (alpha last, as in SVG); anything else is absent.
std::optional<QColor> _parse(std::string_view text) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.size() < 2 || text[0] != '#') return std::nullopt;
  const std::string_view d = text.substr(1);
  if (d.size() != 3 && d.size() != 6 && d.size() != 8) return std::nullopt;
  int v[8];
  for (std::size_t i = 0; i < d.size(); ++i)
    if ((v[i] = hex(d[i])) < 0) return std::nullopt;
  if (d.size() == 3) return QColor(v[0] * 17, v[1] * 17, v[2] * 17);
  QColor c(v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]);
  if (d.size() == 8) c.setAlpha(v[6] * 16 + v[7]);
  return c;
}

QColor _color(std::string_view text, std::string_view fallback) {
  if (auto c = _parse(text)) return *c;
  if (auto c = _parse(fallback)) return *c;
  return QColor(Qt::black);
}

FontList _bold_list(const std::string& family) {
  if (family == "serif") return FontList::bold_serif;
  if (family == "mono") return FontList::bold_mono;
  return FontList::bold_sans;
}

// Each list and pixel size is loaded once per sheet.
class SheetFonts {
 public:
  const QFont& get(FontList list, int px) {
    const auto key = std::make_pair(list, px);
    auto it = _fonts.find(key);
    if (it == _fonts.end()) it = _fonts.emplace(key, load_font(list, px)).first;
    return it->second;
  }

 private:
  std::map<std::pair<FontList, int>, QFont> _fonts;
};

void _require_gui() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    throw std::runtime_error(
        "the raster renderer needs a QGuiApplication (create one with ensure_gui_app)");
}

}  // namespace

QImage render_layout_sheet(const SheetTiles& tiles, int rows, int cols, const SheetOptions& opts) {
  _require_gui();
  const double s = opts.scale;
  if (!(s > 0) || !std::isfinite(s)) throw std::invalid_argument("the scale must be positive");
  const SheetLayout sheet = prepare_sheet(tiles, rows, cols, opts, std::nullopt, true);
  const double iw = std::floor(sheet.size.first * s), ih = std::floor(sheet.size.second * s);
  if (iw < 1 || ih < 1) throw std::runtime_error("the sheet has no area to draw");
  if (iw * ih > 1.0e9 || iw > 100000 || ih > 100000)
    throw std::runtime_error("the sheet image would be too large (" + std::to_string(long(iw)) +
                             " × " + std::to_string(long(ih)) + " pixels)");
  QImage img(static_cast<int>(iw), static_cast<int>(ih), QImage::Format_ARGB32_Premultiplied);
  if (img.isNull())
    throw std::runtime_error("not enough memory for a sheet image of " + std::to_string(long(iw)) +
                             " × " + std::to_string(long(ih)) + " pixels");
  img.fill(opts.transparent ? QColor(0, 0, 0, 0) : QColor(Qt::white));

  SheetFonts fonts;
  QPainter p(&img);
  p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                   QPainter::SmoothPixmapTransform);
  for (const auto& op : sheet.ops) {
    switch (op.kind) {
    case DrawKind::rect: {
      if (op.stroke) p.setPen(QPen(_color(*op.stroke, CELL_BORDER), s));
      else p.setPen(Qt::NoPen);
      // A transparent raster sheet leaves its cells clear as well, so a slide shows through
      // everywhere except the legend box.
      if (opts.transparent && op.cell) p.setBrush(Qt::NoBrush);
      else p.setBrush(_color(op.fill, CELL_BG));
      p.drawRect(QRectF(op.x * s, op.y * s, op.w * s, op.h * s));
      break;
    }
    case DrawKind::map: {
      const auto i = static_cast<std::size_t>(op.index);
      if (i >= tiles.size() || !tiles[i] || !tiles[i]->scene) break;
      const QImage tile = render(_tile_scene(*tiles[i]->scene), op.scale * s, TILE_MARGIN, true);
      if (tile.isNull()) break;
      const int left = static_cast<int>(op.x * s + (op.w * s - tile.width()) / 2);
      const int top = static_cast<int>(op.y * s + (op.h * s - tile.height()) / 2);
      p.drawImage(QPoint(left, top), tile);
      break;
    }
    case DrawKind::star: {
      QPolygonF poly;
      for (std::size_t k = 0; k + 1 < op.points.size(); k += 2)
        poly << QPointF(op.points[k] * s, op.points[k + 1] * s);
      p.setPen(Qt::NoPen);
      p.setBrush(_color(op.fill, CODE_FILL));
      if (!poly.isEmpty()) p.drawPolygon(poly);
      break;
    }
    case DrawKind::circle:
      p.setPen(Qt::NoPen);
      p.setBrush(_color(op.fill, CODE_FILL));
      p.drawEllipse(QPointF(op.x * s, op.y * s), op.r * s, op.r * s);
      break;
    case DrawKind::text: {
      if (op.text.empty()) break;
      const int px = static_cast<int>(std::max(6.0, std::floor(op.size * s)));
      const QFont& font = fonts.get(_bold_list(op.font), px);
      const QFontMetricsF fm(font, &img);
      const QString text = QString::fromStdString(op.text);
      double x = op.x * s;
      if (op.align == "center") x -= fm.horizontalAdvance(text) / 2;
      p.setFont(font);
      p.setPen(_color(op.fill, NAME_FILL));
      p.drawText(QPointF(x, op.y * s + fm.ascent()), text);
      break;
    }
    }
  }
  p.end();
  return img;
}

std::string png_bytes(const QImage& image) {
  const QByteArray png = encode_png(image);
  return std::string(png.constData(), static_cast<std::size_t>(png.size()));
}

void save_layout_png(const SheetTiles& tiles, int rows, int cols, const std::filesystem::path& path,
                     const SheetOptions& opts) {
  std::string bytes;
  try {
    bytes = png_bytes(render_layout_sheet(tiles, rows, cols, opts));
  } catch (const std::invalid_argument&) {
    throw;
  } catch (const std::exception& e) {
    throw FileError(path, e.what());
  }
  write_file_replacing(path, bytes);
}

std::string scene_png_bytes(const Scene& scene, double scale, bool transparent) {
  const QImage img = render(scene, scale, 28, transparent);
  if (img.isNull()) throw std::runtime_error("nothing to draw (the picture is empty)");
  return png_bytes(img);
}

}  // namespace mobrik
