#pragma once

// Widgets and helpers private to the main window's sources.

#include <functional>
#include <optional>
#include <string>

#include <QDropEvent>
#include <QFont>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QString>
#include <QWheelEvent>

namespace mobrik {

/// A card's sequence box: two wrapped lines of a longer sequence. Pasted or dropped text that
/// starts with ">" goes to `on_fasta` instead of pouring the headers' letters into the box.
class SeqBox : public QPlainTextEdit {
 public:
  explicit SeqBox(QWidget* parent = nullptr);
  /// Makes the box exactly two lines of its font high.
  void fit_two_lines();
  /// Replaces the text (the document's margin, which a new text resets, stays 0).
  void set_text(const QString& text);
  /// Keeps `text` to be put in by `fill`: laying out a long sequence takes a while, so a
  /// pane filling many boxes puts it in a box or two at a time. Until then `text()` is it, and
  /// the box fills itself the moment the user reaches it (focus, paste, menu).
  void hold_text(QString text);
  bool holding() const { return _held.has_value(); }
  /// Puts the held text in now (nothing when none is held).
  void fill();
  /// The box's text as UTF-8, the held one while it waits; read out of the document only
  /// after it changed, since a long sequence takes a while to copy out.
  const std::string& text() const;
  std::function<void(const QString&)> on_fasta;
  /// Says whether pasted text that is no FASTA text goes into the box (it says why not).
  std::function<bool(const QString&)> accepts_paste;
  /// Gets the wheel events the box cannot use because it is already at that end.
  std::function<void(QWheelEvent*)> on_wheel_past;
  /// Gets a dropped FASTA file (.fasta, .fa, .txt): the window opens it, not the box.
  std::function<void(const QString&)> on_file_drop;

 protected:
  void insertFromMimeData(const QMimeData* source) override;
  void wheelEvent(QWheelEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  std::optional<QString> _held;
  mutable std::optional<std::string> _text;
};

/// The first local FASTA file (.fasta, .fa, .txt) among the dragged URLs, or "".
QString _fasta_url(const QMimeData* mime);

/// True when `text`, leading white space ignored, starts with ">".
bool _looks_like_fasta(const QString& text);

/// The theme's font family `key` ("ui" or "mono") at `points`.
QFont _theme_font(const char* key, double points, bool bold = false);

/// A theme colour as "#rrggbb" for style sheets.
QString _c(const char* key);

/// Gives `w` the style sheet `sheet()` makes, now and again after every theme switch.
void _keep_sheet(QWidget* w, std::function<QString()> sheet);
/// Moves `win` so that it stands centred over `over`, never above its top edge.
void _centre_over(QWidget* win, QWidget* over);

/// A label-like widget in the theme colour `key`, kept across theme switches.
void _keep_color(QWidget* w, const char* key);

}  // namespace mobrik
