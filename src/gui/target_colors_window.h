#pragma once

// The "Target colours" window: one swatch per antigen of the active project showing the colour
// its maps are drawn with, and the preset picker that assigns one. It reads and changes the
// project's colours through the session; what the colours resolve to is the core's.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "gui/color_picker.h"

class QDialog;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace mobrik {

class Dialogs;
class Session;

class TargetColorsWindow : public QObject {
  Q_OBJECT
 public:
  /// The antigen names on the chain cards on screen (they belong to the active project).
  using OnScreen = std::function<std::vector<std::string>()>;
  /// Windows and pickers are tied to `owner` (the main window) and centred over it.
  TargetColorsWindow(Session& session, Dialogs& dialogs, QWidget* owner, OnScreen on_screen,
                     QObject* parent = nullptr);

  /// Opens the window for the active project, or raises the open one; nothing without an
  /// active project. The window closes when another project becomes active.
  void show();
  /// The open window; none when it is closed.
  QDialog* window() const;
  /// The antigens of the active project as (key, name as first met) pairs, first seen first.
  std::vector<std::pair<std::string, std::string>> targets() const;
  /// The open window's swatch of antigen `key`; none without one.
  QPushButton* swatch(const std::string& key) const;
  /// Assigns `color` ("#rrggbb") to antigen `key` of the active project, or gives it back to
  /// its automatic hue (none); stored through the session, then `colors_changed`.
  void set_color(const std::string& key, const std::optional<QString>& color);

  /// Opens the preset picker over `swatch`; its choice reaches `chosen`. The ADC dialog's
  /// swatches use it too.
  void pick_color(QPushButton* swatch, const QString& title, ColorPicker::Chosen chosen);
  /// The open picker; none when it is closed.
  ColorPicker* picker() const;

 signals:
  /// An antigen's assignment changed: what is drawn on screen needs drawing again.
  void colors_changed();

 private:
  void _add_row(QVBoxLayout* rows, const std::string& key, const std::string& name);
  void _repaint();

  Session& _session;
  Dialogs& _dialogs;
  QWidget* _owner;
  OnScreen _on_screen;
  QPointer<QDialog> _win;
  std::string _pid;  // the project the open window shows
  QPointer<ColorPicker> _picker;
  std::vector<std::pair<std::string, QPushButton*>> _swatches;  // of the open window
};

}  // namespace mobrik
