#include <QApplication>
#include <QFont>
#include <gtest/gtest.h>

#include "core/base/worker_pool.h"

// The GUI tests build real widgets on the offscreen platform; they never need a display.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The canvas goldens measure text in DejaVu, which fontconfig takes for these names unless a
  // metric-compatible face (Nimbus, Liberation) is installed; pin it so they hold on any machine.
  for (const auto& [asked, face] : {std::pair{"Arial", "DejaVu Sans"}, {"Helvetica", "DejaVu Sans"},
                                    {"Times New Roman", "DejaVu Serif"},
                                    {"Courier New", "DejaVu Sans Mono"}})
    QFont::insertSubstitution(asked, face);
  const int failed = RUN_ALL_TESTS();
  // The workers that drew text end while Qt is up, so that it frees their fonts.
  mobrik::worker_pool().join_workers();
  return failed;
}
