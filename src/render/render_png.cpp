#include "render/render_png.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QString>

#include <zlib.h>

#include "core/atomic_file.h"
#include "core/palette.h"
#include "core/render_svg.h"
#include "core/seqpanel.h"
#include "core/utf8.h"

namespace mobrik {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view BOLD_SANS[] = {
    "DejaVuSans-Bold.ttf", "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans-Bold.ttf",
    "LiberationSans-Bold.ttf", "/usr/share/fonts/liberation-sans-fonts/LiberationSans-Bold.ttf",
    "arialbd.ttf"};
constexpr std::string_view SANS[] = {
    "DejaVuSans.ttf", "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf", "arial.ttf"};
constexpr std::string_view SERIF[] = {
    "DejaVuSerif.ttf", "LiberationSerif-Regular.ttf",
    "/usr/share/fonts/liberation-serif-fonts/LiberationSerif-Regular.ttf", "times.ttf"};
constexpr std::string_view BOLD_SERIF[] = {
    "DejaVuSerif-Bold.ttf", "LiberationSerif-Bold.ttf",
    "/usr/share/fonts/liberation-serif-fonts/LiberationSerif-Bold.ttf", "timesbd.ttf"};
constexpr std::string_view MONO[] = {"DejaVuSansMono.ttf",
                                     "/usr/share/fonts/dejavu-sans-mono-fonts/DejaVuSansMono.ttf",
                                     "consola.ttf", "cour.ttf"};
constexpr std::string_view BOLD_MONO[] = {
    "DejaVuSansMono-Bold.ttf", "LiberationMono-Bold.ttf",
    "/usr/share/fonts/liberation-mono-fonts/LiberationMono-Bold.ttf", "courbd.ttf"};

constexpr int SEQ_MEASURE_CHARS = 20;   // the advance is measured over 20 capital A
constexpr double MAX_PIXELS = 1 << 28;  // 1 GiB of RGBA: beyond that fail cleanly

bool _is_bold(FontList list) {
  return list == FontList::bold_sans || list == FontList::bold_serif || list == FontList::bold_mono;
}

QString _qpath(const fs::path& p) {
#ifdef _WIN32
  return QString::fromStdWString(p.wstring());
#else
  return QString::fromStdString(p.string());
#endif
}

std::string _file_key(std::string name) {
#ifdef _WIN32
  // File names are not case-sensitive there.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
#endif
  return name;
}

std::string _env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The operating system's font folders, most personal first.
std::vector<fs::path> _system_font_dirs() {
  std::vector<fs::path> dirs;
#if defined(_WIN32)
  if (auto w = _env("WINDIR"); !w.empty()) dirs.push_back(fs::path(w) / "Fonts");
  if (auto l = _env("LOCALAPPDATA"); !l.empty())
    dirs.push_back(fs::path(l) / "Microsoft" / "Windows" / "Fonts");
#elif defined(__APPLE__)
  if (auto h = _env("HOME"); !h.empty()) dirs.push_back(fs::path(h) / "Library" / "Fonts");
  dirs.emplace_back("/Library/Fonts");
  dirs.emplace_back("/System/Library/Fonts");
#else
  const std::string home = _env("HOME");
  const std::string data_home = _env("XDG_DATA_HOME");
  if (!data_home.empty()) dirs.push_back(fs::path(data_home) / "fonts");
  else if (!home.empty()) dirs.push_back(fs::path(home) / ".local" / "share" / "fonts");
  if (!home.empty()) dirs.push_back(fs::path(home) / ".fonts");
  std::string data_dirs = _env("XDG_DATA_DIRS");
  if (data_dirs.empty()) data_dirs = "/usr/local/share:/usr/share";
  std::size_t from = 0;
  while (from <= data_dirs.size()) {
    const std::size_t to = std::min(data_dirs.find(':', from), data_dirs.size());
    if (to > from) dirs.push_back(fs::path(data_dirs.substr(from, to - from)) / "fonts");
    from = to + 1;
  }
#endif
  return dirs;
}

// File name → first file of that name in the system font folders (walked once per process:
// the folders do not change while a render runs, and walking them is the slow part).
const std::map<std::string, fs::path>& _system_font_index() {
  static const std::map<std::string, fs::path> index = [] {
    std::map<std::string, fs::path> idx;
    for (const auto& dir : _system_font_dirs()) {
      std::error_code ec;
      std::vector<fs::path> files;
      for (fs::recursive_directory_iterator
               it(dir, fs::directory_options::skip_permission_denied, ec),
           end;
           !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (it->is_regular_file(fec)) files.push_back(it->path());
      }
      std::sort(files.begin(), files.end());
      for (const auto& f : files) idx.emplace(_file_key(f.filename().string()), f);
    }
    return idx;
  }();
  return index;
}

std::mutex font_mutex;

// The family a font file registers as; empty when it does not load. Each file is registered
// with the font database only once per process.
QString _family_of(const fs::path& file) {
  static std::map<fs::path, QString> families;
  std::lock_guard lock(font_mutex);
  auto it = families.find(file);
  if (it != families.end()) return it->second;
  QString family;
  const int id = QFontDatabase::addApplicationFont(_qpath(file));
  if (id >= 0) {
    const QStringList names = QFontDatabase::applicationFontFamilies(id);
    if (!names.isEmpty()) family = names.front();
  }
  families.emplace(file, family);
  return family;
}

void _require_gui() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    throw std::runtime_error(
        "the raster renderer needs a QGuiApplication (create one with ensure_gui_app)");
}

// "#rgb", "#rrggbb" or "#rrggbbaa" (alpha last, as in SVG), or a colour name.
std::optional<QColor> _parse_color(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.empty()) return std::nullopt;
  if (text[0] != '#') {
    QColor named = QColor::fromString(QString::fromUtf8(text.data(), qsizetype(text.size())));
    if (named.isValid()) return named;
    return std::nullopt;
  }
  const std::string_view d = text.substr(1);
  if (d.size() != 3 && d.size() != 6 && d.size() != 8) return std::nullopt;
  int v[8];
  for (std::size_t i = 0; i < d.size(); ++i)
    if ((v[i] = hex(d[i])) < 0) return std::nullopt;
  if (d.size() == 3) return QColor(v[0] * 17, v[1] * 17, v[2] * 17);
  const QColor c(v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]);
  if (d.size() == 6) return c;
  return QColor(c.red(), c.green(), c.blue(), v[6] * 16 + v[7]);
}

// An unreadable colour takes the element's default ink or fill.
QColor _color(std::string_view text, std::string_view fallback = UNKNOWN_FILL) {
  if (auto c = _parse_color(text)) return *c;
  if (auto c = _parse_color(fallback)) return *c;
  return QColor(Qt::black);
}

QString _qs(const std::string& s) {
  return QString::fromStdString(s);
}

// Fonts of one render, each list and size loaded once.
class FontCache {
 public:
  // Absent for sizes below one pixel: nothing legible can be drawn there.
  const QFont* get(FontList list, double px) {
    const int size = static_cast<int>(std::floor(px));
    if (size < 1) return nullptr;
    auto key = std::make_pair(list, size);
    auto it = _fonts.find(key);
    if (it == _fonts.end()) it = _fonts.emplace(key, load_font(list, size)).first;
    return &it->second;
  }

 private:
  std::map<std::pair<FontList, int>, QFont> _fonts;
};

FontList _family_list(const std::optional<std::string>& key, bool bold) {
  if (key == "serif") return bold ? FontList::bold_serif : FontList::serif;
  if (key == "mono") return bold ? FontList::bold_mono : FontList::mono;
  return bold ? FontList::bold_sans : FontList::sans;
}

enum class HAlign { left, center, right };

// Text at (x, y): horizontally by `h`; vertically with y on the ascender line, or on the
// middle between ascender and descender.
void _text(QPainter& p, const QFont* font, double x, double y, const QString& text,
           const QColor& ink, HAlign h, bool middle) {
  if (!font || text.isEmpty()) return;
  const QFontMetricsF fm(*font, p.device());
  const double adv = h == HAlign::left ? 0 : fm.horizontalAdvance(text);
  const double left = h == HAlign::left ? x : h == HAlign::center ? x - adv / 2 : x - adv;
  const double baseline = middle ? y + (fm.ascent() - fm.descent()) / 2 : y + fm.ascent();
  p.setFont(*font);
  p.setPen(ink);
  p.drawText(QPointF(left, baseline), text);
}

HAlign _note_align(const std::string& anchor) {
  if (anchor == "start") return HAlign::left;
  if (anchor == "end") return HAlign::right;
  return HAlign::center;
}

void _draw_ops(QPainter& p, const std::vector<DrawOp>& ops, double ox, double oy,
               const QFont* residue_font, FontCache& fonts) {
  for (const auto& op : ops) {
    switch (op.kind) {
    case DrawKind::rect:
      if (op.stroke) p.setPen(QPen(_color(*op.stroke), 1));
      else p.setPen(Qt::NoPen);
      p.setBrush(_color(op.fill));
      p.drawRect(QRectF(ox + op.x, oy + op.y, op.w, op.h));
      break;
    case DrawKind::circle:
      p.setPen(Qt::NoPen);
      p.setBrush(_color(op.fill));
      p.drawEllipse(QPointF(ox + op.x, oy + op.y), op.r, op.r);
      break;
    case DrawKind::text: {
      const QFont* font = op.font == "mono" && residue_font
                              ? residue_font
                              : fonts.get(_family_list(op.font, op.bold), op.size);
      const HAlign h = op.align == "center" ? HAlign::center : HAlign::left;
      _text(p, font, ox + op.x, oy + op.y, _qs(op.text), _color(op.fill), h, false);
      break;
    }
    case DrawKind::map:
    case DrawKind::star:
      break;
    }
  }
}

}  // namespace

std::unique_ptr<QGuiApplication> ensure_gui_app(int& argc, char** argv) {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
  if (QCoreApplication::instance())
    throw std::runtime_error("a non-GUI Qt application exists; the raster renderer needs a "
                             "QGuiApplication");
  // Rendering needs no display: without an explicit choice take the offscreen platform, so a
  // machine without a display or X server works as it is.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return std::make_unique<QGuiApplication>(argc, argv);
}

namespace {

void _critical_only(QtMsgType type, const QMessageLogContext&, const QString& msg) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(msg));
}

}  // namespace

QuietQtMessages::QuietQtMessages() : _before(qInstallMessageHandler(_critical_only)) {}

QuietQtMessages::~QuietQtMessages() {
  qInstallMessageHandler(_before);
}

std::span<const std::string_view> font_candidates(FontList list) {
  switch (list) {
  case FontList::bold_sans:
    return BOLD_SANS;
  case FontList::sans:
    return SANS;
  case FontList::serif:
    return SERIF;
  case FontList::bold_serif:
    return BOLD_SERIF;
  case FontList::mono:
    return MONO;
  case FontList::bold_mono:
    return BOLD_MONO;
  }
  return SANS;
}

std::optional<fs::path> resolve_font_file(std::string_view candidate) {
  if (candidate.empty()) return std::nullopt;
  const fs::path p{std::string(candidate)};
  std::error_code ec;
  if (p.has_parent_path()) {
    if (fs::is_regular_file(p, ec)) return p;
    return std::nullopt;
  }
  const fs::path here = fs::current_path(ec) / p;
  if (!ec && fs::is_regular_file(here, ec)) return here;
  const auto& index = _system_font_index();
  auto it = index.find(_file_key(p.string()));
  if (it != index.end()) return it->second;
  return std::nullopt;
}

QFont load_font(std::span<const std::string_view> candidates, int pixel_size, bool bold) {
  _require_gui();
  const int px = std::max(1, pixel_size);
  for (const auto& c : candidates) {
    const auto file = resolve_font_file(c);
    if (!file) continue;
    const QString family = _family_of(*file);
    if (family.isEmpty()) continue;
    QFont f(family);
    f.setPixelSize(px);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    return f;
  }
  QFont f = QGuiApplication::font();
  f.setPixelSize(px);
  f.setWeight(bold ? QFont::Bold : QFont::Normal);
  return f;
}

QFont load_font(FontList list, int pixel_size) {
  return load_font(font_candidates(list), pixel_size, _is_bold(list));
}

QImage render(const Scene& scene, double scale, double margin, bool transparent) {
  _require_gui();
  if (!(scale > 0) || !std::isfinite(scale))
    throw std::invalid_argument("the scale must be a positive number");
  const double s = scale;
  const double ms = margin * s;
  const auto [minx, miny, maxx, maxy] = _bbox(scene);
  const bool has_map = _has_map(scene);
  const double top = scene.title.empty() ? margin : 34;
  const double fig_w = has_map ? (maxx - minx + 2 * margin) * s : 0;
  const double fig_h = has_map ? (maxy - miny + margin + top) * s : 0;

  DrawBlock legend;
  double legend_gap = 0;
  if (scene.legend && !scene.legend->empty()) {
    const double L = std::max(8.0, std::floor(11 * s));
    legend = legend_layout(*scene.legend, 0.6 * L, L, std::floor(6 * s), std::floor(18 * s),
                           std::floor(15 * s));
    legend_gap = std::floor(12 * s);
  }
  const double map_h = fig_h + legend_gap + legend.height;

  FontCache fonts;
  const QFont* residue_font = nullptr;
  DrawBlock panel;
  double panel_gap = 0;
  if (scene.sequences && !scene.sequences->empty()) {
    const double fs_mono = std::max(6.0, std::floor(11 * s));
    residue_font = fonts.get(FontList::mono, fs_mono);
    const double adv =
        QFontMetricsF(*residue_font).horizontalAdvance(QString(SEQ_MEASURE_CHARS, u'A')) /
        SEQ_MEASURE_CHARS;
    // Headings are measured in the fonts they are drawn in, a word space apart at least.
    const double fs_sans = std::max(7.0, std::floor(11 * s));
    const auto width = [&](std::string_view text, double size, bool bold) {
      const QFont* f = fonts.get(bold ? FontList::bold_sans : FontList::sans, size);
      return f ? QFontMetricsF(*f).horizontalAdvance(QString::fromUtf8(text)) : 0.0;
    };
    const TextMeasure measure{width, width(" ", fs_sans, true)};
    panel = layout(*scene.sequences, adv, fs_mono, fs_sans, std::max(6.0, std::floor(9 * s)),
                   std::max(2.0, std::floor(5 * s)), std::max(1.0, std::floor(3 * s)), SEQ_WRAP,
                   measure);
    panel_gap = map_h == 0 ? std::floor(ms) : std::floor(22 * s);
  }
  const double W = std::max({fig_w, panel.width + 2 * ms, legend.width + 2 * ms});
  const double H = map_h + panel_gap + panel.height;
  const double iw = std::floor(W), ih = std::floor(H);
  if (iw < 1 || ih < 1) return QImage();
  if (iw * ih > MAX_PIXELS)
    throw std::runtime_error("the image would be too large (" + std::to_string(long(iw)) + " × " +
                             std::to_string(long(ih)) + " pixels)");
  QImage img(static_cast<int>(iw), static_cast<int>(ih), QImage::Format_ARGB32_Premultiplied);
  if (img.isNull())
    throw std::runtime_error("not enough memory for an image of " + std::to_string(long(iw)) +
                             " × " + std::to_string(long(ih)) + " pixels");
  img.fill(transparent ? QColor(0, 0, 0, 0) : QColor(Qt::white));

  QPainter p(&img);
  p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                   QPainter::SmoothPixmapTransform);
  const auto at = [&](double x, double y) {
    return QPointF((x - minx + margin) * s, (maxy - y + top) * s);
  };
  const QColor outline = _color(SHAPE_OUTLINE);

  const auto draw_connector = [&](const Connector& c) {
    const auto& pts = c.pts;
    const bool line = c.type == "line";
    if (pts.size() < (line ? 4u : 6u)) return;
    const double width = c.width > 0 ? c.width : DEFAULT_LINE_WIDTH;
    const double px = std::nearbyint(width * s);  // ties to even
    QPen pen(_color(c.color.empty() ? DEFAULT_LINE_COLOR : c.color, DEFAULT_LINE_COLOR), px,
             Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (line) {
      p.drawLine(at(pts[0], pts[1]), at(pts[2], pts[3]));
      return;
    }
    const QPointF a = at(pts[0], pts[1]), b = at(pts[2], pts[3]), e = at(pts[4], pts[5]);
    QPolygonF poly;
    poly.reserve(25);
    for (int i = 0; i <= 24; ++i) {
      const double t = i / 24.0, u = 1 - t;
      poly << u * u * a + 2 * u * t * b + t * t * e;
    }
    p.drawPolyline(poly);
  };

  for (const auto& c : scene.connectors) draw_connector(c);

  // Capsules are drawn rotated in place with antialiasing: the same size and centre as a
  // rotated tile, and smooth at any angle.
  const QFont* label_big = fonts.get(FontList::bold_sans, 12 * s);
  const QFont* label_small = fonts.get(FontList::bold_sans, 10 * s);
  for (const auto& g : scene.glyphs) {
    const double w = g.w * s, h = g.h * s, r = std::min(w, h) / 2;
    p.save();
    p.translate(at(g.x, g.y));
    if (g.angle != 0) p.rotate(g.angle);
    p.setPen(QPen(outline, 1));
    p.setBrush(_color(g.fill));
    p.drawRoundedRect(QRectF(-w / 2, -h / 2, w, h), r, r);
    const QFont* font = count_code_points(g.label) <= 3 ? label_big : label_small;
    _text(p, font, 0, 0, _qs(g.label), _color(text_on(g.fill)), HAlign::center, true);
    p.restore();
  }

  for (const auto& c : scene.overlays) draw_connector(c);

  for (const auto& sh : scene.shapes) {
    p.setPen(QPen(outline, 1));
    p.setBrush(_color(sh.fill));
    if (sh.kind == "star") {
      QPolygonF poly;
      if (sh.points)
        for (std::size_t i = 0; i + 1 < sh.points->size(); i += 2)
          poly << at((*sh.points)[i], (*sh.points)[i + 1]);
      if (!poly.isEmpty()) p.drawPolygon(poly);
    } else {
      p.drawEllipse(at(sh.x, sh.y), sh.r * s, sh.r * s);
    }
  }

  const QFont* note_main = fonts.get(FontList::bold_sans, 13 * s);
  const QFont* note_sub = fonts.get(FontList::sans, 10 * s);
  for (const auto& n : scene.notes) {
    const QPointF pt = at(n.x, n.y);
    const QColor ink = _color(n.color.empty() ? DEFAULT_NOTE_INK : n.color, DEFAULT_NOTE_INK);
    const HAlign h = _note_align(n.anchor);
    const QFont* main = !n.font && !n.size
                            ? note_main
                            : fonts.get(_family_list(n.font, true),
                                        std::max(6.0, std::floor(n.size.value_or(13) * s)));
    _text(p, main, pt.x(), pt.y(), _qs(n.text), ink, h, true);
    if (n.sub) {
      const QFont* sub = !n.font && !n.sub_size
                             ? note_sub
                             : fonts.get(_family_list(n.font, false),
                                         std::max(6.0, std::floor(n.sub_size.value_or(10) * s)));
      _text(p, sub, pt.x(), pt.y() + std::floor(14 * s), _qs(*n.sub), ink, h, true);
    }
  }

  if (!scene.title.empty())
    _text(p, fonts.get(FontList::bold_sans, 15 * s), W / 2, 14 * s, _qs(scene.title),
          _color(DEFAULT_TITLE_INK), HAlign::center, true);

  _draw_ops(p, legend.ops, ms, fig_h - ms + legend_gap, nullptr, fonts);
  _draw_ops(p, panel.ops, ms, map_h + panel_gap, residue_font, fonts);
  p.end();
  return img;
}

namespace {

constexpr int PNG_DEFLATE_LEVEL = 3;
constexpr std::size_t DEFLATE_PIECE = std::size_t(1) << 20;  // smallest band worth a thread

quint32 _crc32(QByteArrayView data) {
  static const auto table = [] {
    std::array<quint32, 256> t{};
    for (quint32 n = 0; n < 256; ++n) {
      quint32 c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  quint32 c = 0xffffffffu;
  for (char ch : data) c = table[(c ^ quint8(ch)) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

// One row of `img` as straight (not premultiplied) RGB or RGBA bytes.
void _row_bytes(const QImage& img, int y, bool alpha, uchar* out) {
  const QRgb* px = reinterpret_cast<const QRgb*>(img.constScanLine(y));
  const int w = img.width();
  if (alpha) {
    for (int x = 0; x < w; ++x) {
      const QRgb c = qUnpremultiply(px[x]);
      *out++ = uchar(qRed(c));
      *out++ = uchar(qGreen(c));
      *out++ = uchar(qBlue(c));
      *out++ = uchar(qAlpha(c));
    }
  } else {
    for (int x = 0; x < w; ++x) {
      *out++ = uchar(qRed(px[x]));
      *out++ = uchar(qGreen(px[x]));
      *out++ = uchar(qBlue(px[x]));
    }
  }
}

bool _opaque(const QImage& img) {
  const int w = img.width(), h = img.height();
  for (int y = 0; y < h; ++y) {
    const QRgb* px = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    QRgb all = 0xff000000u;
    for (int x = 0; x < w; ++x) all &= px[x];
    if (qAlpha(all) != 255) return false;
  }
  return true;
}

}  // namespace

// One band of rows [y0, y1) filtered with "Up" and deflated raw. Every band but the last ends on
// a byte boundary without the final-block bit, so the bands join into one stream; `adler` is
// the checksum of the band's filtered bytes.
struct Band {
  std::string z;
  uLong adler = 0;
  uLong length = 0;
};

Band _deflate_band(const QImage& img, bool alpha, int y0, int y1, bool last) {
  const std::size_t n = std::size_t(img.width()) * (alpha ? 4 : 3);
  std::vector<uchar> above(n, 0), row(n), line(n + 1);
  if (y0 > 0) _row_bytes(img, y0 - 1, alpha, above.data());
  z_stream zs{};
  if (deflateInit2(&zs, PNG_DEFLATE_LEVEL, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("the PNG data could not be compressed");
  Band band;
  band.adler = adler32(0L, Z_NULL, 0);
  char buf[1 << 16];
  const auto pump = [&](int flush) {
    int rc;
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf);
      zs.avail_out = sizeof buf;
      rc = deflate(&zs, flush);
      band.z.append(buf, sizeof buf - zs.avail_out);
    } while (rc == Z_OK && zs.avail_out == 0);
    return rc;
  };
  int rc = Z_OK;
  for (int y = y0; y < y1 && rc == Z_OK; ++y) {
    _row_bytes(img, y, alpha, row.data());
    line[0] = 2;  // Up
    for (std::size_t i = 0; i < n; ++i) line[i + 1] = uchar(row[i] - above[i]);
    row.swap(above);
    band.adler = adler32(band.adler, line.data(), uInt(line.size()));
    band.length += uLong(line.size());
    zs.next_in = line.data();
    zs.avail_in = uInt(line.size());
    rc = pump(Z_NO_FLUSH);
  }
  if (rc == Z_OK || rc == Z_BUF_ERROR) rc = pump(last ? Z_FINISH : Z_SYNC_FLUSH);
  deflateEnd(&zs);
  if (rc != (last ? Z_STREAM_END : Z_OK) && !(rc == Z_BUF_ERROR && !last))
    throw std::runtime_error("the PNG data could not be compressed");
  return band;
}

// The zlib stream of the filtered rows, made in bands on every core: the encoding is most of
// the time a PNG export takes, and no copy of the whole pixel data is made.
QByteArray _deflate_rows(const QImage& img, bool alpha) {
  const int h = img.height();
  const std::size_t total = std::size_t(h) * (std::size_t(img.width()) * (alpha ? 4 : 3) + 1);
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const int bands = int(std::clamp<std::size_t>(
      total / DEFLATE_PIECE, 1, std::min<std::size_t>({cores, 16, std::size_t(h)})));
  std::vector<Band> parts(bands);
  std::vector<std::exception_ptr> errors(bands);
  std::vector<std::thread> workers;
  for (int k = 0; k < bands; ++k) {
    const auto run = [&, k] {
      try {
        parts[k] = _deflate_band(img, alpha, int(std::int64_t(h) * k / bands),
                                 int(std::int64_t(h) * (k + 1) / bands), k + 1 == bands);
      } catch (...) {
        errors[k] = std::current_exception();
      }
    };
    if (k + 1 == bands) run();
    else workers.emplace_back(run);
  }
  for (auto& t : workers) t.join();
  for (const auto& e : errors)
    if (e) std::rethrow_exception(e);
  QByteArray z("\x78\x5e", 2);  // zlib header: deflate with a 32 KiB window
  uLong sum = adler32(0L, Z_NULL, 0);
  for (const auto& p : parts) {
    z.append(p.z.data(), qsizetype(p.z.size()));
    sum = adler32_combine(sum, p.adler, z_off_t(p.length));
  }
  const char tail[4] = {char(sum >> 24), char(sum >> 16), char(sum >> 8), char(sum)};
  z.append(tail, 4);
  return z;
}

QByteArray encode_png(const QImage& image) {
  const QImage img = image.format() == QImage::Format_ARGB32_Premultiplied
                         ? image
                         : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (img.isNull() || img.width() < 1 || img.height() < 1)
    throw std::runtime_error("an empty image cannot be written as PNG");
  // Qt's own PNG writer spends most of its time choosing filters; the map's flat colours
  // compress as well with the "Up" filter on every row, at a fraction of the cost. An opaque
  // page is written without its alpha channel: a quarter less to compress.
  const bool alpha = !_opaque(img);
  const qsizetype w = img.width(), h = img.height();
  const QByteArray z = _deflate_rows(img, alpha);

  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  const auto put32 = [](QByteArray& b, quint32 v) {
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    b.append(bytes, 4);
  };
  const auto chunk = [&](const char* type, QByteArrayView data) {
    put32(png, quint32(data.size()));
    const qsizetype start = png.size();
    png.append(type, 4);
    png.append(data);
    put32(png, _crc32(QByteArrayView(png).sliced(start)));
  };
  QByteArray ihdr;
  put32(ihdr, quint32(w));
  put32(ihdr, quint32(h));
  ihdr.append(char(8));              // bits per channel
  ihdr.append(char(alpha ? 6 : 2));  // RGBA or RGB
  ihdr.append(3, char(0));           // deflate, adaptive filters, no interlace
  chunk("IHDR", ihdr);
  chunk("IDAT", z);
  chunk("IEND", {});
  return png;
}

void save_png(const Scene& scene, const fs::path& path, double scale, bool transparent) {
  const QImage img = render(scene, scale, 28, transparent);
  if (img.isNull()) throw FileError(path, "nothing to draw (the picture is empty)");
  const QByteArray png = encode_png(img);
  write_file_replacing(path, std::string_view(png.constData(), std::size_t(png.size())));
}

}  // namespace mobrik
