#include "render/sheet_png.h"

#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QPainter>
#include <QPoint>

#include "core/base/atomic_file.h"
#include "core/base/worker_pool.h"
#include "render/painter.h"
#include "render/png_encode.h"
#include "render/render_png.h"

namespace mobrik {
namespace {

constexpr double MAX_SHEET_PIXELS = 1.0e9;
constexpr double MAX_SHEET_SIDE = 100000;

}  // namespace

QImage render_layout_sheet(const SheetTiles& tiles, int rows, int cols, const SheetOptions& opts) {
  require_gui_app();
  const double s = opts.scale;
  if (!(s > 0) || !std::isfinite(s)) throw std::invalid_argument("the scale must be positive");
  const SheetLayout sheet = prepare_sheet(tiles, rows, cols, opts, std::nullopt, true);
  QImage img = new_page_image(sheet.size.first * s, sheet.size.second * s, opts.transparent,
                              MAX_SHEET_PIXELS, MAX_SHEET_SIDE, "sheet image");
  if (img.isNull()) throw std::runtime_error("the sheet has no area to draw");

  // The tiles' maps are drawn on the worker pool, each on an image of its own, while this
  // thread composes them in the order of the operations, so the sheet's pixels do not depend
  // on the threads. At most a few pools' worth are drawn ahead of the composing.
  std::vector<const DrawOp*> maps;
  for (const auto& op : sheet.ops) {
    const auto i = static_cast<std::size_t>(op.index);
    if (op.kind == DrawKind::map && i < tiles.size() && tiles[i] && tiles[i]->scene)
      maps.push_back(&op);
  }
  const std::size_t ahead = 2 * std::size_t(worker_pool().concurrency());
  // The tiles drawn ahead reuse the memory of those composed.
  PageBuffers tile_memory;
  std::vector<std::unique_ptr<PixelLease>> leases(maps.size());
  std::vector<QImage> drawn(maps.size());
  std::vector<PoolTask> tasks(maps.size());
  std::size_t submitted = 0;
  const auto submit_upto = [&](std::size_t end) {
    for (; submitted < std::min(end, maps.size()); ++submitted) {
      const std::size_t k = submitted;
      tasks[k] = worker_pool().submit([&, k] {
        const DrawOp& op = *maps[k];
        leases[k] = std::make_unique<PixelLease>(&tile_memory);
        drawn[k] = render(tile_scene(*tiles[static_cast<std::size_t>(op.index)]->scene),
                          op.scale * s, TILE_MARGIN, true, leases[k].get());
      });
    }
  };
  // Every task is waited for, also when composing fails: the tasks refer to this frame.
  struct WaitAll {
    std::vector<PoolTask>& tasks;
    ~WaitAll() {
      for (auto& t : tasks) try {
          t.wait();
        } catch (...) {
        }
    }
  } wait_all{tasks};
  submit_upto(ahead);
  std::size_t next_map = 0;

  FontCache fonts;
  Painter painter(&img, fonts);
  OpPaintStyle style;
  style.scale = s;
  style.sheet = true;
  style.clear_cells = opts.transparent;
  for (const auto& op : sheet.ops) {
    if (op.kind != DrawKind::map) {
      painter.op(op, style);
      continue;
    }
    if (next_map == maps.size() || maps[next_map] != &op) continue;
    const std::size_t k = next_map++;
    tasks[k].wait();
    submit_upto(k + 1 + ahead);
    if (const QImage& tile = drawn[k]; !tile.isNull()) {
      const int left = static_cast<int>(op.x * s + (op.w * s - tile.width()) / 2);
      const int top = static_cast<int>(op.y * s + (op.h * s - tile.height()) / 2);
      painter.qt().drawImage(QPoint(left, top), tile);
    }
    drawn[k] = QImage();  // before its memory goes back
    leases[k].reset();
  }
  painter.end();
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

namespace {

std::string _scene_png(const Scene& scene, double scale, bool transparent, PageBuffers* buffers) {
  PixelLease memory(buffers);
  const QImage img = render(scene, scale, 28, transparent, &memory);
  if (img.isNull()) throw std::runtime_error("nothing to draw (the picture is empty)");
  return png_bytes(img);
}

}  // namespace

std::string scene_png_bytes(const Scene& scene, double scale, bool transparent) {
  return _scene_png(scene, scale, transparent, nullptr);
}

std::string scene_png_bytes_reusing(const Scene& scene, double scale, bool transparent,
                                    PageBuffers& buffers) {
  return _scene_png(scene, scale, transparent, &buffers);
}

}  // namespace mobrik
