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
#include "gui/theme.h"

namespace mobrik {

namespace {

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
  GenerateCheck check = check_before_generate(_cards->texts());
  for (std::size_t i = 0; i < check.log.size(); ++i) _log(_q(check.log[i]), i == 0);
  if (check.stop == GenerateStop::no_sequences) {
    if (!silent) _dialogs->info(_q(check.message));
    return;
  }
  if (check.stop != GenerateStop::none) {
    _notify(silent, _q(check.message));
    return;
  }
  const std::vector<ChainRecord>& chains = check.chains;
  // Drawing is what hands out an antigen's or a drug's automatic hue for good; saved once
  // with the drawn chains.
  Session::Batch batch(*_session);
  if (active_project_id &&
      remember_auto_colors(store, *active_project_id, _on_screen_targets(), _on_screen_groups()))
    _session->changed(*active_project_id);
  std::vector<std::string> warnings;
  try {
    const ProjectColors colors = _project_colors(active_project_id);
    scene = build_scene(chains, _s(title), colors.targets, _on_screen_groups(), {}, colors.drugs,
                        &warnings);
  } catch (const std::exception& e) {
    scene.reset();
    _show_scene();
    _notify(silent, QString("Could not assemble map:\n") + e.what());
    return;
  }
  _show_scene();
  for (const auto& w : warnings) _log("⚠ " + _q(w) + ".");
  _commit_to_history(chains);
}

}  // namespace mobrik
