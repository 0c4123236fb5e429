// The main window for every user: accessible names that contain the visible text (in the window
// and in every window it opens), status lines that reach a screen reader and announce their
// changes, and a small screen on which no control is cut.

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <gtest/gtest.h>

#include "core/construct/assemble.h"
#include "gui/adc_dialog.h"
#include "gui/app.h"
#include "gui/cards_pane.h"
#include "gui/color_picker.h"
#include "gui/export_dialog.h"
#include "gui/history_pane.h"
#include "gui/layout_pane.h"
#include "gui/app_window.h"
#include "gui/scripted_dialogs.h"
#include "gui/status_line.h"
#include "gui/target_colors_window.h"
#include "gui/title_box.h"
#include "test_util.h"

namespace mobrik {
namespace {

// What a widget shows as text: mnemonic marks dropped, markup read as plain text.
QString visible_text(const QWidget* w) {
  QString text;
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
  else if (auto* l = qobject_cast<const QLabel*>(w))
    text = Qt::mightBeRichText(l->text()) && l->textFormat() != Qt::PlainText
               ? QTextDocumentFragment::fromHtml(l->text()).toPlainText()
               : l->text();
  else if (auto* g = qobject_cast<const QGroupBox*>(w)) text = g->title();
  text.replace(QRegularExpression("&(?!&)"), "");
  return text.trimmed();
}

// A text of symbols alone ("✕") is an icon: the name says what it does instead.
bool has_words(const QString& text) {
  for (QChar c : text)
    if (c.isLetterOrNumber()) return true;
  return false;
}

class AccessTest : public test::AppWindowTest<> {
 protected:
  // Every widget of the main window and of the windows it opened (they are its children, or
  // top-level windows of the application).
  std::vector<QWidget*> all_widgets() {
    std::vector<QWidget*> out{root.get()};
    for (QWidget* w : root->findChildren<QWidget*>()) out.push_back(w);
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top == root.get() || root->isAncestorOf(top)) continue;
      out.push_back(top);
      for (QWidget* w : top->findChildren<QWidget*>()) out.push_back(w);
    }
    return out;
  }
  template <class W> W* open_window() {
    for (W* w : root->findChildren<W*>())
      if (w->isVisible()) return w;
    return nullptr;
  }
};

TEST_F(AccessTest, EveryNameContainsTheVisibleTextInTheWindowAndTheWindowsItOpens) {
  app->load_example();
  // The ADC dialog, the colour window with its picker open over a swatch, "Save maps", and a
  // layout sheet with its "Save layout" window.
  app->show_adc_dialog();
  ASSERT_NE(app->adc_window(), nullptr);
  app->target_colors()->show();
  QPushButton* swatch = app->target_colors()->swatch("her2");
  ASSERT_NE(swatch, nullptr);
  app->target_colors()->pick_color(swatch, "Colour — HER2", [](std::optional<QString>) {});
  app->history_pane()->save_button()->click();
  ASSERT_NE(open_window<ExportDialog>(), nullptr);
  const std::string pid = *app->active_project_id;
  dialogs->expect_text("New layout", "Layout name", "");
  app->history_pane()->add_layout_to(pid);
  settle();
  // One antibody on the sheet, so that its save window opens.
  LayoutUpdate u;
  u.cells = cells_grid({std::optional<std::string>(*app->active_ab_id)}, 1, 1);
  u.rows = 1;
  u.cols = 1;
  app->store.update_layout(pid, *app->active_layout_id, u);
  app->layout_pane()->redraw();
  app->layout_pane()->open_save_dialog();
  ASSERT_NE(app->layout_pane()->save_dialog(), nullptr);
  settle();

  int checked = 0;
  for (QWidget* w : all_widgets()) {
    const bool button = qobject_cast<QAbstractButton*>(w) != nullptr;
    const bool label = qobject_cast<QLabel*>(w) != nullptr;
    if (!button && !label && !qobject_cast<QGroupBox*>(w)) continue;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(iface, nullptr);
    const QString name = iface->text(QAccessible::Name), text = visible_text(w);
    const std::string where = std::string(w->metaObject()->className()) + " \"" +
                              text.toStdString() + "\" named \"" + name.toStdString() + "\" in " +
                              w->window()->windowTitle().toStdString();
    ++checked;
    if (w->property("status_line").toBool()) {
      EXPECT_EQ(name, text) << where;  // a status line reads what it says
      continue;
    }
    if (has_words(text)) {
      EXPECT_TRUE(name.contains(text)) << where;
    } else if (button) {
      EXPECT_FALSE(name.isEmpty()) << where;
    }
  }
  EXPECT_GT(checked, 100);  // the windows above were all there to walk
}

TEST_F(AccessTest, TheSaveMapsStatusLineReadsWhatItSays) {
  app->load_example();
  app->history_pane()->save_button()->click();
  ExportDialog* d = open_window<ExportDialog>();
  ASSERT_NE(d, nullptr);
  QLabel* status = d->status();
  // "Save" with nothing ticked: the line says why, and a reader reads the same.
  for (const auto& row : d->rows()) row.box->setChecked(false);
  d->save_button()->click();
  EXPECT_EQ(status->text(), "Select at least one antibody.");
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(status);
  EXPECT_EQ(iface->text(QAccessible::Name), "Select at least one antibody.");
  EXPECT_EQ(iface->text(QAccessible::Description), "Select at least one antibody.");
}

TEST_F(AccessTest, At800By560TheWindowNeedsNoSidewaysScroll) {
  app->load_example();
  auto* map_frame = static_cast<TitleBox*>(app->map_frame());
  const QString full = "Structure map  (wheel = zoom · drag = pan · double-click = fit)";
  EXPECT_EQ(map_frame->title(), full);  // wide: the whole title, and no tooltip to repeat it
  EXPECT_TRUE(map_frame->toolTip().isEmpty());
  root->resize(800, 560);
  settle();
  auto* body = root->findChild<QScrollArea*>("bodyScroll");
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->horizontalScrollBar()->maximum(), 0)
      << "the panes need " << body->widget()->minimumSizeHint().width();
  // The map's title gives way, keeping its whole text for the pointer and a screen reader.
  EXPECT_EQ(map_frame->title(), "Structure map");
  EXPECT_EQ(map_frame->toolTip(), full);
  EXPECT_EQ(map_frame->accessibleName(), full);
  // The chain cards fold their rows rather than be cut at the column's edge.
  QWidget* cards = app->cards_pane()->findChild<QWidget*>("cards");
  ASSERT_NE(cards, nullptr);
  const QWidget* viewport = cards->parentWidget();
  for (QWidget* w : cards->findChildren<QWidget*>()) {
    if (w->isVisibleTo(root.get())) {
      EXPECT_LE(w->mapTo(viewport, QPoint(w->width(), 0)).x(), viewport->width())
          << w->metaObject()->className() << " " << w->accessibleName().toStdString();
    }
  }
  root->resize(1600, 1000);
  settle();
  EXPECT_EQ(map_frame->title(), full);
}

TEST_F(AccessTest, At800By560EveryButtonKeepsItsWholeText) {
  app->load_example();
  EXPECT_LE(root->minimumSize().width(), 800);
  EXPECT_LE(root->minimumSize().height(), 560);
  root->resize(800, 560);
  settle();
  ASSERT_EQ(root->size(), QSize(800, 560));
  // The buttons on show keep their whole text, the group boxes their whole titles.
  const auto whole = [&] {
    QStringList seen;
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
      if (!b->isVisibleTo(root.get()) || !has_words(b->text())) continue;
      seen << b->text();
      EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
      EXPECT_GE(b->height(), b->minimumSizeHint().height()) << b->text().toStdString();
    }
    for (QGroupBox* g : root->findChildren<QGroupBox*>()) {
      if (g->isVisibleTo(root.get())) {
        EXPECT_GE(g->width(), g->minimumSizeHint().width()) << g->title().toStdString();
      }
    }
    return seen;
  };
  const QStringList seen = whole();
  for (const char* key : {"Load example", "Open FASTA…", "🎨 Target colours", "🧪 ADC payloads",
                          "＋ Add chain", "Reset", "Generate map ▶", "💾 Save maps…"})
    EXPECT_TRUE(seen.contains(key)) << key;
  // So does a layout sheet in the map's place.
  dialogs->expect_text("New layout", "Layout name", "");
  app->history_pane()->add_layout_to(*app->active_project_id);
  settle();
  EXPECT_TRUE(whole().contains("Reset legend position"));
  app->session().activate({app->active_project_id, app->active_ab_id, {}});
  settle();
  // The windows it opens start within the screen and shrink to 800 × 560.
  app->show_adc_dialog();
  app->target_colors()->show();
  app->history_pane()->save_button()->click();
  const QRect screen = root->screen()->availableGeometry();
  int windows = 0;
  for (QDialog* d : root->findChildren<QDialog*>()) {
    if (!d->isVisible()) continue;
    ++windows;
    const QSize least = d->minimumSize().expandedTo(d->minimumSizeHint());
    EXPECT_LE(least.width(), 800) << d->windowTitle().toStdString();
    EXPECT_LE(least.height(), 560) << d->windowTitle().toStdString();
    EXPECT_TRUE(screen.contains(d->frameGeometry())) << d->windowTitle().toStdString();
    for (QAbstractButton* b : d->findChildren<QAbstractButton*>()) {
      if (b->isVisibleTo(d) && has_words(b->text())) {
        EXPECT_GE(b->width(), b->sizeHint().width())
            << d->windowTitle().toStdString() << ": " << b->text().toStdString();
      }
    }
  }
  EXPECT_EQ(windows, 3);
}

// The map and the sequence panel answer zoom keys, so the keyboard must reach them: Tab from
// the window's first control walks onto both.
TEST_F(AccessTest, TabReachesTheMapAndTheSequencePanel) {
  app->load_example();
  app->generate();
  settle();
  root->activateWindow();
  app->cards_pane()->setFocus();
  bool map = false, seq = false;
  for (int i = 0; i < 200 && !(map && seq); ++i) {
    QWidget* at = QApplication::focusWidget();
    if (!at) at = root.get();
    QTest::keyClick(at, Qt::Key_Tab);
    map = map || QApplication::focusWidget() == app->map_view();
    seq = seq || QApplication::focusWidget() == app->seq_view();
  }
  EXPECT_TRUE(map);
  EXPECT_TRUE(seq);
}

// A long note in the status log (a path, a reason) wraps rather than running off its edge.
TEST_F(AccessTest, ALongLogLineWrapsAt800By560) {
  root->resize(800, 560);
  settle();
  QPlainTextEdit* log = nullptr;
  for (auto* box : root->findChildren<QPlainTextEdit*>())
    if (box->accessibleName() == "Status log") log = box;
  ASSERT_NE(log, nullptr);
  log->appendPlainText(QString("2 records of history.json could not be used; kept in the file as "
                               "they were: ") + QString(200, 'x').replace("xxxxxxxxxx", "xxxxxxxxx "));
  settle();
  EXPECT_EQ(log->horizontalScrollBar()->maximum(), 0);
}

}  // namespace
}  // namespace mobrik
