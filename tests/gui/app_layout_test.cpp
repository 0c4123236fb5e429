// The layout sheet pane driven through pointer events, its controls and the scripted dialogs
// seam, each test in a data directory of its own.

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "core/sequence/example_data.h"
#include "core/sequence/io_chains.h"
#include "gui/layout_inspect.h"
#include "gui/map_actions.h"
#include "gui/app_window.h"
#include "gui/scripted_dialogs.h"
#include "render/render_pdf.h"
#include "test_util.h"

namespace mobrik {
namespace {

std::string _text_of(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The scripted seam that also keeps what the file dialog proposed.
class SaveDialogs : public test::ScriptedDialogs {
 public:
  QString proposed, proposed_ext;
  std::optional<QString> save_file(const QString& title, const QString& name,
                                   const QString& ext) override {
    proposed = name;
    proposed_ext = ext;
    return ScriptedDialogs::save_file(title, name, ext);
  }
};

class LayoutPaneTest : public test::AppWindowTest<SaveDialogs> {
 protected:
  std::string pid, lid;
  std::vector<std::string> aids;  // "Ab A" … "Ab D", all drawable

  void SetUp() override {
    AppWindowTest::SetUp();
    pid = *app->active_project_id;
    const std::vector<ChainRecord> chains = parse_fasta_text(EXAMPLE_FASTA);
    for (const char* name : {"Ab A", "Ab B", "Ab C", "Ab D"}) {
      AntibodyFields f;
      f.name = name;
      f.chains = chains;
      aids.push_back(app->store.add_antibody(pid, f)->id);
    }
    lid = app->store.add_layout(pid)->id;
    app->store.save();
    in().open(pid, lid);
    settle();
  }
  LayoutInspect in() { return LayoutInspect{*app}; }
  const LayoutRecord& layout() { return *app->store.layout(pid, lid); }
  QStringList log_lines() { return app->log_text().split('\n', Qt::SkipEmptyParts); }
  void set_cells(const LayoutCells& cells) {
    LayoutUpdate u;
    const auto [rows, cols] = layout().grid();
    u.cells = cells_grid(cells, rows, cols);
    app->store.update_layout(pid, lid, u);
    in().redraw();
  }
  // The global position of the centre of cell i, or of a point of the legend box.
  QPointF global_of(QPointF scene_pt) {
    QWidget* vp = in().view()->viewport();
    return vp->mapToGlobal(QPointF(in().view()->mapFromScene(scene_pt)));
  }
  QPointF cell_centre(int i) {
    const auto& c = in().cells().at(std::size_t(i));
    return global_of({c.x + c.w / 2, c.y + c.h / 2});
  }
  // Press on `w` at `press` (global), move and release at `release` (global), as Qt delivers
  // them: every event goes to the widget that got the press.
  void drag(QWidget* w, QPointF press, QPointF release) {
    const auto send = [&](QEvent::Type type, QPointF global) {
      const Qt::MouseButtons held =
          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
      QMouseEvent e(type, w->mapFromGlobal(global), global, Qt::LeftButton, held, {});
      QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, press);
    send(QEvent::MouseMove, (press + release) / 2);
    send(QEvent::MouseMove, release);
    send(QEvent::MouseButtonRelease, release);
  }
  QPointF list_row(int row) {
    QWidget* vp = in().source()->viewport();
    return vp->mapToGlobal(
        QPointF(in().source()->visualItemRect(in().source()->item(row)).center()));
  }
  int src_row(const std::string& aid) {
    const auto& ids = in().src_aids();
    return int(std::find(ids.begin(), ids.end(), aid) - ids.begin());
  }
};

const std::optional<std::string> NONE;

TEST_F(LayoutPaneTest, OpeningFoldsTheColumnAwayAndClosingPutsItsDividersBack) {
  // Back to the map first, to know where the dividers are with the column in place.
  in().open_antibody(pid, aids[0]);
  settle();
  in().body()->setSizes({220, 700, 600});
  settle();
  const QList<int> before = in().body()->sizes();
  in().open(pid, lid);
  settle();
  EXPECT_TRUE(in().right()->isHidden());
  EXPECT_TRUE(in().map_frame()->isHidden());
  EXPECT_TRUE(in().frame()->isVisible());
  EXPECT_EQ(in().frame()->title().toStdString(), "Layout — " + layout().name + "   (2×3)");
  EXPECT_EQ(in().save_btn()->text(), "💾 Save layout…");
  for (QAbstractButton* b : in().frame()->findChildren<QAbstractButton*>())
    EXPECT_FALSE(b->accessibleName().isEmpty()) << b->text().toStdString();
  for (QAbstractScrollArea* w : in().frame()->findChildren<QAbstractScrollArea*>())
    if (w->isVisibleTo(root.get()) && !qobject_cast<QAbstractScrollArea*>(w->parentWidget())) {
      EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
    }

  in().open_antibody(pid, aids[0]);
  for (int i = 0; i < 10; ++i) {
    QTest::qWait(10);
    settle();
  }
  EXPECT_FALSE(in().right()->isHidden());
  EXPECT_TRUE(in().frame()->isHidden());
  EXPECT_EQ(in().save_btn()->text(), "💾 Save maps…");
  const QList<int> after = in().body()->sizes();
  ASSERT_EQ(after.size(), before.size());
  for (int i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], before[i], 3) << i;
}

TEST_F(LayoutPaneTest, DragAndDropPlacesMovesSwapsAndEmptiesCells) {
  QWidget* list = in().source()->viewport();
  QWidget* canvas = in().view()->viewport();
  // A new placement dropped outside every cell changes nothing.
  drag(list, list_row(src_row(aids[0])), list_row(0));
  EXPECT_EQ(layout().filled(), 0u);
  // Onto cells 0 and 4.
  drag(list, list_row(src_row(aids[0])), cell_centre(0));
  drag(list, list_row(src_row(aids[1])), cell_centre(4));
  EXPECT_EQ(layout().cell_ids(), (LayoutCells{aids[0], NONE, NONE, NONE, aids[1], NONE}));
  EXPECT_EQ(log_lines().back().toStdString(), "Ab B placed.");
  // The list marks what is on the sheet; the History row counts it.
  EXPECT_EQ(in().source()->item(src_row(aids[0]))->text(), "· Ab A");
  EXPECT_EQ(in().source()->item(src_row(aids[2]))->text(), "  Ab C");
  const Json saved = parse_json(_text_of(dir.path / "history.json"));
  EXPECT_EQ(saved["projects"][0]["layouts"][0]["cells"][1][1], aids[1]);

  // Onto a filled cell: the two swap.
  drag(canvas, cell_centre(0), cell_centre(4));
  EXPECT_EQ(layout().cell_ids(), (LayoutCells{aids[1], NONE, NONE, NONE, aids[0], NONE}));
  EXPECT_EQ(log_lines().back().toStdString(), "Ab A moved.");
  // Back onto its own cell: the same cells, still "moved".
  drag(canvas, cell_centre(0), cell_centre(0));
  EXPECT_EQ(layout().cell_ids(), (LayoutCells{aids[1], NONE, NONE, NONE, aids[0], NONE}));
  EXPECT_EQ(log_lines().back().toStdString(), "Ab B moved.");
  // Dragged out of the canvas: the cell empties.
  drag(canvas, cell_centre(4), list_row(0));
  EXPECT_EQ(layout().cell_ids(), (LayoutCells{aids[1], NONE, NONE, NONE, NONE, NONE}));
  EXPECT_EQ(log_lines().back().toStdString(), "Ab A removed from the sheet.");
  // A press on an empty cell starts nothing.
  drag(canvas, cell_centre(2), cell_centre(0));
  EXPECT_EQ(layout().cell_ids(), (LayoutCells{aids[1], NONE, NONE, NONE, NONE, NONE}));
  EXPECT_TRUE(in().feedback().empty());
}

TEST_F(LayoutPaneTest, ADropLandsInTheCellUnderThePointerAtReleaseOrSaysWhyNot) {
  QWidget* list = in().source()->viewport();
  QWidget* canvas = in().view()->viewport();
  // Between two cells of the grid: the nearer one.
  const auto c0 = in().cells().at(0), c1 = in().cells().at(1);
  ASSERT_LT(c0.x + c0.w, c1.x);  // the cells stand apart
  drag(list, list_row(src_row(aids[0])), global_of({c1.x - 1, c1.y + c1.h / 2}));
  EXPECT_EQ(layout().cell_ids(), (LayoutCells{NONE, aids[0], NONE, NONE, NONE, NONE}));
  // The sheet resized while the antibody was carried: the cell under the pointer now.
  const QPointF from = list_row(src_row(aids[1]));
  QMouseEvent press(QEvent::MouseButtonPress, list->mapFromGlobal(from), from, Qt::LeftButton,
                    Qt::LeftButton, {});
  QApplication::sendEvent(list, &press);
  root->resize(1300, 820);
  settle();
  const QPointF to = cell_centre(5);
  QMouseEvent release(QEvent::MouseButtonRelease, list->mapFromGlobal(to), to, Qt::LeftButton,
                      Qt::NoButton, {});
  QApplication::sendEvent(list, &release);
  EXPECT_EQ(layout().cell_ids(), (LayoutCells{NONE, aids[0], NONE, NONE, NONE, aids[1]}));
  // On the canvas but off the grid: nothing placed, and the log says so.
  const QPointF corner = canvas->mapToGlobal(QPointF(1, 1));
  for (const auto& c : in().cells())
    ASSERT_FALSE(QRectF(c.x, c.y, c.w, c.h).contains(in().view()->mapToScene(QPoint(1, 1))));
  drag(list, list_row(src_row(aids[2])), corner);
  EXPECT_EQ(layout().filled(), 2u);
  EXPECT_EQ(log_lines().back(), "Ab C was not placed — drop it onto a cell of the sheet.");
}

TEST_F(LayoutPaneTest, AnAntibodyWithoutAMapIsMarkedAndRefused) {
  AntibodyFields f;
  f.name = "Empty one";
  const std::string empty = app->store.add_antibody(pid, f)->id;
  in().redraw();
  EXPECT_EQ(in().source()->item(src_row(empty))->text(), "  Empty one  (no map)");
  EXPECT_EQ(in().source()->item(src_row(aids[0]))->text(), "  Ab A");
  drag(in().source()->viewport(), list_row(src_row(empty)), cell_centre(0));
  EXPECT_EQ(layout().filled(), 0u);
  EXPECT_EQ(log_lines().back(),
            "Empty one has no map yet — open it and generate one before placing it on the sheet.");
}

TEST_F(LayoutPaneTest, FeedbackFollowsThePointerWithoutRedrawingTheSheet) {
  set_cells({aids[0], NONE, NONE, NONE, NONE, NONE});
  const auto sheet_items = in().canvas()->items().size();
  in().start_place(aids[1]);
  in().drag_motion(cell_centre(2));
  // The accent outline over the cell and the carried name on its label.
  ASSERT_EQ(in().feedback().size(), 3u);
  EXPECT_EQ(in().canvas()->items().size(), sheet_items + 3);
  bool label = false;
  for (auto* item : in().feedback())
    if (auto* t = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(item))
      label = t->text() == "carried";
  EXPECT_TRUE(label);
  in().drag_motion(list_row(0));  // outside the canvas: the label only
  EXPECT_EQ(in().feedback().size(), 2u);
  in().end_drag();
  EXPECT_EQ(in().canvas()->items().size(), sheet_items);
}

TEST_F(LayoutPaneTest, TheLegendDropsAtFractionsOfTheGridAndResets) {
  set_cells({aids[0], aids[1], NONE, NONE, NONE, NONE});
  ASSERT_TRUE(layout().show_legend);
  ASSERT_TRUE(in().legend_box());
  const CanvasBox box = *in().legend_box();
  const QPointF grab(box.x + 5, box.y + 5);
  QWidget* canvas = in().view()->viewport();
  // Dragged to the middle of the grid.
  const auto grid = in().grid_size();
  drag(canvas, global_of(grab), global_of({grid.first / 2 + 5, grid.second / 2 + 5}));
  ASSERT_TRUE(layout().legend_pos);
  EXPECT_NEAR(layout().legend_pos->first, 0.5, 0.01);
  EXPECT_NEAR(layout().legend_pos->second, 0.5, 0.01);
  EXPECT_EQ(log_lines().back().toStdString(), "Legend moved.");
  // Above and left of the sheet: 0 on both axes.
  const CanvasBox moved = *in().legend_box();
  drag(canvas, global_of({moved.x + 5, moved.y + 5}),
       in().view()->viewport()->mapToGlobal(QPointF(-40, -40)));
  ASSERT_TRUE(layout().legend_pos);
  EXPECT_EQ(*layout().legend_pos, (std::pair{0.0, 0.0}));
  // Reset returns it under the grid.
  for (auto* b : in().frame()->findChildren<QPushButton*>())
    if (b->text() == "Reset legend position") b->click();
  EXPECT_FALSE(layout().legend_pos);
  EXPECT_GT(in().legend_box()->y, in().grid_size().second);
  EXPECT_LT(in().legend_box()->y, in().grid_size().second + 8.5);
}

TEST_F(LayoutPaneTest, ShrinkingTheGridSaysWhatCameOffAndGrowingDoesNotBringItBack) {
  set_cells({aids[0], NONE, aids[1], NONE, NONE, aids[2]});
  in().cols()->setValue(2);
  EXPECT_EQ(layout().grid(), (std::pair{2, 2}));
  EXPECT_EQ(log_lines().back().toStdString(),
            "Grid is now 2×2 — 2 antibodies no longer fit and came off the sheet.");
  EXPECT_EQ(in().cells().size(), 4u);
  in().cols()->setValue(3);
  EXPECT_EQ(layout().cell_ids(), (LayoutCells{aids[0], NONE, NONE, NONE, NONE, NONE}));
  EXPECT_EQ(in().frame()->title().toStdString(), "Layout — " + layout().name + "   (2×3)");
}

TEST_F(LayoutPaneTest, TilesComeFromTheCacheUntilAColourChanges) {
  set_cells({aids[0], aids[1], NONE, NONE, NONE, NONE});
  const auto entries = in().cache().size();
  const std::string stamp = app->store.antibody(pid, aids[0])->updated;
  in().redraw();
  EXPECT_EQ(in().cache().size(), entries);  // nothing built again
  // A project colour is part of the key: fresh Scenes, antibodies untouched.
  app->store.set_target_color(pid, "HER2", "#123456");
  in().colours_changed();
  EXPECT_EQ(in().cache().size(), entries + 2);
  EXPECT_EQ(app->store.antibody(pid, aids[0])->updated, stamp);
}

TEST_F(LayoutPaneTest, StylePanelEditsTheActiveRoleAndResetGivesThirteen) {
  set_cells({aids[0], NONE, NONE, NONE, NONE, NONE});
  const auto heading = [&] {
    for (auto* item : in().canvas()->items())
      if (auto* t = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(item))
        if (t->text() == "Ab A") return t->font();
    return QFont();
  };
  in().pane().reset_view();  // unzoomed
  const int unset = heading().pixelSize();
  in().role_button(SheetRole::name)->click();
  EXPECT_EQ(in().size()->value(), 13);  // the unset default shown
  EXPECT_EQ(in().font()->currentText(), "Sans-serif");
  // Serif 20 for the headings.
  in().font()->setCurrentIndex(in().font()->findText("Serif"));
  emit in().font()->activated(in().font()->currentIndex());
  in().size()->setValue(20);
  EXPECT_EQ(layout().style(SheetRole::name).font, "serif");
  EXPECT_EQ(layout().style(SheetRole::name).size, 20);
  EXPECT_GT(heading().pixelSize(), unset);
  // Other roles keep theirs, and coming back shows the stored values.
  in().role_button(SheetRole::legend)->click();
  EXPECT_EQ(in().size()->value(), 13);
  EXPECT_FALSE(layout().style(SheetRole::legend).size);
  in().role_button(SheetRole::name)->click();
  EXPECT_EQ(in().size()->value(), 20);
  EXPECT_EQ(in().font()->currentText(), "Serif");
  // Reset stores sans 13, smaller than the unset 17.
  for (auto* b : in().frame()->findChildren<QPushButton*>())
    if (b->text() == "Reset") b->click();
  EXPECT_EQ(layout().style(SheetRole::name).size, 13);
  EXPECT_EQ(layout().style(SheetRole::name).font, "sans");
  EXPECT_LT(heading().pixelSize(), unset);
  EXPECT_EQ(in().role_button(SheetRole::name)->styleSheet().contains("inset"), true);
  EXPECT_EQ(in().role_button(SheetRole::target)->styleSheet().contains("outset"), true);
}

TEST_F(LayoutPaneTest, ZoomKeepsThePointUnderThePointerAndDoubleClickResets) {
  set_cells({aids[0], aids[1], aids[2], aids[3], NONE, NONE});
  const auto one = in().sheet_size();
  // Zoomed about the top-left corner until the sheet overflows the view both ways.
  for (int i = 0; i < 4; ++i) in().zoom(true, {0, 0});
  const double z = std::pow(ZOOM_STEP, 4);
  EXPECT_NEAR(in().zoom_value(), z, 1e-9);
  EXPECT_NEAR(in().sheet_size().first, one.first * z, 1e-6);
  ASSERT_GT(in().sheet_size().first, in().view()->viewport()->width() * 1.2);
  // Then about a point inside: that content point stays under the pointer.
  const QPointF at(300, 200);
  const QPointF content = in().view()->mapToScene(at.toPoint());
  in().zoom(true, at);
  const QPointF now = in().view()->mapToScene(at.toPoint());
  EXPECT_NEAR(now.x(), content.x() * ZOOM_STEP, 1.5);
  EXPECT_NEAR(now.y(), content.y() * ZOOM_STEP, 1.5);
  for (int i = 0; i < 40; ++i) in().zoom(false, at);
  EXPECT_DOUBLE_EQ(in().zoom_value(), ZOOM_MIN);
  QTest::mouseDClick(in().view()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_DOUBLE_EQ(in().zoom_value(), 1.0);
  EXPECT_NEAR(in().sheet_size().first, one.first, 1e-6);
}

TEST_F(LayoutPaneTest, SaveDialogClampsTheWidthAndWritesTheSheet) {
  // Empty: a message, no dialog.
  in().save_button();
  EXPECT_EQ(dialogs->infos.value(0).toStdString(),
            "This layout is empty.\n\nDrag some antibodies onto its cells first.");
  EXPECT_FALSE(in().save_dialog());

  // One drawable antibody and the starter antibody, which has no chains.
  const std::string empty_ab = app->store.project(pid)->antibodies.front().id;
  set_cells({aids[0], empty_ab, NONE, NONE, NONE, NONE});
  in().save_button();
  QDialog* dlg = in().save_dialog();
  ASSERT_TRUE(dlg);
  EXPECT_EQ(dlg->windowTitle(), "Save layout");
  for (QAbstractButton* b : dlg->findChildren<QAbstractButton*>())
    EXPECT_FALSE(b->accessibleName().isEmpty()) << b->text().toStdString();
  QStringList labels;
  for (auto* l : dlg->findChildren<QLabel*>()) labels << l->text();
  EXPECT_TRUE(labels.contains("2×3 grid · 2 antibodies on the sheet"));
  EXPECT_TRUE(labels.contains("⚠ No map for: Antibody 1 — those cells save with the name only."));
  auto* width = dlg->findChild<QSpinBox*>("width");
  auto* status = dlg->findChild<QLabel*>("status");
  auto* save = dlg->findChild<QPushButton*>("save");
  auto* edit = width->findChild<QLineEdit*>();

  // Not a number: the dialog stays and says so.
  edit->setText("");
  save->click();
  EXPECT_EQ(status->text(), "Sheet width must be a number.");
  // 100 is saved 600 wide; the PNG is twice that.
  edit->setText("100");
  const std::string png = dir / "sheet.png";
  dialogs->steps.push_back({"save_file", "Save layout", QString::fromStdString(png)});
  save->click();
  EXPECT_EQ(dialogs->proposed.toStdString(), layout().name + ".png");
  EXPECT_EQ(dialogs->proposed_ext, "png");
  EXPECT_EQ(QImage(QString::fromStdString(png)).width(), 1200);
  EXPECT_EQ(log_lines().back().toStdString(),
            "Layout '" + layout().name + "' saved to " + png + ".");
  settle();
  EXPECT_FALSE(in().save_dialog());

  // 5000 becomes 4000; SVG, transparent.
  in().save_button();
  dlg = in().save_dialog();
  ASSERT_TRUE(dlg);
  dlg->findChild<QRadioButton*>("format_second")->setChecked(true);
  dlg->findChild<QRadioButton*>("background_second")->setChecked(true);
  dlg->findChild<QSpinBox*>("width")->findChild<QLineEdit*>()->setText("5000");
  const std::string svg = dir / "sheet.svg";
  dialogs->steps.push_back({"save_file", "Save layout", QString::fromStdString(svg)});
  dlg->findChild<QPushButton*>("save")->click();
  const std::string text = _text_of(svg);
  EXPECT_NE(text.find("width=\"4000\""), std::string::npos);
  EXPECT_EQ(text.find("height=\"100%\""), std::string::npos);  // no page background
  settle();

  // PDF: a page of vectors with the sheet's text, under the name it proposes.
  in().save_button();
  dlg = in().save_dialog();
  ASSERT_TRUE(dlg);
  dlg->findChild<QRadioButton*>("format_third")->setChecked(true);
  const std::string pdf = dir / "sheet.pdf";
  dialogs->steps.push_back({"save_file", "Save layout", QString::fromStdString(pdf)});
  dlg->findChild<QPushButton*>("save")->click();
  EXPECT_EQ(dialogs->proposed.toStdString(), layout().name + ".pdf");
  EXPECT_EQ(dialogs->proposed_ext, "pdf");
  const std::string page = _text_of(pdf);
  EXPECT_EQ(page.rfind("%PDF-", 0), 0u);
  EXPECT_EQ(page.find("/Subtype /Image"), std::string::npos);
  EXPECT_NE(page.find("/ToUnicode"), std::string::npos);
  settle();

  // A write that fails keeps the dialog open with the reason; cancelling the file dialog does
  // nothing.
  in().save_button();
  dlg = in().save_dialog();
  dialogs->steps.push_back({"save_file", "Save layout", std::nullopt});
  dlg->findChild<QPushButton*>("save")->click();
  EXPECT_TRUE(dlg->findChild<QLabel*>("status")->text().isEmpty());
  const std::string bad = (dir.path / "missing" / "sheet.png").string();
  dialogs->steps.push_back({"save_file", "Save layout", QString::fromStdString(bad)});
  dlg->findChild<QPushButton*>("save")->click();
  EXPECT_TRUE(dlg->findChild<QLabel*>("status")->text().startsWith("Could not save: "));
  EXPECT_EQ(in().save_dialog(), dlg);
  // Names Windows cannot hold are refused on every system, and nothing is written.
  const std::pair<std::string, QString> refused[] = {
      {"con.png", "Could not save: \"con\" is a device name on Windows."},
      {"a?b.png", "Could not save: the name holds the character ?, which Windows refuses."},
      {std::string(260, 's') + ".png", "Could not save: the name is longer than 255 bytes."},
  };
  for (const auto& [name, message] : refused) {
    dialogs->steps.push_back({"save_file", "Save layout", QString::fromStdString(dir / name)});
    dlg->findChild<QPushButton*>("save")->click();
    EXPECT_EQ(dlg->findChild<QLabel*>("status")->text(), message);
    EXPECT_EQ(in().save_dialog(), dlg);
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"history.json", "mobrik.lock", "sheet.pdf",
                                                   "sheet.png", "sheet.svg", "state.json"}))
      << "the open window's lock beside its files";
  dlg->findChild<QPushButton*>("cancel")->click();
  settle();
  EXPECT_FALSE(in().save_dialog());
}

TEST_F(LayoutPaneTest, PrintPrintsTheSheetThroughTheSeamOffTheMainThread) {
  MapActions* actions = app->map_actions();
  const auto print_keys = [&] {
    root->activateWindow();
    QTest::keyClick(root.get(), Qt::Key_P, Qt::ControlModifier);
  };
  // An empty sheet: the same word as its save, no print dialog.
  print_keys();
  EXPECT_EQ(dialogs->infos.value(0).toStdString(),
            "This layout is empty.\n\nDrag some antibodies onto its cells first.");
  EXPECT_FALSE(actions->printing());

  set_cells({aids[0], aids[1], NONE, NONE, NONE, aids[2]});
  const std::string name = "layout '" + layout().name + "'";
  // Ctrl+P while the sheet is on show prints the sheet; the printer here writes a PDF file.
  const std::string pdf = dir / "printed sheet.pdf";
  dialogs->expect_print(QString::fromStdString(pdf));
  print_keys();
  EXPECT_EQ(log_lines().back().toStdString(), "Printing " + name + "…");
  actions->wait_for_print();
  EXPECT_EQ(log_lines().back().toStdString(), "Printed " + name + ".");
  const std::string page = _text_of(pdf);
  EXPECT_EQ(page.rfind("%PDF-", 0), 0u);
  EXPECT_NE(page.find("/ToUnicode"), std::string::npos);       // names and labels print as text
  EXPECT_EQ(page.find("/Subtype /Image"), std::string::npos);  // and the maps as vectors
  const char* paper = paper_for_locale() == Paper::letter ? "/MediaBox [0 0 612.000000 792.000000]"
                                                          : "/MediaBox [0 0 595.000000 842.000000]";
  EXPECT_NE(page.find(paper), std::string::npos) << "one page of the locale's paper";

  // The sheet's own menu prints it too; cancelled, nothing is said. A printer that cannot
  // take the job is reported and the window goes on.
  auto menu = in().pane().sheet_menu();
  QStringList entries;
  for (QAction* a : menu->actions()) entries << a->text();
  EXPECT_EQ(entries, (QStringList{"Print…", "Save layout…"}));
  const QString before = app->log_text();
  dialogs->expect_print(std::nullopt);
  menu->actions().at(0)->trigger();
  EXPECT_FALSE(actions->printing());
  EXPECT_EQ(app->log_text(), before);
  dialogs->expect_print(QString::fromStdString((dir.path / "missing" / "sheet.pdf").string()));
  menu->actions().at(0)->trigger();
  actions->wait_for_print();
  EXPECT_TRUE(
      log_lines().back().startsWith(QString::fromStdString("Could not print " + name + ": ")))
      << log_lines().back().toStdString();
}

}  // namespace
}  // namespace mobrik
