#pragma once

// The main window's frame around the panes: the toolbar, the body's splitters and their first
// sizes, the status log, the footer, the window icon, the window-wide keys and the FASTA file
// dropped anywhere on the window. It says what the user asked for; the window's controller
// decides what that does.

#include <string>

#include <QObject>
#include <QString>

class QGridLayout;
class QHBoxLayout;
class QMainWindow;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QToolButton;
class QUndoStack;
class QVBoxLayout;
class QWidget;

namespace mobrik {

struct HubConfig;

class WindowFrame : public QObject {
  Q_OBJECT
 public:
  /// The central widget of `root` with an empty column; `theme` is the palette on show.
  WindowFrame(QMainWindow* root, const std::string& theme, QObject* parent = nullptr);

  /// The column the toolbar, the body and the footer stack in (banners go at its top).
  QVBoxLayout* column() const { return _column; }
  /// The toolbar; its website button opens `hub`'s site and is off without a server.
  void build_toolbar(const HubConfig& hub);
  /// The body's scrolling area with its two splitters, empty: the History pane, the map's side
  /// and the right column go into `body()`, the chains and sequences into `right_column()`.
  void build_body();
  /// Once the panes are in: the stretch, the first sizes, the footer and the status log at the
  /// foot of `map_grid`.
  void finish(QGridLayout* map_grid);

  QSplitter* body() const { return _body; }
  /// The footer's left end, before the version line (after `finish`).
  QHBoxLayout* footer_start() const { return _foot_start; }
  QSplitter* right_column() const { return _right; }
  QPushButton* undo_button() const { return _undo_btn; }
  QPushButton* redo_button() const { return _redo_btn; }

  /// Appends `line` to the status log (emptied first when `clear`) and scrolls to it.
  void log(const QString& line, bool clear = false);
  QString log_text() const;
  /// Enables the undo and redo buttons by `stack`; their tooltips name the step a press takes.
  void sync_undo(const QUndoStack& stack);
  /// Ticks palette `name` in the theme menu.
  void tick_theme(const std::string& name);
  /// Moves the body's divider `i` to `pos` pixels, trying again while the splitter still lays out.
  void set_sash(int i, int pos, int tries = 5);

 signals:
  void load_example_requested();
  void open_fasta_requested();
  void website_requested();
  void undo_requested();
  void redo_requested();
  void theme_requested(const std::string& name);
  void find_requested();
  /// A FASTA file was dropped on the window.
  void fasta_dropped(const QString& path);
  /// The window is closing.
  void closing();

 protected:
  bool eventFilter(QObject* obj, QEvent* ev) override;

 private:
  void _set_icon();
  void _bind_keys();
  void _size_right();
  void _size_body();
  QMainWindow* _root;
  std::string _theme;
  QVBoxLayout* _column = nullptr;
  QHBoxLayout* _foot_start = nullptr;
  QSplitter* _body = nullptr;
  QSplitter* _right = nullptr;
  QPlainTextEdit* _log_box = nullptr;
  QPushButton* _undo_btn = nullptr;
  QPushButton* _redo_btn = nullptr;
  QToolButton* _theme_btn = nullptr;
};

}  // namespace mobrik
