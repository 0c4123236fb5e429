#pragma once

// The one seam for everything modal that the main window asks: tests answer from a script, the
// program shows the real dialogs. Every dialog is titled APP_TITLE.

#include <memory>
#include <optional>

#include <QColor>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QPrinter;
class QWidget;

namespace mobrik {

inline constexpr char APP_TITLE[] = "Mobrik";

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  /// The one-line text prompt: the entered text trimmed (maybe empty) on OK, absent on Cancel.
  virtual std::optional<QString> ask_text(const QString& title, const QString& label,
                                          const QString& initial) = 0;
  /// The prompt for a name (of a project, an antibody, a layout): `ask_text`, its answer
  /// trimmed whatever answers it, since a name never keeps outer spaces; absent on Cancel.
  std::optional<QString> ask_name(const QString& title, const QString& label,
                                  const QString& initial = "");
  virtual bool ask_yes_no(const QString& text) = 0;
  virtual void info(const QString& text) = 0;
  virtual void warn(const QString& text) = 0;
  virtual std::optional<QString> folder(const QString& title) = 0;
  /// A path to save to, `name` proposed, `ext` the extension without its dot.
  virtual std::optional<QString> save_file(const QString& title, const QString& name,
                                           const QString& ext) = 0;
  /// A path to save to in one of `exts` (extensions without their dots, the first proposed and
  /// the default); the chosen type's extension is added when the name has none. By default the
  /// one-type `save_file` with the first extension.
  virtual std::optional<QString> save_file_as(const QString& title, const QString& name,
                                              const QStringList& exts);
  /// The system's print dialog over `printer`, which it sets up (printer, pages, paper); true
  /// when the user chose to print.
  virtual bool print(QPrinter& printer) = 0;
  virtual std::optional<QColor> color(const QString& title, const QColor& initial) = 0;
  /// A file to open; `filter` in Qt's "Name (*.a *.b)" form.
  virtual std::optional<QString> open_file(const QString& title, const QString& filter) = 0;
  /// Shows a folder in the system's file manager (tests record it instead).
  virtual void open_folder(const QString& path);
};

/// The message box behind every question and notice: titled APP_TITLE, its text shown as plain
/// text (names from files and a server's words are never read as markup).
std::unique_ptr<QMessageBox> message_box(QWidget* parent, QMessageBox::Icon icon,
                                         const QString& text, QMessageBox::StandardButtons buttons);

/// The real dialogs, owned by (and centred on) `parent`, the main window.
class QtDialogs : public Dialogs {
 public:
  explicit QtDialogs(QWidget* parent = nullptr) : _parent(parent) {}
  void set_parent(QWidget* parent) { _parent = parent; }

  std::optional<QString> ask_text(const QString& title, const QString& label,
                                  const QString& initial) override;
  bool ask_yes_no(const QString& text) override;
  void info(const QString& text) override;
  void warn(const QString& text) override;
  std::optional<QString> folder(const QString& title) override;
  std::optional<QString> save_file(const QString& title, const QString& name,
                                   const QString& ext) override;
  std::optional<QString> save_file_as(const QString& title, const QString& name,
                                      const QStringList& exts) override;
  bool print(QPrinter& printer) override;
  std::optional<QColor> color(const QString& title, const QColor& initial) override;
  std::optional<QString> open_file(const QString& title, const QString& filter) override;

 private:
  QWidget* _parent;
};

}  // namespace mobrik
