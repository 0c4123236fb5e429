// The map's menu on the main window: opened by a right click or the keyboard, saving the map in
// three formats, printing through the seam to a PDF file, zooming; every question scripted.

#include "gui/map_actions.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "gui/app.h"
#include "gui/map_view.h"
#include "gui/app_window.h"
#include "gui/scripted_dialogs.h"
#include "test_util.h"

namespace mobrik {
namespace {

using test::ScriptedDialogs;

std::string _read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

QStringList texts(const QMenu* menu) {
  QStringList out;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) out << a->text();
  return out;
}

QAction* find(const QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions()) {
    if (a->text() == text) return a;
    if (a->menu())
      if (QAction* inner = find(a->menu(), text)) return inner;
  }
  return nullptr;
}

class MapActionsTest : public test::AppWindowTest<> {
 protected:
  test::TempDir out;

  void TearDown() override {
    if (QMenu* m = actions()->open_menu()) m->close();
    AppWindowTest::TearDown();
  }
  MapActions* actions() { return app->map_actions(); }
  QWidget* canvas() { return app->map_view()->viewport(); }
  QString last_log() { return app->log_text().split('\n').last(); }
  QMenu* take_open_menu() {
    QMenu* m = actions()->open_menu();
    if (m) {
      EXPECT_TRUE(m->isVisible());
    }
    return m;
  }
};

TEST_F(MapActionsTest, ARightClickOrTheKeyboardOpensTheMapMenu) {
  app->load_example();
  // A real right click on the canvas, delivered through the window as the window system does.
  QTest::mouseClick(root->windowHandle(), Qt::RightButton, {},
                    canvas()->mapTo(root.get(), QPoint(120, 90)));
  QMenu* menu = take_open_menu();
  ASSERT_NE(menu, nullptr) << "no menu after a right click";
  EXPECT_EQ(texts(menu), (QStringList{"Copy map as image", "Copy map as SVG", "Save map as…",
                                      "Print…", "Fit", "Zoom"}));
  QAction* zoom = find(menu, "Zoom");
  ASSERT_TRUE(zoom && zoom->menu());
  EXPECT_EQ(texts(zoom->menu()), (QStringList{"Zoom in", "Zoom out", "Actual size"}));
  EXPECT_EQ(find(menu, "Print…")->shortcut(), QKeySequence("Ctrl+P"));
  // It opens where the pointer was.
  EXPECT_LT((menu->pos() - canvas()->mapToGlobal(QPoint(120, 90))).manhattanLength(), 4);
  menu->close();
  QApplication::processEvents();
  EXPECT_EQ(actions()->open_menu(), nullptr);

  // The context-menu key's event, and Shift+F10 on the focused map.
  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5), canvas()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(canvas(), &key);
  ASSERT_NE(take_open_menu(), nullptr);
  actions()->open_menu()->close();
  QApplication::processEvents();
  root->activateWindow();
  app->map_view()->setFocus();
  QTest::keyClick(app->map_view(), Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_NE(take_open_menu(), nullptr);
}

TEST_F(MapActionsTest, WithoutAMapEveryEntryIsDisabledAndActionsSaySo) {
  auto menu = actions()->map_menu();
  for (const char* text : {"Copy map as image", "Copy map as SVG", "Save map as…", "Print…", "Fit",
                           "Zoom in", "Zoom out", "Actual size"})
    EXPECT_FALSE(find(menu.get(), text)->isEnabled()) << text;
  actions()->save_map_as();
  EXPECT_EQ(last_log(), "No map to save — generate one first.");
  actions()->print_map();
  EXPECT_EQ(last_log(), "No map to print — generate one first.");
}

TEST_F(MapActionsTest, SaveMapAsWritesTheFormatItsNameEndsIn) {
  app->load_example();
  struct Case {
    std::string name;
    std::string starts;  // the file's first bytes
  };
  const Case cases[] = {
      {"m.png", "\x89PNG"},
      {"m.svg", "<svg"},
      {"m.PDF", "%PDF-"},
      {"bare", "\x89PNG"},  // no ending: PNG, the first offered
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs->steps.push_back({"save_file", "Save map as", QString::fromStdString(out / c.name)});
    find(actions()->map_menu().get(), "Save map as…")->trigger();
    const std::string file = c.name == "bare" ? out / "bare.png" : out / c.name;
    EXPECT_EQ(_read(file).rfind(c.starts, 0), 0u);
    EXPECT_EQ(last_log().toStdString(), "Saved the map to " + file + ".");
  }
  // The PNG is the map as shown ("Structure map only"): on a clear background.
  EXPECT_TRUE(QImage(QString::fromStdString(out / "m.png")).hasAlphaChannel());
  // The PDF keeps its labels as text.
  EXPECT_NE(_read(out / "m.PDF").find("/ToUnicode"), std::string::npos);

  const std::pair<std::string, QString> refused[] = {
      {"m.jpg", "Could not save the map: the name must end in .png, .svg or .pdf."},
      {"con.svg", "Could not save the map: \"con\" is a device name on Windows."},
  };
  for (const auto& [name, message] : refused) {
    dialogs->steps.push_back({"save_file", "Save map as", QString::fromStdString(out / name)});
    actions()->save_map_as();
    EXPECT_EQ(last_log(), message);
  }
  const std::string missing = out / "no/m.svg";
  dialogs->steps.push_back({"save_file", "Save map as", QString::fromStdString(missing)});
  actions()->save_map_as();
  EXPECT_TRUE(last_log().startsWith("Could not save the map: ")) << last_log().toStdString();
  dialogs->steps.push_back({"save_file", "Save map as", std::nullopt});  // cancelled
  actions()->save_map_as();
  EXPECT_EQ(dialogs->proposed_file, "Trastuzumab-HC.png");  // the open antibody's name
  EXPECT_EQ(out.names(), (std::vector<std::string>{"bare.png", "m.PDF", "m.png", "m.svg"}));
}

TEST_F(MapActionsTest, PrintGoesThroughTheSeamAndPaintsOffTheMainThread) {
  app->load_example();
  // Cancelled: nothing printed, nothing said.
  const QString before = app->log_text();
  dialogs->expect_print(std::nullopt);
  find(actions()->map_menu().get(), "Print…")->trigger();
  EXPECT_FALSE(actions()->printing());
  EXPECT_EQ(app->log_text(), before);

  // Ctrl+P anywhere in the window prints the map; the printer here writes a PDF file.
  const std::string pdf = out / "printed.pdf";
  dialogs->expect_print(QString::fromStdString(pdf));
  root->activateWindow();
  QTest::keyClick(root.get(), Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(last_log(), "Printing the map…");
  actions()->wait_for_print();
  EXPECT_EQ(last_log(), "Printed the map.");
  const std::string page = _read(pdf);
  EXPECT_EQ(page.rfind("%PDF-", 0), 0u);
  EXPECT_NE(page.find("/ToUnicode"), std::string::npos);  // the labels print as text
  EXPECT_EQ(page.find("/Subtype /Image"), std::string::npos);

  // A printer that cannot take the job is reported, and the window goes on.
  dialogs->expect_print(QString::fromStdString(out / "no/printed.pdf"));
  actions()->print_map();
  actions()->wait_for_print();
  EXPECT_TRUE(last_log().startsWith("Could not print the map: ")) << last_log().toStdString();
}

TEST_F(MapActionsTest, ZoomEntriesUseTheMapsZoom) {
  app->load_example();
  MapView* map = app->map_view();
  auto menu = actions()->map_menu();
  find(menu.get(), "Zoom in")->trigger();
  EXPECT_DOUBLE_EQ(map->zoom(), ZOOM_STEP);
  find(menu.get(), "Zoom out")->trigger();
  find(menu.get(), "Zoom out")->trigger();
  EXPECT_DOUBLE_EQ(map->zoom(), 1 / ZOOM_STEP);
  EXPECT_EQ(map->pan(), QPointF());  // about the centre
  find(menu.get(), "Fit")->trigger();
  EXPECT_DOUBLE_EQ(map->zoom(), 1.0);
  // Actual size: one scene unit a pixel, from wherever the zoom stood.
  ASSERT_GT(std::abs(map->scale() - 1), 0.05);  // fitted, the map is not at its own size
  find(menu.get(), "Zoom in")->trigger();
  find(menu.get(), "Actual size")->trigger();
  EXPECT_NEAR(map->scale(), 1.0, 1e-9);
}

}  // namespace
}  // namespace mobrik
