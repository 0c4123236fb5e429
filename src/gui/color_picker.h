#pragma once

// The small preset colour picker that the "Target colours" window and the ADC dialog share, and
// the swatch buttons that show a chosen colour or "Auto".

#include <functional>
#include <optional>

#include <QColor>
#include <QDialog>
#include <QString>

class QPushButton;
class QWidget;

namespace mobrik {

/// Shows `color` ("#rrggbb") on a swatch button, also under the mouse pointer, without text;
/// without a colour the button takes the theme's field colour and reads "Auto".
void paint_swatch(QPushButton* button, const std::optional<QString>& color);

/// Shows the effective colour `color` on a swatch; an automatic one reads "Auto" on it, in
/// black or white, whichever stands out more from the colour.
void paint_effective_swatch(QPushButton* button, const QString& color, bool automatic);

/// A swatch button `chars` characters wide: a solid one-pixel border, muted text in the
/// interface font at 9 points, re-painted in place on a theme switch. With a `label`
/// ("Outer", "HER2") its accessible name reads "{label}: Auto" or "{label}: #rrggbb".
QPushButton* make_swatch(int chars, const QString& label = {}, QWidget* parent = nullptr);

/// The preset picker: one swatch per preset colour, six to a row, then "Custom…", "Auto" and
/// "Cancel". It takes all input of the application while open but never blocks the caller: a
/// choice closes it and then reaches `chosen` (a colour as "#rrggbb", or absent for "Auto");
/// "Cancel" and Escape close it without a call. The picker deletes itself when closed.
class ColorPicker : public QDialog {
 public:
  /// Asks the system colour dialog (the application's dialogs seam): title, initial colour.
  using CustomAsk = std::function<std::optional<QColor>(const QString&, const QColor&)>;
  using Chosen = std::function<void(std::optional<QString>)>;

  /// A picker titled `title` ("Colour" when empty), placed with its top-left corner 2 pixels
  /// below the left end of `anchor` and tied to the anchor's window. Not shown yet.
  ColorPicker(QWidget* anchor, const QString& title, CustomAsk custom, Chosen chosen);

  /// Shows the picker application-modal and returns at once.
  void open_at_anchor();

  QPushButton* preset(int i) const { return _presets.at(i); }
  QPushButton* custom_button() const { return _custom; }
  QPushButton* auto_button() const { return _auto; }
  QPushButton* cancel_button() const { return _cancel; }

 private:
  void _choose(std::optional<QString> color);
  void _ask_custom();

  QWidget* _anchor;
  CustomAsk _custom_ask;
  Chosen _chosen;
  void _paint_presets();

  std::vector<QPushButton*> _presets;
  QPushButton* _custom = nullptr;
  QPushButton* _auto = nullptr;
  QPushButton* _cancel = nullptr;
};

}  // namespace mobrik
