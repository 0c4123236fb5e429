#pragma once

// The main window: builds the panes (History, map, sequence panel, chain cards, layout sheet)
// into the window's frame (WindowFrame: toolbar, splitters, status log, keys) around the
// session, and wires them: the session says what changed and what is active, the panes and the
// frame say what the user asked for. Its own sources: app.cpp shell, app_cards (Generate), app_mapview (what the canvases show), app_history (what
// opening an item shows), app_undo, app_colors, app_adc.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

#include "core/construct/assemble.h"
#include "core/draw/scene.h"
#include "core/export/sheet_tiles.h"
#include "core/sequence/card.h"
#include "core/sequence/io_chains.h"
#include "core/store/history.h"
#include "core/store/layout_edit.h"
#include "core/store/project_colors.h"
#include "gui/dialogs.h"
#include "gui/map_view.h"
#include "gui/render_canvas.h"
#include "gui/seq_view.h"
#include "gui/session.h"
#include "gui/window_frame.h"
// updates
#include <functional>

#include "core/store/changelog.h"
#include "gui/hub_client.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QEvent;
class QFrame;
class QGraphicsItem;
class QGraphicsScene;
class QGraphicsView;
class QGroupBox;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QMainWindow;
class QMenu;
class QMouseEvent;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class QWheelEvent;
class QWidget;
// updates
class QDialog;
class QThread;
class QUrl;

namespace mobrik {

class AdcDialog;
class CardsPane;
class LayoutPane;
class MapActions;
class Updates;
class WindowFrame;
class HistoryPane;
struct TreeNode;
class TargetColorsWindow;

struct MapOutcome;
class MapJob;

/// The most residues Generate draws on the main thread: a normal antibody, drawn at once.
inline constexpr std::size_t BACKGROUND_RESIDUES = 20000;

class App : public QObject {
  Q_OBJECT
  Session* _session;  // first: the fields below refer into it

 public:
  /// Builds the whole window under `root` and reopens what was open last.
  explicit App(QMainWindow* root, std::unique_ptr<Dialogs> dialogs = nullptr);
  ~App() override;

  QMainWindow* root;
  std::optional<Scene> scene;
  /// The open history and what is active in it, as the session holds them.
  HistoryStore& store;
  const std::optional<std::string>& active_project_id;
  const std::optional<std::string>& active_ab_id;
  const std::optional<std::string>& active_layout_id;
  Session& session() { return *_session; }
  HistoryPane* history_pane() const { return _history; }
  MapView* map_view() const { return _map; }
  CardsPane* cards_pane() const { return _cards; }
  LayoutPane* layout_pane() const { return _layout; }
  Updates* updates() const { return _updates; }
  /// The toolbar, the body's splitters and the status log around the panes.
  WindowFrame* frame() const { return _frame; }
  /// The map's frame.
  QGroupBox* map_frame() const { return _map_frame; }
  SeqView* seq_view() const { return _seq; }
  /// Undoes or redoes the last action that replaced the input, with its log line.
  void undo();
  void redo();

  // chain cards and generation: app_cards.cpp
  void load_example();
  /// Draws the cards' chains. Input of more than `background_residues` residues is annotated
  /// and assembled on a worker thread, under a progress line with "Cancel" (shown once it takes
  /// a moment); its map is put on show only if the input is still the same by then.
  void generate(const QString& title = "", bool silent = false);
  std::size_t background_residues = BACKGROUND_RESIDUES;
  /// Waits for a map being drawn on the worker thread and puts it on show now.
  void wait_for_map();
  /// True while a map is being drawn on the worker thread.
  bool drawing_map() const;
  /// The progress line of a map being drawn, and its "Cancel".
  QWidget* map_progress() const { return _map_progress; }
  QPushButton* map_cancel_button() const { return _map_cancel; }
  /// Fills a new antibody of the active project from a FASTA file (undo point "Open FASTA").
  bool open_fasta_file(const QString& path);
  void open_fasta();

  /// The "Target colours" window and the colour picker it shares with the ADC dialog.
  TargetColorsWindow* target_colors() const { return _colors; }
  // ADC payloads: app_adc.cpp
  void show_adc_dialog();
  /// The map's menu, copying, saving and printing, and the "Save maps" export.
  MapActions* map_actions() const { return _actions; }
  // updates: app_updates.cpp

  // shell: app.cpp
  /// The current palette name.
  const std::string& theme_name() const { return _theme; }
  /// The status log's whole text.
  QString log_text() const;
  /// Closes the window the way the user does: stores the cards and the collapsed projects.
  void on_close();
  void switch_theme(const std::string& name);

 public:
  /// The open antibody's payload groups as stored.
  const std::vector<AdcGroup>& adc_groups() const { return _adc_groups; }
  /// The open payload window; none when closed.
  AdcDialog* adc_window() const;

 private:
  // shell: app.cpp (the frame itself: window_frame.cpp)
  void _build_body();
  void _log(const QString& msg, bool clear = false) { _frame->log(msg, clear); }
  std::unique_ptr<Dialogs> _dialogs;
  std::string _theme;
  WindowFrame* _frame = nullptr;
  QSplitter* _body = nullptr;   // the frame's
  QSplitter* _right = nullptr;  // the frame's

  // chain cards and generation: app_cards.cpp
  void _reset_cards();
  void _notify(bool silent, const QString& msg);
  void _new_antibody_from(const std::vector<ChainRecord>& chains, const std::string& label);
  /// Shows what Generate's work gave: its log, its message, or the map, remembered hues and the
  /// drawn chains saved.
  void _apply_map(const MapOutcome& out, bool silent);
  void _on_map_finished(const MapOutcome& out);
  void _cancel_map();
  void _build_map_progress(QHBoxLayout* row);
  CardsPane* _cards = nullptr;
  MapJob* _map_job = nullptr;
  /// What a map drawn on the worker thread was drawn from, to see whether it still holds.
  struct MapInput {
    std::vector<CardText> cards;
    ItemId active;
    std::vector<AdcGroup> adc_groups;
    TargetColors target_colors;
    DrugColors drug_colors;
    bool operator==(const MapInput&) const = default;
  };
  MapInput _map_input();
  std::optional<MapInput> _map_pending;
  bool _map_silent = false;
  QWidget* _map_progress = nullptr;
  QLabel* _map_progress_label = nullptr;
  QPushButton* _map_cancel = nullptr;

  // the canvases: app_mapview.cpp
  /// Hands the Scene on show (or none) to the map and the sequence panel.
  void _show_scene();
  QGroupBox* _map_frame = nullptr;
  MapView* _map = nullptr;
  SeqView* _seq = nullptr;

  // what is open: app_history.cpp
  void _build_history_pane();
  void _on_active_changed(Session::Open how);
  void _open_antibody();
  void _capture_active();
  void _commit_to_history(const std::vector<ChainRecord>& chains);
  void _blank_cards();
  std::string _antibody_name(const std::string& pid, const std::string& aid);
  void _load_antibody_extras(const std::string& pid, const std::string& aid);
  HistoryPane* _history = nullptr;
  std::set<std::string> _collapsed;

  // undo and redo: app_undo.cpp
  RestorePoint _capture(const std::string& label);
  void _restore(const RestorePoint& point);

  // colours: app_colors.cpp
  /// The effective colours of project `pid` (none: empty), with the cards and payload groups
  /// on screen when it is the active project; nothing is stored.
  ProjectColors _project_colors(const std::optional<std::string>& pid) const;
  std::vector<std::string> _on_screen_targets() const;
  std::vector<AdcGroup> _on_screen_groups() const;
  void _refresh_open_views();
  TargetColorsWindow* _colors = nullptr;

  // ADC payloads: app_adc.cpp (the open antibody's payload groups, stored form)
  std::vector<AdcGroup> _adc_groups;
  std::string _adc_method = std::string(DEFAULT_ADC_METHOD);
  void _copy_group_colors(const std::vector<AdcGroup>& groups);
  void _adc_save(const std::vector<AdcGroup>& groups, const std::string& method);
  bool _adc_create(const std::vector<AdcGroup>& groups, const std::string& method);
  QPointer<AdcDialog> _adc_win;

  MapActions* _actions = nullptr;

  // layout sheets (the pane's place in the window): app_mapview.cpp
  void _show_layout_pane(bool show);
  LayoutPane* _layout = nullptr;
  std::vector<int> _layout_sashes;  // the body's divider positions while the column is folded

  // updates
  Updates* _updates = nullptr;
};

}  // namespace mobrik
