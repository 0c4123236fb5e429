#include "gui/map_actions.h"

#include <map>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPageSize>
#include <QPrinter>
#include <QShortcut>

#include "core/base/file_names.h"
#include "core/construct/assemble.h"
#include "core/draw/render_svg.h"
#include "core/export/export_files.h"
#include "gui/dialogs.h"
#include "gui/export_dialog.h"
#include "gui/history_model.h"
#include "gui/map_view.h"
#include "gui/session.h"
#include "render/render_pdf.h"
#include "render/render_png.h"
#include "render/sheet_png.h"

namespace mobrik {

namespace {

QString _q(const std::string& s) {
  return QString::fromStdString(s);
}

// What the map canvas shows: the structure map without the sequence panel, which has a pane of
// its own; exported like "Structure map only", so on a transparent background.
constexpr ExportOptions MAP_ON_SCREEN{.sequences = false};

const QStringList MAP_FORMATS = {"png", "svg", "pdf"};

QAction* _add(QMenu* menu, const QString& text, const char* keys = nullptr) {
  QAction* a = menu->addAction(text);
  if (keys) {
    a->setShortcut(QKeySequence(keys));
    a->setShortcutVisibleInContextMenu(true);
  }
  return a;
}

}  // namespace

MapActions::MapActions(Session& session, Dialogs& dialogs, MapView* map,
                       const std::optional<Scene>& scene, QWidget* window, Hooks hooks,
                       QObject* parent)
    : QObject(parent), _session(session), _dialogs(dialogs), _map(map), _scene(scene),
      _window(window), _hooks(std::move(hooks)) {
  connect(_map, &MapView::menu_requested, this, &MapActions::popup_map_menu);
  _bind_keys(window);
}

MapActions::~MapActions() {
  if (_print_thread.joinable()) _print_thread.join();
}

void MapActions::_bind_keys(QWidget* window) {
  auto* copy = new QShortcut(QKeySequence("Ctrl+Shift+C"), _map);
  copy->setContext(Qt::WindowShortcut);
  connect(copy, &QShortcut::activated, this, [this] {
    // Only over the map: the shortcut belongs to the canvas under the pointer or in focus.
    if (_map->underMouse() || _map->hasFocus()) copy_map_as_image();
  });
  auto* print = new QShortcut(QKeySequence("Ctrl+P"), window);
  print->setContext(Qt::WindowShortcut);
  connect(print, &QShortcut::activated, this, &MapActions::print_shown);
  // The keyboard's ways to a context menu, wherever the platform leaves them to the widget.
  for (const char* keys : {"Shift+F10", "Menu"}) {
    auto* menu = new QShortcut(QKeySequence(keys), _map);
    menu->setContext(Qt::WidgetWithChildrenShortcut);
    connect(menu, &QShortcut::activated, this, [this] {
      QWidget* vp = _map->viewport();
      popup_map_menu(vp->mapToGlobal(vp->rect().center()));
    });
  }
}

std::unique_ptr<QMenu> MapActions::map_menu() {
  auto menu = std::make_unique<QMenu>(_map);
  const bool shown = _scene.has_value();
  QAction* image = _add(menu.get(), "Copy map as image", "Ctrl+Shift+C");
  QAction* svg = _add(menu.get(), "Copy map as SVG");
  menu->addSeparator();
  QAction* save = _add(menu.get(), "Save map as…");
  QAction* print = _add(menu.get(), "Print…", "Ctrl+P");
  menu->addSeparator();
  QAction* fit = _add(menu.get(), "Fit", "Ctrl+0");
  QMenu* zoom = menu->addMenu("Zoom");
  QAction* in = _add(zoom, "Zoom in", "Ctrl+=");
  QAction* out = _add(zoom, "Zoom out", "Ctrl+-");
  QAction* actual = _add(zoom, "Actual size");
  for (QAction* a : {image, svg, save, print, fit, in, out, actual}) a->setEnabled(shown);
  zoom->setEnabled(shown);
  connect(image, &QAction::triggered, this, &MapActions::copy_map_as_image);
  connect(svg, &QAction::triggered, this, &MapActions::copy_map_as_svg);
  connect(save, &QAction::triggered, this, &MapActions::save_map_as);
  connect(print, &QAction::triggered, this, &MapActions::print_map);
  connect(fit, &QAction::triggered, _map, &MapView::reset_view);
  connect(in, &QAction::triggered, _map, &MapView::zoom_in);
  connect(out, &QAction::triggered, _map, &MapView::zoom_out);
  connect(actual, &QAction::triggered, _map, &MapView::actual_size);
  return menu;
}

void MapActions::popup_map_menu(const QPoint& global) {
  if (_open_menu) _open_menu->close();
  QMenu* menu = map_menu().release();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  _open_menu = menu;
  menu->popup(global);
}

void MapActions::copy_map_as_image() {
  if (!_scene) return _hooks.log("No map to copy — generate one first.");
  QByteArray png;
  try {
    std::string bytes = scene_png_bytes(filter_scene(*_scene, MAP_ON_SCREEN), EXPORT_PNG_SCALE,
                                        wants_transparent(MAP_ON_SCREEN));
    png = QByteArray(bytes.data(), qsizetype(bytes.size()));
  } catch (const std::exception& e) {
    return _hooks.log(QString("Could not copy the map: ") + e.what());
  }
  QImage image = QImage::fromData(png, "PNG");
  auto* mime = new QMimeData;
  mime->setImageData(image);
  mime->setData("image/png", png);  // keeps the exact export for programs that take PNG
  QApplication::clipboard()->setMimeData(mime);
  _hooks.log(
      QString("Copied the map as an image (%1 × %2 px).").arg(image.width()).arg(image.height()));
}

void MapActions::copy_map_as_svg() {
  if (!_scene) return _hooks.log("No map to copy — generate one first.");
  std::string svg =
      scene_to_svg(filter_scene(*_scene, MAP_ON_SCREEN), 28, wants_transparent(MAP_ON_SCREEN));
  auto* mime = new QMimeData;
  QByteArray bytes(svg.data(), qsizetype(svg.size()));
  mime->setData("image/svg+xml", bytes);
  mime->setText(QString::fromUtf8(bytes));
  QApplication::clipboard()->setMimeData(mime);
  _hooks.log("Copied the map as SVG.");
}

std::string MapActions::_map_name() const {
  const auto& pid = _session.project_id();
  const auto& aid = _session.antibody_id();
  if (pid && aid)
    if (const AntibodyRecord* ab = _session.store().antibody(*pid, *aid); ab && !ab->name.empty())
      return ab->name;
  return _scene && !_scene->title.empty() ? _scene->title : std::string("Structure map");
}

void MapActions::save_map_as() {
  if (!_scene) return _hooks.log("No map to save — generate one first.");
  const QString proposed = _q(portable_file_name(safe_filename(_map_name()), "map") + ".png");
  std::optional<QString> path = _dialogs.save_file_as("Save map as", proposed, MAP_FORMATS);
  if (!path || path->isEmpty()) return;
  if (QFileInfo(*path).suffix().isEmpty()) *path += ".png";
  const QString ext = QFileInfo(*path).suffix().toLower();
  const auto refuse = [this](const QString& why) {
    _hooks.log("Could not save the map: " + why);
  };
  if (!MAP_FORMATS.contains(ext)) return refuse("the name must end in .png, .svg or .pdf.");
  // A name Windows cannot hold is refused on every system, as the other saves do.
  if (const auto fault = file_name_fault(QFileInfo(*path).fileName().toStdString()))
    return refuse(_q(*fault) + ".");
  const Scene map = filter_scene(*_scene, MAP_ON_SCREEN);
  const bool transparent = wants_transparent(MAP_ON_SCREEN);
  const std::filesystem::path target(path->toStdU16String());
  try {
    if (ext == "svg") save_svg(map, target, transparent);
    else if (ext == "pdf") save_pdf(map, target, paper_for_locale());
    else save_png(map, target, EXPORT_PNG_SCALE, transparent);
  } catch (const std::exception& e) {
    return refuse(QString::fromUtf8(e.what()));
  }
  _hooks.log("Saved the map to " + *path + ".");
}

void MapActions::print_shown() {
  if (_hooks.print_other && _hooks.print_other()) return;
  if (_map->isVisible()) print_map();
  else if (_hooks.log) _hooks.log("Open an antibody's map to print it.");
}

void MapActions::print_map() {
  if (!_scene) return _hooks.log("No map to print — generate one first.");
  print_page({"the map", _q(_map_name()),
              [map = filter_scene(*_scene, MAP_ON_SCREEN)](QPagedPaintDevice& device) {
                paint_map_page(map, device);
              }});
}

void MapActions::print_page(PrintPage page) {
  if (printing()) {
    QString what = _printing;
    what[0] = what[0].toUpper();
    return _hooks.log(what + " is still printing.");
  }
  if (_print_thread.joinable()) _print_thread.join();
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  printer->setPageSize(QPageSize(paper_for_locale() == Paper::letter ? QPageSize::Letter
                                                                     : QPageSize::A4));
  printer->setFullPage(true);  // the page's own margins are the picture's
  printer->setDocName(page.doc_name);
  if (!_dialogs.print(*printer)) return;
  _printing = page.what;
  _hooks.log("Printing " + page.what + "…");
  _print_done = false;
  // QPainter may paint on a printer in any thread; the page holds its own copies.
  _print_thread = std::thread([this, printer, page = std::move(page)] {
    QString error;
    try {
      page.paint(*printer);
      if (printer->printerState() == QPrinter::Error) error = "the printer refused the job";
    } catch (const std::exception& e) {
      error = QString::fromUtf8(e.what());
    }
    _print_done = true;
    QMetaObject::invokeMethod(
        this, [this, what = page.what, error] { _print_finished(what, error); },
        Qt::QueuedConnection);
  });
}

void MapActions::wait_for_print() {
  if (_print_thread.joinable()) _print_thread.join();
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void MapActions::_print_finished(const QString& what, const QString& error) {
  if (_print_thread.joinable()) _print_thread.join();
  _hooks.log(error.isEmpty() ? "Printed " + what + "."
                             : "Could not print " + what + ": " + error + ".");
}

// Exports of stored maps.

void MapActions::export_selected(std::vector<TreeNode> nodes) {
  if (nodes.size() < 2) nodes.clear();  // one row is what is open: every map is offered
  export_maps(selected_aids(nodes));
}

std::set<std::string> MapActions::selected_aids(const std::vector<TreeNode>& nodes) const {
  std::set<std::string> aids;
  for (const auto& n : nodes) {
    if (n.kind == RowKind::antibody) aids.insert(n.id);
    if (n.kind != RowKind::project) continue;
    if (const ProjectRecord* p = _session.store().project(n.pid))
      for (const auto& ab : p->antibodies) aids.insert(ab.id);
  }
  return aids;
}

void MapActions::export_maps(const std::set<std::string>& aids) {
  std::vector<ExportChoice> choices;
  for (const ProjectRecord& p : _session.store().projects()) {
    ExportChoice c{p.id, _q(p.name), {}};
    for (const auto& ab : p.antibodies) c.antibodies.emplace_back(ab.id, _q(ab.name));
    if (!c.antibodies.empty()) choices.push_back(std::move(c));
  }
  if (choices.empty()) {
    _dialogs.info("No antibodies to save yet.");
    return;
  }
  ExportDialog::Hooks hooks;
  hooks.folder = [this](const QString& title) { return _dialogs.folder(title); };
  hooks.job = [this](const auto& ticked) { return export_job(ticked); };
  hooks.log = _hooks.log;
  auto* d = new ExportDialog(_window, choices, aids, std::move(hooks));
  if (_hooks.place) _hooks.place(d);
  d->show();
}

ExportJob MapActions::export_job(const std::vector<std::pair<std::string, std::string>>& ticked) {
  HistoryStore& store = _session.store();
  ExportJob job;
  std::map<std::string, std::size_t> index;  // project id -> position in the job
  for (const auto& [pid, aid] : ticked) {
    if (!store.antibody(pid, aid)) continue;
    auto it = index.find(pid);
    if (it == index.end()) {
      // Resolving may store moved hues; the records are copied only after that.
      ProjectColors colors = _hooks.colors ? _hooks.colors(pid) : ProjectColors{};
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

}  // namespace mobrik
