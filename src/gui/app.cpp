#include "gui/app.h"

#include <QAccessible>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsView>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QUrl>
#include <QVBoxLayout>

#include "core/base/version.h"
#include "gui/app_p.h"
#include "gui/cards_pane.h"
#include "gui/history_open.h"
#include "gui/history_pane.h"
#include "gui/layout_pane.h"
#include "gui/map_actions.h"
#include "gui/map_view.h"
#include "gui/resources.h"
#include "gui/seq_view.h"
#include "gui/target_colors_window.h"
#include "gui/theme.h"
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
  _set_window_icon();
  root->setAcceptDrops(true);
  root->installEventFilter(this);
  _session->capture = [this](const std::string& label) { return _capture(label); };
  _session->restore = [this](const RestorePoint& point) { _restore(point); };
  connect(_session, &Session::leaving, this, &App::_capture_active);
  connect(_session, &Session::active_changed, this, &App::_on_active_changed);
  _session->writer = [this](HistoryStore& s) {
    save_history(s, *_dialogs, [this](const QString& line) { _log(line); });
  };
  connect(_session->undo_stack(), &QUndoStack::indexChanged, this, &App::_sync_undo_buttons);
  connect(_session->undo_stack(), &QUndoStack::undoTextChanged, this, &App::_sync_undo_buttons);
  // The folder's lock comes before anything is saved; the log exists only after the build.
  store.notice = [this](const std::string& msg) { _log(QString::fromStdString(msg)); };
  QStringList opening;
  if (!open_history(store, *_dialogs, [&](const QString& line) { opening << line; }))
    QTimer::singleShot(0, root, &QWidget::close);
  root->setWindowTitle(APP_TITLE + read_only_suffix(store));
  _build_ui();
  for (const auto& line : opening) _log(line);
  _bind_keys();
  // updates: the notes of an upgrade, then the background check
  _updates->whatsnew_on_update();
  _updates->check_async();
}

App::~App() = default;

void App::_set_window_icon() {
  // The resource folder: beside the program, or in the data folder of an install.
  QDir dir(resource_dir());
  for (const char* name : {"icon.ico", "icon_256.png"}) {
    QIcon icon(dir.filePath(name));
    if (!icon.isNull() && !icon.availableSizes().isEmpty()) {
      root->setWindowIcon(icon);
      return;
    }
  }
}

void App::_build_ui() {
  _central = new QWidget;
  _central->setObjectName("central");
  _main_layout = new QVBoxLayout(_central);
  _main_layout->setContentsMargins(0, 0, 0, 0);
  _main_layout->setSpacing(0);
  root->setCentralWidget(_central);
  _updates = new Updates(root, _main_layout, *_dialogs, this);
  _build_toolbar();
  _build_body();
  _build_footer();
  _build_status();
  _init_history();
}

void App::_build_toolbar() {
  auto* bar = new QFrame;
  theme::set_style(bar, "Toolbar");
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 9, 12, 9);
  row->setSpacing(0);
  auto button = [&](const QString& text, int space_before, auto slot) {
    auto* b = new QPushButton(text);
    b->setAccessibleName(text);
    if (space_before) row->addSpacing(space_before);
    row->addWidget(b);
    connect(b, &QPushButton::clicked, this, slot);
    return b;
  };
  button("Load example", 0, &App::load_example);
  button("Open FASTA…", 8, &App::open_fasta)->setToolTip("Open a FASTA file (Ctrl+O)");
  auto* website = button("🌐 Website", 8, [this] { _updates->open_website(); });
  const HubConfig& hub = _updates->hub();
  website->setEnabled(hub.configured());  // updates: no server, no website
  website->setToolTip(hub.configured() ? hub.base_url : QString(NO_HUB_TIP));
  _undo_btn = button("↶ Undo", 16, &App::undo);
  _redo_btn = button("↷ Redo", 4, &App::redo);
  _undo_btn->setToolTip("Undo (Ctrl+Z)");
  _redo_btn->setToolTip("Redo (Ctrl+Y)");
  _sync_undo_buttons();
  row->addStretch(1);
  _theme_btn = _build_theme_menu(bar);
  row->addWidget(_theme_btn);
  _main_layout->addWidget(bar);
  auto* sep = new QFrame;
  sep->setFrameShape(QFrame::HLine);
  sep->setFixedHeight(1);
  _keep_sheet(sep, [] { return "background:" + _c("border") + "; border:none;"; });
  _main_layout->addWidget(sep);
}

QToolButton* App::_build_theme_menu(QWidget* bar) {
  auto* btn = new QToolButton(bar);
  btn->setText("🎨 Theme");
  btn->setAccessibleName(btn->text());
  btn->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(btn);
  auto* group = new QActionGroup(menu);
  group->setExclusive(true);
  for (const auto& [name, label] : theme::LABELS) {
    QAction* a = menu->addAction(label);
    a->setCheckable(true);
    a->setChecked(name == _theme);
    a->setData(QString::fromStdString(name));
    group->addAction(a);
    connect(a, &QAction::triggered, this, [this, name = name] { switch_theme(name); });
  }
  btn->setMenu(menu);
  return btn;
}

void App::_build_body() {
  auto* holder = new QWidget;
  holder->setObjectName("bodyHolder");
  auto* outer = new QVBoxLayout(holder);
  outer->setContentsMargins(12, 10, 12, 10);
  _body = new QSplitter(Qt::Horizontal);
  _body->setChildrenCollapsible(false);
  outer->addWidget(_body);
  // On a screen smaller than the panes' least sizes the body scrolls instead of cutting its
  // controls; any larger and the panes fill the window as before.
  auto* scroll = new QScrollArea;
  scroll->setObjectName("bodyScroll");
  scroll->setAccessibleName("Workspace");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(holder);
  scroll->viewport()->setAutoFillBackground(false);
  holder->setAutoFillBackground(false);
  _main_layout->addWidget(scroll, 1);

  _build_history_pane();

  _left = new QWidget;
  auto* grid = new QGridLayout(_left);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setVerticalSpacing(8);
  grid->setRowStretch(0, 1);
  _map_frame = new QGroupBox("Structure map  (wheel = zoom · drag = pan · double-click = fit)");
  auto* map_col = new QVBoxLayout(_map_frame);
  map_col->setContentsMargins(0, 0, 0, 0);
  map_col->setSpacing(0);
  auto* tools = new QHBoxLayout;
  tools->setContentsMargins(8, 8, 8, 6);
  tools->setSpacing(8);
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
  tools->addStretch(1);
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
  _layout = new LayoutPane(*_session, *_dialogs, _left);
  connect(_layout, &LayoutPane::status, this, [this](const QString& line) { _log(line); });
  connect(_layout, &LayoutPane::print_requested, _actions, &MapActions::print_shown);
  grid->addWidget(_layout, 0, 0);
  _layout->hide();
  _body->addWidget(_left);

  _right = new QSplitter(Qt::Vertical);
  _right->setChildrenCollapsible(false);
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
  _right->setStretchFactor(0, 0);
  _right->setStretchFactor(1, 1);
  _body->addWidget(_right);
  _body->setStretchFactor(0, 0);
  _body->setStretchFactor(1, 1);
  _body->setStretchFactor(2, 1);

  QTimer::singleShot(0, _body, [this] {
    _size_chains_pane();
    _size_body_panes();
  });
}

void App::_size_chains_pane() {
  if (_right->height() <= 1) {
    QTimer::singleShot(50, _right, [this] { _size_chains_pane(); });
    return;
  }
  int h = _right->height() - _right->handleWidth();
  _right->setSizes({h / 2, h - h / 2});
}

void App::_size_body_panes() {
  if (_body->width() <= 1) {
    QTimer::singleShot(50, _body, [this] { _size_body_panes(); });
    return;
  }
  if (_body->count() != 3) return;
  // The right column becomes as wide as history and map together; history keeps its width.
  QList<int> sizes = _body->sizes();
  int total = sizes[0] + sizes[1] + sizes[2];
  int right = total / 2;
  _body->setSizes({sizes[0], total - sizes[0] - right, right});
}

void App::_build_footer() {
  auto* foot = new QHBoxLayout;
  foot->setContentsMargins(0, 0, 14, 6);
  _build_map_progress(foot);
  foot->addStretch(1);
  auto* label = new QLabel(QString("v") + VERSION + "  ·  " + "made by the Mobrik developers");
  label->setFont(_theme_font("ui", 8));
  _keep_color(label, "faint");
  foot->addWidget(label);
  _main_layout->addLayout(foot);
}

void App::_build_status() {
  _log_box = new QPlainTextEdit;
  _log_box->setReadOnly(true);
  _log_box->setAccessibleName("Status log");
  _log_box->setFont(_theme_font("mono", 9));
  _log_box->setLineWrapMode(QPlainTextEdit::NoWrap);
  _log_box->setFrameShape(QFrame::NoFrame);
  _keep_sheet(_log_box, [] {
    return QString("QPlainTextEdit { background:%1; color:%2; border:1px solid %3;"
                   " padding:8px 10px; } QPlainTextEdit:focus { border-color:%3; }")
        .arg(_c("log_bg"), _c("text"), _c("border"));
  });
  QFontMetrics fm(_log_box->font());
  _log_box->setFixedHeight(fm.lineSpacing() * 4 + 16 + 2 + 8);
  static_cast<QGridLayout*>(_left->layout())->addWidget(_log_box, 1, 0);
}

void App::_log(const QString& msg, bool clear) {
  if (!_log_box) return;
  if (clear) _log_box->clear();
  _log_box->appendPlainText(msg);
  _log_box->verticalScrollBar()->setValue(_log_box->verticalScrollBar()->maximum());
}

QString App::log_text() const {
  return _log_box ? _log_box->toPlainText() : QString();
}

std::optional<QString> App::_ask_text(const QString& title, const QString& label,
                                      const QString& initial) {
  auto text = _dialogs->ask_text(title, label, initial);
  if (text) *text = text->trimmed();  // whatever the dialog, a name never keeps outer spaces
  return text;
}

void App::_bind_keys() {
  auto bind = [&](const char* keys, auto slot) {
    auto* s = new QShortcut(QKeySequence(keys), root);
    s->setContext(Qt::ApplicationShortcut);
    connect(s, &QShortcut::activated, this, slot);
  };
  bind("Ctrl+Z", &App::undo);
  for (const char* k : {"Ctrl+Shift+Z", "Ctrl+Y", "Ctrl+Shift+Y"}) bind(k, &App::redo);
  bind("Ctrl+O", &App::open_fasta);
  // Finding is the main window's own: a dialog over it keeps Ctrl+F for itself.
  auto* find = new QShortcut(QKeySequence::Find, root);
  find->setContext(Qt::WindowShortcut);
  connect(find, &QShortcut::activated, this, [this] { _history->focus_filter(); });
}

void App::switch_theme(const std::string& name) {
  if (name == _theme) return;
  _theme = name;
  write_theme(name);
  // In place: the palette, style sheet, fonts and tick images change under the widgets, and
  // the widgets with colours of their own re-take them (theme::keep). Nothing is rebuilt, so
  // the cards, the map, the selection, the scroll positions and undo and redo all stay.
  theme::apply(root, name);
  for (QAction* a : _theme_btn->menu()->actions())
    a->setChecked(a->data().toString() == QString::fromStdString(name));
  _seq->redraw();
  _layout->sync_role_labels();
  if (active_layout_id) _layout->redraw();
  _history->view()->viewport()->update();  // the rows read their colours when painted
}

void App::on_close() {
  Session::Batch batch(*_session);
  _capture_active();
  _write_collapsed();
}

QString _fasta_url(const QMimeData* mime) {
  for (const QUrl& url : mime->urls()) {
    QString suffix = QFileInfo(url.toLocalFile()).suffix().toLower();
    if (url.isLocalFile() && (suffix == "fasta" || suffix == "fa" || suffix == "txt"))
      return url.toLocalFile();
  }
  return {};
}

bool App::on_file_drag(QEvent* ev) {
  auto* e = static_cast<QDropEvent*>(ev);
  QString path = _fasta_url(e->mimeData());
  if (path.isEmpty()) return false;
  e->acceptProposedAction();
  if (ev->type() == QEvent::Drop)
    QTimer::singleShot(0, this, [this, path] { open_fasta_file(path); });
  return true;
}

bool App::eventFilter(QObject* obj, QEvent* ev) {
  auto type = ev->type();
  // A FASTA file dropped on the window opens as a new antibody; other drags go on as usual.
  if (obj == root &&
      (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop))
    return on_file_drag(ev);
  if (obj == root) {
    switch (ev->type()) {
    case QEvent::Close:
      on_close();
      return false;
    default:
      return false;
    }
  }
  return QObject::eventFilter(obj, ev);
}

}  // namespace mobrik
