#include <QGuiApplication>
#include <gtest/gtest.h>

#include "core/base/worker_pool.h"

// The raster tests need a QGuiApplication; they never need a display.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const int failed = RUN_ALL_TESTS();
  // The workers that drew text end while Qt is up, so that it frees their fonts.
  mobrik::worker_pool().join_workers();
  return failed;
}
