// Exports of maps: the "Save maps" dialog and its entry points, and copying the map on show to
// the clipboard for slides and illustrations.

#include "gui/history_pane.h"
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGraphicsView>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QShortcut>

#include "core/construct/assemble.h"
#include "core/draw/render_svg.h"
#include "gui/app.h"
#include "gui/export_dialog.h"
#include "gui/layout_pane.h"
#include "render/sheet_png.h"

namespace mobrik {

namespace {

QString _q(const std::string& s) {
  return QString::fromStdString(s);
}

// What the map canvas shows: the structure map without the sequence panel, which has a pane of
// its own; exported like "Structure map only", so on a transparent background.
constexpr ExportOptions MAP_ON_SCREEN{.sequences = false};

}  // namespace

void App::_on_save_button() {
  if (active_layout_id) return _layout->open_save_dialog();
  std::vector<TreeNode> nodes = _history->selected();
  if (nodes.size() < 2) nodes.clear();  // one row is what is open: every map is offered
  _save_maps_dialog(nodes);
}

void App::_save_maps_dialog(const std::vector<TreeNode>& nodes) {
  export_maps(selected_aids(nodes));
}

std::set<std::string> App::selected_aids(const std::vector<TreeNode>& nodes) {
  std::set<std::string> aids;
  for (const auto& n : nodes) {
    if (n.kind == RowKind::antibody) aids.insert(n.id);
    if (n.kind != RowKind::project) continue;
    if (const ProjectRecord* p = store.project(n.pid))
      for (const auto& ab : p->antibodies) aids.insert(ab.id);
  }
  return aids;
}

void App::export_maps(const std::set<std::string>& aids) {
  std::vector<ExportChoice> choices;
  for (const ProjectRecord& p : store.projects()) {
    ExportChoice c{p.id, _q(p.name), {}};
    for (const auto& ab : p.antibodies) c.antibodies.emplace_back(ab.id, _q(ab.name));
    if (!c.antibodies.empty()) choices.push_back(std::move(c));
  }
  if (choices.empty()) {
    _dialogs->info("No antibodies to save yet.");
    return;
  }
  ExportDialog::Hooks hooks;
  hooks.folder = [this](const QString& title) { return _dialogs->folder(title); };
  hooks.job = [this](const auto& ticked) { return _export_job(ticked); };
  hooks.log = [this](const QString& line) { _log(line); };
  auto* d = new ExportDialog(root, choices, aids, std::move(hooks));
  _centre_over_root(d);
  d->show();
}

ExportJob App::_export_job(const std::vector<std::pair<std::string, std::string>>& ticked) {
  ExportJob job;
  std::map<std::string, std::size_t> index;  // project id -> position in the job
  for (const auto& [pid, aid] : ticked) {
    if (!store.antibody(pid, aid)) continue;
    auto it = index.find(pid);
    if (it == index.end()) {
      // Resolving may store moved hues; the records are copied only after that.
      ProjectColors colors{_resolve_target_colors(pid), _resolve_drug_colors(pid)};
      it = index.emplace(pid, job.projects.size()).first;
      ProjectRecord named;
      named.id = pid;
      named.name = store.project(pid)->name;
      job.projects.push_back(std::move(named));
      job.colors.push_back(std::move(colors));
    }
    job.antibodies.push_back(*store.antibody(pid, aid));
    job.project_of.push_back(it->second);
  }
  return job;
}

void App::_bind_map_copy() {
  QWidget* canvas = _map->viewport();
  canvas->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(canvas, &QWidget::customContextMenuRequested, this, [this, canvas](const QPoint& pos) {
    if (auto menu = map_menu()) menu->exec(canvas->mapToGlobal(pos));
  });
  auto* keys = new QShortcut(QKeySequence("Ctrl+Shift+C"), _map);
  keys->setContext(Qt::WindowShortcut);
  connect(keys, &QShortcut::activated, this, [this] {
    // Only over the map: the shortcut belongs to the canvas under the pointer or in focus.
    if (_map->underMouse() || _map->hasFocus()) copy_map_as_image();
  });
}

std::unique_ptr<QMenu> App::map_menu() {
  auto menu = std::make_unique<QMenu>(_map);
  QAction* image = menu->addAction("Copy map as image");
  image->setShortcut(QKeySequence("Ctrl+Shift+C"));
  image->setShortcutVisibleInContextMenu(true);
  QAction* svg = menu->addAction("Copy map as SVG");
  image->setEnabled(scene.has_value());
  svg->setEnabled(scene.has_value());
  connect(image, &QAction::triggered, this, &App::copy_map_as_image);
  connect(svg, &QAction::triggered, this, &App::copy_map_as_svg);
  return menu;
}

void App::copy_map_as_image() {
  if (!scene) return _log("No map to copy — generate one first.");
  QByteArray png;
  try {
    std::string bytes = scene_png_bytes(filter_scene(*scene, MAP_ON_SCREEN), EXPORT_PNG_SCALE,
                                        wants_transparent(MAP_ON_SCREEN));
    png = QByteArray(bytes.data(), qsizetype(bytes.size()));
  } catch (const std::exception& e) {
    return _log(QString("Could not copy the map: ") + e.what());
  }
  QImage image = QImage::fromData(png, "PNG");
  auto* mime = new QMimeData;
  mime->setImageData(image);
  mime->setData("image/png", png);  // keeps the exact export for programs that take PNG
  QApplication::clipboard()->setMimeData(mime);
  _log(QString("Copied the map as an image (%1 × %2 px).").arg(image.width()).arg(image.height()));
}

void App::copy_map_as_svg() {
  if (!scene) return _log("No map to copy — generate one first.");
  std::string svg =
      scene_to_svg(filter_scene(*scene, MAP_ON_SCREEN), 28, wants_transparent(MAP_ON_SCREEN));
  auto* mime = new QMimeData;
  QByteArray bytes(svg.data(), qsizetype(svg.size()));
  mime->setData("image/svg+xml", bytes);
  mime->setText(QString::fromUtf8(bytes));
  QApplication::clipboard()->setMimeData(mime);
  _log("Copied the map as SVG.");
}

}  // namespace mobrik
