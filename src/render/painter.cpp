#include "render/painter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include <QFontMetricsF>
#include <QPen>
#include <QPolygonF>
#include <QRectF>

#include "core/draw/layoutsheet.h"
#include "core/draw/palette.h"
#include "render/qt_app.h"

namespace mobrik {

QColor qcolor(std::string_view text, std::string_view fallback) {
  for (const std::string_view t : {text, fallback}) {
    if (auto c = parse_color(t)) return QColor(c->r, c->g, c->b, c->a);
    if (!t.empty() && t[0] != '#') {
      const QColor named = QColor::fromString(QString::fromUtf8(t.data(), qsizetype(t.size())));
      if (named.isValid()) return named;
    }
  }
  return QColor(Qt::black);
}

QPainterPath smoothed_path(const QPolygonF& pts) {
  if (pts.isEmpty()) return {};
  QPainterPath path(pts.front());
  const qsizetype n = pts.size() - 1;
  if (n == 1) path.lineTo(pts[1]);
  for (qsizetype i = 1; i < n; ++i)
    path.quadTo(pts[i], i == n - 1 ? pts[n] : (pts[i] + pts[i + 1]) / 2);
  return path;
}

namespace {

// A pixel count for a message: whole numbers as they are, huge ones in exponent form.
std::string _pixels(double v) {
  if (!std::isfinite(v)) return "∞";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("?");
}

}  // namespace

namespace {

// A page of several MiB drawn once is given memory in huge pages where the system has them
// (`huge`): a layout sheet otherwise takes thousands of page faults to be filled, a good share
// of what drawing it costs. Memory that is reused is not: its faults are few, and huge pages
// would round every buffer up.
constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;

unsigned char* _page_memory(std::size_t size, bool huge) {
#ifdef __linux__
  if (huge && size >= 4 * HUGE_PAGE) {
    const std::size_t whole = (size + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    void* p = nullptr;
    if (posix_memalign(&p, HUGE_PAGE, whole) != 0) return nullptr;
    madvise(p, whole, MADV_HUGEPAGE);  // a hint: without huge pages it is ordinary memory
    return static_cast<unsigned char*>(p);
  }
#else
  (void)huge;
#endif
  return static_cast<unsigned char*>(std::malloc(size));
}

void _free_page_memory(void* p) {
  std::free(p);
}

}  // namespace

void PageBuffers::Free::operator()(unsigned char* p) const {
  _free_page_memory(p);
}

PixelLease::~PixelLease() {
  if (!_from || !_held.bytes) return;
  const std::lock_guard<std::mutex> hold(_from->_lock);
  _from->_free.push_back(std::move(_held));
}

unsigned char* PixelLease::reserve(std::size_t size) {
  if (!_held.bytes && _from) {
    // The smallest kept buffer that is large enough; when none is, the largest makes way for
    // a new one, so there are never more buffers than images at once, and buffers of a rare
    // large page are not taken by every small one.
    const std::lock_guard<std::mutex> hold(_from->_lock);
    auto& kept = _from->_free;
    auto pick = kept.end();
    for (auto it = kept.begin(); it != kept.end(); ++it)
      if (pick == kept.end() || (it->size >= size ? pick->size < size || it->size < pick->size
                                                  : pick->size < size && it->size > pick->size))
        pick = it;
    if (pick != kept.end()) {
      _held = std::move(*pick);
      kept.erase(pick);
    }
  }
  if (_held.size < size) {
    _held.bytes.reset();  // before the larger one is allocated, not after
    _held.bytes.reset(_page_memory(size, false));  // reused: its page faults are few
    _held.size = _held.bytes ? size : 0;
  }
  return _held.bytes.get();
}

QImage new_page_image(double w, double h, bool transparent, double max_pixels, double max_side,
                      std::string_view what, PixelLease* memory) {
  const double iw = std::floor(w), ih = std::floor(h);
  if (iw < 1 || ih < 1) return QImage();
  const std::string size = _pixels(iw) + " × " + _pixels(ih) + " pixels";
  if (!(iw * ih <= max_pixels && iw <= max_side && ih <= max_side))  // NaN fails too
    throw std::runtime_error("the " + std::string(what) + " would be too large (" + size + ")");
  const int pw = static_cast<int>(iw), ph = static_cast<int>(ih);
  QImage img;
  if (memory && memory->pooled()) {
    const std::size_t line = std::size_t(pw) * 4;
    if (unsigned char* bytes = memory->reserve(line * std::size_t(ph)))
      img = QImage(bytes, pw, ph, qsizetype(line), QImage::Format_ARGB32_Premultiplied);
  } else if (unsigned char* bytes = _page_memory(std::size_t(pw) * 4 * std::size_t(ph), true)) {
    img = QImage(bytes, pw, ph, qsizetype(pw) * 4, QImage::Format_ARGB32_Premultiplied,
                 _free_page_memory, bytes);
  }
  if (img.isNull())
    throw std::runtime_error("not enough memory for the " + std::string(what) + " (" + size + ")");
  img.fill(transparent ? QColor(0, 0, 0, 0) : QColor(Qt::white));
  return img;
}

Painter::Painter(QPaintDevice* device, FontCache& fonts) : _fonts(fonts) {
  require_gui_app();
  _p.begin(device);
  _p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                    QPainter::SmoothPixmapTransform);
}

void Painter::text(const QFont* font, double x, double y, const QString& text, const QColor& ink,
                   HAlign h, VAlign v) {
  if (!font || text.isEmpty()) return;
  const QFontMetricsF fm(*font, _p.device());
  const double adv = h == HAlign::left ? 0 : fm.horizontalAdvance(text);
  const double left = h == HAlign::left ? x : h == HAlign::center ? x - adv / 2 : x - adv;
  const double baseline = v == VAlign::middle ? y + (fm.ascent() - fm.descent()) / 2
                          : v == VAlign::top  ? y + fm.ascent()
                                              : y;
  _p.setFont(*font);
  _p.setPen(ink);
  _p.drawText(QPointF(left, baseline), text);
}

void Painter::capsule(QPointF centre, double w, double h, double angle, const QColor& fill,
                      const QPen& outline, const QString& label, const QFont* label_font,
                      const QColor& ink) {
  // Drawn rotated in place with antialiasing: the same size and centre as a rotated tile, and
  // smooth at any angle.
  const double r = std::min(w, h) / 2;
  _p.save();
  _p.translate(centre);
  if (angle != 0) _p.rotate(angle);
  _p.setPen(outline);
  _p.setBrush(fill);
  _p.drawRoundedRect(QRectF(-w / 2, -h / 2, w, h), r, r);
  text(label_font, 0, 0, label, ink, HAlign::center, VAlign::middle);
  _p.restore();
}

void Painter::op(const DrawOp& op, const OpPaintStyle& st) {
  const double s = st.scale;
  // An unreadable colour takes the map's unknown-subtype grey, or on a sheet the colour its
  // kind of operation has there.
  const auto fallback = [&](std::string_view sheet_colour) {
    return st.sheet ? sheet_colour : UNKNOWN_FILL;
  };
  const auto outline = [&](std::string_view sheet_colour) {
    return op.stroke ? QPen(qcolor(*op.stroke, fallback(sheet_colour)), op.stroke_width * s)
                     : QPen(Qt::NoPen);
  };
  const auto polygon = [&] {
    QPolygonF poly;
    poly.reserve(qsizetype(op.points.size() / 2));
    for (std::size_t k = 0; k + 1 < op.points.size(); k += 2)
      poly << QPointF(st.ox + op.points[k] * s, st.oy + op.points[k + 1] * s);
    return poly;
  };
  const auto line_pen = [&] {
    const QColor colour =
        qcolor(op.stroke ? std::string_view(*op.stroke) : DEFAULT_LINE_COLOR, DEFAULT_LINE_COLOR);
    return QPen(colour, op.stroke_width * s, Qt::SolidLine,
                op.cap == LineCap::round ? Qt::RoundCap : Qt::FlatCap, Qt::RoundJoin);
  };
  const double x = st.ox + op.x * s, y = st.oy + op.y * s;
  switch (op.kind) {
  case DrawKind::rect:
    _p.setPen(outline(CELL_BORDER));
    // A transparent raster sheet leaves its cells clear as well, so a slide shows through
    // everywhere except the legend box.
    if (st.clear_cells && op.cell) _p.setBrush(Qt::NoBrush);
    else _p.setBrush(qcolor(op.fill, fallback(CELL_BG)));
    _p.drawRect(QRectF(x, y, op.w * s, op.h * s));
    break;
  case DrawKind::circle:
    _p.setPen(outline(CODE_FILL));
    _p.setBrush(qcolor(op.fill, fallback(CODE_FILL)));
    _p.drawEllipse(QPointF(x, y), op.r * s, op.r * s);
    break;
  case DrawKind::star:
  case DrawKind::polygon: {
    const QPolygonF poly = polygon();
    _p.setPen(outline(CODE_FILL));
    _p.setBrush(qcolor(op.fill, fallback(CODE_FILL)));
    if (!poly.isEmpty()) _p.drawPolygon(poly);
    break;
  }
  case DrawKind::line:
    if (op.points.size() < 4) break;
    _p.setPen(line_pen());
    _p.setBrush(Qt::NoBrush);
    _p.drawLine(QPointF(st.ox + op.points[0] * s, st.oy + op.points[1] * s),
                QPointF(st.ox + op.points[2] * s, st.oy + op.points[3] * s));
    break;
  case DrawKind::curve: {
    const QPolygonF p = polygon();
    if (p.size() < 3) break;
    QPainterPath path(p[0]);
    path.quadTo(p[1], p[2]);
    _p.setPen(line_pen());
    _p.setBrush(Qt::NoBrush);
    _p.drawPath(path);
    break;
  }
  case DrawKind::polyline: {
    const QPolygonF p = polygon();
    _p.setPen(line_pen());
    _p.setBrush(Qt::NoBrush);
    if (op.smooth) _p.drawPath(smoothed_path(p));
    else _p.drawPolyline(p);
    break;
  }
  case DrawKind::capsule:
    capsule(QPointF(x, y), op.w * s, op.h * s, op.angle, qcolor(op.fill, UNKNOWN_FILL),
            outline(CODE_FILL), QString::fromStdString(op.text),
            _fonts.get(family_list(op.font, op.bold), op.size * s), qcolor(op.ink, UNKNOWN_FILL));
    break;
  case DrawKind::text: {
    if (op.text.empty()) break;
    const QFont* font = nullptr;
    if (st.sheet)
      font = _fonts.get(family_list(op.font, true), std::max(6.0, std::floor(op.size * s)));
    else if (op.font == "mono" && st.mono_font) font = st.mono_font;
    else font = _fonts.get(family_list(op.font, op.bold), op.size * s);
    // A label placed on a point falls back to the notes' ink.
    const QColor ink =
        qcolor(op.fill, op.valign == VAlign::top ? fallback(NAME_FILL) : DEFAULT_NOTE_INK);
    if (op.angle == 0) {
      text(font, x, y, QString::fromStdString(op.text), ink, op.align, op.valign);
      break;
    }
    _p.save();
    _p.translate(x, y);
    _p.rotate(op.angle);
    text(font, 0, 0, QString::fromStdString(op.text), ink, op.align, op.valign);
    _p.restore();
    break;
  }
  case DrawKind::map:
    break;
  }
}

void Painter::ops(const std::vector<DrawOp>& ops, const OpPaintStyle& style) {
  for (const auto& o : ops) op(o, style);
}

}  // namespace mobrik
