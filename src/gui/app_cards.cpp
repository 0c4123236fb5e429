// Generation: what the cards hold becomes a map; the example and FASTA files become antibodies.

#include <algorithm>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>

#include "core/construct/assemble.h"
#include "core/construct/generate_checks.h"
#include "core/sequence/annotate.h"
#include "core/sequence/example_data.h"
#include "core/store/project_colors.h"
#include "gui/app.h"
#include "gui/app_p.h"
#include "gui/cards_pane.h"
#include "gui/map_job.h"
#include "gui/theme.h"

namespace mobrik {

namespace {

// How long drawing runs before its progress line shows.
constexpr int MAP_PROGRESS_DELAY_MS = 200;

QString _q(const std::string& s) {
  return QString::fromStdString(s);
}
std::string _s(const QString& s) {
  return s.toStdString();
}

}  // namespace

void App::_reset_cards() {
  if (!_dialogs->ask_yes_no(
          QString("Reset all inputs?\n\nThis clears every sequence you've entered "
                  "and starts over with %1 empty chains; ↶ Undo brings them back.")
              .arg(DEFAULT_CARDS)))
    return;
  Session::Edit edit(*_session, "Reset inputs", _session->active_projects());
  _cards->blank();
  scene.reset();
  _show_scene();
  _capture_active();
  _log(QString("Inputs reset — %1 empty chains.").arg(DEFAULT_CARDS), true);
}

void App::_notify(bool silent, const QString& msg) {
  if (silent) _log(msg.section('\n', 0, 0));
  else _dialogs->warn(msg);
}

void App::load_example() {
  _new_antibody_from(read_fasta_text(EXAMPLE_FASTA).chains, "Load example");
}

// Loading the example and opening a FASTA file share this: the chains always go into a new
// antibody, so the Generate that follows never overwrites the antibody that was open.
void App::_new_antibody_from(const std::vector<ChainRecord>& chains, const std::string& label) {
  Session::Edit edit(*_session, label, _session->active_projects());
  if (active_project_id)
    if (const AntibodyRecord* a = store.add_antibody(*active_project_id, {}))
      _session->activate({active_project_id, a->id, {}},
                         Session::Open::keep_screen);
  _adc_groups.clear();
  _adc_method = DEFAULT_ADC_METHOD;
  _cards->set_chains(chains);
  scene.reset();
  _show_scene();      // the old map goes, whether or not the new chains draw
  _capture_active();  // stored, and in History, before the drawing says why it cannot draw
  generate();
}

void App::open_fasta() {
  auto path = _dialogs->open_file("Open FASTA", "FASTA files (*.fasta *.fa *.txt);;All files (*)");
  if (path) open_fasta_file(*path);
}

bool App::open_fasta_file(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    _dialogs->warn("Could not read " + path + ":\n" + f.errorString());
    return false;
  }
  if (f.size() > MAX_FASTA_BYTES) {
    _dialogs->warn(path + " is too large for the chains of one antibody (" +
                   QString::number(f.size() / (1024 * 1024)) + " MB).");
    return false;
  }
  QByteArray bytes = f.readAll();
  auto [chains, problem] =
      read_fasta_text(std::string_view(bytes.constData(), std::size_t(bytes.size())));
  if (!problem.empty()) {
    _dialogs->warn("Could not open " + path + ":\n" + _q(problem) + ".");
    return false;
  }
  if (chains.empty()) {
    _dialogs->warn("No FASTA records found in " + path + ".");
    return false;
  }
  if (!fasta_fits(chains, *_dialogs)) return false;
  _new_antibody_from(chains, "Open FASTA");
  return true;
}

void App::generate(const QString& title, bool silent) {
  // A newer Generate replaces one under way, whose map would show the input of before.
  _cancel_map();
  GenerateCheck read = read_for_generate(_cards->texts());
  if (read.stop == GenerateStop::no_sequences) {
    if (!silent) _dialogs->info(_q(read.message));
    return;
  }
  if (read.stop != GenerateStop::none) {
    _notify(silent, _q(read.message));
    return;
  }
  // The hues that drawing remembers for good are the effective ones worked out here.
  ProjectColors colors = _project_colors(active_project_id);
  MapRequest request{_s(title), std::move(colors.targets), _on_screen_groups(),
                     std::move(colors.drugs)};
  if (total_residues(read.chains) <= background_residues) {
    _apply_map(make_map(std::move(read), request), silent);
    return;
  }
  _map_pending = _map_input();
  _map_silent = silent;
  _map_progress_label->setText("Drawing the map…");
  _map_job->start(std::move(read), std::move(request));
  // Shown only when drawing takes a moment, so that a quick one does not flicker.
  QTimer::singleShot(MAP_PROGRESS_DELAY_MS, _map_progress, [this] {
    if (_map_job->running()) _map_progress->show();
  });
}

void App::_apply_map(const MapOutcome& out, bool silent) {
  const GenerateCheck& check = out.check;
  for (std::size_t i = 0; i < check.log.size(); ++i) _log(_q(check.log[i]), i == 0);
  if (check.stop != GenerateStop::none) {
    _notify(silent, _q(check.message));
    return;
  }
  // Drawing is what hands out an antigen's or a drug's automatic hue for good; saved once
  // with the drawn chains.
  Session::Batch batch(*_session);
  if (active_project_id &&
      remember_auto_colors(store, *active_project_id, _on_screen_targets(), _on_screen_groups()))
    _session->changed(*active_project_id);
  if (!out.scene) {
    scene.reset();
    _show_scene();
    _notify(silent, "Could not assemble map:\n" + _q(out.error));
    return;
  }
  scene = out.scene;
  _show_scene();
  for (const auto& w : out.warnings) _log("⚠ " + _q(w) + ".");
  _commit_to_history(check.chains);
}

App::MapInput App::_map_input() {
  ProjectColors colors = _project_colors(active_project_id);
  return {_cards->texts(), _session->active(), _adc_groups, std::move(colors.targets),
          std::move(colors.drugs)};
}

void App::_on_map_finished(const MapOutcome& out) {
  _map_progress->hide();
  std::optional<MapInput> was = std::exchange(_map_pending, std::nullopt);
  if (!was || was->active != _session->active()) return;  // another item is open: not for it
  if (!(*was == _map_input())) {
    _log("The map was not drawn: the chains changed while it was being made. Press “Generate "
         "map ▶” to draw them.");
    return;
  }
  _apply_map(out, _map_silent);
}

void App::_cancel_map() {
  if (!_map_job->running()) return;
  _map_job->cancel();
  _map_pending.reset();
  _map_progress->hide();
}

bool App::drawing_map() const {
  return _map_job->running();
}

void App::wait_for_map() {
  _map_job->wait();
}

void App::_build_map_progress(QHBoxLayout* row) {
  _map_job = new MapJob(this);
  connect(_map_job, &MapJob::finished, this, &App::_on_map_finished);
  connect(_map_job, &MapJob::progress, this, [this](int done, int total) {
    _map_progress_label->setText(
        done + 1 < total
            ? QString("Drawing the map… annotating chain %1 of %2").arg(done + 1).arg(total - 1)
            : QString("Drawing the map… assembling"));
  });
  _map_progress = new QWidget;
  auto* line = new QHBoxLayout(_map_progress);
  line->setContentsMargins(14, 0, 0, 0);
  line->setSpacing(8);
  _map_progress_label = new QLabel("Drawing the map…");
  _map_progress_label->setFont(_theme_font("ui", 9));
  _keep_color(_map_progress_label, "muted");
  line->addWidget(_map_progress_label);
  _map_cancel = new QPushButton("Cancel");
  _map_cancel->setAccessibleName("Cancel drawing the map");
  line->addWidget(_map_cancel);
  connect(_map_cancel, &QPushButton::clicked, this, [this] {
    if (!_map_job->running()) return;
    _cancel_map();
    _log("Drawing the map was cancelled; nothing changed.");
  });
  _map_progress->hide();
  row->addWidget(_map_progress);
}

}  // namespace mobrik
