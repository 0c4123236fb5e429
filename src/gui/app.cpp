#include "gui/app.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsView>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>
#include <QVBoxLayout>

#include "core/base/version.h"
#include "gui/app_p.h"
#include "gui/cards_pane.h"
#include "gui/flow_layout.h"
#include "gui/history_open.h"
#include "gui/history_pane.h"
#include "gui/layout_pane.h"
#include "gui/map_actions.h"
#include "gui/map_view.h"
#include "gui/resources.h"
#include "gui/seq_view.h"
#include "gui/target_colors_window.h"
#include "gui/theme.h"
#include "gui/title_box.h"
#include "gui/updates.h"

namespace mobrik {

QFont _theme_font(const char* key, double points, bool bold) {
  auto it = theme::F.find(key);
  QFont f(it == theme::F.end() ? QString() : it->second);
  f.setPointSizeF(points);
  f.setBold(bold);
  return f;
}

QString _c(const char* key) {
  auto it = theme::C.find(key);
  return it == theme::C.end() ? QString("#000000") : it->second;
}

void _keep_sheet(QWidget* w, std::function<QString()> sheet) {
  theme::keep(w, [w, sheet = std::move(sheet)] { w->setStyleSheet(sheet()); });
}

void _keep_color(QWidget* w, const char* key) {
  _keep_sheet(w, [key] { return "color:" + _c(key) + ";"; });
}

void _centre_over(QWidget* win, QWidget* over) {
  // A window larger than a small screen starts at the screen's size (it never shrinks below
  // its least size) and stays on the screen.
  const QRect screen = over->screen() ? over->screen()->availableGeometry() : QRect();
  // A window's frame is known only once it is shown: the main window's stands in for it.
  const QSize frame = over->frameGeometry().size() - over->size();
  if (screen.isValid()) win->resize(win->size().boundedTo(screen.size() - frame));
  QRect r = over->frameGeometry();
  QSize s = win->size() + frame;
  int x = r.x() + (r.width() - s.width()) / 2;
  int y = r.y() + std::max(0, (r.height() - s.height()) / 2);
  if (screen.isValid()) {
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - s.width()));
    y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - s.height()));
  }
  win->move(x, y);
}

App::App(QMainWindow* root_, std::unique_ptr<Dialogs> dialogs)
    : QObject(root_), _session(new Session(this)), root(root_), store(_session->store()),
      active_project_id(_session->project_id()), active_ab_id(_session->antibody_id()),
      active_layout_id(_session->layout_id()), _dialogs(std::move(dialogs)) {
  if (!_dialogs) _dialogs = std::make_unique<QtDialogs>(root);
  _theme = read_theme().value_or(std::string(theme::DEFAULT));
  theme::apply(root, _theme);
  root->setWindowTitle(APP_TITLE);
  root->resize(1600, 1000);
  root->setMinimumSize(800, 560);
  root->setWindowState(root->windowState() | Qt::WindowMaximized);
  for (const auto& id : read_collapsed_projects()) _collapsed.insert(id);
  _frame = new WindowFrame(root, _theme, this);
  connect(_frame, &WindowFrame::load_example_requested, this, &App::load_example);
  connect(_frame, &WindowFrame::open_fasta_requested, this, &App::open_fasta);
  connect(_frame, &WindowFrame::undo_requested, this, &App::undo);
  connect(_frame, &WindowFrame::redo_requested, this, &App::redo);
  connect(_frame, &WindowFrame::theme_requested, this, &App::switch_theme);
  connect(_frame, &WindowFrame::fasta_dropped, this, &App::open_fasta_file);
  connect(_frame, &WindowFrame::closing, this, &App::on_close);
  _session->capture = [this](const std::string& label) { return _capture(label); };
  _session->restore = [this](const RestorePoint& point) { _restore(point); };
  connect(_session, &Session::leaving, this, &App::_capture_active);
  connect(_session, &Session::active_changed, this, &App::_on_active_changed);
  _session->writer = [this](HistoryStore& s) {
    save_history(s, *_dialogs, [this](const QString& line) { _log(line); });
  };
  auto sync_undo = [this] { _frame->sync_undo(*_session->undo_stack()); };
  connect(_session->undo_stack(), &QUndoStack::indexChanged, this, sync_undo);
  connect(_session->undo_stack(), &QUndoStack::undoTextChanged, this, sync_undo);
  // The folder's lock comes before anything is saved; the log exists only after the build.
  store.notice = [this](const std::string& msg) { _log(QString::fromStdString(msg)); };
  QStringList opening;
  if (!open_history(store, *_dialogs, [&](const QString& line) { opening << line; }))
    QTimer::singleShot(0, root, &QWidget::close);
  root->setWindowTitle(APP_TITLE + read_only_suffix(store));
  _updates = new Updates(root, _frame->column(), *_dialogs, this);
  connect(_frame, &WindowFrame::website_requested, _updates, &Updates::open_website);
  _frame->build_toolbar(_updates->hub());
  sync_undo();
  _build_body();
  if (auto id = _session->start_item()) _session->activate(*id);
  else _history->open_starter();
  for (const auto& line : opening) _log(line);
  // updates: the notes of an upgrade, then the background check
  _updates->whatsnew_on_update();
  _updates->check_async();
}

App::~App() = default;

void App::_build_body() {
  _frame->build_body();
  _body = _frame->body();
  _right = _frame->right_column();
  connect(_frame, &WindowFrame::find_requested, this, [this] { _history->focus_filter(); });
  _build_history_pane();

  auto* left = new QWidget;
  auto* grid = new QGridLayout(left);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setVerticalSpacing(8);
  grid->setRowStretch(0, 1);
  // On a narrow window the title drops its hints rather than hold the frame wide.
  _map_frame = new TitleBox("Structure map  (wheel = zoom · drag = pan · double-click = fit)",
                            "Structure map");
  auto* map_col = new QVBoxLayout(_map_frame);
  map_col->setContentsMargins(0, 0, 0, 0);
  map_col->setSpacing(0);
  auto* tools = new FlowLayout(nullptr, 8, 6);  // the buttons fold where the frame is narrow
  tools->setContentsMargins(8, 8, 8, 6);
  _colors = new TargetColorsWindow(
      *_session, *_dialogs, root, [this] { return _on_screen_targets(); }, this);
  connect(_colors, &TargetColorsWindow::colors_changed, this, &App::_refresh_open_views);
  auto* colors = new QPushButton("🎨 Target colours");
  connect(colors, &QPushButton::clicked, _colors, &TargetColorsWindow::show);
  auto* adc = new QPushButton("🧪 ADC payloads");
  connect(adc, &QPushButton::clicked, this, &App::show_adc_dialog);
  for (auto* b : {colors, adc}) {
    b->setAccessibleName(b->text());
    tools->addWidget(b);
  }
  map_col->addLayout(tools);
  _map = new MapView;
  MapActions::Hooks hooks;
  hooks.colors = [this](const std::string& pid) { return _project_colors(pid); };
  hooks.log = [this](const QString& line) { _log(line); };
  hooks.place = [this](QWidget* w) { _centre_over(w, root); };
  hooks.print_other = [this] {
    if (!_layout || !_layout->isVisible()) return false;
    if (auto page = _layout->print_page()) _actions->print_page(std::move(*page));
    return true;
  };
  _actions = new MapActions(*_session, *_dialogs, _map, scene, root, std::move(hooks), this);
  // The History pane's save button: the open sheet, else the maps of the selected rows.
  connect(_history, &HistoryPane::save_maps_requested, _actions,
          [this](const std::vector<TreeNode>& nodes) {
            _actions->export_maps(_actions->selected_aids(nodes));
          });
  connect(_history, &HistoryPane::save_requested, this, [this] {
    if (active_layout_id) _layout->open_save_dialog();
    else _actions->export_selected(_history->selected());
  });
  map_col->addWidget(_map, 1);
  grid->addWidget(_map_frame, 0, 0);
  _layout = new LayoutPane(*_session, *_dialogs, left);
  connect(_layout, &LayoutPane::status, this, [this](const QString& line) { _log(line); });
  connect(_layout, &LayoutPane::print_requested, _actions, &MapActions::print_shown);
  grid->addWidget(_layout, 0, 0);
  _layout->hide();
  _body->addWidget(left);

  _cards = new CardsPane(*_dialogs);
  connect(_cards, &CardsPane::generate_requested, this, [this] { generate(); });
  connect(_cards, &CardsPane::reset_requested, this, &App::_reset_cards);
  connect(_cards, &CardsPane::file_dropped, this, &App::open_fasta_file);
  connect(_cards, &CardsPane::status, this, [this](const QString& line) { _log(line); });
  _right->addWidget(_cards);

  auto* seqs = new QGroupBox("Sequences (domain-coloured)");
  auto* seq_col = new QVBoxLayout(seqs);
  seq_col->setContentsMargins(0, 0, 0, 0);
  _seq = new SeqView;
  connect(_seq, &SeqView::status, this, [this](const QString& line) { _log(line); });
  seq_col->addWidget(_seq);
  _right->addWidget(seqs);
  _body->addWidget(_right);
  _frame->finish(grid);
  _build_map_progress(_frame->footer_start());
}

QString App::log_text() const {
  return _frame->log_text();
}

void App::switch_theme(const std::string& name) {
  if (name == _theme) return;
  _theme = name;
  write_theme(name);
  // In place: the palette, style sheet, fonts and tick images change under the widgets, and
  // the widgets with colours of their own re-take them (theme::keep). Nothing is rebuilt, so
  // the cards, the map, the selection, the scroll positions and undo and redo all stay.
  theme::apply(root, name);
  _frame->tick_theme(name);
  _seq->redraw();
  _layout->sync_role_labels();
  if (active_layout_id) _layout->redraw();
  _history->view()->viewport()->update();  // the rows read their colours when painted
}

void App::on_close() {
  Session::Batch batch(*_session);
  _capture_active();
  if (_history) write_collapsed_projects(_history->collapsed_projects());
}

QString _fasta_url(const QMimeData* mime) {
  for (const QUrl& url : mime->urls()) {
    QString suffix = QFileInfo(url.toLocalFile()).suffix().toLower();
    if (url.isLocalFile() && (suffix == "fasta" || suffix == "fa" || suffix == "txt"))
      return url.toLocalFile();
  }
  return {};
}

}  // namespace mobrik
