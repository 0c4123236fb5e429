// The main() of every benchmark that draws with Qt Gui but needs no widgets: the render layer's
// QGuiApplication (offscreen unless configured otherwise), then Google Benchmark.

#include <benchmark/benchmark.h>

#include "render/qt_app.h"

int main(int argc, char** argv) {
  auto app = mobrik::ensure_gui_app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
