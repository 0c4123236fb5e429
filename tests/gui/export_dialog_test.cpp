// The "Save maps" dialog on its own: the check list, the "Include:" section, the messages of a
// save that cannot start, and runs into a folder (twice, and stopped half way).

#include "gui/export_dialog.h"

#include <fstream>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "core/sequence/example_data.h"
#include "core/sequence/io_chains.h"
#include "gui/theme.h"
#include "render/sheet_png.h"
#include "test_util.h"

namespace mobrik {
namespace {

namespace fs = std::filesystem;

// A job of `n` copies of the example in project "Lab/A", antibodies "Ab 1", "Ab 2", ….
ExportJob example_job(int n) {
  ExportJob job;
  ProjectRecord project;
  project.id = "p1";
  project.name = "Lab/A";
  job.projects.push_back(project);
  job.colors.push_back({});
  const std::vector<ChainRecord> chains = parse_fasta_text(EXAMPLE_FASTA);
  for (int i = 1; i <= n; ++i) {
    std::string id = "a", name = "Ab ";
    id += std::to_string(i);
    name += std::to_string(i);
    AntibodyRecord ab;
    ab.id = id;
    ab.name = name;
    ab.chains = chains;
    job.antibodies.push_back(std::move(ab));
    job.project_of.push_back(0);
  }
  return job;
}

struct ExportDialogTest : ::testing::Test {
  test::TempDir dir;
  std::vector<QString> asked, logged;
  std::optional<QString> folder_answer;
  int job_size = 2;
  std::unique_ptr<ExportDialog> dialog;

  ExportDialog* open(const std::set<std::string>& pre = {}) {
    std::vector<ExportChoice> choices = {
        {"p1", "Lab/A", {{"a1", "Ab 1"}, {"a2", "Ab 2"}}},
        {"p2", "Empty names", {{"a3", "Ab 3"}}},
    };
    ExportDialog::Hooks hooks;
    hooks.folder = [this](const QString& title) {
      asked.push_back(title);
      return folder_answer;
    };
    hooks.job = [this](const auto&) { return example_job(job_size); };
    hooks.log = [this](const QString& line) { logged.push_back(line); };
    dialog = std::make_unique<ExportDialog>(nullptr, choices, pre, hooks);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->show();
    return dialog.get();
  }
  QCheckBox* box(const std::string& pid, const std::string& aid) {
    for (const auto& r : dialog->rows())
      if (r.pid == pid && r.aid == aid) return r.box;
    return nullptr;
  }
  std::string status_colour() { return dialog->status()->styleSheet().toStdString(); }
};

TEST_F(ExportDialogTest, PreselectionTicksProjectsOnlyWhenWhole) {
  ExportDialog* d = open({"a1", "a3"});
  EXPECT_EQ(d->windowTitle(), "Save maps");
  EXPECT_FALSE(d->isModal());
  EXPECT_FALSE(box("p1", "")->isChecked());
  EXPECT_TRUE(box("p1", "a1")->isChecked());
  EXPECT_TRUE(box("p2", "")->isChecked());
  EXPECT_EQ(box("p1", "a1")->text(), "        Ab 1");
  EXPECT_EQ(box("p1", "")->text(), "📁 Lab/A");
  box("p1", "")->click();
  EXPECT_TRUE(box("p1", "a2")->isChecked());
  box("p1", "a2")->click();  // an antibody's box leaves its project's box alone
  EXPECT_TRUE(box("p1", "")->isChecked());
  EXPECT_EQ(d->ticked(),
            (std::vector<std::pair<std::string, std::string>>{{"p1", "a1"}, {"p2", "a3"}}));
}

TEST_F(ExportDialogTest, PresetsEnableTheirDetailsAndTxtSwitchesToSequencesOnly) {
  ExportDialog* d = open();
  ExportOptionsBox* o = d->options();
  EXPECT_TRUE(o->preset(0)->isChecked());
  EXPECT_EQ(o->flags(), ExportOptions{});
  o->preset(1)->click();  // "Structure map only"
  EXPECT_EQ(o->hint()->text(), "Saved on a transparent background.");
  for (int i = 0; i < 7; ++i) EXPECT_EQ(o->detail(i)->isEnabled(), i < 4) << i;
  EXPECT_TRUE(o->detail(5)->isChecked());  // a disabled box keeps its tick
  EXPECT_TRUE(wants_transparent(o->flags()));
  o->preset(2)->click();
  EXPECT_EQ(o->hint()->text(), "");
  for (int i = 0; i < 7; ++i) EXPECT_EQ(o->detail(i)->isEnabled(), i >= 4) << i;

  o->preset(0)->click();
  d->txt_box()->click();
  EXPECT_TRUE(o->preset(2)->isChecked());
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(o->detail(i)->isChecked()) << i;
  EXPECT_EQ(content_tag(o->flags()), "seq_no-bars_no-muts_no-cdrs");
  o->preset(0)->click();
  d->txt_box()->click();  // unticking changes nothing
  EXPECT_TRUE(o->preset(0)->isChecked());
}

TEST_F(ExportDialogTest, MissingChoicesAreSaidOnTheStatusLineInTheDangerColour) {
  ExportDialog* d = open();
  d->save_button()->click();
  EXPECT_EQ(d->status()->text(), "Select at least one antibody.");
  EXPECT_NE(status_colour().find(theme::C.at("danger").toStdString()), std::string::npos);
  box("p1", "a1")->click();
  d->png_box()->click();
  d->save_button()->click();
  EXPECT_EQ(d->status()->text(), "Pick at least one format (PNG/SVG/PDF/TXT).");
  EXPECT_NE(status_colour().find(theme::C.at("danger").toStdString()), std::string::npos);
  EXPECT_TRUE(asked.empty());
  d->png_box()->click();
  d->save_button()->click();  // the folder chooser is cancelled: nothing happens
  EXPECT_EQ(asked, std::vector<QString>{"Save maps to folder"});
  EXPECT_FALSE(d->running());
  EXPECT_TRUE(logged.empty());
}

TEST_F(ExportDialogTest, TheStatusColourFollowsAThemeSwitchWhileTheDialogIsOpen) {
  ExportDialog* d = open();
  d->save_button()->click();  // "Select at least one antibody." in the danger colour
  folder_answer = QString::fromStdString(dir.path.string());
  box("p1", "a1")->click();
  for (const auto& [name, label] : theme::LABELS) {
    SCOPED_TRACE(name);
    theme::apply(nullptr, name);
    EXPECT_NE(status_colour().find(theme::C.at("danger").toStdString()), std::string::npos);
  }
  d->save_button()->click();  // a run: its report in the ok colour, kept across a switch too
  d->wait();
  ASSERT_EQ(d->status()->text(), "Saved 2 file(s).");
  for (const auto& [name, label] : theme::LABELS) {
    SCOPED_TRACE(name);
    theme::apply(nullptr, name);
    EXPECT_NE(status_colour().find(theme::C.at("ok").toStdString()), std::string::npos);
  }
  theme::apply(nullptr, theme::DEFAULT);
}

TEST_F(ExportDialogTest, EveryOptionIsWholeAtTheDialogsSizeAndAtItsLeast) {
  ExportDialog* d = open();
  const QSize least = d->minimumSize().expandedTo(d->minimumSizeHint());
  EXPECT_LE(least.width(), 580);
  EXPECT_LE(least.height(), 560);
  for (const QSize size : {QSize(580, 720), least}) {
    SCOPED_TRACE(size.width());
    d->resize(size);
    QApplication::processEvents();
    EXPECT_EQ(d->size(), size);
    for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
      if (b->isVisibleTo(d)) {
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        EXPECT_LE(b->mapTo(d, QPoint(b->width(), 0)).x(), d->width()) << b->text().toStdString();
      }
  }
}

TEST_F(ExportDialogTest, SavingTwiceIntoOneFolderNeverOverwrites) {
  ExportDialog* d = open({"a1", "a2"});
  d->svg_box()->click();
  folder_answer = QString::fromStdString(dir.path.string());
  d->save_button()->click();
  d->wait();
  EXPECT_EQ(d->status()->text(), "Saved 4 file(s).");
  EXPECT_NE(status_colour().find(theme::C.at("ok").toStdString()), std::string::npos);
  d->save_button()->click();
  d->wait();
  EXPECT_EQ(dir.names(), (std::vector<std::string>{
                             "Lab_A_Ab 1_full.png", "Lab_A_Ab 1_full.svg", "Lab_A_Ab 1_full_2.png",
                             "Lab_A_Ab 1_full_2.svg", "Lab_A_Ab 2_full.png", "Lab_A_Ab 2_full.svg",
                             "Lab_A_Ab 2_full_2.png", "Lab_A_Ab 2_full_2.svg"}));
  EXPECT_EQ(logged, (std::vector<QString>(2, "Exported 4 map file(s) to " + *folder_answer)));
}

TEST_F(ExportDialogTest, PdfIsAFormatOfItsOwn) {
  job_size = 1;
  ExportDialog* d = open({"a1"});
  EXPECT_EQ(d->pdf_box()->text(), "PDF");
  EXPECT_FALSE(d->pdf_box()->isChecked());
  d->png_box()->click();
  d->pdf_box()->click();
  folder_answer = QString::fromStdString(dir.path.string());
  d->save_button()->click();
  d->wait();
  EXPECT_EQ(d->status()->text(), "Saved 1 file(s).");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"Lab_A_Ab 1_full.pdf"});
  std::ifstream in(dir / "Lab_A_Ab 1_full.pdf", std::ios::binary);
  std::string pdf((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
}

// A run draws its maps into kept memory; each PNG is byte for byte what drawing it alone gives,
// whether the page before it was larger, smaller or the same, and for every content choice.
TEST(ExportJobRun, PngsAreTheBytesOfMapsDrawnAlone) {
  ExportJob job = example_job(4);
  job.antibodies[1].chains.resize(1);                        // a heavy chain alone: a smaller map
  job.antibodies[2].chains.push_back(job.antibodies[2].chains[0]);  // a larger one
  const auto read = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  for (const ExportOptions& options :
       {ExportOptions{}, ExportOptions{.sequences = false}, ExportOptions{.structure = false}}) {
    test::TempDir run, alone;
    EXPECT_EQ(run_export_job(job, run.path, {}, options).saved, 4);
    std::vector<ExportItem> items;
    for (const AntibodyRecord& ab : job.antibodies) items.emplace_back(&job.projects[0], &ab);
    export_antibodies(items, alone.path, {}, options, {scene_png_bytes, {}});
    ASSERT_EQ(run.names().size(), 4u);
    ASSERT_EQ(run.names(), alone.names());
    for (const std::string& name : run.names()) {
      SCOPED_TRACE(name);
      const std::string bytes = read(run.path / name);
      EXPECT_FALSE(bytes.empty());
      EXPECT_TRUE(bytes == read(alone.path / name));
    }
  }
}

TEST_F(ExportDialogTest, AStoppedRunLeavesWholeFilesOnly) {
  job_size = 40;
  ExportDialog* d = open({"a1"});
  d->svg_box()->click();
  folder_answer = QString::fromStdString(dir.path.string());
  std::vector<QString> shown;
  d->on_progress = [&](int done, int total) {
    shown.push_back(d->status()->text());
    EXPECT_EQ(total, 40);
    if (done == 3) d->stop_button()->click();
  };
  d->save_button()->click();
  EXPECT_TRUE(d->running());
  EXPECT_TRUE(d->stop_button()->isVisible());
  EXPECT_FALSE(d->save_button()->isEnabled());
  QTRY_VERIFY_WITH_TIMEOUT(!d->running() || !d->stop_button()->isEnabled(), 20000);
  d->wait();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), "Saving 2 of 40…");
  EXPECT_TRUE(d->status()->text().contains("Stopped after")) << d->status()->text().toStdString();
  EXPECT_TRUE(d->save_button()->isEnabled());
  auto names = dir.names();
  EXPECT_LT(names.size(), 80u);
  EXPECT_EQ(names.size() % 2, 0u);  // each antibody's PNG and SVG, nothing half done
  for (const auto& n : names) {
    ASSERT_TRUE(n.ends_with(".png") || n.ends_with(".svg")) << n;  // no temporary file left
    if (n.ends_with(".png")) EXPECT_FALSE(QImage(QString::fromStdString(dir / n)).isNull()) << n;
    else {
      std::ifstream in(dir / n);
      std::string svg((std::istreambuf_iterator<char>(in)), {});
      EXPECT_TRUE(svg.find("</svg>") != std::string::npos) << n;
    }
  }
}

}  // namespace
}  // namespace mobrik
