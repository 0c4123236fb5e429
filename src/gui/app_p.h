#pragma once

// Widgets and helpers private to the main window's sources.

#include <functional>

#include <QFont>
#include <QPlainTextEdit>
#include <QString>
#include <QWheelEvent>

namespace mobrik {

/// A card's sequence box: two wrapped lines of a longer sequence. Pasted or dropped text that
/// starts with ">" goes to `on_fasta` instead of pouring the headers' letters into the box.
class SeqBox : public QPlainTextEdit {
 public:
  explicit SeqBox(QWidget* parent = nullptr);
  std::function<void(const QString&)> on_fasta;
  /// Gets the wheel events the box cannot use because it is already at that end.
  std::function<void(QWheelEvent*)> on_wheel_past;

 protected:
  void insertFromMimeData(const QMimeData* source) override;
  void wheelEvent(QWheelEvent* event) override;
};

/// True when `text`, leading white space ignored, starts with ">".
bool _looks_like_fasta(const QString& text);

/// The theme's font family `key` ("ui" or "mono") at `points`.
QFont _theme_font(const char* key, double points, bool bold = false);

/// A theme colour as "#rrggbb" for style sheets.
QString _c(const char* key);

}  // namespace mobrik
