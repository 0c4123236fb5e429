// The colour, export and ADC dialogs opened from the main window, each test in a data directory
// of its own, every modal question answered from a script.

#include <fstream>
#include <sstream>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "core/draw/palette.h"
#include "core/draw/render_svg.h"
#include "gui/adc_dialog.h"
#include "gui/app.h"
#include "gui/cards_pane.h"
#include "gui/color_picker.h"
#include "gui/export_dialog.h"
#include "gui/history_pane.h"
#include "gui/map_actions.h"
#include "gui/app_window.h"
#include "gui/scripted_dialogs.h"
#include "gui/target_colors_window.h"
#include "render/sheet_png.h"
#include "test_util.h"

namespace mobrik {

struct DialogsInspect {
  App& a;
  const std::vector<Card>& cards() { return a.cards_pane()->cards(); }
  // The open windows; a closed one only waits to be deleted.
  QWidget* colors_win() { return a.target_colors()->window(); }
  ColorPicker* picker() { return a.target_colors()->picker(); }
  void show_colors() { a.target_colors()->show(); }
  AdcDialog* adc() { return a.adc_window(); }
  void export_dialog(const std::set<std::string>& aids) { a.map_actions()->export_maps(aids); }
  std::unique_ptr<QMenu> history_menu(const TreeNode& node) {
    HistoryPane* pane = a.history_pane();
    return pane->menu_for(pane->model()->index_of(node));
  }
  std::unique_ptr<QMenu> map_menu() { return a.map_actions()->map_menu(); }
  void new_project() { a.history_pane()->new_project(); }
  QGraphicsView* map_view() { return a.map_view(); }
  std::set<std::string> selected_aids(const std::vector<TreeNode>& n) {
    return a.map_actions()->selected_aids(n);
  }
};

namespace {

using test::ScriptedDialogs;
const std::string HC = "Trastuzumab-HC", LC = "Trastuzumab-LC";

std::string _read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

using test::pick;

QAction* action(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

class DialogsAppTest : public test::AppWindowTest<> {
 protected:
  test::TempDir out;

  DialogsInspect in() { return DialogsInspect{*app}; }
  Json history() { return parse_json(_read(dir.path / "history.json")); }
  std::string pid() { return *app->active_project_id; }
  std::string aid() { return *app->active_ab_id; }
  // The fills of the map's VH glyphs.
  std::vector<std::string> vh_fills() {
    std::vector<std::string> out;
    for (const auto& g : app->scene->glyphs)
      if (g.label == "VH") out.push_back(g.fill);
    return out;
  }
  std::vector<std::string> adc_legend() {
    std::vector<std::string> out;
    if (app->scene->legend)
      for (const auto& e : *app->scene->legend)
        if (e.shape == LegendShape::adc) out.push_back(e.text);
    return out;
  }
  template <class W> std::vector<W*> windows() {
    std::vector<W*> out;
    for (W* w : root->findChildren<W*>())
      if (w->isVisible()) out.push_back(w);
    return out;
  }
};

// Colours.

TEST_F(DialogsAppTest, TargetColoursOneRowPerAntigenAPresetRecoloursBothArmsAutoGoesBack) {
  app->load_example();
  in().cards()[1].targets->setText(" anti-her2");  // the same key as the heavy chain's HER2
  const std::string remembered = history()["projects"][0]["auto_target_colors"]["her2"];
  in().show_colors();
  QWidget* win = in().colors_win();
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->windowTitle(), "Target colours — New project");
  in().show_colors();  // raised, not made twice
  EXPECT_EQ(in().colors_win(), win);
  std::vector<QPushButton*> swatches;
  for (auto* b : win->findChildren<QPushButton*>())
    if (b->text() != "Close") swatches.push_back(b);
  ASSERT_EQ(swatches.size(), 1u);
  // The swatch shows the hue the maps are drawn with, and says it is automatic.
  EXPECT_EQ(swatches[0]->accessibleName(), "HER2: Auto");
  EXPECT_EQ(swatches[0]->text(), "Auto");
  EXPECT_TRUE(
      swatches[0]->styleSheet().contains(QString::fromStdString("background:" + remembered)));

  const QString red(PRESET_COLORS[4].data());
  QTest::mouseClick(swatches[0], Qt::LeftButton);
  ASSERT_NE(in().picker(), nullptr);
  EXPECT_EQ(in().picker()->windowTitle(), "Colour — HER2");
  QTest::mouseClick(in().picker()->preset(4), Qt::LeftButton);
  EXPECT_EQ(history()["projects"][0]["target_colors"], Json({{"her2", red.toStdString()}}));
  EXPECT_EQ(vh_fills(), std::vector<std::string>(2, red.toStdString()));  // both arms
  EXPECT_EQ(swatches[0]->text(), "");
  EXPECT_EQ(swatches[0]->accessibleName(), "HER2: " + red);

  QTest::mouseClick(swatches[0], Qt::LeftButton);
  QTest::mouseClick(in().picker()->auto_button(), Qt::LeftButton);
  EXPECT_EQ(history()["projects"][0]["target_colors"], Json::object());
  EXPECT_EQ(vh_fills(), std::vector<std::string>(2, remembered));  // the remembered hue
  EXPECT_EQ(swatches[0]->text(), "Auto");
  EXPECT_EQ(swatches[0]->accessibleName(), "HER2: Auto");
}

TEST_F(DialogsAppTest, TwoSpecificitiesGivenOneColourAreWarnedOfWhenTheMapIsDrawn) {
  ASSERT_TRUE(app->open_fasta_file(MOBRIK_TEST_DATA "/golden/cterm_scfv.fasta"));  // HER2 x CD3
  EXPECT_FALSE(app->log_text().contains("share the colour"));  // automatic hues keep apart
  in().show_colors();
  ASSERT_NE(in().colors_win(), nullptr);
  // The CD3 swatch shows CD3's own automatic hue, not HER2's.
  QPushButton* cd3 = app->target_colors()->swatch("cd3");
  QPushButton* her2 = app->target_colors()->swatch("her2");
  ASSERT_TRUE(cd3 && her2);
  EXPECT_NE(cd3->styleSheet(), her2->styleSheet());
  const QString red(PRESET_COLORS[4].data());
  for (const char* key : {"cd3", "her2"}) app->target_colors()->set_color(key, red);
  EXPECT_EQ(cd3->accessibleName(), "CD3: " + red);
  EXPECT_TRUE(app->log_text().contains("share the colour " + red)) << app->log_text().toStdString();
}

TEST_F(DialogsAppTest, ANewAntigenDrawnStoresItsHueAndAProjectWithoutAntigensSaysSo) {
  app->load_example();
  in().cards()[0].targets->setText("CD3");
  app->generate();
  Json remembered = history()["projects"][0]["auto_target_colors"];
  EXPECT_TRUE(remembered.contains("cd3"));
  EXPECT_TRUE(remembered.contains("her2"));

  in().show_colors();
  ASSERT_NE(in().colors_win(), nullptr);
  dialogs->expect_text("New project", "Project name", "Empty");
  in().new_project();
  EXPECT_EQ(in().colors_win(), nullptr);  // it spoke for the project left
  in().show_colors();
  QStringList texts;
  for (auto* l : in().colors_win()->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(
      texts.contains("No antigens yet — fill in 'Targets (N→C)' on the chain cards first."));
  EXPECT_EQ(in().colors_win()->findChildren<QPushButton*>().size(), 1u);  // "Close" only
}

// Export.

TEST_F(DialogsAppTest, NothingToSaveIsSaidInABox) {
  std::vector<ProjectSnapshot> emptied;
  for (const auto& p : app->store.projects()) {
    emptied.push_back(app->store.snapshot_project(p.id));
    emptied.back().record->antibodies.clear();
  }
  app->store.restore_projects(emptied);
  in().export_dialog({});
  EXPECT_EQ(dialogs->infos, QStringList{"No antibodies to save yet."});
  EXPECT_TRUE(windows<ExportDialog>().empty());
}

TEST_F(DialogsAppTest, AProjectsMapsSaveFromItsMenuAsTheCommandLineNamesThem) {
  app->load_example();
  auto menu = in().history_menu({RowKind::project, pid(), ""});
  ASSERT_TRUE(menu);
  action(menu.get(), "Save maps…")->trigger();
  auto open = windows<ExportDialog>();
  ASSERT_EQ(open.size(), 1u);
  ExportDialog* d = open[0];
  EXPECT_EQ(d->ticked().size(), 2u);  // the starter antibody and the example
  d->svg_box()->click();
  const QString folder = QString::fromStdString(out.path.string());
  for (int run = 0; run < 2; ++run) {
    dialogs->steps.push_back({"folder", "Save maps to folder", folder});
    d->save_button()->click();
    d->wait();
    EXPECT_EQ(d->status()->text(), "Saved 2 file(s).  Skipped 1 antibody(ies) with no drawn map.");
  }
  EXPECT_EQ(out.names(), (std::vector<std::string>{"New project_Trastuzumab-HC_full.png",
                                                   "New project_Trastuzumab-HC_full.svg",
                                                   "New project_Trastuzumab-HC_full_2.png",
                                                   "New project_Trastuzumab-HC_full_2.svg"}));
  EXPECT_TRUE(app->log_text().contains("Exported 2 map file(s) to " + folder));
  // Rows stand for their antibodies: a project row for all of its own.
  std::set<std::string> all;
  const Json h = history();
  for (const auto& ab : h["projects"][0]["antibodies"]) all.insert(ab["id"].get<std::string>());
  EXPECT_EQ(all.size(), 2u);
  EXPECT_EQ(in().selected_aids({{RowKind::project, pid(), ""}}), all);
  EXPECT_EQ(in().selected_aids({{RowKind::antibody, pid(), aid()}, {RowKind::layout, pid(), "l1"}}),
            std::set<std::string>{aid()});
  // A second dialog may be open beside the first; an antibody's menu ticks just that one.
  menu = in().history_menu({RowKind::antibody, pid(), aid()});
  action(menu.get(), "Save map…")->trigger();
  ASSERT_EQ(windows<ExportDialog>().size(), 2u);
  for (ExportDialog* e : windows<ExportDialog>()) {
    if (e == d) continue;
    EXPECT_EQ(e->ticked(), (std::vector<std::pair<std::string, std::string>>{{pid(), aid()}}));
  }
}

// ADC payloads.

TEST_F(DialogsAppTest, AdcNeedsAnAntibody) {
  dialogs->expect_text("New project", "Project name", "Empty");
  in().new_project();
  app->show_adc_dialog();
  EXPECT_EQ(dialogs->infos, QStringList{"Select or create an antibody first."});
  EXPECT_EQ(in().adc(), nullptr);
}

TEST_F(DialogsAppTest, AdcGroupOnClAndTheHingeIsDar8OnANewAntibodyThenSavedAndRemoved) {
  app->load_example();
  const std::string first = aid();
  app->show_adc_dialog();
  AdcDialog* d = in().adc();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->windowTitle(), "ADC payloads");
  EXPECT_EQ(d->save_button(), nullptr);  // the antibody had no groups
  app->show_adc_dialog();
  EXPECT_EQ(in().adc(), d);
  // Nothing entered: Create New ADC says so and stays open.
  QTest::mouseClick(d->create_button(), Qt::LeftButton);
  EXPECT_EQ(dialogs->infos,
            QStringList{"Add at least one payload with a conjugation site before finishing."});
  EXPECT_TRUE(d->isVisible());

  // Cancel writes nothing.
  const Json before = history();
  QTest::keyClicks(d->group_widgets()[0].payload, "DM1");
  QTest::mouseClick(d->cancel_button(), Qt::LeftButton);
  EXPECT_EQ(in().adc(), nullptr);
  EXPECT_EQ(history(), before);
  app->show_adc_dialog();
  d = in().adc();
  ASSERT_NE(d, nullptr);

  auto g = d->group_widgets()[0];
  QTest::keyClicks(g.payload, "MMAE");
  QTest::keyClicks(g.linker, "vc");
  pick(g.rows[0].chain, HC);
  pick(g.rows[0].domain, "Hinge 1");  // brings its CL
  for (const char* site : {"Hinge 2", "Hinge 3"}) {
    d->add_site(0);
    pick(d->group_widgets()[0].rows.back().chain, HC);
    EXPECT_EQ(d->group_widgets()[0].rows.back().domain->currentText(), site);
  }
  EXPECT_EQ(d->group_widgets()[0].dar->text(), "DAR 8");

  dialogs->expect_text("Name this ADC", "Antibody name", " T-MMAE  ");  // stored trimmed
  QTest::mouseClick(d->create_button(), Qt::LeftButton);
  EXPECT_EQ(in().adc(), nullptr);
  ASSERT_NE(aid(), first);
  Json abs = history()["projects"][0]["antibodies"];
  EXPECT_EQ(abs.back()["name"], "T-MMAE");
  EXPECT_EQ(abs.back()["adc"][0]["dar"], 8);
  EXPECT_EQ(abs.back()["adc"][0]["sites"].size(), 4u);
  for (const auto& ab : abs) {
    if (ab["id"] != first) continue;
    EXPECT_EQ(ab["adc"], Json::array());  // the old one is untouched
  }
  EXPECT_EQ(adc_legend(), std::vector<std::string>{"MMAE / vc · DAR 8"});

  // Saved with an own colour: the colour becomes the project's for MMAE / vc.
  app->show_adc_dialog();
  d = in().adc();
  ASSERT_NE(d->save_button(), nullptr);
  QTest::mouseClick(d->group_widgets()[0].outer, Qt::LeftButton);
  ASSERT_NE(in().picker(), nullptr);
  EXPECT_EQ(in().picker()->windowTitle(), "Payload outer colour");
  QTest::mouseClick(in().picker()->preset(8), Qt::LeftButton);
  QTest::mouseClick(d->save_button(), Qt::LeftButton);
  Json p = history()["projects"][0];
  EXPECT_EQ(p["drug_colors"]["mmae|vc"]["color"], std::string(PRESET_COLORS[8]));
  EXPECT_EQ(p["antibodies"].back()["adc"][0]["color"], std::string(PRESET_COLORS[8]));

  // Every group removed and saved: no groups left, the map redrawn without beads.
  app->show_adc_dialog();
  d = in().adc();
  QTest::mouseClick(d->group_widgets()[0].remove, Qt::LeftButton);
  QTest::mouseClick(d->save_button(), Qt::LeftButton);
  EXPECT_EQ(history()["projects"][0]["antibodies"].back()["adc"], Json::array());
  EXPECT_TRUE(adc_legend().empty());
}

// Copying the map.

TEST_F(DialogsAppTest, CopiesTheMapAsPngImageAndAsSvgText) {
  auto menu = in().map_menu();
  EXPECT_FALSE(action(menu.get(), "Copy map as image")->isEnabled());  // no map yet
  app->load_example();
  menu = in().map_menu();
  ASSERT_TRUE(action(menu.get(), "Copy map as SVG"));
  action(menu.get(), "Copy map as image")->trigger();
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  EXPECT_TRUE(mime->hasImage());
  // The structure map as "Structure map only" exports it: no sequence panel, transparent.
  const ExportOptions map_only{.sequences = false};
  std::string expected =
      scene_png_bytes(filter_scene(*app->scene, map_only), EXPORT_PNG_SCALE, true);
  EXPECT_EQ(mime->data("image/png").toStdString(), expected);
  QImage image = qvariant_cast<QImage>(mime->imageData());
  EXPECT_EQ(image.size(), QImage::fromData(QByteArray::fromStdString(expected)).size());
  EXPECT_TRUE(image.hasAlphaChannel());

  // Ctrl+Shift+C over the map copies the image as well.
  QApplication::clipboard()->clear();
  root->activateWindow();
  in().map_view()->setFocus();
  QTest::keyClick(in().map_view(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  mime = QApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  EXPECT_EQ(mime->data("image/png").toStdString(), expected);

  app->map_actions()->copy_map_as_svg();
  mime = QApplication::clipboard()->mimeData();
  std::string svg = mime->data("image/svg+xml").toStdString();
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  EXPECT_EQ(mime->text().toStdString(), svg);
  EXPECT_EQ(svg, scene_to_svg(filter_scene(*app->scene, map_only), 28, true));
}

}  // namespace
}  // namespace mobrik
