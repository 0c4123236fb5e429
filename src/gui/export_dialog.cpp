#include "gui/export_dialog.h"

#include <algorithm>
#include <map>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "gui/status_line.h"
#include "gui/theme.h"
#include "render/painter.h"
#include "render/render_pdf.h"
#include "render/sheet_png.h"

namespace mobrik {

namespace {

QString _theme_hex(const char* key) {
  auto it = theme::C.find(key);
  return it == theme::C.end() ? QString("#000000") : it->second;
}

QString _qs(std::string_view s) {
  return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QLabel* _muted(const QString& text, int wrap) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setMaximumWidth(wrap);
  theme::keep(l, [l] { l->setStyleSheet("color:" + _theme_hex("muted") + ";"); });
  return l;
}

constexpr char HELP[] = "Files are named  project_antibody_content  (content = full / map / seq, "
                        "plus no-… for anything switched off above). A TXT file is always just "
                        "the antibody name, each chain's code and its sequence -- plain text, "
                        "ready to paste elsewhere.";

}  // namespace

ExportResult run_export_job(const ExportJob& job, const std::filesystem::path& folder,
                            const ExportFormats& formats, const ExportOptions& options,
                            const std::atomic<bool>* stop, std::function<void(int, int)> progress) {
  std::vector<ExportItem> items;
  for (std::size_t i = 0; i < job.antibodies.size(); ++i)
    items.emplace_back(&job.projects.at(job.project_of.at(i)), &job.antibodies[i]);
  std::map<const ProjectRecord*, const ProjectColors*> colors;
  for (std::size_t i = 0; i < job.projects.size(); ++i)
    colors[&job.projects[i]] = &job.colors.at(i);
  ExportControl control;
  control.progress = std::move(progress);
  control.stop = stop;
  const Paper paper = paper_for_locale();
  // One run's maps are drawn into kept pixel memory, as the command line's export does, rather
  // than into a fresh page for every map. glibc would raise its mmap threshold to the size of
  // every large block freed, so the blocks the buffers outgrow would stay in a heap per thread:
  // a fixed threshold gives them back to the system.
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  PageBuffers buffers;
  const PictureEncoders encoders{
      [&buffers](const Scene& scene, double scale, bool transparent) {
        return scene_png_bytes_reusing(scene, scale, transparent, buffers);
      },
      [paper](const Scene& scene) { return scene_pdf_bytes(scene, paper); }};
  return export_antibodies(
      items, folder, formats, options, encoders,
      [&](const ProjectRecord& p) { return *colors.at(&p); }, control);
}

// The "Include:" section.

ExportOptionsBox::ExportOptionsBox(QWidget* parent) : QWidget(parent) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  col->addWidget(new QLabel("Include:"));
  for (std::size_t i = 0; i < EXPORT_PRESETS.size(); ++i) {
    auto* r = new QRadioButton(_qs(EXPORT_PRESETS[i].label));
    auto* line = new QHBoxLayout;
    line->setContentsMargins(16, 0, 0, 0);
    line->addWidget(r);
    col->addLayout(line);
    connect(r, &QRadioButton::clicked, this, [this, i] { choose_preset(int(i)); });
    _presets.push_back(r);
  }
  _hint = _muted("", 530);
  auto* hint_line = new QHBoxLayout;
  hint_line->setContentsMargins(16, 0, 0, 0);
  hint_line->addWidget(_hint);
  col->addLayout(hint_line);
  auto* grid = new QGridLayout;
  grid->setContentsMargins(36, 0, 0, 0);
  grid->setHorizontalSpacing(18);
  grid->setVerticalSpacing(2);
  // The map's details fill the first column and the sequence panel's the second, so the
  // section needs two of its longest labels side by side, not three.
  const auto map_details = int(std::count_if(EXPORT_DETAILS.begin(), EXPORT_DETAILS.end(),
                                             [](const auto& d) { return d.structure; }));
  const int rows = std::max(map_details, int(EXPORT_DETAILS.size()) - map_details);
  for (std::size_t i = 0; i < EXPORT_DETAILS.size(); ++i) {
    auto* b = new QCheckBox(_qs(EXPORT_DETAILS[i].label));
    b->setAccessibleName(b->text());
    b->setChecked(true);
    grid->addWidget(b, int(i) % rows, int(i) / rows);
    _details.push_back(b);
  }
  grid->setColumnStretch(2, 1);
  col->addLayout(grid);
  choose_preset(0);
}

ExportOptions ExportOptionsBox::flags() const {
  ExportOptions o;
  o.structure = _structure;
  o.sequences = _sequences;
  for (std::size_t i = 0; i < EXPORT_DETAILS.size(); ++i)
    o.*(EXPORT_DETAILS[i].flag) = _details[i]->isChecked();
  return o;
}

void ExportOptionsBox::apply_preset(bool structure, bool sequences) {
  _structure = structure;
  _sequences = sequences;
  for (std::size_t i = 0; i < EXPORT_DETAILS.size(); ++i)
    _details[i]->setEnabled(EXPORT_DETAILS[i].structure ? structure : sequences);
  _hint->setText(structure && !sequences ? "Saved on a transparent background." : "");
}

void ExportOptionsBox::choose_preset(int i) {
  _presets.at(i)->setChecked(true);
  apply_preset(EXPORT_PRESETS.at(i).structure, EXPORT_PRESETS.at(i).sequences);
}

// The dialog.

ExportDialog::ExportDialog(QWidget* parent, const std::vector<ExportChoice>& choices,
                           const std::set<std::string>& preselected, Hooks hooks)
    : QDialog(parent), _hooks(std::move(hooks)) {
  setWindowTitle("Save maps");
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  resize(580, 720);
  // Fits an 800 × 560 screen; the width is what its check boxes need, so none is cut.
  setMinimumHeight(480);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(14, 14, 14, 14);
  col->setSpacing(8);
  col->addWidget(new QLabel("Choose the maps to save:"));

  auto* area = new QScrollArea;
  area->setWidgetResizable(true);
  area->setAccessibleName("Maps");
  auto* list = new QWidget;
  auto* list_col = new QVBoxLayout(list);
  list_col->setContentsMargins(6, 6, 6, 6);
  list_col->setSpacing(2);
  for (const auto& p : choices) {
    bool all = !p.antibodies.empty();
    for (const auto& [aid, name] : p.antibodies) all = all && preselected.count(aid);
    auto* pbox = new QCheckBox("📁 " + p.name);
    pbox->setChecked(all);
    list_col->addWidget(pbox);
    _rows.push_back({pbox, p.pid, ""});
    std::vector<QCheckBox*> members;
    for (const auto& [aid, name] : p.antibodies) {
      auto* abox = new QCheckBox("        " + name);
      abox->setChecked(preselected.count(aid) > 0);
      list_col->addWidget(abox);
      _rows.push_back({abox, p.pid, aid});
      members.push_back(abox);
    }
    connect(pbox, &QCheckBox::toggled, this, [members](bool on) {
      for (auto* b : members) b->setChecked(on);
    });
  }
  list_col->addStretch(1);
  area->setWidget(list);
  col->addWidget(area, 1);

  _options = new ExportOptionsBox;
  col->addWidget(_options);

  auto* formats = new QHBoxLayout;
  formats->addWidget(new QLabel("Format:"));
  _png = new QCheckBox("PNG");
  _png->setChecked(true);
  _svg = new QCheckBox("SVG");
  _pdf = new QCheckBox("PDF");
  _txt = new QCheckBox("TXT (sequences)");
  for (auto* b : {_png, _svg, _pdf, _txt}) formats->addWidget(b);
  formats->addStretch(1);
  col->addLayout(formats);
  connect(_txt, &QCheckBox::toggled, this, [this](bool on) {
    if (!on) return;
    _options->choose_preset(2);  // "Sequences only"
    for (std::size_t i = 0; i < EXPORT_DETAILS.size(); ++i)
      _options->detail(int(i))->setChecked(false);
  });

  col->addWidget(_muted(HELP, 540));
  _status = new QLabel;
  _status->setTextFormat(Qt::PlainText);
  _status->setWordWrap(true);
  _status->setMaximumWidth(540);
  // Its colour says how the last report went; a theme switch gives it the new theme's.
  theme::keep(_status,
              [this] { _status->setStyleSheet("color:" + _theme_hex(_status_key) + ";"); });
  set_status_text(_status, "");
  col->addWidget(_status);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  _stop_btn = new QPushButton("Stop");
  _stop_btn->hide();
  _close = new QPushButton("Close");
  _save = new QPushButton("Save to folder…");
  for (auto* b : {_stop_btn, _close, _save}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  col->addLayout(buttons);
  connect(_save, &QPushButton::clicked, this, &ExportDialog::save_to_folder);
  connect(_stop_btn, &QPushButton::clicked, this, &ExportDialog::stop);
  connect(_close, &QPushButton::clicked, this, &QDialog::close);
}

ExportDialog::~ExportDialog() {
  _stop = true;
  if (_worker.joinable()) _worker.join();
}

std::vector<std::pair<std::string, std::string>> ExportDialog::ticked() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& r : _rows)
    if (!r.aid.empty() && r.box->isChecked()) out.emplace_back(r.pid, r.aid);
  return out;
}

void ExportDialog::_set_status(const QString& text, const char* colour_key) {
  _status_key = colour_key;
  _status->setStyleSheet("color:" + _theme_hex(colour_key) + ";");
  set_status_text(_status, text);
}

void ExportDialog::save_to_folder() {
  if (running()) return;
  auto picked = ticked();
  if (picked.empty()) return _set_status("Select at least one antibody.", "danger");
  ExportFormats formats{_png->isChecked(), _svg->isChecked(), _txt->isChecked(),
                        _pdf->isChecked()};
  if (!formats.png && !formats.svg && !formats.pdf && !formats.txt)
    return _set_status("Pick at least one format (PNG/SVG/PDF/TXT).", "danger");
  std::optional<QString> folder =
      _hooks.folder ? _hooks.folder("Save maps to folder") : std::nullopt;
  if (!folder || folder->isEmpty()) return;
  ExportOptions options = _options->flags();
  ExportJob job = _hooks.job ? _hooks.job(picked) : ExportJob{};
  const int total = int(job.antibodies.size());
  _stop = false;
  _done = 0;
  _save->setEnabled(false);
  _stop_btn->setEnabled(true);
  _stop_btn->show();
  _set_status(QString("Saving 1 of %1…").arg(total), "muted");
  std::filesystem::path dir(folder->toStdU16String());
  QString shown = *folder;
  _worker = std::thread([this, job = std::move(job), dir, formats, options, shown, total] {
    ExportResult result =
        run_export_job(job, dir, formats, options, &_stop, [this](int done, int n) {
          QMetaObject::invokeMethod(
              this, [this, done, n] { _on_progress(done, n); }, Qt::QueuedConnection);
        });
    QMetaObject::invokeMethod(
        this,
        [this, result, options, shown, total] { _on_finished(result, options, shown, total); },
        Qt::QueuedConnection);
  });
}

void ExportDialog::stop() {
  _stop = true;
  _stop_btn->setEnabled(false);
}

void ExportDialog::wait() {
  if (_worker.joinable()) _worker.join();
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void ExportDialog::_on_progress(int done, int total) {
  _done = done;
  if (done < total && !_stop)
    _set_status(QString("Saving %1 of %2…").arg(done + 1).arg(total), "muted");
  if (on_progress) on_progress(done, total);
}

void ExportDialog::_on_finished(const ExportResult& result, ExportOptions options, QString folder,
                                int total) {
  if (_worker.joinable()) _worker.join();
  _save->setEnabled(true);
  _stop_btn->hide();
  QString text = QString::fromStdString(export_status(result, options));
  if (result.stopped) text += QString("  Stopped after %1 of %2 antibodies.").arg(_done).arg(total);
  if (!result.failures.empty())
    text += QString("  %1 file(s) could not be written (%2).")
                .arg(result.failures.size())
                .arg(QString::fromStdString(result.failures.front()));
  _set_status(text, result.failures.empty() ? "ok" : "danger");
  if (_hooks.log)
    _hooks.log(QString("Exported %1 map file(s) to %2").arg(result.saved).arg(folder));
}

void ExportDialog::closeEvent(QCloseEvent* event) {
  if (running()) stop();
  QDialog::closeEvent(event);
}

void ExportDialog::done(int result) {
  if (running()) stop();
  QDialog::done(result);
}

}  // namespace mobrik
