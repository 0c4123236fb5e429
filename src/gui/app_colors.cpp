// Colours per project: the effective antigen and payload colours that every map of a project
// is drawn with, the "Target colours" window and the preset picker it shares with the ADC
// dialog.

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/store/project_colors.h"
#include "gui/app.h"
#include "gui/app_p.h"
#include "gui/cards_pane.h"
#include "gui/color_picker.h"
#include "gui/layout_pane.h"

namespace mobrik {

namespace {

QString _q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

std::vector<std::string> App::_on_screen_targets() const {
  std::vector<std::string> out;
  for (const auto& c : _cards->raw()) out.insert(out.end(), c.targets.begin(), c.targets.end());
  return out;
}

std::vector<AdcGroup> App::_on_screen_groups() const {
  return _adc_groups;
}

// Reading saves nothing: a hue is kept for good when a map is drawn (generate).
TargetColors App::_resolve_target_colors(const std::string& pid) {
  const ProjectRecord* p = store.project(pid);
  if (p == nullptr) return {};
  return effective_target_colors(*p, active_project_id == pid ? _on_screen_targets()
                                                             : std::vector<std::string>{})
      .colors;
}

DrugColors App::_resolve_drug_colors(const std::string& pid) {
  const ProjectRecord* p = store.project(pid);
  if (p == nullptr) return {};
  const bool on_screen = active_project_id == pid;
  return effective_drug_colors(*p, on_screen ? _on_screen_groups() : std::vector<AdcGroup>{},
                               on_screen ? _on_screen_targets() : std::vector<std::string>{})
      .colors;
}

TargetColors App::_target_colors() {
  return active_project_id ? _resolve_target_colors(*active_project_id) : TargetColors{};
}

DrugColors App::_drug_colors() {
  return active_project_id ? _resolve_drug_colors(*active_project_id) : DrugColors{};
}

std::vector<std::pair<std::string, std::string>> App::_project_targets() {
  std::vector<std::pair<std::string, std::string>> out;
  const ProjectRecord* p = active_project_id ? store.project(*active_project_id) : nullptr;
  if (p == nullptr) return out;
  for (const auto& name : project_target_names(*p, _on_screen_targets())) {
    std::string key = norm_target(name);
    if (key.empty() ||
        std::any_of(out.begin(), out.end(), [&](const auto& kv) { return kv.first == key; }))
      continue;
    out.emplace_back(key, QString::fromStdString(name).trimmed().toStdString());
  }
  return out;
}

void App::_centre_over_root(QWidget* win) {
  QRect r = root->frameGeometry();
  QSize s = win->size();
  win->move(r.x() + (r.width() - s.width()) / 2,
            r.y() + std::max(0, (r.height() - s.height()) / 2));
}

void App::show_target_colors() {
  const ProjectRecord* p = active_project_id ? store.project(*active_project_id) : nullptr;
  if (p == nullptr) return;
  if (_colors_win && _colors_win->isVisible()) {  // a closed one is only waiting to be deleted
    _colors_win->show();
    _colors_win->raise();
    _colors_win->activateWindow();
    return;
  }
  auto* win = new QDialog(root);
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
  auto targets = _project_targets();
  if (targets.empty())
    col->addWidget(
        wrapped("No antigens yet — fill in 'Targets (N→C)' on the chain cards first.", "danger"));
  auto* rows = new QWidget;
  auto* rows_col = new QVBoxLayout(rows);
  rows_col->setContentsMargins(0, 4, 0, 4);
  rows_col->setSpacing(6);
  for (const auto& [key, name] : targets) _target_color_row(rows, key, name);
  col->addWidget(rows);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  auto* close = new QPushButton("Close");
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, win, &QDialog::close);
  bottom->addWidget(close);
  col->addLayout(bottom);
  _colors_win = win;
  win->adjustSize();
  _centre_over_root(win);
  win->show();
}

void App::_target_color_row(QWidget* box, const std::string& key, const std::string& name) {
  auto* line = new QHBoxLayout;
  line->setSpacing(10);
  QPushButton* swatch = make_swatch(6);
  swatch->setAccessibleName(_q(name));
  const auto assigned = store.get_target_colors(*active_project_id);
  auto it = assigned.find(key);
  paint_swatch(swatch,
               it != assigned.end() ? std::optional<QString>(_q(it->second)) : std::nullopt);
  connect(swatch, &QPushButton::clicked, this,
          [this, swatch, key, name] { _pick_target_color(swatch, key, name); });
  line->addWidget(swatch);
  auto* label = new QLabel(_q(name));
  label->setTextFormat(Qt::PlainText);
  line->addWidget(label);
  line->addStretch(1);
  static_cast<QVBoxLayout*>(box->layout())->addLayout(line);
}

void App::_pick_target_color(QPushButton* swatch, const std::string& key, const std::string& name) {
  QPointer<QPushButton> alive(swatch);
  _pick_color(
      swatch, name.empty() ? QString("Colour") : "Colour — " + _q(name),
      [this, alive, key](std::optional<QString> c) { _set_target_color(alive.data(), key, c); });
}

void App::_set_target_color(QPushButton* swatch, const std::string& key,
                            const std::optional<QString>& color) {
  if (!active_project_id) return;
  store.set_target_color(*active_project_id, key,
                         color ? std::optional<std::string>(color->toStdString()) : std::nullopt);
  _session->changed(*active_project_id);
  if (swatch) paint_swatch(swatch, color);
  _refresh_open_views();
}

void App::_pick_color(QPushButton* swatch, const QString& title,
                      std::function<void(std::optional<QString>)> chosen) {
  auto* picker = new ColorPicker(
      swatch, title,
      [this](const QString& t, const QColor& initial) { return _dialogs->color(t, initial); },
      std::move(chosen));
  _picker = picker;
  picker->open_at_anchor();
}

void App::_refresh_open_views() {
  if (scene) generate(_q(scene->title), true);
  // The sheet's tiles are keyed by the colours, so a redraw builds them afresh.
  if (active_layout_id) _layout->redraw();
}

// A closed window only waits to be deleted.
QWidget* App::colors_window() const {
  return _colors_win && _colors_win->isVisible() ? _colors_win.data() : nullptr;
}

ColorPicker* App::picker() const {
  return _picker && _picker->isVisible() ? _picker.data() : nullptr;
}

}  // namespace mobrik
