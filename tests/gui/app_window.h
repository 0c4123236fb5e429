#pragma once

// The main window as the window tests open it: a temporary data folder, the dialogs seam
// answered from a script, a 1600 × 1000 window on the offscreen screen.

#include <memory>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <gtest/gtest.h>

#include "gui/app.h"
#include "gui/scripted_dialogs.h"
#include "test_util.h"

namespace mobrik::test {

template <class ScriptedSeam = ScriptedDialogs>
class AppWindowTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<QMainWindow> root;
  App* app = nullptr;
  ScriptedSeam* dialogs = nullptr;

  void SetUp() override {
    qputenv("MOBRIK_DATA_DIR", QByteArray::fromStdString(dir.path.string()));
    root = std::make_unique<QMainWindow>();
    auto d = std::make_unique<ScriptedSeam>();
    dialogs = d.get();
    app = new App(root.get(), std::move(d));
    root->setWindowState(Qt::WindowNoState);
    root->resize(1600, 1000);
    root->show();
    settle();
  }
  void TearDown() override {
    root.reset();
    qunsetenv("MOBRIK_DATA_DIR");
  }
  static void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
};

/// Chooses `text` in `box` as the user does, so that `activated` fires.
inline void pick(QComboBox* box, const std::string& text) {
  box->setCurrentIndex(box->findText(QString::fromStdString(text)));
  ASSERT_GE(box->currentIndex(), 0) << text;
  emit box->activated(box->currentIndex());
}

}  // namespace mobrik::test
