#include "gui/window_frame.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QDropEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include "core/base/version.h"
#include "gui/app_p.h"
#include "gui/hub_client.h"
#include "gui/resources.h"
#include "gui/theme.h"

namespace mobrik {

WindowFrame::WindowFrame(QMainWindow* root, const std::string& theme, QObject* parent)
    : QObject(parent), _root(root), _theme(theme) {
  auto* central = new QWidget;
  central->setObjectName("central");
  _column = new QVBoxLayout(central);
  _column->setContentsMargins(0, 0, 0, 0);
  _column->setSpacing(0);
  root->setCentralWidget(central);
  _set_icon();
  root->setAcceptDrops(true);
  root->installEventFilter(this);
  _bind_keys();
}

void WindowFrame::_set_icon() {
  // The resource folder: beside the program, or in the data folder of an install.
  QDir dir(resource_dir());
  for (const char* name : {"icon.ico", "icon_256.png"}) {
    QIcon icon(dir.filePath(name));
    if (!icon.isNull() && !icon.availableSizes().isEmpty()) {
      _root->setWindowIcon(icon);
      return;
    }
  }
}

void WindowFrame::build_toolbar(const HubConfig& hub) {
  auto* bar = new QFrame;
  theme::set_style(bar, "Toolbar");
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 9, 12, 9);
  row->setSpacing(0);
  auto button = [&](const QString& text, int space_before, auto signal) {
    auto* b = new QPushButton(text);
    b->setAccessibleName(text);
    if (space_before) row->addSpacing(space_before);
    row->addWidget(b);
    connect(b, &QPushButton::clicked, this, signal);
    return b;
  };
  button("Load example", 0, &WindowFrame::load_example_requested);
  button("Open FASTA…", 8, &WindowFrame::open_fasta_requested)
      ->setToolTip("Open a FASTA file (Ctrl+O)");
  auto* website = button("🌐 Website", 8, &WindowFrame::website_requested);
  website->setEnabled(hub.configured());  // no server, no website
  website->setToolTip(hub.configured() ? hub.base_url : QString(NO_HUB_TIP));
  _undo_btn = button("↶ Undo", 16, &WindowFrame::undo_requested);
  _redo_btn = button("↷ Redo", 4, &WindowFrame::redo_requested);
  _undo_btn->setToolTip("Undo (Ctrl+Z)");
  _redo_btn->setToolTip("Redo (Ctrl+Y)");
  row->addStretch(1);

  _theme_btn = new QToolButton(bar);
  _theme_btn->setText("🎨 Theme");
  _theme_btn->setAccessibleName(_theme_btn->text());
  _theme_btn->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(_theme_btn);
  auto* group = new QActionGroup(menu);
  group->setExclusive(true);
  for (const auto& [name, label] : theme::LABELS) {
    QAction* a = menu->addAction(label);
    a->setCheckable(true);
    a->setChecked(name == _theme);
    a->setData(QString::fromStdString(name));
    group->addAction(a);
    connect(a, &QAction::triggered, this, [this, name = name] { emit theme_requested(name); });
  }
  _theme_btn->setMenu(menu);
  row->addWidget(_theme_btn);
  _column->addWidget(bar);
  auto* sep = new QFrame;
  sep->setFrameShape(QFrame::HLine);
  sep->setFixedHeight(1);
  _keep_sheet(sep, [] { return "background:" + _c("border") + "; border:none;"; });
  _column->addWidget(sep);
}

void WindowFrame::sync_undo(const QUndoStack& stack) {
  auto sync = [](QPushButton* b, bool can, const QString& verb, const QString& what,
                 const char* keys) {
    if (!b) return;
    b->setEnabled(can);
    b->setToolTip(verb + (can ? " " + what : QString()) + " (" + keys + ")");
  };
  sync(_undo_btn, stack.canUndo(), "Undo", stack.undoText(), "Ctrl+Z");
  sync(_redo_btn, stack.canRedo(), "Redo", stack.redoText(), "Ctrl+Y");
}

void WindowFrame::tick_theme(const std::string& name) {
  _theme = name;
  if (!_theme_btn) return;
  for (QAction* a : _theme_btn->menu()->actions())
    a->setChecked(a->data().toString() == QString::fromStdString(name));
}

void WindowFrame::build_body() {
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
  _column->addWidget(scroll, 1);
  _right = new QSplitter(Qt::Vertical);
  _right->setChildrenCollapsible(false);
}

void WindowFrame::finish(QGridLayout* map_grid) {
  _right->setStretchFactor(0, 0);
  _right->setStretchFactor(1, 1);
  _body->setStretchFactor(0, 0);
  _body->setStretchFactor(1, 1);
  _body->setStretchFactor(2, 1);
  QTimer::singleShot(0, _body, [this] {
    _size_right();
    _size_body();
  });

  auto* foot = new QHBoxLayout;
  foot->setContentsMargins(0, 0, 14, 6);
  _foot_start = new QHBoxLayout;
  _foot_start->setContentsMargins(0, 0, 0, 0);
  _foot_start->setSpacing(0);
  foot->addLayout(_foot_start);
  foot->addStretch(1);
  auto* label = new QLabel(QString("v") + VERSION + "  ·  " + "made by the Mobrik developers");
  label->setFont(_theme_font("ui", 8));
  _keep_color(label, "faint");
  foot->addWidget(label);
  _column->addLayout(foot);

  _log_box = new QPlainTextEdit;
  _log_box->setReadOnly(true);
  _log_box->setAccessibleName("Status log");
  _log_box->setFont(_theme_font("mono", 9));
  // Long notes (a kept copy's path, a refusal's reason) wrap so they read without scrolling.
  _log_box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  _log_box->setFrameShape(QFrame::NoFrame);
  _keep_sheet(_log_box, [] {
    return QString("QPlainTextEdit { background:%1; color:%2; border:1px solid %3;"
                   " padding:8px 10px; } QPlainTextEdit:focus { border-color:%3; }")
        .arg(_c("log_bg"), _c("text"), _c("border"));
  });
  QFontMetrics fm(_log_box->font());
  _log_box->setFixedHeight(fm.lineSpacing() * 4 + 16 + 2 + 8);
  map_grid->addWidget(_log_box, 1, 0);
}

void WindowFrame::_size_right() {
  if (_right->height() <= 1) {
    QTimer::singleShot(50, _right, [this] { _size_right(); });
    return;
  }
  int h = _right->height() - _right->handleWidth();
  _right->setSizes({h / 2, h - h / 2});
}

void WindowFrame::_size_body() {
  if (_body->width() <= 1) {
    QTimer::singleShot(50, _body, [this] { _size_body(); });
    return;
  }
  if (_body->count() != 3) return;
  // The right column becomes as wide as history and map together; history keeps its width.
  QList<int> sizes = _body->sizes();
  int total = sizes[0] + sizes[1] + sizes[2];
  int right = total / 2;
  _body->setSizes({sizes[0], total - sizes[0] - right, right});
}

void WindowFrame::set_sash(int i, int pos, int tries) {
  if (!_body || i < 0 || i + 1 >= _body->count()) return;
  QList<int> sizes = _body->sizes();
  int before = 0;
  for (int k = 0; k <= i; ++k) before += sizes[k] + (k ? _body->handleWidth() : 0);
  int shift = pos - before;
  sizes[i] += shift;
  sizes[i + 1] -= shift;
  _body->setSizes(sizes);
  int now = 0;
  QList<int> after = _body->sizes();
  for (int k = 0; k <= i; ++k) now += after[k] + (k ? _body->handleWidth() : 0);
  if (tries > 0 && std::abs(now - pos) > 2)
    QTimer::singleShot(50, _body, [this, i, pos, tries] { set_sash(i, pos, tries - 1); });
}

void WindowFrame::log(const QString& line, bool clear) {
  if (!_log_box) return;
  if (clear) _log_box->clear();
  _log_box->appendPlainText(line);
  _log_box->verticalScrollBar()->setValue(_log_box->verticalScrollBar()->maximum());
}

QString WindowFrame::log_text() const {
  return _log_box ? _log_box->toPlainText() : QString();
}

void WindowFrame::_bind_keys() {
  auto bind = [&](const char* keys, auto signal) {
    auto* s = new QShortcut(QKeySequence(keys), _root);
    s->setContext(Qt::ApplicationShortcut);
    connect(s, &QShortcut::activated, this, signal);
  };
  bind("Ctrl+Z", &WindowFrame::undo_requested);
  for (const char* k : {"Ctrl+Shift+Z", "Ctrl+Y", "Ctrl+Shift+Y"})
    bind(k, &WindowFrame::redo_requested);
  bind("Ctrl+O", &WindowFrame::open_fasta_requested);
  // Finding is the main window's own: a dialog over it keeps Ctrl+F for itself.
  auto* find = new QShortcut(QKeySequence::Find, _root);
  find->setContext(Qt::WindowShortcut);
  connect(find, &QShortcut::activated, this, &WindowFrame::find_requested);
}

bool WindowFrame::eventFilter(QObject* obj, QEvent* ev) {
  if (obj != _root) return QObject::eventFilter(obj, ev);
  const auto type = ev->type();
  if (type == QEvent::Close) emit closing();
  // A FASTA file dropped on the window opens as a new antibody; other drags go on as usual.
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  auto* e = static_cast<QDropEvent*>(ev);
  QString path = _fasta_url(e->mimeData());
  if (path.isEmpty()) return false;
  e->acceptProposedAction();
  if (type == QEvent::Drop)
    QTimer::singleShot(0, this, [this, path] { emit fasta_dropped(path); });
  return true;
}

}  // namespace mobrik
