// Pictures of the main window: starts the program's window on a data folder of its own (or
// MOBRIK_DATA_DIR when set), loads the example and saves the window in every palette as
// <folder>/<palette>.png, at 1600 × 1000 or at the size given as WIDTHxHEIGHT. Built and run by
// scripts/screenshots.

#include <iostream>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPixmap>
#include <QTemporaryDir>

#include "gui/app.h"
#include "gui/theme.h"

namespace {
// Lets the deferred layout work (pane sizing, redraws) run.
void settle() {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 20);
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QSize size(1600, 1000);
  if (argc == 3) {
    const QStringList wh = QString::fromLocal8Bit(argv[2]).split('x');
    if (wh.size() == 2) size = QSize(wh[0].toInt(), wh[1].toInt());
  }
  if ((argc != 2 && argc != 3) || size.width() <= 0 || size.height() <= 0) {
    std::cerr << "usage: mobrik_screenshots <folder> [WIDTHxHEIGHT]\n";
    return 2;
  }
  QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);
  QTemporaryDir data;  // unless MOBRIK_DATA_DIR names a folder to keep
  if (qEnvironmentVariableIsEmpty("MOBRIK_DATA_DIR"))
    qputenv("MOBRIK_DATA_DIR", data.path().toLocal8Bit());
  QMainWindow root;
  auto* main = new mobrik::App(&root);
  root.setWindowState(Qt::WindowNoState);
  root.resize(size);
  root.show();
  settle();
  main->load_example();
  settle();
  for (const auto& [name, label] : mobrik::theme::LABELS) {
    main->switch_theme(name);
    settle();
    QString path = out + "/" + QString::fromStdString(name) + ".png";
    if (!root.grab().save(path)) {
      std::cerr << "mobrik_screenshots: cannot write " << path.toStdString() << '\n';
      return 1;
    }
    std::cout << path.toStdString() << '\n';
  }
  return 0;
}
