// A 4 × 4 layout sheet of 16 therapeutic IgG1s (variable domains from the shared table joined to
// the built-in constant references, four of them conjugates) written as SVG and as PNG
// (1200 wide, scale 2), each from a cold tile cache, and the steps on their own.
#include <string>
#include <vector>

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include "bench/sheet_fixture.h"
#include "core/draw/layoutsheet.h"
#include "core/draw/sheet_svg.h"
#include "core/export/sheet_tiles.h"
#include "render/render_png.h"
#include "render/sheet_png.h"

namespace {
using namespace mobrik;

const bench::SheetFixture& sheet() {
  static const bench::SheetFixture s = bench::sheet_fixture(4, 4);
  return s;
}

SheetTiles tiles_cold() {
  SceneCache cache;
  return layout_tiles(sheet().project, sheet().layout, cache);
}

void check(benchmark::State& state, const SheetTiles& tiles) {
  int drawn = 0;
  for (const auto& t : tiles) drawn += t && t->scene ? 1 : 0;
  if (drawn != 16) state.SkipWithError("expected 16 drawable antibodies (is the table there?)");
}

void BM_SheetTilesCold(benchmark::State& state) {
  check(state, tiles_cold());
  for (auto _ : state) benchmark::DoNotOptimize(tiles_cold());
}
BENCHMARK(BM_SheetTilesCold)->Unit(benchmark::kMillisecond);

void BM_SheetSvgCold(benchmark::State& state) {
  check(state, tiles_cold());
  const SheetOptions opts = layout_sheet_options(sheet().layout, 1200);
  for (auto _ : state) benchmark::DoNotOptimize(layout_sheet_to_svg(tiles_cold(), 4, 4, opts));
}
BENCHMARK(BM_SheetSvgCold)->Unit(benchmark::kMillisecond);

void BM_SheetSvgWarm(benchmark::State& state) {
  const SheetTiles tiles = tiles_cold();
  const SheetOptions opts = layout_sheet_options(sheet().layout, 1200);
  for (auto _ : state) benchmark::DoNotOptimize(layout_sheet_to_svg(tiles, 4, 4, opts));
  state.SetLabel(std::to_string(layout_sheet_to_svg(tiles, 4, 4, opts).size() / 1024) + " KiB");
}
BENCHMARK(BM_SheetSvgWarm)->Unit(benchmark::kMillisecond);

void BM_SheetPngCold(benchmark::State& state) {
  check(state, tiles_cold());
  const SheetOptions opts = layout_sheet_options(sheet().layout, 1200, false, 2.0);
  for (auto _ : state)
    benchmark::DoNotOptimize(png_bytes(render_layout_sheet(tiles_cold(), 4, 4, opts)));
}
BENCHMARK(BM_SheetPngCold)->Unit(benchmark::kMillisecond);

void BM_SheetPngRasterOnly(benchmark::State& state) {
  const SheetTiles tiles = tiles_cold();
  const SheetOptions opts = layout_sheet_options(sheet().layout, 1200, false, 2.0);
  for (auto _ : state) benchmark::DoNotOptimize(render_layout_sheet(tiles, 4, 4, opts));
  const QImage img = render_layout_sheet(tiles, 4, 4, opts);
  state.SetLabel(std::to_string(img.width()) + "x" + std::to_string(img.height()));
}
BENCHMARK(BM_SheetPngRasterOnly)->Unit(benchmark::kMillisecond);

void BM_SheetPngEncodeOnly(benchmark::State& state) {
  const SheetOptions opts = layout_sheet_options(sheet().layout, 1200, false, 2.0);
  const QImage img = render_layout_sheet(tiles_cold(), 4, 4, opts);
  for (auto _ : state) benchmark::DoNotOptimize(png_bytes(img));
  state.SetLabel(std::to_string(png_bytes(img).size() / 1024) + " KiB");
}
BENCHMARK(BM_SheetPngEncodeOnly)->Unit(benchmark::kMillisecond);

}  // namespace
