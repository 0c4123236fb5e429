#pragma once

// What the user does with maps beyond looking at them: the map's own menu (copy as image or
// SVG, save as PNG, SVG or PDF, print, zoom), and the "Save maps" export of stored antibodies
// with its entry points. Everything modal goes through the dialogs seam; printing paints the
// page in a thread of its own, so the window never waits for it.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

#include "core/draw/scene.h"
#include "core/store/project_colors.h"
#include "gui/print_page.h"

class QPoint;
class QWidget;

namespace mobrik {

class Dialogs;
class MapView;
class Session;
struct ExportJob;
struct TreeNode;

class MapActions : public QObject {
  Q_OBJECT
 public:
  struct Hooks {
    /// A project's effective colours (remembered hues that moved are stored on the way).
    std::function<ProjectColors(const std::string& pid)> colors;
    /// The main window's status log.
    std::function<void(const QString&)> log;
    /// Places a new window of ours (centred over the main window).
    std::function<void(QWidget*)> place;
    /// Print… of the window while something else than the map is on show in its place (a
    /// layout sheet): prints that and returns true; false while the map is on show.
    std::function<bool()> print_other;
  };

  /// Acts on `scene`, the map on show (not owned; it outlives this), drawn in `map`; windows
  /// and shortcuts belong to `window`; owned by `parent`, the owner of `scene`.
  MapActions(Session& session, Dialogs& dialogs, MapView* map, const std::optional<Scene>& scene,
             QWidget* window, Hooks hooks, QObject* parent);
  /// Waits for a print job still painting.
  ~MapActions() override;

  /// The map's menu: "Copy map as image", "Copy map as SVG", "Save map as…", "Print…", "Fit" and
  /// the "Zoom" submenu ("Zoom in", "Zoom out", "Actual size"); what needs a map is disabled
  /// without one.
  std::unique_ptr<QMenu> map_menu();
  /// Opens the map's menu at `global` (screen pixels) without waiting for it.
  void popup_map_menu(const QPoint& global);
  /// The menu that is open; null when none.
  QMenu* open_menu() const { return _open_menu; }

  /// Puts the map on show on the clipboard as "Structure map only" exports it: the PNG at scale
  /// 2.4 as an image (and as image/png), or the SVG text as image/svg+xml and as plain text.
  void copy_map_as_image();
  void copy_map_as_svg();
  /// Saves the map on show (as "Structure map only") to a file the seam's chooser names, its
  /// format by the name's ending: PNG, SVG or PDF (a page of the locale's paper).
  void save_map_as();
  /// The system print dialog, then the map on show fitted onto one page of the chosen printer,
  /// painted off the main thread.
  void print_map();
  /// Print… of the window: what the map's place shows (the map, or what `print_other` prints).
  void print_shown();
  /// The system print dialog over a printer set to the locale's paper, then `page` painted
  /// onto it off the main thread; one job at a time.
  void print_page(PrintPage page);
  /// True while a print job paints; `wait_for_print` waits for it and delivers its report.
  bool printing() const { return _print_thread.joinable() && !_print_done; }
  void wait_for_print();

  /// The "Save maps" window with the antibodies `aids` ticked ("No antibodies to save yet."
  /// when there is none).
  void export_maps(const std::set<std::string>& aids);
  /// The "Save maps" window for the selected rows `nodes`: one row is what is open, so every map
  /// is offered unticked; several tick their antibodies.
  void export_selected(std::vector<TreeNode> nodes);
  /// The antibodies the rows `nodes` stand for (a project row: all of its antibodies).
  std::set<std::string> selected_aids(const std::vector<TreeNode>& nodes) const;
  /// Copies of the ticked antibodies and their projects, colours resolved, for a run.
  ExportJob export_job(const std::vector<std::pair<std::string, std::string>>& ticked);

 private:
  void _bind_keys(QWidget* window);
  void _print_finished(const QString& what, const QString& error);
  /// What the map is called: the open antibody's name, else the map's title.
  std::string _map_name() const;

  Session& _session;
  Dialogs& _dialogs;
  MapView* _map;
  const std::optional<Scene>& _scene;
  QWidget* _window;
  Hooks _hooks;
  QPointer<QMenu> _open_menu;
  std::thread _print_thread;
  std::atomic<bool> _print_done{false};
  QString _printing;  // what the running or last job prints
};

}  // namespace mobrik
