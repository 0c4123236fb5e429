#include <QGuiApplication>
#include <gtest/gtest.h>

// The raster tests need a QGuiApplication; they never need a display.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
