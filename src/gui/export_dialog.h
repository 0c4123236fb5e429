#pragma once

// The "Save maps" dialog: which stored antibodies to save, what the pictures hold, which
// formats, and the run itself, which works on copies of the records in a thread of its own so
// the window keeps answering; its progress and result show on the dialog's status line.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QDialog>
#include <QString>

#include "core/export/export_files.h"
#include "core/store/history.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace mobrik {

/// One export run's records, copied out of the store so the run needs nothing of the window:
/// per project its id and name with its effective colours, and the antibodies to save, each
/// with the index of its project, in the order they are saved.
struct ExportJob {
  std::vector<ProjectRecord> projects;
  std::vector<ProjectColors> colors;
  std::vector<AntibodyRecord> antibodies;
  std::vector<std::size_t> project_of;
};

/// Writes a job into `folder` on every core: the files and names of the one-by-one rules,
/// `progress(done, total)` after each antibody (from the run's threads), and once `stop` is
/// set no antibody is begun; every file written is whole.
ExportResult run_export_job(const ExportJob& job, const std::filesystem::path& folder,
                            const ExportFormats& formats, const ExportOptions& options,
                            const std::atomic<bool>* stop = nullptr,
                            std::function<void(int, int)> progress = {});

/// The "Include:" section: the three presets and the six details.
class ExportOptionsBox : public QWidget {
 public:
  explicit ExportOptionsBox(QWidget* parent = nullptr);
  /// The eight flags as they stand: structure and sequences from the preset, the details' ticks.
  ExportOptions flags() const;
  /// Sets the two flags, enables the details of the parts that are on (a disabled box keeps
  /// its tick) and sets the hint.
  void apply_preset(bool structure, bool sequences);
  /// Chooses preset `i` and applies it.
  void choose_preset(int i);
  QRadioButton* preset(int i) const { return _presets.at(i); }
  QCheckBox* detail(int i) const { return _details.at(i); }
  QLabel* hint() const { return _hint; }

 private:
  bool _structure = true, _sequences = true;
  std::vector<QRadioButton*> _presets;
  std::vector<QCheckBox*> _details;
  QLabel* _hint = nullptr;
};

/// A project of the dialog's check list with its antibodies (id, name), in store order.
struct ExportChoice {
  std::string pid;
  QString name;
  std::vector<std::pair<std::string, QString>> antibodies;
};

class ExportDialog : public QDialog {
 public:
  struct Hooks {
    /// The folder chooser (the dialogs seam), titled as given; absent when cancelled.
    std::function<std::optional<QString>(const QString& title)> folder;
    /// Copies the ticked (project id, antibody id) pairs out of the store, colours resolved.
    std::function<ExportJob(const std::vector<std::pair<std::string, std::string>>&)> job;
    /// The main window's status log.
    std::function<void(const QString&)> log;
  };

  /// `preselected` antibody ids are ticked, and a project whose antibodies all are.
  ExportDialog(QWidget* parent, const std::vector<ExportChoice>& choices,
               const std::set<std::string>& preselected, Hooks hooks);
  /// Stops a run and waits for the antibodies already begun.
  ~ExportDialog() override;

  /// What "Save to folder…" does.
  void save_to_folder();
  /// What "Stop" does: no further antibody is begun.
  void stop();
  bool running() const { return _worker.joinable(); }
  /// Waits for a run to end and delivers its last reports (tests and benchmarks).
  void wait();

  /// The ticked antibodies in list order, as (project id, antibody id).
  std::vector<std::pair<std::string, std::string>> ticked() const;

  // What tests drive.
  struct Row {
    QCheckBox* box;
    std::string pid, aid;  ///< aid "" for a project row
  };
  const std::vector<Row>& rows() const { return _rows; }
  ExportOptionsBox* options() const { return _options; }
  QCheckBox* png_box() const { return _png; }
  QCheckBox* svg_box() const { return _svg; }
  QCheckBox* pdf_box() const { return _pdf; }
  QCheckBox* txt_box() const { return _txt; }
  QLabel* status() const { return _status; }
  QPushButton* save_button() const { return _save; }
  QPushButton* stop_button() const { return _stop_btn; }
  /// Called on the window's thread after each progress report shows.
  std::function<void(int done, int total)> on_progress;

 protected:
  void closeEvent(QCloseEvent* event) override;
  /// Escape and Close end a run too.
  void done(int result) override;

 private:
  void _set_status(const QString& text, const char* colour_key);
  void _on_progress(int done, int total);
  void _on_finished(const ExportResult& result, ExportOptions options, QString folder, int total);

  Hooks _hooks;
  std::vector<Row> _rows;
  ExportOptionsBox* _options = nullptr;
  QCheckBox *_png = nullptr, *_svg = nullptr, *_pdf = nullptr, *_txt = nullptr;
  QLabel* _status = nullptr;
  const char* _status_key = "muted";  // the theme colour of the status line's last report
  QPushButton *_save = nullptr, *_stop_btn = nullptr, *_close = nullptr;
  std::atomic<bool> _stop{false};
  int _done = 0;  // antibodies of the current run done, as last reported
  std::thread _worker;
};

}  // namespace mobrik
