// Undo and redo of the edits of the history: every command of the History pane, the layout
// sheet's controls, the colour window and the payload dialog, driven as the user does, each
// undone and redone in the store, on disk and on screen.

#include <functional>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "core/store/history_file.h"
#include "gui/adc_dialog.h"
#include "gui/app.h"
#include "gui/cards_pane.h"
#include "gui/color_picker.h"
#include "gui/history_pane.h"
#include "gui/layout_inspect.h"
#include "gui/app_window.h"
#include "gui/scripted_dialogs.h"
#include "gui/target_colors_window.h"
#include "test_util.h"

namespace mobrik {
namespace {

// The records without their "updated" stamps, which opening and drawing renew.
Json _unstamped(Json j) {
  if (j.is_object()) {
    j.erase("updated");
    for (auto& [k, v] : j.items()) v = _unstamped(v);
  } else if (j.is_array()) {
    for (auto& v : j) v = _unstamped(v);
  }
  return j;
}


class UndoTest : public test::AppWindowTest<> {
 protected:
  std::string p1, p2, example, other, lid;

  void SetUp() override {
    AppWindowTest::SetUp();
    // Two projects: the example drawn in the first, with a sheet; one antibody in the second.
    app->load_example();
    p1 = *app->active_project_id;
    example = *app->active_ab_id;
    p2 = app->store.add_project("Second").id;
    other = app->store.add_antibody(p2, {.name = "Other"})->id;
    lid = app->store.add_layout(p1)->id;
    app->store.save();
    app->session().undo_stack()->clear();
  }
  HistoryPane& pane() { return *app->history_pane(); }
  LayoutInspect layout() { return LayoutInspect{*app}; }
  Json projects() {
    Json all = Json::array();
    for (const auto& p : app->store.projects()) all.push_back(project_to_json(p));
    return _unstamped(all);
  }
  Json on_disk() { return _unstamped(parse_json(test::read_bytes(dir.path / "history.json"))["projects"]); }
  QString last_log() { return app->log_text().split('\n', Qt::SkipEmptyParts).last(); }
  std::vector<QPushButton*> swatches() {
    std::vector<QPushButton*> out;
    if (QWidget* win = app->target_colors()->window())
      for (auto* b : win->findChildren<QPushButton*>())
        if (b->text() != "Close") out.push_back(b);
    return out;
  }
};

TEST_F(UndoTest, EveryEditOfTheHistoryIsUndoneAndRedone) {
  struct Case {
    const char* label;
    std::function<void()> edit;
  };
  auto yes = [this](const QString& q) { dialogs->expect_yes_no(q, true); };
  const Case cases[] = {
      {"New project",
       [&] {
         dialogs->expect_text("New project", "Project name", "Fresh");
         pane().new_project();
       }},
      {"New antibody",
       [&] {
         dialogs->expect_text("New antibody", "Antibody name", "Made");
         pane().add_antibody_to(p2);
       }},
      {"Rename project",
       [&] {
         dialogs->expect_text("Rename project", "Project name", "Renamed");
         pane().rename({RowKind::project, p1, ""});
       }},
      {"Rename antibody",
       [&] {
         dialogs->expect_text("Rename antibody", "Antibody name", "Her");
         pane().rename({RowKind::antibody, p1, example});
       }},
      {"Rename layout",
       [&] {
         dialogs->expect_text("Rename layout", "Layout name", "Sheet");
         pane().rename({RowKind::layout, p1, lid});
       }},
      {"Duplicate antibody", [&] { pane().duplicate({RowKind::antibody, p1, example}); }},
      {"Duplicate project", [&] { pane().duplicate({RowKind::project, p2, ""}); }},
      {"Duplicate layout", [&] { pane().duplicate({RowKind::layout, p1, lid}); }},
      {"Add layout",
       [&] {
         dialogs->expect_text("New layout", "Layout name", "");
         pane().add_layout_to(p2);
       }},
      {"Move antibody", [&] { pane().move_antibody(p2, other, p1); }},
      {"Resize layout",
       [&] {
         layout().open(p1, lid);
         layout().rows()->setValue(3);
       }},
      {"Layout display",
       [&] {
         layout().open(p1, lid);
         layout().codes()->click();
       }},
      {"Target colour",
       [&] {
         app->session().activate({p1, example, {}});
         app->target_colors()->show();
         ASSERT_EQ(swatches().size(), 1u);
         QTest::mouseClick(swatches()[0], Qt::LeftButton);
         ASSERT_NE(app->target_colors()->picker(), nullptr);
         QTest::mouseClick(app->target_colors()->picker()->preset(4), Qt::LeftButton);
       }},
      {"Create ADC",
       [&] {
         app->session().activate({p1, example, {}});
         app->show_adc_dialog();
         AdcDialog* d = app->adc_window();
         ASSERT_NE(d, nullptr);
         auto g = d->group_widgets()[0];
         QTest::keyClicks(g.payload, "MMAE");
         test::pick(g.rows[0].chain, "Trastuzumab-HC");
         test::pick(g.rows[0].domain, "Hinge 1");
         dialogs->expect_text("Name this ADC", "Antibody name", "Conjugate");
         QTest::mouseClick(d->create_button(), Qt::LeftButton);
       }},
      {"Delete antibody",
       [&] {
         yes("Delete antibody 'Her'?\n\nIts inputs go with it; ↶ Undo brings them back.");
         pane().remove({RowKind::antibody, p1, example});
       }},
      {"Delete layout",
       [&] {
         yes("Delete layout 'Sheet'?\n\nThe antibodies on it are not affected — only the sheet "
             "is removed.");
         pane().remove({RowKind::layout, p1, lid});
       }},
      {"Delete project",
       [&] {
         yes("Delete project 'Renamed'?\n\nIt contains 4 antibodies, which go with it; ↶ Undo "
             "brings them back.");
         pane().remove({RowKind::project, p1, ""});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Json before = projects();
    c.edit();
    const Json after = projects();
    ASSERT_NE(after, before);
    EXPECT_EQ(on_disk(), after);
    app->undo();
    EXPECT_EQ(last_log().toStdString(), std::string("Undone: ") + c.label + ".");
    EXPECT_EQ(projects(), before);
    EXPECT_EQ(on_disk(), before);
    app->redo();
    EXPECT_EQ(last_log().toStdString(), std::string("Redone: ") + c.label + ".");
    EXPECT_EQ(projects(), after);
    EXPECT_EQ(on_disk(), after);
  }
}

TEST_F(UndoTest, UndoingADeleteReopensWhatWasOpenAndItsMap) {
  app->cards_pane()->cards()[0].code->setText("Typed");  // typed, not yet drawn
  dialogs->expect_yes_no(
      "Delete antibody 'Trastuzumab-HC'?\n\nIts inputs go with it; ↶ Undo brings them back.", true);
  pane().remove({RowKind::antibody, p1, example});
  EXPECT_NE(app->active_ab_id, example);
  EXPECT_TRUE(app->frame()->undo_button()->isEnabled());
  EXPECT_FALSE(app->frame()->redo_button()->isEnabled());
  EXPECT_EQ(app->frame()->undo_button()->toolTip(), "Undo Delete antibody (Ctrl+Z)");
  EXPECT_EQ(app->frame()->redo_button()->toolTip(), "Redo (Ctrl+Y)");

  app->undo();
  EXPECT_EQ(*app->active_ab_id, example);
  EXPECT_EQ(app->cards_pane()->cards()[0].code->text(), "Typed");
  EXPECT_FALSE(app->frame()->undo_button()->isEnabled());
  EXPECT_TRUE(app->frame()->redo_button()->isEnabled());
  // The History tree shows the antibody again, selected.
  HistoryModel* model = pane().model();
  const QModelIndex row = model->index_of({RowKind::antibody, p1, example});
  ASSERT_TRUE(row.isValid());
  EXPECT_EQ(pane().view()->selectionModel()->selectedRows(), QModelIndexList{row});

  // A deleted project with its sheet comes back where it was, the sheet on show again.
  pane().open({RowKind::layout, p1, lid});
  dialogs->expect_yes_no("Delete project 'New project'?\n\nIt contains 2 antibodies, which go "
                         "with it; ↶ Undo brings them back.",
                         true);
  pane().remove({RowKind::project, p1, ""});
  EXPECT_EQ(app->store.projects()[0].id, p2);
  app->undo();
  ASSERT_EQ(app->store.projects().size(), 2u);
  EXPECT_EQ(app->store.projects()[0].id, p1);
  EXPECT_EQ(app->active_layout_id, lid);
  EXPECT_EQ(layout().frame()->isVisible(), true);
}

TEST_F(UndoTest, UndoingASheetEditShowsTheSheetAsItWas) {
  layout().open(p1, lid);
  layout().rows()->setValue(3);
  layout().codes()->click();
  pane().open({RowKind::antibody, p2, other});  // elsewhere meanwhile
  app->undo();
  EXPECT_EQ(app->active_layout_id, lid);
  EXPECT_TRUE(layout().frame()->isVisible());
  EXPECT_TRUE(app->store.layout(p1, lid)->show_codes);
  EXPECT_TRUE(layout().codes()->isChecked());
  app->undo();
  EXPECT_EQ(layout().rows()->value(), 2);
  EXPECT_EQ(app->store.layout(p1, lid)->rows, 2);
}

TEST_F(UndoTest, WorkInAnotherProjectSurvivesAnUndo) {
  dialogs->expect_text("Rename project", "Project name", "Renamed");
  pane().rename({RowKind::project, p2, ""});
  // Typing in the open antibody of the other project, then undoing the rename: the typing is
  // stored, the rename taken back.
  app->cards_pane()->cards()[0].code->setText("Kept");
  app->undo();
  EXPECT_EQ(app->store.project(p2)->name, "Second");
  EXPECT_EQ(app->store.antibody(p1, example)->chains[0].name, "Kept");
  EXPECT_EQ(app->cards_pane()->cards()[0].code->text(), "Kept");
}

TEST_F(UndoTest, ACancelledOrEmptyEditTakesNoPoint) {
  dialogs->expect_text("Rename antibody", "Antibody name", std::nullopt);
  pane().rename({RowKind::antibody, p1, example});
  dialogs->expect_text("Rename layout", "Layout name", "");
  pane().rename({RowKind::layout, p1, lid});
  dialogs->expect_yes_no(
      "Delete antibody 'Trastuzumab-HC'?\n\nIts inputs go with it; ↶ Undo brings them back.",
      false);
  pane().remove({RowKind::antibody, p1, example});
  // Opening items renews stamps and stores cards, which is no edit.
  pane().open({RowKind::antibody, p2, other});
  pane().open({RowKind::antibody, p1, example});
  EXPECT_FALSE(app->session().undo_stack()->canUndo());
}

}  // namespace
}  // namespace mobrik
