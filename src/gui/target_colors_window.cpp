#include "gui/target_colors_window.h"

#include <algorithm>

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/store/project_colors.h"
#include "gui/app_p.h"
#include "gui/dialogs.h"
#include "gui/session.h"

namespace mobrik {

namespace {

QString _q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

TargetColorsWindow::TargetColorsWindow(Session& session, Dialogs& dialogs, QWidget* owner,
                                       OnScreen on_screen, QObject* parent)
    : QObject(parent), _session(session), _dialogs(dialogs), _owner(owner),
      _on_screen(std::move(on_screen)) {
  // A drawing hands out (and may move) automatic hues, so the swatches follow every change.
  connect(&_session, &Session::history_changed, this, [this] { _repaint(); });
  // The window speaks for one project: it goes when another becomes active.
  connect(&_session, &Session::active_changed, this, [this] {
    if (_win && _session.project_id() != _pid) _win->close();
  });
}

std::vector<std::pair<std::string, std::string>> TargetColorsWindow::targets() const {
  std::vector<std::pair<std::string, std::string>> out;
  const auto& pid = _session.project_id();
  const ProjectRecord* p = pid ? _session.store().project(*pid) : nullptr;
  if (p == nullptr) return out;
  const auto on_screen = _on_screen ? _on_screen() : std::vector<std::string>{};
  for (const auto& name : project_target_names(*p, on_screen)) {
    std::string key = norm_target(name);
    if (key.empty() ||
        std::any_of(out.begin(), out.end(), [&](const auto& kv) { return kv.first == key; }))
      continue;
    out.emplace_back(key, QString::fromStdString(name).trimmed().toStdString());
  }
  return out;
}

void TargetColorsWindow::show() {
  const auto& pid = _session.project_id();
  const ProjectRecord* p = pid ? _session.store().project(*pid) : nullptr;
  if (p == nullptr) return;
  if (window()) {
    _win->show();
    _win->raise();
    _win->activateWindow();
    return;
  }
  _pid = *pid;
  auto* win = new QDialog(_owner);
  win->setAttribute(Qt::WA_DeleteOnClose);
  win->setWindowTitle("Target colours — " + _q(p->name));
  auto* col = new QVBoxLayout(win);
  col->setContentsMargins(16, 16, 16, 16);
  col->setSpacing(8);
  col->setSizeConstraint(QLayout::SetFixedSize);  // not resizable
  auto wrapped = [](const QString& text, const char* colour) {
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFixedWidth(480);
    _keep_color(l, colour);
    return l;
  };
  col->addWidget(wrapped("A colour applies to that antigen's VH / VL ovals and its Anti-… label, "
                         "in every antibody of this project. 'Auto' leaves it to the automatic "
                         "hue, which the project also keeps the same for that antigen "
                         "throughout.",
                         "muted"));
  const auto antigens = targets();
  if (antigens.empty())
    col->addWidget(
        wrapped("No antigens yet — fill in 'Targets (N→C)' on the chain cards first.", "danger"));
  auto* rows = new QVBoxLayout;
  rows->setContentsMargins(0, 4, 0, 4);
  rows->setSpacing(6);
  _swatches.clear();
  for (const auto& [key, name] : antigens) _add_row(rows, key, name);
  col->addLayout(rows);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  auto* close = new QPushButton("Close");
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, win, &QDialog::close);
  bottom->addWidget(close);
  col->addLayout(bottom);
  _win = win;
  _repaint();
  win->adjustSize();
  _centre_over(win, _owner);
  win->show();
}

void TargetColorsWindow::_add_row(QVBoxLayout* rows, const std::string& key,
                                  const std::string& name) {
  auto* line = new QHBoxLayout;
  line->setSpacing(10);
  QPushButton* swatch = make_swatch(6, _q(name));
  const QString title = name.empty() ? QString("Colour") : "Colour — " + _q(name);
  connect(swatch, &QPushButton::clicked, this, [this, swatch, key, title] {
    pick_color(swatch, title, [this, key](std::optional<QString> c) { set_color(key, c); });
  });
  line->addWidget(swatch);
  auto* label = new QLabel(_q(name));
  label->setTextFormat(Qt::PlainText);
  line->addWidget(label);
  line->addStretch(1);
  rows->addLayout(line);
  _swatches.emplace_back(key, swatch);
}

// Each swatch shows what the project's maps draw: the assigned colour, or the automatic hue
// (remembered, or the one the next drawing hands out) reading "Auto".
void TargetColorsWindow::_repaint() {
  if (!_win || !_session.project_id()) return;
  const ProjectRecord* p = _session.store().project(*_session.project_id());
  if (p == nullptr) return;
  const auto assigned = color_map(p->target_colors);
  const TargetColors effective =
      effective_target_colors(*p, _on_screen ? _on_screen() : std::vector<std::string>{}).colors;
  for (const auto& [key, swatch] : _swatches) {
    auto it = effective.find(key);
    if (it == effective.end()) paint_swatch(swatch, std::nullopt);
    else paint_effective_swatch(swatch, _q(it->second), !assigned.count(key));
  }
}

QPushButton* TargetColorsWindow::swatch(const std::string& key) const {
  if (!window()) return nullptr;
  for (const auto& [k, b] : _swatches)
    if (k == key) return b;
  return nullptr;
}

void TargetColorsWindow::set_color(const std::string& key, const std::optional<QString>& color) {
  const auto& pid = _session.project_id();
  if (!pid) return;
  Session::Edit edit(_session, "Target colour", {*pid});
  _session.store().set_target_color(
      *pid, key, color ? std::optional<std::string>(color->toStdString()) : std::nullopt);
  {
    Session::Batch batch(_session);  // the redraw's newly handed-out hues are saved with it
    _session.changed(*pid);
    emit colors_changed();
  }
}

void TargetColorsWindow::pick_color(QPushButton* swatch, const QString& title,
                                    ColorPicker::Chosen chosen) {
  auto* picker = new ColorPicker(
      swatch, title,
      [this](const QString& t, const QColor& initial) { return _dialogs.color(t, initial); },
      std::move(chosen));
  _picker = picker;
  picker->open_at_anchor();
}

// A closed window or picker only waits to be deleted.
QDialog* TargetColorsWindow::window() const {
  return _win && _win->isVisible() ? _win.data() : nullptr;
}

ColorPicker* TargetColorsWindow::picker() const {
  return _picker && _picker->isVisible() ? _picker.data() : nullptr;
}

}  // namespace mobrik
