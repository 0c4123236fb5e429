#include "gui/color_picker.h"

#include <cmath>

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/draw/palette.h"
#include "gui/theme.h"

namespace mobrik {

namespace {

QString _theme_hex(const char* key) {
  auto it = theme::C.find(key);
  return it == theme::C.end() ? QString("#000000") : it->second;
}

// The swatch's look, kept in one style sheet so repainting never loses the border or font.
QString _swatch_sheet(const QString& fill, const QString& ink) {
  return QString("QPushButton{background:%1;color:%2;border:1px solid %3;border-radius:0;"
                 "padding:2px 4px;min-height:0;}"
                 "QPushButton:hover{background:%1;}QPushButton:pressed{background:%1;}")
      .arg(fill, ink, _theme_hex("border"));
}

int _chars_wide(const QWidget* w, int chars) {
  return QFontMetrics(w->font()).horizontalAdvance(QString(chars, QChar('0'))) + 10;
}

double _luminance(const QColor& c) {
  const auto lin = [](double v) {
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

// Black or white text, whichever has the higher contrast ratio on `fill`.
QString _ink_on(const QString& fill) {
  const double l = _luminance(QColor(fill));
  return (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? QString("#000000") : QString("#ffffff");
}

// Paints the swatch from what it holds: its colour ("" for none), whether that colour is an
// automatic one, and its label for the accessible name. The theme's colours are read now, so a
// theme switch repaints it through this too.
void _repaint_swatch(QPushButton* button) {
  const QString color = button->property("swatch_color").toString();
  const bool automatic = color.isEmpty() || button->property("swatch_auto").toBool();
  button->setStyleSheet(color.isEmpty() ? _swatch_sheet(_theme_hex("field"), _theme_hex("muted"))
                                        : _swatch_sheet(color, _ink_on(color)));
  button->setText(automatic ? QString("Auto") : QString());
  const QString label = button->property("swatch_label").toString();
  if (!label.isEmpty()) button->setAccessibleName(label + ": " + (automatic ? "Auto" : color));
  button->setToolTip(color.isEmpty() ? QString("Auto")
                     : automatic     ? "Auto (" + color + ")"
                                     : color);
}

}  // namespace

void paint_swatch(QPushButton* button, const std::optional<QString>& color) {
  button->setProperty("swatch_color", color ? *color : QString());
  button->setProperty("swatch_auto", false);
  _repaint_swatch(button);
}

void paint_effective_swatch(QPushButton* button, const QString& color, bool automatic) {
  button->setProperty("swatch_color", color);
  button->setProperty("swatch_auto", automatic);
  _repaint_swatch(button);
}

QPushButton* make_swatch(int chars, const QString& label, QWidget* parent) {
  auto* b = new QPushButton(parent);
  QFont f(theme::F.count("ui") ? theme::F.at("ui") : QString());
  f.setPointSizeF(9);
  b->setFont(f);
  b->setFixedWidth(_chars_wide(b, chars));
  b->setCursor(Qt::PointingHandCursor);
  b->setProperty("swatch_label", label);
  theme::keep(b, [b] { _repaint_swatch(b); });
  return b;
}

ColorPicker::ColorPicker(QWidget* anchor, const QString& title, CustomAsk custom, Chosen chosen)
    : QDialog(anchor ? anchor->window() : nullptr), _anchor(anchor), _custom_ask(std::move(custom)),
      _chosen(std::move(chosen)) {
  setWindowTitle(title.isEmpty() ? QString("Colour") : title);
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::ApplicationModal);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(10, 10, 10, 10);
  col->setSpacing(8);
  auto* grid = new QGridLayout;
  grid->setSpacing(4);  // 2 pixels around each swatch
  for (std::size_t i = 0; i < PRESET_COLORS.size(); ++i) {
    QString hex = QString::fromUtf8(PRESET_COLORS[i].data(), PRESET_COLORS[i].size());
    auto* b = new QPushButton(this);
    b->setFixedWidth(_chars_wide(b, 3));
    b->setProperty("preset_color", hex);
    b->setToolTip(hex);
    b->setAccessibleName(hex);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, hex] { _choose(hex); });
    grid->addWidget(b, int(i / 6), int(i % 6));
    _presets.push_back(b);
  }
  col->addLayout(grid);
  auto* row = new QHBoxLayout;
  _custom = new QPushButton("Custom…", this);
  _auto = new QPushButton("Auto", this);
  _cancel = new QPushButton("Cancel", this);
  for (auto* b : {_custom, _auto, _cancel}) b->setAutoDefault(false);
  row->addWidget(_custom);
  row->addWidget(_auto);
  row->addStretch(1);
  row->addWidget(_cancel);
  col->addLayout(row);
  layout()->setSizeConstraint(QLayout::SetFixedSize);  // not resizable
  theme::keep(this, [this] { _paint_presets(); });
  connect(_custom, &QPushButton::clicked, this, &ColorPicker::_ask_custom);
  connect(_auto, &QPushButton::clicked, this, [this] { _choose(std::nullopt); });
  connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The presets' borders are the theme's, so a theme switch while the picker is open repaints them.
void ColorPicker::_paint_presets() {
  for (QPushButton* b : _presets)
    b->setStyleSheet(QString("QPushButton{background:%1;border:1px solid %2;border-radius:0;"
                             "min-height:18px;padding:0;}"
                             "QPushButton:hover{background:%1;}QPushButton:pressed{background:%1;}")
                         .arg(b->property("preset_color").toString(), _theme_hex("border")));
}

void ColorPicker::open_at_anchor() {
  if (_anchor) move(_anchor->mapToGlobal(QPoint(0, _anchor->height() + 2)));
  show();
  raise();
  activateWindow();
}

void ColorPicker::_choose(std::optional<QString> color) {
  Chosen chosen = _chosen;  // the picker is on its way out once closed
  close();
  if (chosen) chosen(std::move(color));
}

void ColorPicker::_ask_custom() {
  if (!_custom_ask) return;
  // The system dialog starts from the swatch's own colour when it shows one.
  QString shown = _anchor ? _anchor->property("swatch_color").toString() : QString();
  std::optional<QColor> c =
      _custom_ask(windowTitle(), QColor(shown.isEmpty() ? _theme_hex("accent") : shown));
  if (c && c->isValid()) _choose(c->name(QColor::HexRgb));  // cancelling keeps the picker open
}

}  // namespace mobrik
